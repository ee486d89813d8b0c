// Arbitrary bytes as the user's preference file: the reader must take any
// text without fault. Then every live entry gets a new value of its type
// and the store is written back: a rescan must read exactly those values,
// the file keeps its line count, and every line whose entry did not change
// is written as it was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/interp/file.h"
#include "core/interp/host.h"
#include "help/prefs.h"
#include "tests/fakehost/fake_host.h"
#include "tests/help/pref_host.h"

namespace {

using preftest::kUser;

void Check(bool ok)
{
    if (!ok)
        std::abort();
}

// The file's lines as the reader sees them: carriage returns dropped, a
// final line end added.
std::vector<std::string> Lines(std::string text)
{
    std::string clean;
    for (char c : text)
        if (c != '\r')
            clean += c;
    if (!clean.empty() && clean.back() != '\n')
        clean += '\n';
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < clean.size()) {
        size_t end = clean.find('\n', start);
        lines.push_back(clean.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

struct Value {
    uint32_t type;
    uint32_t number;
    std::string text;
};

Value Read(const PrefRecord *e)
{
    return {e->flags & PREF_F_TYPE_MASK, e->number, e->text};
}

bool Same(const Value &a, const Value &b)
{
    return a.type == b.type && (a.type == PREF_TYPE_STRING ? a.text == b.text : a.number == b.number);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static fakehost::FakeHost *host = preftest::StartPrefHost();
    if (size > 65536)
        return 0;
    const std::string file(reinterpret_cast<const char *>(data), size);
    host->files.erase("/home/u/KAVRIX7/auto-preferences.cfg");
    host->files[kUser] = file;
    PrefReset();
    PrefRescan();

    std::map<std::string, Value> expected;
    for (uint32_t i = 0; i < PREF_Count(); ++i) {
        PrefRecord *e = PREF_At(i);
        Value v = Read(e);
        if (v.type == PREF_TYPE_STRING)
            v.text = "n" + std::to_string(i) + "\"\\\t";
        else if (v.type == PREF_TYPE_BOOL)
            v.number = v.number ^ 1;
        else
            v.number += 1;
        Check(PrefSet(e->key.c_str(), PREF_KIND_USER, v.type, v.text.c_str(), v.number) == PREF_OK);
        expected[e->key] = v;
    }
    Check(PrefWriteBack() == 0);
    const std::string written = host->files.count(kUser) ? host->files[kUser] : "";
    PrefRescan();
    Check(PREF_Count() == expected.size());
    for (const auto &[key, value] : expected) {
        PrefRecord *e = PREF_Find(key.c_str());
        Check(e != nullptr && Same(Read(e), value));
    }
    if (!expected.empty()) {
        std::vector<std::string> before = Lines(file), after = Lines(written);
        Check(before.size() == after.size());
        for (size_t i = 0; i < before.size(); ++i) {
            if (before[i] == after[i])
                continue;
            // A changed line holds one of the new values.
            std::string text = after[i] + "\n";
            PrefLineInfo info;
            PREF_ParseLine(text.data(), text.data() + text.size(), &info);
            Check((info.flags & PREF_L_VALUE_MASK) != 0 && (info.flags & PREF_L_ERROR) == 0);
            Check(expected.count(std::string(info.keyStart, info.keyLength)) == 1);
        }
    } else {
        Check(written == file);
    }
    PrefReset();
    return 0;
}
