// Arbitrary prefix words and access words against the access-class tables:
// the first byte picks the target's address type (and type 1's table), the
// next sixteen bytes an access word and an offset, the rest a prefix word.
// Lookup, naming and both markers must answer for every input of an
// implemented type without raising.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "core/interp/err.h"
#include "core/values/address_model.h"

namespace {

uint64_t Read64(const uint8_t *p)
{
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v |= uint64_t{p[i]} << (8 * i);
    return v;
}

void Check(bool ok)
{
    if (!ok)
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 17)
        return 0;
    static std::vector<uint32_t> types;
    if (types.empty())
        for (uint32_t t = 0; t < PAR_ADDRESS_TYPE_LIMIT; ++t)
            if (PAR_TypeRow(t) != nullptr)
                types.push_back(t);
    uint32_t type = types[data[0] % types.size()];
    TargetAddressRecord record{};
    record.type = type;
    record.table = type == 1 ? PAR_TypeOneTable(data[0] / types.size() % 5 + 1)
                             : PAR_AccessClassRowsOfType(type);
    PAR_SetTargetRecord(&record);

    uint64_t access = Read64(data + 1);
    uint64_t offset = Read64(data + 9);
    std::string_view word(reinterpret_cast<const char *>(data + 17), size - 17);
    try {
        uint64_t code = 0;
        if (PAR_LookupAccessClass(word, &code) == 1) {
            Check(code != 0 && PAR_FindAccessCode(record.table, code) != nullptr);
            access = code | (access & PAR_ACC_SPACE_MASK);
        }
        char text[PAR_CLASS_TEXT_SIZE];
        const char *name = PAR_Convert_AccessMode_To_String(type, access, text);
        size_t n = std::strlen(name);
        Check(n >= 1 && n < PAR_CLASS_TEXT_SIZE && name[n - 1] == ':');

        ParAddress range[2] = {{type, offset, access}, {type, offset + 1, access}};
        int e = PAR_MarkAddressE(range, 2, true);
        Check(e == PAR_MARK_DONE || e == PAR_MARK_REFUSED);
        if (e == PAR_MARK_DONE)
            Check((range[0].access & range[1].access & PAR_ACC_MARK_E) != 0);
        ParAddress single{type, offset, access};
        int a = PAR_MarkAddressA(&single, 1, false);
        Check(a == PAR_MARK_DONE || a == PAR_MARK_REFUSED);
        if (a == PAR_MARK_DONE)
            Check((single.access & PAR_ACC_MARK_A) != 0);
    } catch (const ErrUnwind &) {
        abort();
    }
    PAR_SetTargetRecord(&PAR_SharedTargetRecord);
    return 0;
}
