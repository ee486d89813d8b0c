// The firmware file "fcc.kv7" that boots kv7sim, and the unit's own version
// record:
//
//   0     header (768 bytes): +52 version record offset, +80 boot records,
//         +96 boot records for boot mode 2, image directory entry 17
//   768   version record (632 bytes)
//   1400  boot records {u32 address, u32 length, u32 byte sum} + data, ended
//         by a record of length 0
//   then  the logic image
#include "sim/device/sim_device.h"

#include <cstring>

namespace {

constexpr uint32_t LOAD_ADDRESS = 0x00100000;

void SetText(char *field, size_t size, const char *text)
{
    std::strncpy(field, text, size - 1);
}

// A record of the program's own build (base revision, release, repository,
// dates), with the build number, module-bus driver version, format and
// project given: a unit and a firmware file built from the program's sources
// agree with it.
VersionInfo Record(uint32_t build, uint32_t compat, uint32_t format, const char *project)
{
    VersionInfo r = KV7VER_Version;
    r.formatVersion = format;
    std::memset(r.revision, 0, sizeof r.revision);
    std::snprintf(r.revision, sizeof r.revision, "%u", build);
    r.lastChangedRev = build;
    r.modRailDriver = compat;
    std::memset(r.project, 0, sizeof r.project);
    SetText(r.project, sizeof r.project, project);
    return r;
}

void Append32(SimBytes &out, uint32_t v)
{
    uint8_t b[4];
    MODRAIL_Put32(b, v);
    out.insert(out.end(), b, b + 4);
}

// Boot records and their end mark.
void AppendRecords(SimBytes &out, const std::vector<uint32_t> &sizes)
{
    uint32_t address = LOAD_ADDRESS;
    for (size_t k = 0; k < sizes.size(); ++k) {
        SimBytes data(sizes[k]);
        uint32_t sum = 0;
        for (size_t i = 0; i < data.size(); ++i) {
            data[i] = SIM_RecordByte(k, i);
            sum += data[i];
        }
        Append32(out, address);
        Append32(out, sizes[k]);
        Append32(out, sum);
        out.insert(out.end(), data.begin(), data.end());
        address += sizes[k];
    }
    for (int i = 0; i < 3; ++i)
        Append32(out, 0);
}

} // namespace

VersionInfo SIM_DeviceRecord(uint32_t build)
{
    VersionInfo r = Record(build, VERINFO_PROGRAM_COMPAT, 2, "kv7sim");
    VERINFO_SwapNumbers(&r, r.formatVersion);
    return r;
}

SimBytes SIM_BuildFirmwareFile(const SimFirmwareOptions &options)
{
    SimBytes file(MODRAIL_FCC_HEADER + VERINFO_SIZE);
    uint8_t *header = file.data();
    VersionInfo record = Record(options.build, options.compat, options.formatVersion, "kv7fcc");
    if (!options.marker)
        record.marker[1] = '#';
    if (options.bigEndian)
        VERINFO_SwapNumbers(&record, record.formatVersion);
    std::memcpy(file.data() + MODRAIL_FCC_HEADER, &record, VERINFO_SIZE);
    MODRAIL_Put32(header + MODRAIL_FCC_VERSION_AT, options.versionRecord ? uint32_t(MODRAIL_FCC_HEADER) : 0);

    uint32_t records = uint32_t(file.size());
    MODRAIL_Put32(header + MODRAIL_FCC_RECORDS_AT, records);
    AppendRecords(file, options.recordSizes);
    if (options.mode2Records) {
        MODRAIL_Put32(file.data() + MODRAIL_FCC_MODE2_AT, uint32_t(file.size()));
        AppendRecords(file, options.recordSizes);
    }
    // With the version record behind it, the header is 768 bytes long.
    if (!options.versionRecord)
        MODRAIL_Put32(file.data() + MODRAIL_FCC_RECORDS_AT, records);

    uint32_t logicAt = uint32_t(file.size());
    for (uint32_t i = 0; i < options.logicImageSize; ++i)
        file.push_back(SIM_LogicByte(i));
    size_t entry = MODRAIL_ImageEntryOffset(MODRAIL_LOGIC_IMAGE);
    MODRAIL_Put32(file.data() + entry, options.logicImageSize ? logicAt : 0);
    MODRAIL_Put32(file.data() + entry + 4, options.logicImageSize);
    return file;
}
