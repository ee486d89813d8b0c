// The ar archive reader: member headers, the GNU table of long names, and
// the walk that unpacks or lists the members. Sizes from the archive are
// checked against what is left of it before anything is taken for them.
#include "tools/unar.h"

#include "tools/codec.h"

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// Each magic is 8 characters plus the terminator; UNAR_Process compares only the 8 bytes it reads,
// so the terminator never takes part.
constexpr char kMagic[] = "!<arch>\n";
constexpr char kMagicThin[] = "!<thin>\n";
constexpr char kMagicBout[] = "!<bout>\n";

constexpr char kNotArchive[] = "!!The file is not a valid archive";
constexpr char kNotSupported[] = "!!The archive type is not suported";
constexpr char kNoData[] = "!!The file contains no archived data";
constexpr char kInvalidHeader[] = "!!The file contains an invalid file header";
constexpr char kDecodeFailed[] = "!!Failed to decode an archive file header";
constexpr char kInvalidOutput[] = "!!Invalid output filename";

// Positions inside the 60-byte header. The size field ends at 48 + 10 = 58, right where the end
// mark starts, so a size of ten digits has no blank behind it and ParseSize has to stop by count.
constexpr size_t kNameField = 16;
constexpr size_t kSizeOffset = 48;
constexpr size_t kSizeField = 10;
constexpr size_t kEndOffset = 58;

// The size field: digits up to the first blank; false for another
// character before it.
bool ParseSize(const uint8_t *field, uint64_t &size)
{
    // Ten digits give at most 9999999999, which needs more than 32 bits but cannot overflow 64.
    // "1234" and six blanks give 1234; a field that starts with a blank gives 0 and is accepted.
    size = 0;
    for (size_t i = 0; i < kSizeField && field[i] != ' '; i++) {
        if (field[i] < '0' || field[i] > '9')
            return false;
        size = size * 10 + unsigned(field[i] - '0');
    }
    return true;
}

// Declared apart from the definition because GCC takes the attribute in this place only on a
// declaration. It has the compiler check the arguments against the format string.
std::string Format(const char *format, ...) __attribute__((format(printf, 1, 2)));

