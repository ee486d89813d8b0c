// The icon finder of the icon editor: walks a file's lines and numbers the
// icons in them.
//
// How far the file is trusted: not at all. It is any text the user names,
// lines of any length and any bytes. Lines are read in pieces of
// BMPEDIT_LINE_PIECE bytes and every rule below is applied byte by byte, so
// a long line is judged exactly as a short one and every offset is the
// byte's own. The pixels are decoded while the bytes pass (IconRowDecoder),
// so nothing of a line is kept but the first SIGNATURE characters, which
// are all the decoder can read.
//
// An icon is
//   block:  a line whose first non-blank byte is "[", then row lines up to a
//           line whose first non-blank byte is "]"; start = the first row
//           line, end = the "]" line. Rows are decoded from column 0, a ","
//           is a pixel there; a "]" ends the row. A file that ends inside the
//           rows holds no icon there.
//   inline: the first "\"[" of a line that is not a block line; the text up
//           to the next "]" on the same line is an icon when it starts with
//           "=" (SIGNATURE) or holds only ",", digits and palette letters
//           (and is not empty); start = the byte after "[", end = the "]".
#include "core/dialogs/bitmap_edit.h"
#include "core/interp/str.h"

#include <cstring>
#include <string>

namespace {

// SIGNATURE characters the decoder can read at most: 1 + 5 + 31 x 7
// palette bits and five planes of at most 9 + 8 + 16 x 17 bits.
constexpr size_t kSignatureKeep = 512;
constexpr int64_t kLastOffset = 0xFFFFFFFE;

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The inline candidate of a line, from its "\"[" to its "]".
struct InlineText {
    bool active = false;
    int64_t start = 0;
    size_t length = 0;
    bool signature = false;
    bool valid = true;
    bool digits = false;
    std::string kept;
    IconRowDecoder rows;
    IconPixels pixels;
};

class Finder {
public:
    Finder(BmpLineSource &source, uint32_t number, uint32_t offset, BmpFoundIcon &found)
        : source_(source), number_(number), offset_(offset), found_(found)
    {
    }
    int Run();
    uint32_t Seen() const { return seen_; }

private:
    // Counts an icon; true when it is the one asked for (found_ holds it).
    bool Take(BmpFoundIcon &icon);
    void InlineByte(InlineText &t, char c);
    void BlockByte(char c);

    BmpLineSource &source_;
    uint32_t number_, offset_;
    BmpFoundIcon &found_;
    uint32_t seen_ = 0;

