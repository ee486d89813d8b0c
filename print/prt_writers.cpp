// The text writers: ASCII, ASCII Enhanced, CSV and Wordstar.
#include "print/prt_types.h"

void PRT_ResetWriterState() {}