std::string Format(const char *format, ...)
{
    // vsnprintf cuts a longer text to 1023 characters and still terminates it, so a long path
    // shortens the listing line instead of overrunning the buffer.
    char buffer[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

void List(const UnarOps &ops, const std::string &text)
{
    // The list callback is optional; without it the listing is dropped and the work goes on.
    if (ops.list != nullptr)
        ops.list(ops.context, text);
}

// Reads `size` bytes of the archive: the count read (less at its end), -1
// on an error.
long ReadAll(const UnarOps &ops, uint8_t *data, size_t size)
{
    return CODEC_ReadFull(CodecSource{.read = ops.read, .context = ops.context}, data, size);
}

// Copies a file member's data to a new output file; true when every byte
// was written. A failure leaves an existing file of that name intact.
bool CopyMember(const UnarOps &ops, uint64_t size, const std::string &output)
{
    if (!ops.create(ops.context, output))
        return false;
    // One piece is reused for the whole member, so memory use does not grow with the member's
    // size.
    std::unique_ptr<uint8_t[]> piece(new uint8_t[UNAR_COPY_PIECE]);
    uint64_t left = size;
    while (left != 0) {
        size_t want = size_t(std::min<uint64_t>(left, UNAR_COPY_PIECE));
        long n = ReadAll(ops, piece.get(), want);
        // A short read still has its bytes written before the next test ends the loop. Either
        // break leaves `left` above zero, and that alone marks the copy as incomplete.
        if (n > 0 && !ops.write(ops.context, piece.get(), size_t(n)))
            break;
        if (n != long(want))
            break;
        left -= want;
    }
    // An empty member skips the loop and counts as complete, giving an empty file. Once create has
    // succeeded, finish is called on every path, as it either keeps or drops the output.
    bool complete = left == 0;
    bool closed = ops.finish(ops.context, complete);
    return complete && closed;
}

} // namespace

const char *UNAR_TypeName(ArMemberType type)
{
    switch (type) {
    case AR_SYMBOLS:
        return "symbols";
    case AR_LONG_NAMES:
        return "stringtable";
    case AR_FILE:
        return "file";
    default:
        return "INVALID";
    }
}

UnarDecodeResult UNAR_DecodeHeader(ArMember &out, const uint8_t *header, const ArMember *longNames,
                                   uint64_t remaining)
{
    out = ArMember{};
    // The size is parsed before the name is looked at, so a bad size is an invalid header for
    // every member type.
    if (!ParseSize(header + kSizeOffset, out.size))
        return UNAR_INVALID_HEADER;
    const char *name = reinterpret_cast<const char *>(header);
    if (name[0] == '/' && (name[1] == ' ' || (name[1] == '/' && name[2] == ' '))) {
        out.type = name[1] == ' ' ? AR_SYMBOLS : AR_LONG_NAMES;
        out.name = "n.a.";
        // This test must come before the resize: it keeps a made-up size from allocating more than
        // the archive has left. The buffer is only sized here; UNAR_Process reads the data into
        // it.
        if (out.size > remaining)
            return UNAR_INVALID_HEADER;
        out.data.resize(size_t(out.size));
        return UNAR_DECODED;
    }
    out.type = AR_FILE;
    // "/15" means the name starting at byte 15 of the long name table. At most 15 digits follow
    // the slash, so the offset cannot overflow 64 bits.
    if (name[0] == '/' && name[1] >= '0' && name[1] <= '9') {
        uint64_t offset = 0;
        for (size_t i = 1; i < kNameField && name[i] >= '0' && name[i] <= '9'; i++)
            offset = offset * 10 + unsigned(name[i] - '0');
        if (longNames == nullptr) {
            out.name = "tableerror";
            return UNAR_NOT_DECODED;
        }
        const std::vector<uint8_t> &table = longNames->data;
        if (offset >= table.size()) {
            out.name = "offseterror";
            return UNAR_NOT_DECODED;
        }
        // The name ends at the next "/", at the table's end or after UNAR_LONG_NAME_MAX bytes,
        // whichever comes first. With "a_long_name.o/" at offset 15, bytes 15 to 27 are taken.
        size_t end = std::min(table.size(), size_t(offset) + UNAR_LONG_NAME_MAX);
        size_t stop = size_t(offset);
        while (stop < end && table[stop] != '/')
            stop++;
        out.name.assign(table.begin() + long(offset), table.begin() + long(stop));
        return UNAR_DECODED;
    }
    // Without a "/" all 16 bytes become the name, trailing blanks included. A field that starts
    // with "/" and is none of the forms above gives an empty name, which UNAR_NameIsSafe refuses
    // when unpacking.
    size_t length = 0;
    while (length < kNameField && name[length] != '/')
        length++;
    out.name.assign(name, length);
    return UNAR_DECODED;
}

bool UNAR_NameIsSafe(const std::string &name)
{
    if (name.empty() || name[0] == '/' || name.find('\0') != std::string::npos)
        return false;
    // Depth below the destination after each part: "a/../b" goes 1, 0, 1 and passes, while
    // "a/../../b" reaches -1 and fails at once, even if later parts would climb back.
    int depth = 0;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos)
            end = name.size();
        std::string part = name.substr(start, end - start);
        if (part == "..") {
            if (--depth < 0)
                return false;
        } else if (!part.empty() && part != ".") {
            depth++;
        }
        start = end + 1;
    }
    // Depth 0 means the name stands for the destination itself, as "." or "a/.." do, and not for a
    // file in it.
    return depth > 0;
}

