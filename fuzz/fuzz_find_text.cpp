// Any text as what a user gives FIND: the rest of a FIND command line, or
// an entry of the find dialog's text or hexadecimal field followed by its
// Find Next and Find First. The first byte chooses:
//
//   byte 0    bits 0..1: 0 a command line, 1 the text field, 2 the hex
//             field, 3 a command line with /NoFind and then "FIND ,";
//             bit 2 back, bit 3 no case (the dialog's flags)
//   byte 1    the length of the searched file's text taken from the input
//   rest      the file's text, then the entry
//
// Whatever the line or the entry, a match FIND reports must be the pattern
// (through the case table) inside the file.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/interp/cbf.h"
#include "core/interp/err.h"
#include "core/interp/fileview.h"
#include "core/interp/str.h"
#include "core/values/func.h"
#include "core/windows/win.h"
#include "fuzz/fake_host_start.h"
#include "tests/fakehost/fake_host.h"
#include "tools/fileview.h"

namespace {

constexpr const char *kFile = "/work/f.txt";

void Check(bool ok)
{
    if (!ok)
        std::abort();
}

uint8_t Fold(uint8_t c, bool noCase)
{
    return noCase && c < 128 ? uint8_t(STR_UpperChar(char(c))) : c;
}

// Runs the line with the FOUND() flag cleared, so the flag afterwards says
// whether this line found something.
void Run(const std::string &line)
{
    FUNC_SetFoundCount(0);
    try {
        CBF_ExecuteString(line.c_str());
    } catch (const ErrUnwind &) {
    }
}

// A reported match lies in the file and is the pattern.
void CheckMatch(const std::string &file)
{
    const FileViewSync &sync = FILEVIEW_Sync();
    const FileViewSearch &s = FILEVIEW_SearchState();
    if (FUNC_FoundCount() == 0)
        return;
    Check(std::string(s.file) == kFile && sync.offsetState == 1 && s.lastMatch >= 0);
    Check(sync.offset == s.lastMatch);
    Check(s.length > 0 && s.length <= FILEVIEW_PATTERN_MAX);
    Check(s.lastMatch + s.length <= int64_t(file.size()));
    for (int i = 0; i < s.length; ++i)
        Check(Fold(uint8_t(file[size_t(s.lastMatch) + size_t(i)]), s.noCase) == Fold(s.pattern[i], s.noCase));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static fakehost::FakeHost *host = StartFakeHost();
    if (size < 2 || size > 8192)
        return 0;
    const size_t fileLength = std::min<size_t>(data[1], size - 2);
    const std::string file(reinterpret_cast<const char *>(data) + 2, fileLength);
    std::string entry(reinterpret_cast<const char *>(data) + 2 + fileLength, size - 2 - fileLength);
    // A line is one line: the entry ends at a line end or NUL.
    entry = entry.substr(0, entry.find_first_of(std::string("\0\n\r", 3)));
    host->files[kFile] = file;
    FileViewSearch &s = FILEVIEW_SearchState();
    s = FileViewSearch{};
    STR_CopyBounded(s.file, kFile, sizeof s.file);
    s.back = (data[0] & 4) != 0;
    s.noCase = (data[0] & 8) != 0;
    FILEVIEW_ClearSyncOffset();
    FUNC_SetFoundCount(0);

    switch (data[0] & 3) {
    case 0:
        Run(std::string("FIND ") + kFile + " " + entry);
        CheckMatch(file);
        break;
    case 1:
    case 2: {
        std::string line;
        const auto action = (data[0] & 3) == 1 ? FileViewFindAction::Text : FileViewFindAction::Hex;
        if (FILEVIEW_FindDialogCommand(action, kFile, entry.c_str(), &line) && !line.empty())
            Run(line);
        for (auto next : {FileViewFindAction::FindNext, FileViewFindAction::FindNext, FileViewFindAction::FindFirst}) {
            if (FILEVIEW_FindDialogCommand(next, kFile, "", &line) && !line.empty()) {
                Run(line);
                CheckMatch(file);
            }
        }
        break;
    }
    default:
        Run(std::string("FIND ") + kFile + " " + entry + " /NF");
        Run("FIND ,");
        CheckMatch(file);
        break;
    }
    WIN_CloseAll();
    return 0;
}
