// Printing of windows. No printer is configured yet: nothing is printed.
#include "print/prt.h"

void PRT_HardcopyActiveWindow() {}
