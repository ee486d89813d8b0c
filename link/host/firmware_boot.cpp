// Firmware boot and connection of a link through an interface table: the
// synchronisation, the firmware file "fcc.kv7" (header, version record,
// boot records, programmable-logic images), the host identification, the
// capability list and the line test.
#include "link/host/net.h"
#include "link/host/qbx_host.h"
#include "host/platform/platform.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

// Brings a link into use: the unit is synchronised, loaded with firmware if it reports its boot
// state, synchronised again and tested with echoed packets. QBX_Connect runs these steps;
// QBX_BootFirmware does the loading, from version check and boot records to the start command and
// logic images. The exchanges go through Boot, where one buffer carries the request out and the
// answer back, so what a caller still needs must be read before the next exchange. Some failures
// fill the caller's reply with code 40 after unlocking and closing the link, others go to the
// host's fatal error functions.
std::string QBX_SupportAddress = "support@kv7.invalid";

namespace {

constexpr uint32_t ALL = 0xFFFFFFFF;
// Queries of the logic exchange before the host gives up on a unit that
// keeps asking for images it has none of.
constexpr int MAX_LOGIC_QUERIES = 16;
constexpr size_t MAX_LOGIC_IMAGE = 16 * 1024 * 1024;

using Buffer = std::array<uint8_t, MODRAIL_BLOCK_SIZE>;

const LinkInterface &Link()
{
    return *QBX_CurrentInterface();
}

// Returns the transfer's result, which callers compare with the answer length they expect. The
// answer lands in buffer over the request.
int32_t Boot(uint8_t command, uint8_t *buffer, size_t length)
{
    return Link().transfer(MODRAIL_CHANNEL_BOOT, ALL, command, buffer, int32_t(length), 0);
}

void Unlock()
{
    if (Link().unlock)
        Link().unlock();
}

void CloseLink(uint8_t *reply = nullptr)
{
    if (Link().close)
        Link().close(reply);
}

bool EthernetLink()
{
    return QBX_Settings.transport == LinkTransport::Ethernet;
}

// Sends the low 24 bits of the use mask, lowest byte first, then the instance code: a mask of
// 0x012345 fills bytes 4 to 6 with 0x45, 0x23 and 0x01. The answer replaces these bytes in b.
int32_t Synchronise(uint8_t *b)
{
    std::memset(b, 0, 8);
    uint32_t mask = QBX_Settings.useMask;
    b[4] = uint8_t(mask);
    b[5] = uint8_t(mask >> 8);
    b[6] = uint8_t(mask >> 16);
    b[7] = MODRAIL_InstanceCode(QBX_Settings.instance);
    return Boot(MODRAIL_BOOT_SYNC, b, 8);
}

std::string Directory()
{
    const std::string &dir = QBX_Settings.systemDirectory;
    return dir.empty() ? std::string("your KAVRIX7 system directory.") : dir;
}

std::string WithSupport(const char *text)
{
    return std::string(text) + " (" + QBX_SupportAddress + ")";
}

[[noreturn]] void FatalBox(const std::string &text)
{
    CloseLink();
    HOST_FatalErrorExit(text);
}

// The version check of the firmware file's record; returns the error number
// (0 when it passed). A compatibility mismatch ends the program.
int CheckVersion(std::FILE *file, const uint8_t *header)
{
    // The numbers 1 to 3 tell which test failed first: no record, wrong marker, format above 2.
    // Error 4 comes from the caller.
    uint32_t at = MODRAIL_Get32(header + MODRAIL_FCC_VERSION_AT);
    if (at == 0)
        return 1;
    VersionInfo record;
    if (std::fseek(file, long(at), SEEK_SET) != 0 || std::fread(&record, 1, sizeof record, file) != sizeof record)
        HOST_FatalError("fatal error reading fcc.kv7");
    VERINFO_FromBigEndian(&record);
    if (std::memcmp(record.marker, VERINFO_MARKER, sizeof record.marker) != 0)
        return 2;
    if (record.formatVersion > 2)
        return 3;
    // Only this number decides whether file and program fit. The revision merely picks the advice:
    // renew the program when the file's revision is higher, otherwise the file.
    if (record.modRailDriver != KV7VER_Version.modRailDriver) {
        VERINFO_Sanitize(&record);
        std::string program = HOST_Dirs.programFile.empty() ? PLAT_ProgramFile() : HOST_Dirs.programFile;
        std::string name = program.substr(program.find_last_of("/\\") + 1);
        std::string text = "Version of fcc.kv7 file (" + VERINFO_FormatVersion(&record) +
                           ")\ndoes not match program version of " + name + " (" +
                           VERINFO_FormatVersion(&KV7VER_Version) + ")\n\n";
        if (record.lastChangedRev > KV7VER_Version.lastChangedRev)
            text += "Please update " + program;
        else
            text += "Make sure that a new fcc.kv7 file is in " + Directory();
        FatalBox(text);
    }
    return 0;
}

// One boot record piece {address, length, byte sum} + data, answered 1.
bool SendPiece(uint8_t *buffer, uint32_t address, const uint8_t *data, uint32_t length)
{
    uint32_t sum = 0;
    for (uint32_t i = 0; i < length; ++i)
        sum += data[i];
    // The data are moved before the header is written, and with memmove, so they may overlap
    // buffer without damage. The caller must keep header plus length within the buffer.
    std::memmove(buffer + MODRAIL_BOOT_RECORD_HEADER, data, length);
    MODRAIL_Put32(buffer, address);
    MODRAIL_Put32(buffer + 4, length);
    MODRAIL_Put32(buffer + 8, sum);
    int32_t n = Boot(MODRAIL_BOOT_RECORD, buffer, MODRAIL_BOOT_RECORD_HEADER + length);
    return n == 1 && buffer[0] == 1;
}

int32_t LogicExchange(uint8_t *buffer, size_t length)
{
    return Boot(MODRAIL_BOOT_LOGIC, buffer, length);
}

// Sends the image in pieces and closes with an empty one. An image that fits a single piece takes
// two exchanges, the second with offset equal to the size and length 0; its acceptance returns 0.
int SendFpgaImage(uint8_t *buffer, const std::string &path, int n)
{
    std::string image;
    if (QBX_FindFpgaImage(path, n, &image) != 0)
        return -1;
    size_t offset = 0;
    for (;;) {
        size_t piece = std::min(MODRAIL_LOGIC_PIECE, image.size() - offset);
        // Rebuilt on every turn, repeats included, as the last answer has overwritten the buffer.
        std::memset(buffer, 0, MODRAIL_LOGIC_HEADER);
        buffer[0] = MODRAIL_LOGIC_PIECE_CMD;
        MODRAIL_Put32(buffer + 20, uint32_t(image.size()));
        MODRAIL_Put32(buffer + 24, uint32_t(offset));
        MODRAIL_Put32(buffer + 28, uint32_t(piece));
        std::memcpy(buffer + MODRAIL_LOGIC_HEADER, image.data() + offset, piece);
        // Computed last because it covers everything from byte 20 on: image size, offset, piece
        // length and data. The command byte and the checksum itself stay outside.
        MODRAIL_Put32(buffer + 16, MODRAIL_Crc32(buffer + 20, MODRAIL_LOGIC_HEADER - 20 + piece));
        int32_t answer = LogicExchange(buffer, MODRAIL_LOGIC_HEADER + piece);
        if (answer < 4)
            return -1;
        if (buffer[1] == MODRAIL_LOGIC_AGAIN)
            continue;
        if (piece == 0)
            return 0;
        offset += piece;
    }
}

// The unit leads: each query asks what it wants, and a short answer, a second byte other than 1 or
// kind 0 ends the loop with success. After an image is sent the unit is asked again; 16 queries
// without such an end count as failure.
int LoadFpgaImages(const std::string &path, uint8_t *buffer)
{
    for (int query = 0; query < MAX_LOGIC_QUERIES; ++query) {
        // Clears the whole header though only four bytes are sent, so words that a short answer
        // leaves untouched read as 0 and not as remains of the last piece.
        std::memset(buffer, 0, MODRAIL_LOGIC_HEADER);
        buffer[0] = MODRAIL_LOGIC_QUERY;
        int32_t n = LogicExchange(buffer, 4);
        uint32_t kind = MODRAIL_Get32(buffer + 16);
        if (n < int32_t(MODRAIL_LOGIC_HEADER) || buffer[1] != 1 || kind == 0)
            return 0;
        if (kind == MODRAIL_LOGIC_KIND && MODRAIL_Get32(buffer + 20) == MODRAIL_LOGIC_VARIANT &&
            SendFpgaImage(buffer, path, MODRAIL_LOGIC_IMAGE) != 0)
            return -1;
    }
    return -1;
}

void ReadCapabilityList(uint8_t *buffer)
{
    std::memset(buffer, 0, 4);
    int32_t n = Boot(MODRAIL_BOOT_CAPABILITIES, buffer, 4);
    if (n < 4)
        return;
    uint32_t count = std::min<uint32_t>({uint32_t(n / 4 - 1), MODRAIL_Get32(buffer), 128});
    (void)count; // the host does not act on them
}

// Boot command 15: who booted the unit with which file.
void SendHostIdentification(uint8_t *buffer, const uint8_t mac[6], uint32_t ipv4, const std::string &path)
{
    std::memset(buffer, 0, 12);
    std::memcpy(buffer + 2, mac, 6); // the 8-byte big-endian form of the address
    MODRAIL_Put32(buffer + 8, ipv4);
    // Leaves room for the 12 bytes in front and the closing zero; a longer path is cut. A path of
    // 20 characters makes a message of 33 bytes.
    size_t n = std::min(path.size(), MODRAIL_BLOCK_SIZE - 13);
    std::memcpy(buffer + 12, path.data(), n);
    buffer[12 + n] = 0;
    Boot(MODRAIL_BOOT_HOST_ID, buffer, 13 + n);
}

bool EchoMatches(uint8_t *buffer, const std::vector<uint8_t> &sent)
{
    std::memcpy(buffer, sent.data(), sent.size());
    int32_t n = Boot(MODRAIL_BOOT_ECHO, buffer, sent.size());
    return n == int32_t(sent.size()) && std::memcmp(buffer, sent.data(), sent.size()) == 0;
}

} // namespace

