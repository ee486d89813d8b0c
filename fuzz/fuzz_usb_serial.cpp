// Any bytes as the answer to the serial descriptor request: the text is at
// most 32 characters, taken from inside the answer, and the object names
// made from it keep to the safe characters.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "host/platform/platform.h"
#include "link/host/usb_link.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string serial = QBX_UsbParseSerial(data, size);
    if (serial.size() > QBX_USB_SERIAL_MAX || (!serial.empty() && serial.size() * 2 + 2 > size))
        std::abort();
    if (serial.find('\0') != std::string::npos)
        std::abort();
    if (serial.size() >= 2 && uint8_t(serial[0]) == 0xFF && uint8_t(serial[1]) == 0xFF)
        std::abort();
    std::string name = PlatSharedBlock::ObjectName("kavrix7-icd-usb-" + serial + "-shmem");
    for (size_t i = 1; i < name.size(); ++i) {
        char c = name[i];
        bool safe = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                    c == '-' || c == '%';
        if (!safe)
            std::abort();
    }
    return 0;
}
