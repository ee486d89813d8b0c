// Build-time generator of the access-class tables.
//
//   access_class_gen <access_classes.txt> <output.cpp>
//
// Reads the compact item list of core/values/access_classes.txt, expands
// every item into its rows (the class and its marked forms), checks each
// table against the row count its section header states, and writes one
// AccessClassEntry array per section and the list of tables
// (PAR_AccessClassTables). Any fault in the data file fails the build with
// the file name and line.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr uint64_t kMarkE = 0x80000000ull;
constexpr uint64_t kMarkA = 0x40000000ull;
constexpr size_t kNameMax = 23;  // AccessClassEntry::name holds 24 bytes

struct Row {
    std::string name;
    uint64_t code;
};

struct Section {
    std::vector<unsigned> types;  // one table per type
    unsigned variant = 0;         // 1..5 for the type-1 tables
    size_t statedRows = 0;
    std::vector<Row> rows;
};

std::string g_file;
int g_line = 0;

[[noreturn]] void Fail(const std::string &what)
{
    std::fprintf(stderr, "%s:%d: %s\n", g_file.c_str(), g_line, what.c_str());
    std::exit(1);
}

std::string Trim(const std::string &s)
{
    size_t b = s.find_first_not_of(" \t\r");
    size_t e = s.find_last_not_of(" \t\r");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

uint64_t ParseHex(const std::string &text)
{
    if (text.empty() || text.size() > 12)
        Fail("bad hexadecimal number '" + text + "'");
    uint64_t v = 0;
    for (char c : text) {
        if (!std::isxdigit(static_cast<unsigned char>(c)) ||
            std::islower(static_cast<unsigned char>(c)))
            Fail("bad hexadecimal number '" + text + "'");
        v = v * 16 + static_cast<uint64_t>(std::isdigit(static_cast<unsigned char>(c))
                                               ? c - '0'
                                               : c - 'A' + 10);
    }
    return v;
}

unsigned ParseNumber(const std::string &text)
{
    if (text.empty() || text.size() > 4 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        Fail("bad number '" + text + "'");
    return static_cast<unsigned>(std::stoul(text));
}

void AddRow(Section &s, const std::string &name, uint64_t code)
{
    if (name.empty() || name.size() > kNameMax)
        Fail("class name '" + name + "' is empty or longer than 23 characters");
    for (char c : name)
        if (!std::isupper(static_cast<unsigned char>(c)) && !std::isdigit(static_cast<unsigned char>(c)))
            Fail("class name '" + name + "' is not upper-case letters and digits");
    if (code == 0)
        Fail("class '" + name + "' has code 0, which marks the end of a table");
    s.rows.push_back({name, code});
}

// "[type 7] rows 500", "[types 35 42] rows 19", "[type 1 table 3] rows 25"
Section ParseHeader(const std::string &line)
{
    size_t close = line.find(']');
    if (close == std::string::npos)
        Fail("section header without ']'");
    std::istringstream head(line.substr(1, close - 1));
    std::istringstream tail(line.substr(close + 1));
    Section s;
    std::string word;
    head >> word;
    if (word != "type" && word != "types")
        Fail("section header must start with 'type'");
    while (head >> word) {
        if (word == "table") {
            if (!(head >> word))
                Fail("'table' without a number");
            s.variant = ParseNumber(word);
            if (s.types.size() != 1 || s.types[0] != 1 || s.variant < 1 || s.variant > 5)
                Fail("only type 1 has variant tables, numbered 1 to 5");
        } else {
            unsigned t = ParseNumber(word);
            if (t < 1 || (t >= 128 && t != 173))
                Fail("type " + word + " has no table of its own");
            s.types.push_back(t);
        }
    }
    if (s.types.empty())
        Fail("section without a type");
    std::string rowsWord, count;
    if (!(tail >> rowsWord >> count) || rowsWord != "rows")
        Fail("section header must end with 'rows N'");
    s.statedRows = ParseNumber(count);
    return s;
}

// "UD 2201 (E, A, EA)", "DCI 9.5 (E)", "USR F"
void ParseItem(Section &s, const std::string &line)
{
    std::string item = line, marks;
    size_t open = line.find('(');
    if (open != std::string::npos) {
        size_t close = line.find(')', open);
        if (close == std::string::npos || Trim(line.substr(close + 1)) != "")
            Fail("marked forms must be one parenthesised list at the end");
        marks = line.substr(open + 1, close - open - 1);
        item = line.substr(0, open);
    }
    std::istringstream in(item);
    std::string name, codeText, extra;
    if (!(in >> name >> codeText) || (in >> extra))
        Fail("an item is a name and a code");
    uint64_t code = 0;
    size_t dot = codeText.find('.');
    if (dot == std::string::npos) {
        code = ParseHex(codeText) << 16;
    } else {
        uint64_t space = ParseHex(codeText.substr(dot + 1));
        if (space > 0xFFFF)
            Fail("preset bits above 0xFFFF");
        code = (ParseHex(codeText.substr(0, dot)) << 16) | space;
    }
    if (code >> 48 != 0)
        Fail("code above bit 47");
    AddRow(s, name, code);

    std::istringstream list(marks);
    std::string mark;
    while (std::getline(list, mark, ',')) {
        mark = Trim(mark);
        bool generic = !mark.empty() && mark.back() == '*';
        if (generic) {
            mark.pop_back();
            if (name != "C")
                Fail("E*, A* and EA* belong to the class C only");
        }
        uint64_t bits = mark == "E" ? kMarkE : mark == "A" ? kMarkA : mark == "EA" ? kMarkE | kMarkA : 0;
        if (bits == 0)
            Fail("unknown marked form '" + mark + "'");
        AddRow(s, generic ? mark : mark + name, code | bits);
    }
}

std::vector<Section> ReadSections(const std::string &path)
{
    std::ifstream in(path);
    if (!in)
        Fail("cannot read the file");
    std::vector<Section> sections;
    std::string raw;
    while (std::getline(in, raw)) {
        ++g_line;
        std::string line = Trim(raw);
        if (line.empty() || line[0] == '#')
            continue;
        if (line[0] == '[') {
            sections.push_back(ParseHeader(line));
            continue;
        }
        if (sections.empty())
            Fail("item before the first section");
        ParseItem(sections.back(), line);
    }
    for (const Section &s : sections)
        if (s.rows.size() != s.statedRows) {
            std::ostringstream m;
            m << "table of type " << s.types[0];
            if (s.variant != 0)
                m << " variant " << s.variant;
            m << " expands to " << s.rows.size() << " rows, its header states " << s.statedRows;
            Fail(m.str());
        }
    if (sections.empty())
        Fail("no tables");
    return sections;
}

void Write(const std::string &path, const std::vector<Section> &sections)
{
    std::ostringstream out;
    out << "// Generated by core/values/gen/access_class_gen.cpp from "
           "core/values/access_classes.txt. Do not edit.\n"
           "#include \"core/values/address_model.h\"\n\n"
           "namespace {\n\n";
    for (size_t i = 0; i < sections.size(); ++i) {
        out << "const AccessClassEntry kRows" << i << "[] = {\n";
        for (const Row &r : sections[i].rows) {
            char code[32];
            std::snprintf(code, sizeof code, "0x%llX", static_cast<unsigned long long>(r.code));
            out << "    {\"" << r.name << "\", " << code << "ull},\n";
        }
        out << "    {\"\", 0},\n};\n\n";
    }
    out << "const AccessClassTable kTables[] = {\n";
    for (size_t i = 0; i < sections.size(); ++i)
        for (unsigned t : sections[i].types)
            out << "    {.type = " << t << ", .variant = " << sections[i].variant << ", .rows = kRows" << i
                << ", .rowCount = " << sections[i].rows.size() << "},\n";
    out << "};\n\n} // namespace\n\n"
           "std::span<const AccessClassTable> PAR_AccessClassTables()\n{\n"
           "    return kTables;\n}\n";

    std::ofstream file(path);
    file << out.str();
    if (!file)
        Fail("cannot write " + path);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <access_classes.txt> <output.cpp>\n", argv[0]);
        return 2;
    }
    g_file = argv[1];
    std::vector<Section> sections = ReadSections(g_file);
    g_line = 0;
    Write(argv[2], sections);
    return 0;
}
