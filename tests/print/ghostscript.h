// What the PostScript tests share: the shipped prolog and ghostscript as the
// peer that runs the documents.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace printtest {

// system/kv7pro.ps of the source tree, empty without KV7_SOURCE_DIR.
inline std::string ShippedProlog()
{
    const char *source = std::getenv("KV7_SOURCE_DIR");
    if (source == nullptr)
        return "";
    std::ifstream in(std::string(source) + "/system/kv7pro.ps", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs gs on the document with the output device; its standard output and
// errors, the exit status in *status (-1 when gs could not be started).
inline std::string Ghostscript(const std::string &document, const std::string &device, int *status)
{
    // One file per device and process: the tests run side by side, and
    // other builds may run them at the same time.
    const std::string path = ::testing::TempDir() + "/kv7_gs_" + device + "_" + std::to_string(::getpid()) + ".ps";
    std::ofstream(path, std::ios::binary) << document;
    const std::string command =
        "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=" + device + " -sOutputFile=- " + path + " 2>&1";
    FILE *pipe = popen(command.c_str(), "r");
    std::string out;
    *status = -1;
    if (pipe != nullptr) {
        char buffer[512];
        while (fgets(buffer, sizeof buffer, pipe) != nullptr)
            out += buffer;
        *status = pclose(pipe);
    }
    std::remove(path.c_str());
    return out;
}

// The exit status of running the document through the null device.
inline int GhostscriptStatus(const std::string &document)
{
    int status = -1;
    Ghostscript(document, "nullpage", &status);
    return status;
}

} // namespace printtest
