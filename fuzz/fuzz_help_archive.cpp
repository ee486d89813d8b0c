// Arbitrary help archives and message texts. The first byte picks the
// part under test:
//   0..127   the bytes after it are an archive (no size minimum): header,
//            directory, manual list, contents, both key indexes, a message
//            and a context-help lookup with keys taken from the input, the
//            index list, and a full-text search for the same keys
//   128..255 a message text, its order field, an error column and a width
//            go into the cell builder, and a literal into the literal
//            renderer
// Nothing may read or write outside its buffers, whatever the bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/interp/err.h"
#include "fuzz/fuzz_input.h"
#include "core/interp/host.h"
#include "core/windows/dsp.h"
#include "help/gen/help_writer.h"
#include "help/help.h"

namespace {

bool NoFiles(const char *, HelpSource *)
{
    return false;
}

void Archive(const uint8_t *data, size_t size)
{
    std::string bytes(reinterpret_cast<const char *>(data), size);
    if (HELP_OpenArchiveSource(HELP_MemorySource(bytes), "fuzz") != nullptr)
        return;
    HELP_EnsureLoaded();
    HELP_LoadMessageIndex();
    HELP_LoadLinkIndex();
    // Keys from the input: the text after the last LF, as a message key and
    // as a topic.
    size_t lf = bytes.rfind('\n');
    std::string key = bytes.substr(lf == std::string::npos ? 0 : lf + 1, 300);
    key.erase(std::find(key.begin(), key.end(), '\0'), key.end());
    MSG_ShowError(("#" + key).c_str());
    MSG_ShowWarning(("##" + key).c_str());
    HELP_ResolveHelpKey(2, 1, ("@(=)" + key).c_str());
    HELP_ResolveHelpKey(2, 0, ("#" + key).c_str());
    // The index list read in place, in both forms and with every kind
    // filter, and a full-text search for the key's words with the cells of
    // its first hits.
    for (int filter = 0; filter <= 4; ++filter) {
        HELP_SetIndexSelection(filter, filter == 4);
        HELP_LoadIndexList();
        for (size_t i = 0; i < HELP_IndexList().size() && i < 64; ++i)
            HELP_IndexDisplayName(int(i));
    }
    HELP_SetIndexSelection(0, false);
    HELP_SetFindText(key.c_str());
    HELP_FullTextSearch();
    for (size_t i = 0; i < HELP_SearchHits().size() && i < 16; ++i)
        HELP_SearchHitCells(HELP_SearchHits()[i]);
    HELP_ClearSearch();
}

void Cells(const uint8_t *data, size_t size)
{
    const uint8_t *p = data, *end = data + size;
    std::string text = fuzz::TakeText(p, end);
    std::string order = fuzz::TakeText(p, end);
    std::string literal = fuzz::TakeText(p, end);
    int column = p + 2 <= end ? int(p[0] | (p[1] << 8)) % 4300 - 50 : 10;
    int width = p + 4 <= end ? int(p[2] | (p[3] << 8)) % 4200 : 80;
    for (int i = 0; i < MSG_PARAMETERS; ++i)
        MSG_SetParameter(i, std::string(size_t(i * 57 % 512), char('a' + i)).c_str());
    // Quotes would end the field early; the reader gets what a writer could give.
    for (auto *s : {&text, &order})
        for (char &c : *s)
            if (c == '"' || c == '\n' || c == '\r')
                c = '_';
    HelpWriterInput in;
    in.tables = {{"_dir.", {HELPW_Quote({"0", "0", "d", "t", "s", "f", "1"})}},
                 {"_index.", {}},
                 {"_indexs.", {}},
                 {"_filelist.", {HELPW_Quote({"m.pdf", "t", "l", "f", "0", "1", "20260101", "1"})}},
                 {"_error.", {HELPW_Quote({".FZ_KEY", "0", "d", text, order})}},
                 {"_links.", {HELPW_Quote({"FUZZ.TOPIC", "0", "dest", "title"})}},
                 {"_a.", {"x"}},
                 {"_b.", {"x"}}};
    in.tables[1].lines.push_back(HELPW_Quote({"w", "s", "k", "d", "f", "0"}));
    in.tables[2].lines = in.tables[1].lines;
    if (HELP_OpenArchiveSource(HELP_MemorySource(HELPW_Build(in)), "fuzz") != nullptr)
        abort();
    DSP_ScreenColumns = width;
    MSG_Line.errColumn = column;
    MSG_ShowError("##fz_key");
    if (MSG_Line.cellCount < 0 || MSG_Line.cellCount > MSG_MAX_CELLS)
        abort();
    MSG_ShowWarning(("!#" + literal).c_str());
    if (MSG_Line.cellCount < 0 || MSG_Line.cellCount > MSG_MAX_CELLS)
        abort();
    MSG_Line.errColumn = -1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    HOST_InstallServices(&HOST_NullServices);
    HELP_SetOpener(NoFiles);
    if (data[0] < 128)
        Archive(data + 1, size - 1);
    else
        Cells(data + 1, size - 1);
    HELP_CloseArchive();
    DSP_ScreenColumns = 80;
    return 0;
}
