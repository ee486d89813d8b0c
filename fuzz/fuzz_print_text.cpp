// Arbitrary bytes as a prolog head, as the end of an XHTML file and as
// window cells: the printer lines of the prolog are read without reading
// past the text, and every record taken is one the printer list can use;
// the closing tags found stand inside the text; every text writer, the
// XHTML rows and the PostScript writer take the cells as a region (the
// first two bytes choose the row width and the export options) without
// reading past them or writing past their buffers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "print/prt_types.h"

namespace {

void Check(bool ok)
{
    if (!ok)
        abort();
}

void CheckProlog(const uint8_t *data, size_t size)
{
    // A copy of exactly size bytes: a read past it is an overflow.
    std::vector<char> text(data, data + size);
    const char *warning = nullptr;
    std::vector<PrintFileType> rows = PRT_FileTypesFromProlog(text.data(), text.size(), &warning);
    Check(rows.size() >= size_t(PRT_BUILTIN_FILE_ROWS));
    if (warning != nullptr) {
        Check(rows.size() == size_t(PRT_BUILTIN_FILE_ROWS) || std::strcmp(warning, "#prt_errpshead") == 0);
        return;
    }
    for (size_t i = PRT_BUILTIN_FILE_ROWS; i < rows.size(); ++i) {
        Check(rows[i].code >= 0x81 && rows[i].code <= 0x9F);
        Check(rows[i].description[sizeof rows[i].description - 1] == '\0');
    }
}

void CheckXhtmlTail(const uint8_t *data, size_t size)
{
    const std::string tail(reinterpret_cast<const char *>(data), size);
    for (bool cut : {false, true}) {
        size_t offset = 0;
        std::string rest;
        if (PRT_FindXhtmlTail(tail, cut, &offset, &rest)) {
            Check(offset < tail.size());
            Check(tail.find("</html>", offset) != std::string::npos);
            Check(rest.size() <= tail.size() - offset);
        }
    }
}

void CheckWriters(const uint8_t *data, size_t size)
{
    if (size < 2)
        return;
    const int width = 1 + data[0] % 64;
    const uint32_t options = data[1] & 7;
    const size_t count = (size - 2) / 4;
    const int rows = int(count / size_t(width));
    if (rows == 0)
        return;
    std::vector<uint32_t> cells(size_t(rows) * size_t(width));
    std::memcpy(cells.data(), data + 2, cells.size() * 4);
    // An open-file target without a stream: what is flushed goes nowhere.
    PRT_State.target = PRT_TARGET_OPEN_FILE;
    PRT_State.stream = -1;
    PRT_State.failed = false;
    PRT_AllocateBuffer();
    PRT_ResetWriterState();
    PrintRegion r;
    r.cells = cells.data();
    r.rowWidth = width;
    r.firstColumn = 0;
    r.lastColumn = width - 1;
    r.firstRow = 0;
    r.lastRow = rows - 1;
    r.startColumn = data[0] % width;
    r.exportOptions = options;
    r.nineBit = (data[1] & 8) != 0;
    for (bool last : {false, true}) {
        r.lastPart = last;
        PRT_WriteAscii(r);
        PRT_WriteAsciiEnhanced(r);
        PRT_WriteCsv(r);
        PRT_WriteWordstar(r, false);
        PRT_WriteWordstar(r, true);
        PRT_WriteHtml(r);
        PRT_PsStartStream();
        PRT_State.codeWord = PRT_CODE_POSTSCRIPT + 1 + (data[1] >> 4 & 1) * (PRT_TF_PROPORTIONAL << 8);
        PRT_WritePostScript(r);
        PRT_PsTrailer();
        Check(PRT_State.count < PRT_OUTPUT_SIZE);
        for (int y = 0; y < rows; ++y)
            Check(PRT_HtmlRow(cells.data() + size_t(y) * size_t(width), width, r.nineBit, y & 1, y & 2).size() <
                  8192);
    }
    PRT_FreeBuffer();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    CheckProlog(data, size);
    CheckXhtmlTail(data, size);
    CheckWriters(data, size);
    return 0;
}