int UNAR_Process(const UnarOps &ops, UnarMode mode, const char *name, uint64_t size,
                 std::string &message, bool *interrupted)
{
    message.clear();
    if (interrupted != nullptr)
        *interrupted = false;
    if (mode == UNAR_SHOW)
        List(ops, Format("\n Unarchiving files\n    archive : '%s'\n\n", name));
    else if (mode == UNAR_TABLE)
        List(ops, Format("\n Table of contents\n archive : '%s'\n", name));
    if (size == 0)
        return 0;

    uint8_t magic[UNAR_MAGIC_SIZE];
    long n = ReadAll(ops, magic, sizeof magic);
    if (n < 0)
        return 0;
    // The two other known archive kinds get their own message; anything else, a short read
    // included, falls through to the next test.
    if (n == long(sizeof magic) && std::memcmp(magic, kMagic, sizeof magic) != 0 &&
        (std::memcmp(magic, kMagicThin, sizeof magic) == 0 || std::memcmp(magic, kMagicBout, sizeof magic) == 0)) {
        message = kNotSupported;
        return 0;
    }
    if (n != long(sizeof magic) || std::memcmp(magic, kMagic, sizeof magic) != 0) {
        message = kNotArchive;
        return 0;
    }

    // Counted by hand alongside the reads and skips; it feeds the bound for table sizes and the
    // progress. A first member of 5 bytes ends at 8 + 60 + 5 + 1 = 74.
    uint64_t position = UNAR_MAGIC_SIZE;
    std::unique_ptr<ArMember> longNames;
    int members = 0;
    int files = 0;
    for (;;) {
        uint8_t header[UNAR_HEADER_SIZE];
        n = ReadAll(ops, header, sizeof header);
        if (n < 0)
            return 0;
        // End of input is a normal end only here, between members. A header cut off after 1 to 59
        // bytes is an error.
        if (n == 0) {
            if (members == 0) {
                message = kNoData;
                return 0;
            }
            return 1;
        }
        if (n < long(sizeof header) || header[kEndOffset] != '`' || header[kEndOffset + 1] != '\n') {
            message = kInvalidHeader;
            return 0;
        }
        position += UNAR_HEADER_SIZE;
        members++;
        auto member = std::make_unique<ArMember>();
        // Clamped to 0 when the position has passed `size`, since the unsigned difference would
        // wrap to a huge bound.
        uint64_t remaining = size > position ? size - position : 0;
        UnarDecodeResult decoded = UNAR_DecodeHeader(*member, header, longNames.get(), remaining);
        if (decoded == UNAR_INVALID_HEADER) {
            message = kInvalidHeader;
            return 0;
        }
        if (decoded == UNAR_NOT_DECODED || member->type == AR_INVALID) {
            message = kDecodeFailed;
            return 0;
        }
        if (member->type == AR_FILE) {
            if (mode == UNAR_TABLE) {
                // Moves past the data only, so the read of the padding byte below works the same
                // in every mode.
                if (!ops.skip(ops.context, member->size))
                    return 0;
            } else {
                std::string output;
                // The name check comes first, so resolve never sees a refused name. Table mode
                // skips both and lists such names as they are.
                if (!UNAR_NameIsSafe(member->name) || !ops.resolve(ops.context, member->name.c_str(), output)) {
                    message = kInvalidOutput;
                    return 0;
                }
                // Numbers unpacked files only, whereas the table of contents numbers members, the
                // symbol and name tables included.
                files++;
                if (mode == UNAR_SHOW)
                    List(ops, Format(" %4d. file : '%s' (%" PRIu64 " byte)\n", files, output.c_str(),
                                     member->size));
                if (!CopyMember(ops, member->size, output))
                    return 0;
            }
        } else {
            n = ReadAll(ops, member->data.data(), member->data.size());
            if (n < 0)
                return 0;
            if (size_t(n) != member->data.size()) {
                message = kInvalidHeader;
                return 0;
            }
        }
        position += member->size;
        // The padding is required after the last member too; an archive that ends without it is
        // refused, though the file before it has already been written.
        if (member->size & 1) {
            uint8_t pad = 0;
            n = ReadAll(ops, &pad, 1);
            if (n < 0)
                return 0;
            if (n != 1 || pad != '\n') {
                message = kNotArchive;
                return 0;
            }
            position++;
        }
        if (mode == UNAR_TABLE)
            List(ops, Format("\n%4d.header\n     type     : %s\n     name     : %s\n     datasize : %" PRIu64 "\n",
                             members, UNAR_TypeName(member->type), member->name.c_str(), member->size));
        // Has to follow the listing above, because the move leaves `member` null. A later name
        // table replaces this one for the members behind it.
        if (member->type == AR_LONG_NAMES)
            longNames = std::move(member);
        // Asked only between members, so breaking off leaves no half-written file, and files
        // already unpacked stay.
        if (ops.step != nullptr && ops.step(ops.context, position, size)) {
            if (interrupted != nullptr)
                *interrupted = true;
            return 1;
        }
    }
}