// Reads the image table in the file's header, then image n, counted from 2. -1 means that the
// file, header or entry cannot be used, -2 that the entry was read but its image is empty, too
// large or unreadable.
int QBX_FindFpgaImage(const std::string &path, int n, std::string *data)
{
    PlatFile file(std::fopen(path.c_str(), "rb"));
    if (!file)
        return -1;
    std::vector<uint8_t> header(MODRAIL_FCC_FIRST_READ);
    if (std::fread(header.data(), 1, header.size(), file.get()) != header.size())
        return -1;
    uint32_t versionAt = MODRAIL_Get32(header.data() + MODRAIL_FCC_VERSION_AT);
    uint32_t length = MODRAIL_Get32(header.data() + MODRAIL_FCC_RECORDS_AT);
    // The table ends at the boot records or at the version record, whichever comes first; a
    // version offset below 112 is not taken as an end.
    if (versionAt >= 112)
        length = std::min(length, versionAt);
    if (length < 128 || length > 4096)
        return -1;
    // Entries take 16 bytes, and the part not counted as entries depends on the length: 400 bytes
    // give (400 - 96) / 16 = 19, 600 give (600 - 160) / 16 = 27 with the fraction dropped.
    int count = int(length > 448 ? (length - 160) / 16 : (length - 96) / 16);
    if (n < 2 || n > count)
        return -1;
    header.resize(length);
    if (std::fread(header.data() + MODRAIL_FCC_FIRST_READ, 1, length - MODRAIL_FCC_FIRST_READ, file.get()) !=
        length - MODRAIL_FCC_FIRST_READ)
        return -1;
    size_t entry = MODRAIL_ImageEntryOffset(n);
    if (entry + 8 > length)
        return -1;
    uint32_t offset = MODRAIL_Get32(header.data() + entry);
    uint32_t size = MODRAIL_Get32(header.data() + entry + 4);
    if (offset == 0 || size == 0 || size > MAX_LOGIC_IMAGE)
        return -2;
    if (std::fseek(file.get(), long(offset), SEEK_SET) != 0 || std::ftell(file.get()) != long(offset))
        return -2;
    data->resize(size);
    if (std::fread(data->data(), 1, size, file.get()) != size)
        return -2;
    return 0;
}

