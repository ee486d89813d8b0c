// Writes help archives and checks their tables against the readers' rules.
#include "help/gen/help_writer.h"

#include "help/help_text.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <set>

namespace {

// Directory lines have fixed-width numbers, so the layout does not depend
// on the offsets written into it.
std::string DirectoryLine(const std::string &name, int64_t offset, int64_t size, int64_t lines, bool table)
{
    char buffer[400];
    // A table line is the name, three blanks and 30 columns of numbers, a member line the name,
    // two blanks and 20 columns. A number longer than ten digits would widen its line and make the
    // length measured in HELPW_Build's first pass too small.
    if (table)
        std::snprintf(buffer, sizeof buffer, "%s %10lld %10lld %10lld\n", name.c_str(), (long long)offset,
                      (long long)size, (long long)lines);
    else
        std::snprintf(buffer, sizeof buffer, "%s %10lld %10lld\n", name.c_str(), (long long)offset,
                      (long long)size);
    return buffer;
}

std::string Header(const HelpWriterInput &in, int64_t total, size_t entries)
{
    char buffer[200];
    std::snprintf(buffer, sizeof buffer, "%s %d %lld %lld %02d-%02d-%02d %02d:%02d:%02d", in.word.c_str(),
                  in.version, (long long)total, (long long)entries + in.entryCountDelta, in.day, in.month,
                  in.year % 100, in.hour, in.minute, in.second);
    std::string h = buffer;
    // The total and the entry count have no fixed width, so this padding is what gives both of
    // HELPW_Build's calls the same length. With the default width of 99 the header takes 100 bytes
    // with its LF. A text longer than headerWidth is left as it is, and its length then depends on
    // the numbers.
    if (h.size() < in.headerWidth)
        h.append(in.headerWidth - h.size(), ' ');
    return h + "\n";
}

// Fields of a line: -1 when a field is not well formed.
int CountFields(const std::string &line, std::vector<std::string> *fields)
{
    fields->clear();
    size_t pos = 0;
    for (;;) {
        // A field has to start here, also after a comma, so an empty line and a line ending in a
        // comma both give -1. For example "a","b" gives 2 and "a", gives -1, with the fields read
        // so far left in the vector.
        if (pos >= line.size() || line[pos] != '"')
            return -1;
        size_t close = line.find('"', pos + 1);
        if (close == std::string::npos)
            return -1;
        fields->push_back(line.substr(pos + 1, close - pos - 1));
        pos = close + 1;
        if (pos == line.size())
            return int(fields->size());
        if (line[pos] != ',')
            return -1;
        ++pos;
    }
}

struct TableRule {
    const char *name;
    int fields;         // fields a line has
    size_t lineMax;     // longest line the reader takes
    size_t lineMin;     // shortest line (0: any)
    uint32_t slots;     // hash of the keys (0: none)
    uint32_t step;
};

// Tables are matched by exact name, and one that is not listed here passes HELPW_CheckTable
// without a look at its lines. A change to the number of fields written for a table must be made
// here too.
constexpr TableRule kRules[] = {
    {"_dir.", 7, 4095, 0, 0, 0},
    {"_index.", 6, 4095, 0, 0, 0},
    {"_indexs.", 6, 4095, 0, 0, 0},
    {"_filelist.", 8, 4095, 0, 0, 0},
    {"_error.", 5, HELP_MESSAGE_LINE_MAX, 0, HELP_MESSAGE_SLOTS, HELP_MESSAGE_STEP},
    {"_links.", 4, HELP_LINK_LINE_MAX, 20, HELP_LINK_SLOTS, HELP_LINK_STEP},
};

} // namespace

std::string HELPW_Quote(const std::vector<std::string> &fields)
{
    std::string line;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i != 0)
            line += ',';
        // Nothing is escaped: a field a"b becomes "a"b", where CountFields finds neither a comma
        // nor the line's end after the second quote and returns -1.
        line += '"';
        line += fields[i];
        line += '"';
    }
    return line;
}

