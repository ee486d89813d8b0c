// The part every host printer driver shares: its state, the common
// configuration keywords, the output file or device, the spool command, the
// reply forms, the identify table and the request loop with its cell
// stream walker.
#include "print/host/prtdrv.h"

#include "host/hostfw.h"

#include <algorithm>
#include <cstring>
#include <new>

// Carries out print requests for the host printer drivers. PRTDRV_Run walks a request code by
// code, keeps the driver's state behind the caller's data word and hands cell rows to
// PRTDRV_WalkCells, which decodes them into calls of the state's virtual methods; those print
// through the PRTDRV_Write functions. A configuration line must come first, as it creates the
// state, and a job start must open the output before rows are accepted. Job end closes the output
// and starts the spool command. Write errors come back as false and end the request with an error
// reply.
int (*PRTDRV_StartCommand)(const char *commandLine) = HOST_StartCommand;

PrtDrvState::~PrtDrvState()
{
    // Covers a driver closed in the middle of a job; the spool command is not started on this
    // path.
    if (out != nullptr)
        std::fclose(out);
}

namespace {

constexpr uint16_t kTextReplyLength = 32;

// The text of a configuration line: up to its NUL or the request's end.
std::string LineOf(const uint8_t *p, size_t n)
{
    const auto *text = reinterpret_cast<const char *>(p);
    // The length limit matters because the line may fill the request without a NUL.
    return std::string(text, strnlen(text, n));
}

bool StartsCell(uint8_t b)
{
    // Attribute, newline and end codes are the ones that do not begin a cell.
    return b == PRTDRV_CELL_ESCAPE || b == PRTDRV_CELL_REPEAT || b >= PRTDRV_CELL_FIRST_CHAR;
}

} // namespace

void PRTDRV_ReplyEmpty(uint8_t *reply)
{
    HOST_PutU16(reply, 0);
}

void PRTDRV_ReplyError(uint8_t *reply)
{
    HOST_PutU16(reply, 2);
    // 0xFFFF in the reply's first two bytes marks the error; text replies keep them zero.
    reply[2] = 0xFF;
    reply[3] = 0xFF;
}

void PRTDRV_ReplyText(uint8_t *reply, const char *text)
{
    std::memset(reply + 2, 0, kTextReplyLength);
    // At most 29 bytes go to offsets 4..32, so the zeroed byte 33 still ends a text that was cut.
    std::memcpy(reply + 4, text, std::min<size_t>(std::strlen(text), kTextReplyLength - 3));
    HOST_PutU16(reply, kTextReplyLength);
}

bool PRTDRV_Configure(PrtDrvState *s, const std::string &line)
{
    // An empty value is accepted: "SPOOL=" turns the command off, while an empty "DEV=" makes the
    // next job start fail.
    if (line.rfind("SPOOL=", 0) == 0) {
        s->spool = line.substr(6, PRTDRV_NAME_MAX);
        return true;
    }
    if (line.rfind("DEV=", 0) == 0) {
        s->device = line.substr(4, PRTDRV_NAME_MAX);
        return true;
    }
    if (line == "EOL=CR" || line == "EOL=LF") {
        s->lineEnd[0] = line == "EOL=CR" ? '\r' : '\n';
        // The second byte may keep an old value; the length of 1 keeps it from being written.
        s->lineEndLength = 1;
        return true;
    }
    if (line == "EOL=CRLF") {
        // Both bytes are set again because an earlier EOL=LF may have changed the first.
        s->lineEnd[0] = '\r';
        s->lineEnd[1] = '\n';
        s->lineEndLength = 2;
        return true;
    }
    return false;
}

bool PRTDRV_OpenOutput(PrtDrvState *s)
{
    if (s == nullptr || s->device.empty())
        return false;
    // A job started while the last one is still open closes that file without starting its spool
    // command.
    if (s->out != nullptr)
        std::fclose(s->out);
    // Bytes go out as they are: a printer's bit images and rasters hold
    // 0x0A bytes that no line-end translation may touch.
    s->out = std::fopen(s->device.c_str(), "wb");
    return s->out != nullptr;
}

bool PRTDRV_CloseOutput(PrtDrvState *s)
{
    if (s == nullptr || s->out == nullptr)
        return false;
    const bool closed = std::fclose(s->out) == 0;
    // Cleared before the command starts, so a later close or the destructor cannot close the file
    // twice. The file is closed first so that the command finds all its data written; it is
    // started even when closing failed.
    s->out = nullptr;
    if (!s->spool.empty() && PRTDRV_StartCommand != nullptr)
        PRTDRV_StartCommand(s->spool.c_str());
    return closed;
}

bool PRTDRV_WriteBytes(PrtDrvState *s, const void *bytes, size_t n)
{
    if (s == nullptr || s->out == nullptr)
        return false;
    // Output is buffered, so success here does not prove that the bytes reached the device;
    // PRTDRV_Run flushes to find late errors.
    return n == 0 || std::fwrite(bytes, 1, n, s->out) == n;
}

