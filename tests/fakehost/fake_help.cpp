// The help archive the fake host serves: a small archive of the real
// layout, padded to the least size the core accepts.
#include "tests/fakehost/fake_host.h"

#include "help/gen/help_writer.h"
#include "help/help.h"

namespace fakehost {

// The index, directory, error and link rows all name G1, the topic whose heading is the single
// line of fixture.txt, so a change of that topic's name must be made in the rows and the member
// alike.
HelpWriterInput FixtureArchiveInput()
{
    HelpWriterInput in;
    in.day = 1;
    in.month = 1;
    in.year = 2026;
    in.tables = {
        {"_dir.", {HELPW_Quote({"0", "0", "G1", "Fixture manual", "fixture", "core", "1"})}},
        {"_index.", {HELPW_Quote({"fixture", "the fixture", "command", "G1", "core", "0"})}},
        {"_indexs.", {HELPW_Quote({"fixture", "the fixture", "command", "G1", "core", "0"})}},
        {"_filelist.", {HELPW_Quote({"fixture.pdf", "Fixture manual", "FIX", "core", "0", "1000", "20260101",
                                     "1"})}},
        {"_error.", {HELPW_Quote({".FIX_TEXT", "0", "G1", "fixture text <a> and <b>", "0,1,2,3,4,5,6,7,8,9"})}},
        {"_links.", {HELPW_Quote({"FIXTURE.TOPIC", "0", "G1", "Fixture topic"})}},
        {"_build.", {HELPW_Quote({"fixture"})}},
        {"_pages.", {HELPW_Quote({"fixture.pdf", "1"})}},
    };
    in.members = {{"fixture.txt", "G1        H Fixture manual\n"}};
    in.padTo = HELP_ARCHIVE_MIN_SIZE;
    return in;
}

const std::shared_ptr<const std::string> &FixtureArchive()
{
    // Built on the first call and kept for the whole run. Hosts share this one constant copy, so
    // no test can alter it for the next.
    static const auto archive = std::make_shared<const std::string>(HELPW_Build(FixtureArchiveInput()));
    return archive;
}

// Takes no host argument, so it finds the host through g_currentHelpHost. Without a host, or for
// an unknown path, it returns false and leaves out untouched.
bool FakeHost::OpenHelpFile(const char *path, HelpSource *out)
{
    if (g_currentHelpHost == nullptr)
        return false;
    FakeHost &h = *g_currentHelpHost;
    // The test's own files come first: an entry at the path of help.kv7 replaces the built-in
    // archive, even when helpArchive is set.
    if (auto it = h.files.find(path); it != h.files.end()) {
        *out = HELP_MemorySource(it->second);
        return true;
    }
    if (h.helpArchive && path == h.systemDir + "/pdf/help.kv7") {
        *out = HELP_SharedMemorySource(FixtureArchive());
        return true;
    }
    return false;
}

FakeHost *FakeHost::g_currentHelpHost = nullptr;

} // namespace fakehost