std::string HELPW_Build(const HelpWriterInput &in)
{
    size_t entries = in.tables.size() + in.members.size();
    std::string directory;
    std::vector<std::string> bodies;
    for (const auto &t : in.tables) {
        std::string body;
        for (const auto &l : t.lines)
            body += l + "\n";
        bodies.push_back(std::move(body));
    }
    // First pass with zero offsets only to learn the directory's length.
    size_t dirLength = 0;
    for (const auto &t : in.tables)
        dirLength += DirectoryLine(t.name, 0, 0, 0, true).size();
    for (const auto &m : in.members)
        dirLength += DirectoryLine(m.name, 0, 0, 0, false).size();
    // Offsets count from the first byte of the archive, so the data starts after the header and
    // the directory. The total is not known yet, and 0 serves because a padded header has the same
    // length for any total.
    int64_t offset = int64_t(Header(in, 0, entries).size() + dirLength);
    std::string data;
    for (size_t i = 0; i < in.tables.size(); ++i) {
        // The size of data before the append is where this table starts, so its directory line
        // must be made first.
        directory += DirectoryLine(in.tables[i].name, offset + int64_t(data.size()), int64_t(bodies[i].size()),
                                   int64_t(in.tables[i].lines.size()), true);
        data += bodies[i];
    }
    for (const auto &m : in.members) {
        directory += DirectoryLine(m.name, offset + int64_t(data.size()), int64_t(m.text.size()), 0, false);
        data += m.text;
    }
    int64_t total = offset + int64_t(data.size());
    if (in.padTo > total)
        total = in.padTo;
    std::string out = Header(in, total, entries) + directory + data;
    if (int64_t(out.size()) < total)
        out.append(size_t(total - int64_t(out.size())), ' ');
    return out;
}

std::vector<std::string> HELPW_CheckTable(const HelpWriterTable &table)
{
    std::vector<std::string> problems;
    const TableRule *rule = nullptr;
    for (const auto &r : kRules)
        if (table.name == r.name)
            rule = &r;
    if (rule == nullptr)
        return problems;
    auto problem = [&](size_t line, const std::string &what) {
        problems.push_back(table.name + " line " + std::to_string(line + 1) + ": " + what);
    };
    std::map<std::string, size_t> seen;
    // Each slot holds the index of the line that took it, -1 while free. A table without a hash
    // has 0 slots and never gets as far as the probing.
    std::vector<int32_t> slotTable(rule->slots, -1);
    std::vector<std::string> fields;
    for (size_t i = 0; i < table.lines.size(); ++i) {
        const std::string &line = table.lines[i];
        int n = CountFields(line, &fields);
        // Later checks read fields[0] and fields[3] directly, so a line with another count must
        // not get past this point.
        if (n != rule->fields) {
            problem(i, "expected " + std::to_string(rule->fields) + " quoted fields without quotes inside");
            continue;
        }
        for (const auto &f : fields) {
            if (f.empty())
                problem(i, "empty field");
            if (f.size() >= HELP_FIELD_LIMIT)
                problem(i, "field of " + std::to_string(f.size()) + " characters");
        }
        if (line.size() > rule->lineMax)
            problem(i, "line of " + std::to_string(line.size()) + " characters");
        if (line.size() < rule->lineMin)
            problem(i, "line shorter than " + std::to_string(rule->lineMin) + " characters");
        if (table.name == "_dir.") {
            int level = std::atoi(fields[0].c_str());
            if (level < 0 || level >= HELP_CONTENTS_LEVELS)
                problem(i, "contents level " + fields[0]);
        }
        if (rule->slots == 0)
            continue;
        const std::string &key = fields[0];
        if (key.size() > HELP_FIELD_SCAN_MAX)
            problem(i, "key of " + std::to_string(key.size()) + " characters");
        if (table.name == "_error." && fields[3].size() > HELP_FIELD_SCAN_MAX)
            problem(i, "text of " + std::to_string(fields[3].size()) + " characters");
        if (!seen.emplace(key, i).second) {
            problem(i, "repeated key " + key);
            continue;
        }
        // The reader's hash: the key must find a slot within the probe limit.
        HelpProbe probe = HELP_ProbeFor(key.data(), key.size(), rule->slots, rule->step);
        bool placed = false;
        // Earlier lines take their slots first. A key is reported when all its probes up to the
        // limit hit slots taken before it, even if the table has free slots elsewhere.
        for (int k = 0; k < HELP_PROBE_LIMIT && !placed; ++k) {
            uint32_t slot = probe.At(k);
            if (slotTable[slot] < 0) {
                slotTable[slot] = int32_t(i);
                placed = true;
            }
        }
        if (!placed)
            problem(i, "key " + key + " finds no slot within " + std::to_string(HELP_PROBE_LIMIT) + " probes");
    }
    return problems;
}

