// PS: the print module formats PostScript itself; this driver only opens
// the device for a job, passes the bytes of code 16 through unchanged and
// closes the device (and starts the spool command) at the job's end. Only a
// request's first code is read.
#include "print/host/prtdrv.h"

#include "host/hostfw.h"

#include <cstring>
#include <new>

namespace {

struct PsPrinter final : PrtDrvState {
    bool Attribute(uint8_t) override { return true; }
    bool NewLine() override { return true; }
    bool Char(uint8_t, bool) override { return true; }
    uint8_t Style() const override { return 0; }
};

} // namespace

void PRTDRV_PsEntry(uint8_t *message, uint8_t *reply, uint64_t *data, DriverEntry *)
{
    const size_t n = HOST_GetU16(message);
    auto *s = reinterpret_cast<PrtDrvState *>(uintptr_t(*data));
    if (n == 0) {
        PRTDRV_ReplyEmpty(reply);
        return;
    }
    const uint8_t code = message[2];
    switch (code) {
    case PRTDRV_CLOSE:
        delete s;
        *data = 0;
        break;
    case PRTDRV_CONFIG: {
        if (s == nullptr) {
            s = new (std::nothrow) PsPrinter;
            if (s == nullptr) {
                PRTDRV_ReplyText(reply, "cannot allocate memory");
                return;
            }
            *data = uint64_t(uintptr_t(s));
        }
        const auto *text = reinterpret_cast<const char *>(message + 3);
        const std::string line(text, strnlen(text, n - 1));
        if (!PRTDRV_Configure(s, line)) {
            PRTDRV_ReplyText(reply, "syntax error");
            return;
        }
        break;
    }
    case PRTDRV_IDENTIFY:
        if (s != nullptr) {
            const std::vector<uint8_t> table = PRTDRV_IdentifyTable(0x12, 0x10, "PostScript", nullptr, 0);
            std::memcpy(reply + 2, table.data(), table.size());
            HOST_PutU16(reply, uint16_t(table.size()));
            return;
        }
        break;
    case PRTDRV_JOB_START:
        if (!PRTDRV_OpenOutput(s)) {
            PRTDRV_ReplyError(reply);
            return;
        }
        break;
    case PRTDRV_JOB_END:
        if (!PRTDRV_CloseOutput(s)) {
            PRTDRV_ReplyError(reply);
            return;
        }
        break;
    case PRTDRV_STATUS:
        HOST_PutU16(reply, 1);
        reply[2] = 0;
        return;
    case PRTDRV_RAW_DATA:
        // The reply is written last: it may share the request's buffer.
        if (!PRTDRV_WriteBytes(s, message + 3, n - 1) || std::fflush(s->out) != 0) {
            PRTDRV_ReplyError(reply);
            return;
        }
        break;
    default:
        break;
    }
    PRTDRV_ReplyEmpty(reply);
}
