// PDFV_: the host side of the PDF viewer link. It decides which viewer shows
// the manuals, starts it and hands it each request of the display ops 63 and
// 70 to 75. Every value a request carries (a path, a destination, a text to
// find) reaches the viewer as exactly one argument: nothing goes through a
// shell.
//
// Viewer kinds:
//   0  the desktop's default viewer: "xdg-open <path>"; a plug-in that
//      listens beside it gets each request as a datagram (below)
//   1  own viewer program (KV7PDFVIEWER): program path "N"|"K"|"I" texts...
//   2  alternative viewer: the program as stored, then one template split
//      into words (double quotes group and are removed) with %1 to %4
//      replaced inside the words
//
// Failure texts go to the message sink (the host's deferred message on a
// screen, standard error headless).
// Sources: pdf_viewer.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Longest viewer program and longest command-line template.
constexpr size_t PDFV_MAX_PROGRAM = 259;
constexpr size_t PDFV_MAX_TEMPLATE = 256;

struct PdfViewerState {
    int kind = 0;
    std::string program = "kv7pdfviewer";
    std::string openTemplate, destTemplate, printTemplate;
    std::string pluginDirectory;
    bool background = false;
};

// The link's one instance.
extern PdfViewerState PDFV_State;

// Back to the start-up state (kind 0, no templates).
void PDFV_Reset();

// Where failure texts go; null restores standard error.
void PDFV_SetMessageSink(void (*sink)(const char *text));

// Viewer processes are started without waiting; a test may ask to wait for
// each one so that what it recorded is there when the call returns.
void PDFV_SetWaitForViewer(bool wait);

// What starts the viewer processes (PLAT_RunProcess when null): a fuzz
// target records each argv instead of starting anything. Same result as
// PLAT_RunProcess: -1 when the program cannot start.
using PdfvProcessRunner = int (*)(const std::vector<std::string> &argv, bool wait);
void PDFV_SetProcessRunner(PdfvProcessRunner run);

// Starts the viewer for a document. path null: no document (print).
// pluginDir null: none given. background: the pre-start of op 73.
void PDFV_StartViewer(const char *path, const char *pluginDir, bool background);

// The requests, with their request data (the bytes after the op's length
// byte, up to the end of the op; texts are zero-terminated, a text without
// its zero ends at the end of the data). Result 0, or negative on failure.
int PDFV_OpenDocument(const uint8_t *data, size_t n);  // op 70
int PDFV_GotoPage(const uint8_t *data, size_t n);      // op 71
int PDFV_Print(const uint8_t *data, size_t n);         // op 74
int PDFV_OpenNamedDest(const uint8_t *data, size_t n); // op 75

// Op 63: {sub-code, text}; returns the answer word.
//   0 kind 0; 1 viewer program (kind 2 when not empty, else 0); 2, 3, 4 open,
//   named-destination, print template; 5 detect: 1 with KV7PDFVIEWER set,
//   else 2 with xdg-open on PATH, else 0. Others 0.
uint16_t PDFV_Configure(const uint8_t *data, size_t n);

// Serves one PDF op (63, 70, 71, 73, 74, 75) of a display packet: data and n
// are the op's request data. helpMain: the host's help pre-start setting
// (op 73 does nothing without it). Returns the answer word of op 63, else 0.
uint16_t PDFV_ServeOp(uint8_t op, const uint8_t *data, size_t n, bool helpMain);

// A template split into words, with %1 to %4 replaced inside each word by
// values[0..3] (a missing value gives nothing; "%" before any other
// character, and a "%" at the end, stay as they are). A word that is empty
// after the replacement is dropped unless the template wrote it as "".
std::vector<std::string> PDFV_ExpandTemplate(const std::string &tmpl,
                                             const std::optional<std::string> (&values)[4]);

// The viewer plug-in link of kind 0. A plug-in that runs beside the desktop
// viewer writes its UDP port (decimal, the first 10 characters are read) to
// PDFV_PORT_FILE in PLAT_SystemTempPath(). Each request datagram goes to
// 127.0.0.1 at that port, once, and only while the file is a regular file
// of this user that nobody else may write:
//   0   8  PDFV_PLUGIN_TAG
//   8   1  request code: 10 open (op 70), 11 at a page (71), 12 print (74),
//          13 at a named destination (75)
//   9   4  n, little-endian, at most PDFV_MAX_PLUGIN_PAYLOAD
//   13  n  the op's request data
//   13+n 4 CRC-32 of the request data (gzip's), little-endian
constexpr const char *PDFV_PORT_FILE = "IPC_UDP_Config.txt";
constexpr size_t PDFV_MAX_PLUGIN_PAYLOAD = 4095;
constexpr uint8_t PDFV_PLUGIN_TAG[8] = {'K', 'V', '7', 'P', 'D', 'F', 'V', 1};

// The port the port file names, or 0 when there is none that may be used.
uint16_t PDFV_PluginPort();

// Sends one datagram to the plug-in: the byte count sent, -1 for a payload
// over the limit, -5 without a usable port file, -3 when no socket opens.
int PDFV_SendPluginRequest(uint8_t code, const uint8_t *data, size_t n);

// True when an executable file of that name lies in one of PATH's folders.
bool PDFV_OnPath(const char *name);
