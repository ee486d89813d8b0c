// The program the desktop opens a type of file with, from the XDG tables:
// the first "Default Applications" entry of the mimeapps.list files for the
// type, and the Exec line of that desktop entry with its field codes
// dropped. Used by the operating-system driver's code 39 when the settings
// file names no program of its own for the extension.
// Sources: desktop_default.cpp.
#pragma once

#include <string>
#include <vector>

// The desktop ids a mimeapps.list text names for the type in its
// "[Default Applications]" group, in order.
std::vector<std::string> PDFV_MimeDefaults(const std::string &text, const std::string &type);
// The program of a desktop entry's text: the first word of the Exec key of
// its "[Desktop Entry]" group (double quotes group and are removed); ""
// when there is none.
std::string PDFV_DesktopExecProgram(const std::string &text);
// The desktop's program for a MIME type, "" when none is found.
std::string PDFV_DesktopProgramFor(const std::string &type);
// The MIME type the desktop tables know an extension by ("" for others).
std::string PDFV_MimeTypeOfExtension(const std::string &extension);