bool PRTDRV_WriteByte(PrtDrvState *s, uint8_t byte)
{
    return PRTDRV_WriteBytes(s, &byte, 1);
}

bool PRTDRV_WriteText(PrtDrvState *s, const char *text)
{
    return PRTDRV_WriteBytes(s, text, std::strlen(text));
}

bool PRTDRV_WriteLineEnd(PrtDrvState *s)
{
    return s != nullptr && PRTDRV_WriteBytes(s, s->lineEnd, size_t(s->lineEndLength));
}

std::vector<uint8_t> PRTDRV_IdentifyTable(uint8_t b1, uint8_t b2, const char *name, const PrtDrvRow *rows, size_t n)
{
    // One 64-byte header, 64 bytes per row and a final zero: 3 rows give 64 * 4 + 1 = 257 bytes.
    // Starting from zeros ends every shorter text.
    std::vector<uint8_t> t(PRTDRV_IDENTIFY_HEAD * (n + 1) + 1, 0);
    t[0] = '0';
    t[1] = b1;
    t[2] = b2;
    // At most 60 bytes from offset 3, so byte 63 of the header stays zero.
    std::memcpy(t.data() + 3, name, std::min<size_t>(std::strlen(name), PRTDRV_IDENTIFY_HEAD - 4));
    for (size_t i = 0; i < n; ++i) {
        uint8_t *r = t.data() + PRTDRV_IDENTIFY_HEAD * (i + 1);
        r[0] = rows[i].code;
        r[1] = rows[i].flags;
        r[2] = rows[i].columns;
        r[3] = rows[i].lines;
        std::memcpy(r + 4, rows[i].params, sizeof rows[i].params);
        std::memcpy(r + 16, rows[i].name, std::min<size_t>(std::strlen(rows[i].name), 8));
        // 27 bytes from offset 32 end at 58, which leaves zeros up to the next row.
        std::memcpy(r + 32, rows[i].description, std::min<size_t>(std::strlen(rows[i].description), 27));
    }
    return t;
}

PrtStep PRTDRV_WalkCells(PrtDrvState *s, const uint8_t *p, size_t n, size_t *taken)
{
    // Index of the next unread byte. Each read checks it against n first, and a request that ends
    // too early gives Stop, with taken left unset.
    size_t i = 0;
    auto nextIsCell = [&](size_t at) { return at < n && StartsCell(p[at]); };
    while (i < n) {
        const uint8_t b = p[i++];
        switch (b) {
        case PRTDRV_CELL_ESCAPE:
        case PRTDRV_CELL_REPEAT: {
            unsigned count = 1;
            if (b == PRTDRV_CELL_REPEAT) {
                if (i >= n)
                    return PrtStep::Stop;
                count = p[i++];
                // 255 is no count itself but announces a 16-bit one.
                if (count == 255) {
                    if (i + 2 > n)
                        return PrtStep::Stop;
                    count = HOST_GetU16(p + i);
                    i += 2;
                }
            }
            // Graphic elements whose first byte is below 5 would look like control codes, so they
            // come behind an escape or a repeat.
            if (s->Graphic()) {
                // An escaped element, or the repeated one.
                const size_t size = s->ElementSize(p + i, n - i);
                if (size == 0)
                    return PrtStep::Stop;
                if (!s->Elements(p + i, size, count))
                    return PrtStep::Fail;
                i += size;
                break;
            }
            if (i >= n)
                return PrtStep::Stop;
            uint8_t c = p[i++];
            // A repeated character below 5 needs its own escape: 3, 4, 0, 2 prints character 2
            // four times.
            if (b == PRTDRV_CELL_REPEAT && c < PRTDRV_CELL_FIRST_CHAR) {
                if (c != PRTDRV_CELL_ESCAPE || i >= n)
                    return PrtStep::Stop; // not a cell: the stream is broken
                c = p[i++];
            } else if (b == PRTDRV_CELL_REPEAT && c == ' ' && (s->Style() & 0xF1) == 0 && i < n &&
                       p[i] == PRTDRV_CELL_NEWLINE) {
                // The newline stays unread and is handled on the next turn. Only an unescaped
                // repeat is dropped; single blanks are printed.
                break; // blanks at the line end are not printed
            }
            // Within a run a cell always follows; for the last one the next byte of the stream
            // decides. A count of 0 prints nothing.
            for (unsigned k = 0; k < count; ++k)
                if (!s->Char(c, k + 1 < count || nextIsCell(i)))
                    return PrtStep::Fail;
            break;
        }
        case PRTDRV_CELL_ATTRIBUTE:
            if (i >= n)
                return PrtStep::Stop;
            if (!s->Attribute(p[i++]))
                return PrtStep::Fail;
            break;
        case PRTDRV_CELL_NEWLINE:
            if (!s->NewLine())
                return PrtStep::Fail;
            break;
        case PRTDRV_CELL_END:
            *taken = i;
            return PrtStep::Continue;
        default:
            if (s->Graphic()) {
                // The element's first byte has already been read as b, so it starts at i - 1, and
                // only size - 1 more bytes are skipped below.
                const size_t size = s->ElementSize(p + i - 1, n - i + 1);
                if (size == 0)
                    return PrtStep::Stop;
                if (!s->Elements(p + i - 1, size, 1))
                    return PrtStep::Fail;
                i += size - 1;
            } else if (!s->Char(b, nextIsCell(i))) {
                return PrtStep::Fail;
            }
            break;
        }
    }
    return PrtStep::Stop;
}