// Passes records on until one has length 0. -1 stands for a file that cannot be read, -2 for a
// unit that did not answer with a single 1; records sent before that are not undone.
int QBX_SendBootRecords(std::FILE *file, uint8_t *buffer, long offset)
{
    if (std::fseek(file, offset, SEEK_SET) != 0)
        return -1;
    // The record data land behind the header room; a record that does not
    // fit the buffer is refused as unreadable.
    static std::array<uint8_t, MODRAIL_BLOCK_SIZE> data;
    for (;;) {
        uint8_t header[MODRAIL_BOOT_RECORD_HEADER];
        if (std::fread(header, 1, sizeof header, file) != sizeof header)
            return -1;
        uint32_t address = MODRAIL_Get32(header);
        uint32_t length = MODRAIL_Get32(header + 4);
        if (length == 0)
            return 0;
        // The length comes from the file, so it is tested before fread uses it; the || keeps that
        // order.
        if (length > MODRAIL_MAX_MESSAGE - MODRAIL_MESSAGE_HEADER - MODRAIL_BOOT_RECORD_HEADER ||
            std::fread(data.data(), 1, length, file) != length)
            return -1;
        // On Ethernet with small blocks a record goes out in pieces, each with its own address and
        // byte sum. Otherwise it goes whole behind the file's header, and the inner loop ends
        // after one pass.
        bool split = EthernetLink() && QBX_Settings.blockSize <= QBX_SMALL_BLOCK;
        uint32_t pieceMax = split ? uint32_t(MODRAIL_BOOT_PIECE) : length;
        for (uint32_t done = 0; done < length;) {
            uint32_t piece = std::min(pieceMax, length - done);
            if (!split) { // header and data as the file has them
                std::memcpy(buffer, header, sizeof header);
                std::memcpy(buffer + sizeof header, data.data(), length);
                int32_t n = Boot(MODRAIL_BOOT_RECORD, buffer, sizeof header + length);
                if (n != 1 || buffer[0] != 1)
                    return -2;
            } else if (!SendPiece(buffer, address + done, data.data() + done, piece)) {
                return -2;
            }
            done += piece;
        }
    }
}

