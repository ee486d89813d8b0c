// Settings scripts: the header line.
#include "core/interp/store.h"

#include "core/windows/win.h"

#include <string>

void STORE_WriteHeader(FileHandle stream)
{
    char id[64] = {};
    char date[256] = {};
    WIN_GetInstanceId(id, sizeof id);
    WIN_GetDateTimeText(date);
    std::string line = std::string("// ") + id + " " + date;
    FILE_WriteLine(stream, line.c_str());
    FILE_WriteLine(stream, "");
}