    // The block being read.
    bool inBlock_ = false;
    BmpFoundIcon block_;
    int blockRow_ = 0;
    bool blockDigits_ = false;
    IconRowDecoder rowDecoder_;
    bool rowStopped_ = false;
    bool pendingCR_ = false;
};

bool Finder::Take(BmpFoundIcon &icon)
{
    ++seen_;
    icon.number = seen_;
    bool hit = number_ == BMPEDIT_BY_OFFSET ? icon.end >= offset_ : seen_ == number_;
    if (hit)
        found_ = icon;
    return hit;
}

void Finder::InlineByte(InlineText &t, char c)
{
    if (t.length++ == 0 && c == '=')
        t.signature = true;
    if (t.signature) {
        if (t.kept.size() < kSignatureKeep)
            t.kept += c;
        return;
    }
    if (c == ',') {
        t.rows.Comma();
        return;
    }
    if (IsDigit(c))
        t.digits = true;
    else if (ICON_IsPaletteLetter(static_cast<unsigned char>(c)) < 0)
        t.valid = false;
    if (t.valid)
        t.rows.Put(t.pixels, c);
}

void Finder::BlockByte(char c)
{
    if (rowStopped_)
        return;
    if (c == ']') {
        rowStopped_ = true;
        return;
    }
    // A CR is a pixel only when more of the row follows it: the CR of a
    // CR LF line end is none.
    if (pendingCR_) {
        rowDecoder_.Put(block_.pixels, '\r');
        pendingCR_ = false;
    }
    if (c == '\r') {
        pendingCR_ = true;
        return;
    }
    if (IsDigit(c))
        blockDigits_ = true;
    rowDecoder_.Put(block_.pixels, c);
}

int Finder::Run()
{
    char buffer[BMPEDIT_LINE_PIECE];
    for (int64_t lineNumber = 0;; ++lineNumber) {
        const int64_t lineStart = source_.Tell();
        if (lineStart > kLastOffset)
            return 0;
        bool nonBlankSeen = false;
        bool blockEnd = false, blockStart = false;
        bool quote = false, placeUsed = false;
        InlineText text;
        rowDecoder_ = IconRowDecoder{};
        rowDecoder_.row = blockRow_;
        rowStopped_ = false;
        pendingCR_ = false;
        bool any = false;
        int r;
        do {
            const int64_t pieceStart = source_.Tell();
            int count = 0;
            r = source_.ReadPiece(buffer, BMPEDIT_LINE_PIECE, &count);
            if (r < 0)
                return -1;
            if (r == 0) {
                if (!any)
                    return 0; // the end of the file; an open block holds no icon
                break;
            }
            any = true;
            for (int i = 0; i < count; ++i) {
                const char c = buffer[i];
                // The CR of a CR LF line end counts as blank here.
                if (!nonBlankSeen && !STR_IsBlank(c) && c != '\r') {
                    nonBlankSeen = true;
                    if (inBlock_ && c == ']')
                        blockEnd = true;
                    else if (!inBlock_ && c == '[')
                        blockStart = true;
                }
                if (inBlock_) {
                    if (!blockEnd)
                        BlockByte(c);
                    continue;
                }
                if (blockStart)
                    continue;
                if (text.active) {
                    if (c != ']') {
                        InlineByte(text, c);
                        continue;
                    }
                    text.active = false;
                    const int64_t end = pieceStart + i;
                    if (end > kLastOffset)
                        return 0;
                    if (text.length == 0 || !(text.signature || text.valid))
                        continue;
                    BmpFoundIcon icon;
                    icon.start = uint32_t(text.start);
                    icon.end = uint32_t(end);
                    icon.form = BMP_INLINE;
                    icon.line = lineNumber;
                    icon.column = text.start - lineStart;
                    if (text.signature) {
                        icon.format = BMP_SIGNATURE;
                        ICON_DecodeSignature(icon.pixels, text.kept.c_str());
                    } else {
                        icon.format = text.digits ? BMP_RLE : BMP_NATIVE;
                        icon.pixels = text.pixels;
                    }
                    if (Take(icon))
                        return 1;
                    continue;
                }
                if (!placeUsed && quote && c == '[') {
                    placeUsed = true;
                    text.active = true;
                    text.start = pieceStart + i + 1;
                    std::memset(text.pixels.p, ' ', sizeof text.pixels.p);
                }
                quote = c == '"';
            }
        } while (r == 2);

        if (inBlock_) {
            if (blockEnd) {
                inBlock_ = false;
                block_.end = uint32_t(lineStart);
                block_.format = blockDigits_ ? BMP_RLE : BMP_NATIVE;
                if (Take(block_))
                    return 1;
            } else if (blockRow_ <= ICON_SIZE) {
                ++blockRow_;
            }
        } else if (blockStart) {
            const int64_t rowsStart = source_.Tell();
            if (rowsStart > kLastOffset)
                return 0;
            inBlock_ = true;
            block_ = BmpFoundIcon{};
            std::memset(block_.pixels.p, ' ', sizeof block_.pixels.p);
            block_.start = uint32_t(rowsStart);
            block_.form = BMP_BLOCK;
            block_.line = lineNumber + 1;
            block_.column = 0;
            blockRow_ = 0;
            blockDigits_ = false;
        }
    }
}

} // namespace

int BMPEDIT_FindIcon(BmpLineSource &source, uint32_t number, uint32_t offset, BmpFoundIcon &found,
                     uint32_t *count)
{
    Finder f(source, number, offset, found);
    int r = f.Run();
    if (count != nullptr)
        *count = f.Seen();
    return r;
}

int BmpMemorySource::ReadPiece(char *buffer, int n, int *count)
{
    *count = 0;
    if (pos_ >= size_)
        return 0;
    while (*count < n && pos_ < size_) {
        char c = data_[pos_++];
        if (c == '\n')
            return 1;
        buffer[(*count)++] = c;
    }
    if (pos_ >= size_)
        return 1;
    // The line end right behind a full piece belongs to this line.
    if (data_[pos_] == '\n') {
        ++pos_;
        return 1;
    }
    return 2;
}

uint64_t BMPEDIT_Hash(uint64_t hash, const void *bytes, size_t n)
{
    const auto *p = static_cast<const uint8_t *>(bytes);
    for (size_t i = 0; i < n; ++i) {
        hash ^= p[i];
        hash *= 0x100000001B3ull;
    }
    return hash;
}