int QBX_BootFirmware(const std::string &path, uint8_t *reply, uint8_t *buffer, int bootMode)
{
    PlatFile file(std::fopen(path.c_str(), "rb"));
    if (!file)
        HOST_FatalError((path + " not found").c_str());
    std::array<uint8_t, MODRAIL_FCC_HEADER> header{};
    if (std::fread(header.data(), 1, header.size(), file.get()) != header.size())
        HOST_FatalError("fatal error reading fcc.kv7");
    int error = CheckVersion(file.get(), header.data());
    // Mode 2 has its own record list; an offset of 0 there means the file has none and leads to
    // error 4.
    uint32_t records = MODRAIL_Get32(header.data() + (bootMode == 2 ? MODRAIL_FCC_MODE2_AT : MODRAIL_FCC_RECORDS_AT));
    if (!error && bootMode == 2 && records == 0)
        error = 4;
    if (error) {
        char text[64];
        std::snprintf(text, sizeof text, "Version of fcc.kv7 file does not match program version. (%i)\n", error);
        FatalBox(text + ("Make sure that a new fcc.kv7 file is in " + Directory()));
    }
    int sent = QBX_SendBootRecords(file.get(), buffer, long(records));
    if (sent == -2)
        HOST_FatalError(WithSupport("fatal error booting fcc.kv7 (B), contact technical support").c_str());
    if (sent == -1)
        HOST_FatalError("fatal error reading fcc.kv7");
    if (QBX_Settings.ethernetKind == 2 || QBX_Settings.ethernetKind == 3) {
        static const uint8_t code[12] = {0x3C, 0x60, 0x09, 0x60, 0x7C, 0x68, 0x03, 0xA6, 0x4E, 0x80, 0x00, 0x20};
        if (!SendPiece(buffer, 0x2000, code, sizeof code))
            HOST_FatalError(WithSupport("fatal error booting fcc.kv7 (C), contact technical support").c_str());
    }
    std::string failure;
    buffer[0] = 0;
    if (Boot(MODRAIL_BOOT_START, buffer, 1) != 1) {
        failure = WithSupport("fatal error starting fcc.kv7, contact technical support");
    } else {
        PLAT_SleepMs(30);
        if (EthernetLink()) {
            int32_t n = Synchronise(buffer);
            // One byte is accepted here whatever it says, a long answer only when its state is
            // held, so that the next test can give the more exact message.
            if (n != 1 && !(n == int32_t(MODRAIL_SYNC_LONG) && buffer[0] == MODRAIL_STATE_HELD))
                failure = "synchronization problem (0x07) with fcc.kv7";
            else if (buffer[0] == MODRAIL_STATE_HELD)
                failure = "selected devices already in use";
        }
    }
    if (!failure.empty()) {
        Unlock();
        // CloseLink is handed the same reply, so the failure text is written after it.
        CloseLink(reply);
        QBX_SetReply(reply, 40, failure);
        return -1;
    }
    if (LoadFpgaImages(path, buffer) < 0)
        HOST_FatalError(WithSupport("fatal error loading FPGA from fcc.kv7 (D), contact technical support").c_str());
    ReadCapabilityList(buffer);
    return 0;
}