void PRTDRV_Run(const PrtDrvClass &cls, uint8_t *message, uint8_t *reply, uint64_t *data)
{
    // Request and reply may share a buffer: the request is read from a copy.
    const size_t n = HOST_GetU16(message);
    const std::vector<uint8_t> req(message + 2, message + 2 + n);
    // Zero in the data word means that no configuration line has created the state yet.
    auto *s = reinterpret_cast<PrtDrvState *>(uintptr_t(*data));
    // The default answer: returns below that set no reply leave this one, or an earlier status
    // reply, in place.
    PRTDRV_ReplyEmpty(reply);
    size_t at = 0;
    auto fail = [&] { PRTDRV_ReplyError(reply); };
    while (at < n) {
        const uint8_t code = req[at++];
        switch (code) {
        case PRTDRV_OPEN:
            if (s != nullptr)
                s->Open();
            PRTDRV_ReplyEmpty(reply);
            return;
        case PRTDRV_CLOSE:
            // Deleting a null state does nothing, so closing an unconfigured driver is harmless.
            delete s;
            *data = 0;
            PRTDRV_ReplyEmpty(reply);
            return;
        case PRTDRV_CONFIG: {
            if (s == nullptr) {
                s = cls.create();
                if (s == nullptr) {
                    PRTDRV_ReplyText(reply, "cannot allocate memory");
                    return;
                }
                *data = uint64_t(uintptr_t(s));
            }
            // A configuration line takes the rest of the request, which is why this case returns.
            // A syntax error keeps the state just created.
            const std::string line = LineOf(req.data() + at, n - at);
            if (PRTDRV_Configure(s, line) || s->OwnKeyword(line))
                PRTDRV_ReplyEmpty(reply);
            else
                PRTDRV_ReplyText(reply, "syntax error");
            return;
        }
        case PRTDRV_IDENTIFY: {
            if (s == nullptr)
                return; // not configured: no printers
            const std::vector<uint8_t> table = cls.identify();
            // The reply buffer must have room for the whole table behind its length word.
            std::memcpy(reply + 2, table.data(), table.size());
            HOST_PutU16(reply, uint16_t(table.size()));
            return;
        }
        case PRTDRV_ROWS:
        case PRTDRV_MORE_ROWS: {
            if (s == nullptr || s->out == nullptr)
                return fail();
            size_t taken = 0;
            const PrtStep step = PRTDRV_WalkCells(s, req.data() + at, n - at, &taken);
            if (step == PrtStep::Fail)
                return fail();
            if (step == PrtStep::Stop)
                return;
            // Moves past the end code, so the loop goes on with the next print code.
            at += taken;
            break;
        }
        case PRTDRV_PAGE_START:
            if (s != nullptr)
                s->PageStart();
            break;
        case PRTDRV_PAGE_END:
            if (!PRTDRV_WriteText(s, "\f\r"))
                return fail();
            break;
        case PRTDRV_JOB_START:
            if (!PRTDRV_OpenOutput(s) || !s->JobStart())
                return fail();
            break;
        case PRTDRV_JOB_END: {
            if (s == nullptr || s->out == nullptr)
                return fail();
            // Runs before closing because the driver may still write its final bytes. The result
            // is kept, so the output is closed and spooled even when this fails.
            const bool reset = s->JobEnd();
            if (!PRTDRV_CloseOutput(s) || !reset)
                return fail();
            break;
        }
        case PRTDRV_SELECT_TYPE:
            if (at >= n)
                return;
            if (s != nullptr)
                s->SelectType(req[at]);
            ++at;
            break;
        case PRTDRV_STATUS:
            // One zero byte as the answer; the loop goes on, and a later error replaces it.
            HOST_PutU16(reply, 1);
            reply[2] = 0;
            break;
        case PRTDRV_END_REPLY:
        case PRTDRV_END_NO_REPLY:
            // Flushing makes errors of buffered writes show up in the reply to this request.
            if (s != nullptr && s->out != nullptr && std::fflush(s->out) != 0)
                fail();
            return;
        default:
            // No meaning for these drivers: nothing more of the request is read.
            PRTDRV_ReplyEmpty(reply);
            return;
        }
    }
    // A request that runs out without an end code gets the same check.
    if (s != nullptr && s->out != nullptr && std::fflush(s->out) != 0)
        fail();
}