bool HELPW_MessageSlotTable(const HelpWriterTable &errors, HelpWriterTable *out)
{
    std::vector<int64_t> slotLine(HELP_MESSAGE_SLOTS, -1);
    std::vector<std::string> slotKey(HELP_MESSAGE_SLOTS);
    int64_t offset = 0;
    for (const std::string &line : errors.lines) {
        // The reader keeps HELP_MESSAGE_LINE_MAX characters of a line; the
        // key must end at a quote inside them.
        size_t close = line.size() > 1 ? line.find('"', 1) : std::string::npos;
        // Lines are refused before out is touched, so a false result leaves it as it was. A line
        // break inside a line is refused as well, since the offsets count one LF per line.
        if (line.empty() || line[0] != '"' || close == std::string::npos || close > HELP_MESSAGE_LINE_MAX ||
            close - 1 >= HELP_FIELD_LIMIT || line.find_first_of("\r\n") != std::string::npos)
            return false;
        std::string key = line.substr(1, close - 1);
        HelpProbe probe = HELP_ProbeFor(key.data(), key.size(), HELP_MESSAGE_SLOTS, HELP_MESSAGE_STEP);
        for (int k = 0; k < HELP_PROBE_LIMIT; ++k) {
            uint32_t slot = probe.At(k);
            // Slots are never freed and equal keys probe alike, so a repeated key meets its own
            // slot before any free one and replaces the offset there. A key that finds no slot
            // falls out of the loop, and its line still counts in offset.
            if (slotLine[slot] < 0 || slotKey[slot] == key) {
                slotLine[slot] = offset;
                slotKey[slot] = key;
                break;
            }
        }
        offset += int64_t(line.size()) + 1;
    }
    out->name = HELP_MESSAGE_SLOT_TABLE;
    out->lines.clear();
    out->lines.reserve(HELP_MESSAGE_SLOTS + HELP_SLOT_HEADER_LINES);
    char number[32];
    auto put = [&](int64_t v) {
        // Blanks fill the number to HELP_SLOT_LINE - 1 characters and HELPW_Build adds the LF, so
        // the lines are equally long and a slot's line can be found by multiplication.
        std::snprintf(number, sizeof number, "%*lld", int(HELP_SLOT_LINE - 1), (long long)v);
        out->lines.emplace_back(number);
    };
    // Ahead of the slots stand the number of lines in the table and its length in bytes, which is
    // what offset holds after the last line.
    put(int64_t(errors.lines.size()));
    put(offset);
    for (int64_t v : slotLine)
        put(v);
    return true;
}

std::vector<std::string> HELPW_CollidingKeys(const std::string &key, uint32_t slots, uint32_t step,
                                             const std::string &prefix, int count)
{
    uint32_t target = HELP_ProbeFor(key.data(), key.size(), slots, step).first;
    std::vector<std::string> keys;
    char buffer[300];
    // Numbers are tried from 0 up until enough keys share the first probe with key. The key itself
    // is passed over, and the result is shorter than count when a name no longer fits in the
    // buffer.
    for (uint64_t i = 0; int(keys.size()) < count; ++i) {
        int n = std::snprintf(buffer, sizeof buffer, "%s%llu", prefix.c_str(), (unsigned long long)i);
        if (n <= 0 || size_t(n) >= sizeof buffer)
            break;
        if (HELP_ProbeFor(buffer, size_t(n), slots, step).first == target && key != buffer)
            keys.emplace_back(buffer, size_t(n));
    }
    return keys;
}
