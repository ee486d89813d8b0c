// SETUP_Pdfv: the PDF viewer's set-up. The choice is kept in four STRING
// preferences of the user file; at start-up it goes to the host's viewer
// link, or the host detects a viewer, or the program the desktop associates
// with PDF files is taken when it is a known viewer.
// Sources: pdfv_setup.cpp, pdfv_window.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct CmdEntry;

constexpr const char *SETUP_PDFV_KEY_EXE = "SETUP.PDFViewer.EXEcutable";
constexpr const char *SETUP_PDFV_KEY_OPEN = "SETUP.PDFViewer.OPEN.DOCument";
constexpr const char *SETUP_PDFV_KEY_NAMED = "SETUP.PDFViewer.OPEN.NamedDest";
constexpr const char *SETUP_PDFV_KEY_PRINT = "SETUP.PDFViewer.PRinT";
// The program path and a template, at most.
constexpr size_t SETUP_PDFV_PATH_MAX = 1043;
constexpr size_t SETUP_PDFV_TEMPLATE_MAX = 256;

// A viewer whose templates the set-up can preset: name (upper case, found
// as a part of the upper-cased program path) and its three templates.
struct KnownPdfViewer {
    const char *name;
    const char *open;
    const char *named;
    const char *print;
};

const KnownPdfViewer *SETUP_PdfvKnownViewers(int *count);
// The first row whose name is part of the path; null for none.
const KnownPdfViewer *SETUP_PdfvFindKnownViewer(const char *path);
// The program the desktop opens PDF files with; false when none.
bool SETUP_PdfvAssociatedProgram(char *buffer, size_t size);
// The stored viewer to the host (1), else the host's detection: 1 when it
// found a viewer.
int SETUP_PdfvApplyPrefs();
// The associated program to the host when it is a known viewer: 1, else 0.
int SETUP_PdfvDetectAssociated();
// Start-up: the stored choice, else detection, else the associated viewer.
void SETUP_PdfvStartup();
// Blanks (and line ends) cut from both ends.
std::string SETUP_PdfvTrim(const char *text);
// A program path unquoted, then quoted again when it holds a blank.
std::string SETUP_PdfvQuotedProgram(const std::string &path);
// The PDFViewer item of STOre: the settings as temporary commands.
void SETUP_PdfvStore();
// SETUP.PDFViewer: clears the temporary switch, then its sub-table.
void SETUP_CmdPdfViewer(uint64_t);
CmdEntry *SETUP_PdfvTable();
bool SETUP_PdfvTemporary();
// SETUP.PDFViewer.STATE: the settings window.
void SETUP_PdfvOpenWindow();
