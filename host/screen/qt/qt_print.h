// The system printer's Qt half: the print dialog of op 22 kind 5 and the
// surface the system printer driver draws on (a QPainter on the QPrinter
// the dialog set up).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class QPrinter;
class WinPrintSurface;

// A surface drawing on the printer (which must outlive it).
std::unique_ptr<WinPrintSurface> QT_MakePrintSurface(QPrinter *printer);

// Op 22 kind 5: the print dialog for the type code. Accepted: the driver
// gets the printer, and the answer is 1 and the page-size reply (9 bytes);
// cancelled: a single 0.
bool QT_RunPrintDialog(uint8_t typeCode, std::string *answer);
