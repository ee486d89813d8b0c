// The fake host the preference tests, fuzz target and benchmark run on:
// the user's home and its application-data directory exist, and the host
// names that directory when the core asks for it.
#pragma once

#include "core/interp/file.h"
#include "core/interp/host.h"
#include "tests/fakehost/fake_host.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace preftest {

constexpr const char *kUad = "/home/u/KAVRIX7";
constexpr const char *kUser = "/home/u/KAVRIX7/user-preferences.cfg";

// Writes the host's answer to the application-data directory request
// into `reply`: kUad.
inline void PutAppDataReply(uint8_t *reply)
{
    std::vector<uint8_t> answer = {0, 0};
    answer.insert(answer.end(), kUad, kUad + std::strlen(kUad) + 1);
    HOST_PutU16(reply, uint16_t(answer.size()));
    std::memcpy(reply + 2, answer.data(), answer.size());
}

// Adds the home and application-data directories to `host`.
inline void AddPrefDirs(fakehost::FakeHost &host)
{
    host.dirs.insert("/home/u");
    host.dirs.insert(kUad);
}

// A started fake host with the directories, answering the
// application-data request and nothing else of its own.
inline fakehost::FakeHost *StartPrefHost()
{
    auto *h = new fakehost::FakeHost;
    AddPrefDirs(*h);
    h->fileHook = [](uint8_t code, const std::vector<uint8_t> &, uint8_t *reply) {
        if (code != FILE_REQ_APPDATA_DIR)
            return false;
        PutAppDataReply(reply);
        return true;
    };
    h->Start();
    return h;
}

} // namespace preftest