void QBX_Connect(uint8_t *reply)
{
    LinkSettings &s = QBX_Settings;
    const LinkInterface &link = Link();
    QBX_SetReply(reply, 0, "");
    // Noted before link.open is handed s.instance. A core number of 0 then takes the instance as
    // it stands after that call.
    bool autoInstance = s.instance == QBX_INSTANCE_AUTO;
    if (link.open)
        link.open(reply, s.useMask, s.instance);
    if (s.core == 0 && autoInstance)
        s.core = s.instance;
    if (HOST_GetU16(reply) != 0) {
        Unlock();
        return;
    }
    if (s.systemDirectory.empty())
        s.systemDirectory = HOST_Dirs.firmware.empty() ? HOST_Dirs.system : HOST_Dirs.firmware;
    // Joined without a separator, so the directory has to end with one.
    std::string path = s.systemDirectory + "fcc.kv7";

    static Buffer buffer;
    uint8_t *b = buffer.data();
    int32_t n = Synchronise(b);
    // The state is in the low four bits. A unit that reports another state skips this block and is
    // not booted.
    if ((b[0] & 0x0F) == MODRAIL_STATE_BOOT && n >= 1) {
        uint8_t mac[6] = {};
        HOST_GetMacAddress(mac);
        uint32_t ipv4 = NET_GetOwnAddress();
        if (n == int32_t(MODRAIL_SYNC_LONG)) {
            // Read before b goes to QBX_BootFirmware, which overwrites it. An answer of another
            // length is not searched for a mode and boots with 0.
            int bootMode = MODRAIL_Get16(b + 2);
            // Byte 5 counts in steps of 256: a 3 there demands a driver number of at least 768.
            if (bootMode > 2 || uint32_t(b[5]) * 256 > KV7VER_Version.modRailDriver)
                FatalBox("Fatal error:\nThis software is too old to use this Wendelmark Hardware.\n"
                         "Use more recent software!");
            // On failure QBX_BootFirmware has already unlocked and closed the link and filled
            // reply.
            if (QBX_BootFirmware(path, reply, b, bootMode) != 0)
                return;
        } else if (QBX_BootFirmware(path, reply, b, 0) != 0) {
            return;
        }
        s.booted = 1;
        SendHostIdentification(b, mac, ipv4, path);
    }
    std::string failure;
    // Runs for a freshly booted unit and for one that needed no boot; both must now report running
    // or held.
    n = Synchronise(b);
    if (n != 1 && n != int32_t(MODRAIL_SYNC_LONG))
        failure = "synchronization problem (0x7a) with fcc.kv7";
    else if ((b[0] & 0x0F) != MODRAIL_STATE_RUNNING && (b[0] & 0x0F) != MODRAIL_STATE_HELD)
        failure = "synchronization problem (0x7b) with fcc.kv7";
    else {
        if (link.onConnected)
            link.onConnected();
        failure = QBX_LineTest();
    }
    Unlock();
    if (!failure.empty()) {
        CloseLink(reply);
        QBX_SetReply(reply, 40, failure);
    }
}

// Returns an empty string when every packet came back unchanged. On Ethernet and USB the rounds
// are cut to the block size: with blocks of 1024 bytes, 4096 and 15872 both become 1024.
std::string QBX_LineTest()
{
    static const size_t lengths[] = {55, 56, 57, 503, 504, 505, 4096, 15872, 15872, 15872, 15872};
    static Buffer buffer;
    const std::string failed = "packet transfer failed";
    bool cut = EthernetLink() || QBX_Settings.transport == LinkTransport::Usb;
    size_t block = size_t(QBX_Settings.blockSize);
    if (!EchoMatches(buffer.data(), std::vector<uint8_t>(1, 0)))
        return failed;
    for (size_t round = 0; round < std::size(lengths); ++round) {
        size_t length = cut ? std::min(lengths[round], block) : lengths[round];
        std::vector<uint8_t> packet(length);
        // The round shifts the pattern, so packets of equal length still differ and an echo left
        // from the round before does not pass: round 7 starts with 7, round 8 with 8.
        for (size_t i = 0; i < length; ++i)
            packet[i] = uint8_t(i + round);
        if (!EchoMatches(buffer.data(), packet))
            return failed;
    }
    size_t length = EthernetLink() ? std::min<size_t>(15872, block) : 15872;
    for (uint8_t fill : {uint8_t(0), uint8_t(0xFF)})
        if (!EchoMatches(buffer.data(), std::vector<uint8_t>(length, fill)))
            return failed;
    return std::string();
}
