// kv7 over the thin-client virtual channel: the program loads the channel
// library by name (the tests' stand-in, found through LD_LIBRARY_PATH), and
// the library's channel reaches kv7sim's channel peer, which hands the
// transfers to the device core. The link starts (boot, connection, adapter
// and compatibility checks) and the start-up script runs; a peer that
// answers '!' with a code ends the program with that code.
#include "sim/sim_vc.h"
#include "tests/host/kv7_process.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace {

std::string SourceDir()
{
    const char *dir = std::getenv("KV7_SOURCE_DIR");
    return dir ? dir : ".";
}

// Sets an environment variable for the programs this test starts.
class EnvGuard {
public:
    EnvGuard(const char *name, const std::string &value) : name_(name)
    {
        if (const char *old = std::getenv(name))
            old_ = old;
        setenv(name, value.c_str(), 1);
    }
    ~EnvGuard() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }

private:
    const char *name_;
    std::optional<std::string> old_;
};

struct VcCase {
    const char *name;
    uint32_t endAt;  // 0: the peer never ends the program
    int exitCode;
    const char *report;
};

TEST(VirtualChannelEndToEnd, Kv7StartsOverTheChannelOrEndsAsThePeerSays)
{
    const VcCase cases[] = {
        {"link starts", 0, 6, "started\n"},
        {"peer ends the program at the first transfer", 1, 3, ""},
    };
    const std::string binary = KV7_BINARY_DIR;
    for (const VcCase &c : cases) {
        SCOPED_TRACE(c.name);
        char pattern[] = "/tmp/kv7vcXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        const std::string dir = pattern;
        SimVcPeer peer(dir + "/peer");
        ASSERT_TRUE(peer.Valid());
        if (c.endAt)
            peer.EndHostAt(c.endAt, 3);
        const char *oldPath = std::getenv("LD_LIBRARY_PATH");
        EnvGuard library("LD_LIBRARY_PATH", binary + "/tests/vclib" + (oldPath ? std::string(":") + oldPath : ""));
        EnvGuard channel("KV7_VC_PEER", dir + "/peer");
        EnvGuard firmware("KV7SYSFCC", binary + "/system/");
        EnvGuard temp("TMPDIR", dir);
        const std::string config = dir + "/vc.kv7";
        std::ofstream(config) << "OS=\nHELP=" << std::filesystem::absolute(binary + "/system/pdf").string()
                              << "\n\nSCREEN=OFF\n\nQBX=\nCITRIX\n";
        const std::string report = dir + "/report.txt";
        Kv7Process kv7({"-c", config, "-s", SourceDir() + "/tests/e2e/link_started.cmm", report, "6"});
        ASSERT_TRUE(kv7.Started());
        EXPECT_EQ(kv7.Wait(), c.exitCode) << kv7.Err();
        std::ifstream in(report);
        std::stringstream text;
        text << in.rdbuf();
        EXPECT_EQ(text.str(), c.report);
        // Open first, then the transfers of the start.
        std::string kinds = peer.Kinds();
        ASSERT_GE(kinds.size(), 2u);
        EXPECT_EQ(kinds.substr(0, 2), "AD");
        std::filesystem::remove_all(dir);
    }
}

} // namespace
