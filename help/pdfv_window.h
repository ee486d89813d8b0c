// The PDF viewer's settings window and the steps it is made of, open for
// the tests: loading, evaluating and storing its settings, the enabled
// states of its buttons and the test command lines.
// Sources: pdfv_window.cpp.
#pragma once

#include "help/pdfv_setup.h"

#include <cstdint>
#include <string>

struct ElementRecord;

// The document and destination the template tests open.
constexpr const char *PDFV_TEST_DOCUMENT = "kv7help.pdf";
constexpr const char *PDFV_TEST_DESTINATION = "help_intro";

struct PdfvSettings {
    std::string lastExamined;  // "\1" at opening: the first examination runs
    std::string path, open, named, print;
    uint32_t changes = 0;
    uint32_t maskA = 1;        // bit 1: a program path is set
    uint32_t stateB = 0;       // bit 0: a known viewer, bit 1: a template is set
    const KnownPdfViewer *known = nullptr;
};

// From the four preferences, then evaluated.
void PDFV_LoadSettings(PdfvSettings &s);
// Mask A, state B and the known-viewer row from the values.
void PDFV_Evaluate(PdfvSettings &s);
// A different path clears the templates.
void PDFV_SetPath(PdfvSettings &s, const std::string &path);
// DETect into the window: the associated program and, when known, its
// templates; the failures as warnings.
void PDFV_DetectIntoSettings(PdfvSettings &s);
// Element ids of the buttons: 0 path, 1 browse, 2 DETect, 3 the program's
// test, 13 to 15 the template tests, 20 preset, 21 clear, 30 Ok, 31
// Cancel, 32 RESet.
bool PDFV_ButtonEnabled(const PdfvSettings &s, int id);
// Ok: every non-empty value set, every empty one deleted.
void PDFV_StoreSettings(const PdfvSettings &s);
// %1 document, %2 the function letter of "?ONP", %3 destination, %4
// "window"; '%' with another character stays as both.
std::string PDFV_ExpandTemplate(const std::string &text, int function, const std::string &document,
                                const std::string &destination);
// "OS " and the program, with a template test its expanded template
// (function 1 open, 2 named destination, 3 print; 0 the program alone).
std::string PDFV_TestCommand(const PdfvSettings &s, int function);
const ElementRecord *PDFV_WindowElements();
// The settings of the open window, null when none is open.
PdfvSettings *PDFV_OpenSettings();
