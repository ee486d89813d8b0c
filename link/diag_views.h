// DIAG_: the service views of the hidden table (PDIAG, XDIAG, WDIAG, COLOR,
// CHSET). Each view's content is a list of rows built here, so that a test
// reads what the window prints.
// Sources: diag_views.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct CmdEntry;
struct WinRecord;

// A row of a labelled view: its label (the row header) and its value.
struct DiagViewRow {
    std::string label, value;
};

// PDIAG: Cmdline, Localline, Cursors, CBF-Line, Pointer, Items, then two
// rows per parse frame of the command line's last parse: "Item @", "Item
// A", ... with at most DIAG_PDIAG_CHOICES offered words ("---------" for
// none; the first frame marked Bottom, the last Top), and its span
// ("from: start to end" or "END") with the last entry matched or "nothing".
constexpr int DIAG_PDIAG_CHOICES = 8;
std::vector<DiagViewRow> DIAG_ParserViewRows();
// XDIAG: Queue, Data C., Source C., Token, Help-S, Help-C, Message-S, Timer,
// HsTimer, Timestamp, Values ("undef." for a time not taken yet).
std::vector<DiagViewRow> DIAG_SystemViewRows();

// WDIAG: one block of rows per window, its sections (dest, size, head,
// source, address, ext, qaddress, ptr) each a title row "-'name" while open
// or "+'name" while closed (bit s of openSections: section s open).
constexpr int DIAG_WDIAG_SECTIONS = 8;
constexpr uint32_t DIAG_WDIAG_ALL_SECTIONS = (1u << DIAG_WDIAG_SECTIONS) - 1;
std::vector<DiagViewRow> DIAG_WindowViewRows(const WinRecord *w, uint32_t openSections);
// The one window view (null: none open), its open sections and its
// softkeys (one per section, labelled as the section's title row; a press
// folds or unfolds the section).
WinRecord *DIAG_WindowView();
uint32_t DIAG_WindowViewSections();
const CmdEntry *DIAG_WindowViewButtons();

// COLOR: 16 rows of 16 attribute numbers ("00 01 ... 0F "), each cell in its
// own colour attribute; CHSET: 16 rows of 16 characters behind the row's
// label ("4/0").
constexpr const char *DIAG_COLOR_HEADER = "00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F";
constexpr const char *DIAG_CHSET_HEADER = "x         y          ";
std::string DIAG_ColourChartRow(int row);
std::string DIAG_CharsetRow(int row);

// The rows of the hidden table.
void DIAG_ParserViewCommand(uint64_t);
void DIAG_SystemViewCommand(uint64_t);
void DIAG_WindowViewCommand(uint64_t);
void DIAG_ColourViewCommand(uint64_t);
void DIAG_CharsetViewCommand(uint64_t);
