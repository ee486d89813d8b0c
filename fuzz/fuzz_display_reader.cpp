// Arbitrary packet bytes into the display-protocol reader: the first byte
// picks how graphic cells of window 1 are read (its top bit: by their
// attribute instead, as the screen driver reads them), the rest is one packet. The
// reader must refuse what it cannot read without reading past the bytes.
#include <cstddef>
#include <cstdint>

#include "host/screen/reader/display_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1)
        return 0;
    static const screen::GraphicCoding kCodings[] = {
        {screen::GraphicForm::Vector, 0, 12},
        {screen::GraphicForm::Planes, 0x81, 28},
        {screen::GraphicForm::Planes, 0xFF, 128},
        {screen::GraphicForm::Pixels, 0, 384},
    };
    screen::DisplayReader reader;
    reader.version = data[0] & 0x7F;
    reader.SetGraphicCoding(1, kCodings[data[0] % 4]);
    if (data[0] & 0x80)
        reader.attributeCoding = [](uint32_t raw) { return kCodings[raw % 4]; };
    reader.ReadPacket(data + 1, size - 1);
    return 0;
}
