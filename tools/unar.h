// UNAR_: the reader of "!<arch>" archives (the common ar format with the
// GNU symbol table and table of long names):
//
//   archive: "!<arch>\n", then members one after the other
//   member:  offset size
//                 0   16  name: "/ " symbol table, "// " long names,
//                         "/" digits: offset into the long names,
//                         else the name itself ended by "/"
//                16   12  date      28  6  owner     34  6  group
//                40    8  mode (none of these four is read)
//                48   10  data size, decimal digits up to a blank
//                58    2  "`\n"
//                60 size  data, and one "\n" after an odd size
//
// UNAR_Process walks the archive through UnarOps; the UNARchive command
// wraps the core file layer in them.
// Sources: unar.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr size_t UNAR_HEADER_SIZE = 60;
constexpr size_t UNAR_MAGIC_SIZE = 8;
// Longest name taken from the table of long names.
constexpr size_t UNAR_LONG_NAME_MAX = 512;
// Piece in which member data is copied.
constexpr size_t UNAR_COPY_PIECE = 16384;

enum UnarMode : int {
    UNAR_EXTRACT = 0, // unpack silently
    UNAR_SHOW = 1,    // unpack and list every file
    UNAR_TABLE = 2,   // list every header, unpack nothing
};

enum ArMemberType : uint32_t {
    AR_INVALID = 0,
    AR_SYMBOLS = 1,
    AR_LONG_NAMES = 2,
    AR_FILE = 3,
};

// One decoded header.
struct ArMember {
    ArMemberType type = AR_INVALID;
    std::string name;          // "n.a." for the two tables
    uint64_t size = 0;
    std::vector<uint8_t> data; // the data of a table; empty for files
};

enum UnarDecodeResult : int {
    UNAR_DECODED = 1,
    UNAR_NOT_DECODED = 0,      // "!!Failed to decode an archive file header"
    UNAR_INVALID_HEADER = -1,  // "!!The file contains an invalid file header"
};

// How UNAR_Process reaches the archive, the output files and the listing.
// Every slot is required except `list` and `step`.
struct UnarOps {
    // Reads up to `size` bytes of the archive at its current position: the
    // count, 0 at its end, -1 on an error (the callee keeps its message).
    long (*read)(void *context, uint8_t *data, size_t size);
    // Moves `size` bytes forward in the archive; false on an error.
    bool (*skip)(void *context, uint64_t size);
    // Resolves a member name (already free of "..", absolute paths and
    // empty names) against the destination into `output`; false when the
    // name is refused.
    bool (*resolve)(void *context, const char *name, std::string &output);
    // Starts the output file `output`; false on an error (message kept).
    bool (*create)(void *context, const std::string &output);
    // Writes to the output file; false on an error (message kept).
    bool (*write)(void *context, const uint8_t *data, size_t size);
    // Ends the output file: `complete` when all its bytes were written,
    // else it is dropped and a file of that name stays as it was. False on
    // an error (message kept).
    bool (*finish)(void *context, bool complete);
    // Adds a text to the listing of modes 1 and 2.
    void (*list)(void *context, const std::string &text);
    // Progress after each member: the archive position of `total`; true
    // when the user broke off.
    bool (*step)(void *context, uint64_t position, uint64_t total);
    void *context;
};

// Decodes a 60-byte header. `longNames` is the last table of long names
// read (null when none) and `remaining` the archive bytes behind the
// header: a table larger than that, or a size with a non-digit, is an
// invalid header, found before its data is taken.
UnarDecodeResult UNAR_DecodeHeader(ArMember &out, const uint8_t *header, const ArMember *longNames,
                                   uint64_t remaining);
// Whether a member name may become an output file name: not empty, not
// absolute, no zero byte, and not leading out of the destination.
bool UNAR_NameIsSafe(const std::string &name);
// The name of a member type in the table of contents.
const char *UNAR_TypeName(ArMemberType type);
// Unpacks or lists the archive `name` of `size` bytes: 1 when it was
// processed to its end or the user broke off (`interrupted` set), 0 after
// an error, with `message` the text to show ("" when a callback's own file
// message stands).
int UNAR_Process(const UnarOps &ops, UnarMode mode, const char *name, uint64_t size,
                 std::string &message, bool *interrupted = nullptr);
