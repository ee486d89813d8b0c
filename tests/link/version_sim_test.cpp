// The build against kv7sim: a unit built from the program's sources agrees
// with it; a unit of another build number makes the build ambiguous and the
// detailed build text names the unit's firmware file.
#include "tests/link/link_fixture.h"

#include "help/version.h"

namespace {

TEST_F(LinkSimTest, TheUnitsBuildDecidesWhetherTheBuildIsAmbiguous)
{
    struct Row {
        int64_t offset; // of the unit's build number from the program's
        const char *note;
    };
    const Row rows[] = {
        {0, ""},
        {1, " (ambiguous: fcc.kv7 has a higher build number!)"},
        {-1, " (ambiguous: fcc.kv7 has a lower build number!)"},
    };
    for (const Row &r : rows) {
        SimConfig config;
        config.build = uint32_t(int64_t(KV7VER_Version.lastChangedRev) + r.offset);
        StartSim(config);
        ASSERT_EQ(StartLinkDriver(), "");
        VERSION_Startup();
        EXPECT_EQ(VERSION_IsAmbiguous(), r.offset != 0) << r.offset;
        EXPECT_EQ(VERSION_BuildText(true), std::to_string(KV7VER_Version.lastChangedRev) + "." + r.note)
            << r.offset;
        EXPECT_EQ(VERSION_FieldValue(VERSION_Record(VERSION_SRC_FCC), "FILE", true), dir_ + "/fcc.kv7");
        QBX_UdpReset();
        sim->Stop();
        sim.reset();
        QBX_ResetLink();
        QBX_InstallHostTransports();
    }
    VERSION_SetFccRecord(nullptr, nullptr);
    VERINFO_ClearFileInfo();
}

} // namespace
