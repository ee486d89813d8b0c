// kv7helpgen: writes the help archive "help.kv7" and the PDF manuals from
// the sources in system/help/.
//
//   kv7helpgen <output folder> <build date as seconds since 1970> <sources...>
//
// A source is a manual (*.kvh) or the message texts (*.kvm), in a line
// markup of our own. Lines that start with '@' are directives, ';' starts a
// comment, an empty line separates paragraphs, every other line is text
// ("@@" at the start stands for one '@').
//
// Manual:                              Messages:
//   @file kv7core.pdf                    @message #win_toomany
//   @title The command interpreter       @order 1,0            (optional)
//   @label CORE                          @see kv7core.pdf core_errors (optional)
//   @tags core                           Too many windows (at most <count>).
//   @section 0 core_intro Introduction
//   @key @(=)_logo                     (help keys that lead to the section)
//   @index command DO                  (index kind and word)
//   @syntax DO <script>                (kind C in the member text)
//   @example DO test.cmm               (kind E)
//   @table %1  the document            (kind T: a row of a table)
//   plain text                         (kind X; headings are kind H)
//
// The messages also make a manual of their own, one section per message.
// Anything the archive's readers would scan differently from what was
// meant (an empty field, a quote inside one, a key of more than 254
// characters, a repeated key, a key without a hash slot, contents deeper
// than 20 levels, ...) stops the build with the source line named.
#include "help/gen/help_writer.h"
#include "help/help_text.h"

#include <cairo-pdf.h>
#include <cairo.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Cairo measures PDF pages in points of 1/72 inch, which makes 595 by 842 an A4 page. With the
// margin of 56, text is 483 points wide and its baselines run down to 786.
constexpr double PAGE_WIDTH = 595.0;
constexpr double PAGE_HEIGHT = 842.0;
constexpr double MARGIN = 56.0;
constexpr const char *MESSAGES_FILE = "kv7messages.pdf";
// The archive is padded to the least size the readers accept (12 MiB).
constexpr int64_t ARCHIVE_SIZE = 12582912;

struct Line {
    char kind;  // 'H' heading, 'C' syntax, 'E' example, 'T' table row, 'X' text, 'P' paragraph break
    std::string text;
};

// ParseManual or MessagesManual fills a section, and WritePdf sets page when it places the
// heading. Tables copies page into the contents, so it must run after WritePdf.
struct Section {
    int level = 0;
    std::string destination, title;
    std::vector<std::string> keys;
    std::vector<std::pair<std::string, std::string>> index;  // kind, word
    std::vector<Line> lines;
    int page = 1;
    std::string where;
};

// pages, size and member have no useful value until WritePdf has laid the manual out.
struct Manual {
    std::string file, title, label, tags;
    std::vector<Section> sections;
    int pages = 0;
    int64_t size = 0;
    std::string member;
    std::string where;
};

// An empty seeFile means that no @see was given; MessagesManual then points the message at its own
// section.
struct Message {
    std::string key, text, order = "0,1,2,3,4,5,6,7,8,9";
    std::string seeFile, seeDestination;
    std::string where;
};

// Problems are collected instead of ending the run at the first one, so one run can name many
// faulty lines. main tests this list between its stages and does not look at WritePdf's result, so
// a failure there has to be reported here to stop the build.
std::vector<std::string> g_problems;

void Problem(const std::string &where, const std::string &what)
{
    g_problems.push_back(where + ": " + what);
}

std::string Trim(const std::string &s)
{
    size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos)
        return {};
    size_t b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

// Splits "word rest" once.
std::pair<std::string, std::string> SplitWord(const std::string &s)
{
    // Only a blank splits, not a tab. "0 core_intro Introduction" gives "0" and "core_intro
    // Introduction", and splitting that again gives the destination and the title. Without a blank
    // the second part is empty.
    size_t blank = s.find(' ');
    if (blank == std::string::npos)
        return {s, {}};
    return {s.substr(0, blank), Trim(s.substr(blank + 1))};
}

// Text that goes into a quoted table field must not hold a quote.
void CheckFieldText(const std::string &where, const std::string &text)
{
    if (text.find('"') != std::string::npos)
        Problem(where, "double quote in \"" + text + "\"");
    if (text.empty())
        Problem(where, "empty field");
}

struct SourceLine {
    std::string where;  // file:line
    std::string text;   // without CR
};

// The lines of a source file, comment lines left out.
std::vector<SourceLine> SourceLines(const std::string &path)
{
    std::vector<SourceLine> lines;
    std::ifstream in(path);
    if (!in)
        Problem(path, "cannot be read");
    std::string raw;
    // The number also goes up for comment lines that are skipped, so a problem names the line as
    // an editor shows it. A file that cannot be read gives its problem and no lines.
    for (int number = 1; std::getline(in, raw); ++number) {
        if (!raw.empty() && raw.back() == '\r')
            raw.pop_back();
        if (!raw.empty() && raw[0] == ';')
            continue;
        lines.push_back({path + ":" + std::to_string(number), raw});
    }
    return lines;
}

void ParseManual(const std::string &path, std::vector<Manual> *manuals)
{
    Manual m;
    m.where = path;
    // Points into m.sections and is null until the first @section. It has to be set again after
    // each push_back, which may move the sections to other memory.
    Section *section = nullptr;
    for (const auto &[where, line] : SourceLines(path)) {
        if (line.size() >= 2 && line[0] == '@' && line[1] != '@') {
            auto [word, rest] = SplitWord(line.substr(1));
            if (word == "file") {
                m.file = rest;
            } else if (word == "title") {
                m.title = rest;
            } else if (word == "label") {
                m.label = rest;
            } else if (word == "tags") {
                m.tags = rest;
            } else if (word == "section") {
                auto [level, tail] = SplitWord(rest);
                auto [dest, title] = SplitWord(tail);
                Section s;
                s.level = std::atoi(level.c_str());
                // atoi alone would read "2x" as 2 and "x" as 0, so the level must also consist of
                // digits only. That rules out a minus sign too, which leaves only the upper limit
                // to test.
                if (level.empty() || level.find_first_not_of("0123456789") != std::string::npos ||
                    s.level >= HELP_CONTENTS_LEVELS)
                    Problem(where, "section level \"" + level + "\" (0 to 19)");
                s.destination = dest;
                s.title = title;
                s.where = where;
                CheckFieldText(where, dest);
                CheckFieldText(where, title);
                s.lines.push_back({'H', title});
                m.sections.push_back(s);
                section = &m.sections.back();
            } else if (section == nullptr) {
                // The directives tested before this branch describe the manual or open a section,
                // so they need none. Those after it use the section pointer, which makes the order
                // of the branches matter.
                Problem(where, "@" + word + " before the first @section");
            } else if (word == "key") {
                section->keys.push_back(rest);
            } else if (word == "index") {
                auto [kind, indexWord] = SplitWord(rest);
                CheckFieldText(where, kind);
                CheckFieldText(where, indexWord);
                section->index.push_back({kind, indexWord});
            } else if (word == "syntax") {
                section->lines.push_back({'C', rest});
            } else if (word == "example") {
                section->lines.push_back({'E', rest});
            } else if (word == "table") {
                section->lines.push_back({'T', rest});
            } else {
                Problem(where, "unknown directive @" + word);
            }
            continue;
        }
        if (section == nullptr) {
            if (!Trim(line).empty())
                Problem(where, "text before the first @section");
            continue;
        }
        if (Trim(line).empty())
            section->lines.push_back({'P', {}});
        else
            section->lines.push_back({'X', line[0] == '@' ? line.substr(1) : line});
    }
    for (const auto &[value, name] : {std::pair{m.file, "@file"}, {m.title, "@title"}, {m.label, "@label"},
                                      {m.tags, "@tags"}})
        if (value.empty())
            Problem(path, std::string("missing ") + name);
    CheckFieldText(path, m.file);
    CheckFieldText(path, m.title);
    // At least one character must precede ".pdf", and MemberName relies on this ending when it
    // swaps the last three letters for "txt".
    if (m.file.size() < 5 || m.file.substr(m.file.size() - 4) != ".pdf")
        Problem(path, "@file must name a .pdf");
    manuals->push_back(std::move(m));
}

void ParseMessages(const std::string &path, std::vector<Message> *messages)
{
    // Starts as null for each file, so a message cannot go on from one file to the next. As it
    // points into messages, it is set anew after each push_back.
    Message *current = nullptr;
    for (const auto &[where, line] : SourceLines(path)) {
        if (line.empty())
            continue;
        if (line[0] == '@' && line.size() > 1 && line[1] != '@') {
            auto [word, rest] = SplitWord(line.substr(1));
            if (word == "message") {
                messages->push_back(Message{});
                current = &messages->back();
                current->key = rest;
                current->where = where;
            } else if (current == nullptr) {
                Problem(where, "@" + word + " before the first @message");
            } else if (word == "order") {
                current->order = rest;
            } else if (word == "see") {
                auto [file, dest] = SplitWord(rest);
                current->seeFile = file;
                current->seeDestination = dest;
            } else {
                Problem(where, "unknown directive @" + word);
            }
            continue;
        }
        if (current == nullptr) {
            Problem(where, "text before the first @message");
        } else if (!current->text.empty()) {
            Problem(where, "a message text is one line");
        } else {
            current->text = line[0] == '@' ? line.substr(1) : line;
            CheckFieldText(where, current->text);
        }
    }
}

// The table key of a message as the message line looks it up.
std::string MessageKey(const std::string &key)
{
    char out[512];
    HELP_NormalizeMessageText(out, sizeof out, key.c_str(), nullptr);
    return out;
}

// The messages become a manual: one section per message.
Manual MessagesManual(std::vector<Message> &messages)
{
    Manual m;
    m.file = MESSAGES_FILE;
    m.title = "Messages";
    m.label = "MSG";
    m.tags = "messages";
    m.where = "messages";
    Section top;
    top.level = 0;
    top.destination = "messages";
    top.title = "Messages";
    top.lines = {{'H', "Messages"},
                 {'X', "Every error and warning is named by a message key; this manual lists their texts."},
                 {'X', "Words in angle brackets stand for the values the message shows."}};
    m.sections.push_back(top);
    // The loop changes the messages: one without @see gets its own section as the target. Tables
    // looks seeFile up among the manuals, so this function must run before it and the manual made
    // here must be in that list.
    for (auto &msg : messages) {
        std::string key = MessageKey(msg.key);
        Section s;
        s.level = 1;
        // The destination is built from the normalized key, the form Tables writes to "_error.",
        // while the title keeps the key as the source has it.
        s.destination = "msg" + key;
        std::replace(s.destination.begin(), s.destination.end(), '.', '_');
        s.title = msg.key;
        s.where = msg.where;
        s.lines = {{'H', msg.key}, {'X', msg.text}, {'C', "key " + key}};
        if (msg.seeFile.empty()) {
            msg.seeFile = MESSAGES_FILE;
            msg.seeDestination = s.destination;
        }
        m.sections.push_back(s);
    }
    return m;
}

// ---- PDF ----------------------------------------------------------------------

struct Style {
    const char *family;
    cairo_font_weight_t weight;
    double size;
    double lead;
};

Style StyleOf(char kind, int level)
{
    // lead is a factor of the font size: a top heading advances 16 * 1.8 = 28.8 points per line,
    // plain text 10 * 1.45 = 14.5. A paragraph break takes the default style, whose size gives its
    // gap of 6 points.
    switch (kind) {
    case 'H':
        return {"DejaVu Sans", CAIRO_FONT_WEIGHT_BOLD, level == 0 ? 16.0 : 13.0, 1.8};
    case 'C':
        return {"DejaVu Sans Mono", CAIRO_FONT_WEIGHT_BOLD, 9.5, 1.4};
    case 'E':
    case 'T':
        return {"DejaVu Sans Mono", CAIRO_FONT_WEIGHT_NORMAL, 9.5, 1.4};
    default:
        return {"DejaVu Sans", CAIRO_FONT_WEIGHT_NORMAL, 10.0, 1.45};
    }
}

// Splits a text into pieces that fit the line width.
std::vector<std::string> Wrap(cairo_t *cr, const std::string &text, double width)
{
    std::vector<std::string> out;
    std::istringstream words(text);
    std::string word, line;
    // Reading word by word turns a run of blanks into one in the drawn text, while the member text
    // gets the line unsplit. The width is measured in the font cr has selected, so the caller sets
    // it first.
    while (words >> word) {
        std::string candidate = line.empty() ? word : line + " " + word;
        cairo_text_extents_t ext;
        cairo_text_extents(cr, candidate.c_str(), &ext);
        // A single word wider than the line is kept whole on a line of its own. Without the test
        // for an empty line, such a word at the start would add an empty piece before it.
        if (ext.x_advance > width && !line.empty()) {
            out.push_back(line);
            line = word;
        } else {
            line = candidate;
        }
    }
    if (!line.empty())
        out.push_back(line);
    return out;
}

std::string DestAttributes(const std::string &name)
{
    return "name='" + name + "'";
}

// Lays the manual out on pages, names a destination per section and "G<n>"
// per page, and writes the member text with each line's page.
bool WritePdf(Manual &m, const fs::path &out, const std::string &isoDate)
{
    cairo_surface_t *surface = cairo_pdf_surface_create(out.c_str(), PAGE_WIDTH, PAGE_HEIGHT);
    cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, m.title.c_str());
    cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATOR, "kv7helpgen");
    cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATE_DATE, isoDate.c_str());
    cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_MOD_DATE, isoDate.c_str());
    cairo_t *cr = cairo_create(surface);
    int page = 0;
    double y = PAGE_HEIGHT;  // forces the first page
    auto newPage = [&] {
        // A page is put out only when the next one starts; the last one is written by
        // cairo_surface_finish.
        if (page > 0)
            cairo_show_page(cr);
        ++page;
        // The page's own destination wraps its footer.
        std::string name = "G" + std::to_string(page);
        cairo_tag_begin(cr, CAIRO_TAG_DEST, DestAttributes(name).c_str());
        cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
        cairo_set_font_size(cr, 8.0);
        cairo_move_to(cr, MARGIN, PAGE_HEIGHT - MARGIN / 2);
        std::string footer = m.title + " - " + std::to_string(page);
        cairo_show_text(cr, footer.c_str());
        cairo_tag_end(cr, CAIRO_TAG_DEST);
        y = MARGIN;
    };
    m.member.clear();
    for (auto &s : m.sections) {
        for (size_t i = 0; i < s.lines.size(); ++i) {
            const Line &line = s.lines[i];
            Style st = StyleOf(line.kind, s.level);
            cairo_select_font_face(cr, st.family, CAIRO_FONT_SLANT_NORMAL, st.weight);
            cairo_set_font_size(cr, st.size);
            if (line.kind == 'P') {
                y += st.size * 0.6;
                continue;
            }
            double indent = line.kind == 'C' || line.kind == 'E' ? 14.0 : 0.0;
            std::vector<std::string> pieces = Wrap(cr, line.text, PAGE_WIDTH - 2 * MARGIN - indent);
            // A line that does not fit in the rest of the page goes to the next page whole. A
            // heading asks for two more lines than it has, which leaves room for text below it: a
            // one-line top heading wants 16 * 1.8 * 3 = 86.4 points, so it starts a new page when
            // y is past 699.6.
            double needed = st.size * st.lead * double(pieces.size() + (line.kind == 'H' ? 2 : 0));
            if (y + needed > PAGE_HEIGHT - MARGIN || page == 0)
                newPage();
            if (line.kind == 'H') {
                y += st.size * 0.8;
                s.page = page;
            }
            char prefix[16];
            // The prefix has 12 characters, "G3" padded to ten, the kind and a blank, so the text
            // of the member lines starts at one column. The page is the one on which the line
            // starts, even if its pieces run on to another.
            std::snprintf(prefix, sizeof prefix, "%-10s%c ", ("G" + std::to_string(page)).c_str(), line.kind);
            m.member += prefix + line.text + "\n";
            for (size_t k = 0; k < pieces.size(); ++k) {
                y += st.size * st.lead;
                // Reached only by a line longer than a whole page: the 730 points between the
                // margins hold 50 lines of plain text at 14.5, and the 51st goes to another page.
                if (y > PAGE_HEIGHT - MARGIN) {
                    newPage();
                    y += st.size * st.lead;
                }
                bool dest = line.kind == 'H' && k == 0;
                if (dest)
                    cairo_tag_begin(cr, CAIRO_TAG_DEST, DestAttributes(s.destination).c_str());
                cairo_move_to(cr, MARGIN + indent, y);
                cairo_show_text(cr, pieces[k].c_str());
                if (dest)
                    cairo_tag_end(cr, CAIRO_TAG_DEST);
            }
        }
    }
    // A manual without sections still gets one page, and with it the destination G1.
    if (page == 0)
        newPage();
    m.pages = page;
    cairo_destroy(cr);
    // Finishing writes out the rest of the file, so the status and the file size are read after
    // it, and the status before the surface is destroyed.
    cairo_surface_finish(surface);
    cairo_status_t status = cairo_surface_status(surface);
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) {
        Problem(m.where, std::string("PDF not written: ") + cairo_status_to_string(status));
        return false;
    }
    m.size = int64_t(fs::file_size(out));
    return true;
}

// ---- Tables -------------------------------------------------------------------------

std::string MemberName(const Manual &m)
{
    return m.file.substr(0, m.file.size() - 3) + "txt";
}

// A help key of a section as the link table holds it; false for the keys
// context help resolves without a link (the contents).
bool LinkKey(const std::string &key, std::string *out)
{
    char buffer[512];
    int form = HELP_NormalizeKeyText(buffer, sizeof buffer, key.c_str(), "");
    *out = buffer;
    // A key that normalizes to a nonzero form gets no link, and neither do the three texts below.
    // out is filled in either case, so callers must go by the result.
    if (form != 0)
        return false;
    return *out != "." && *out != "EMU." && *out != "_NOINFO";
}

HelpWriterInput Tables(std::vector<Manual> &manuals, const std::vector<Message> &messages, std::time_t epoch)
{
    HelpWriterInput in;
    // The date is broken down in UTC, so the time zone of the machine does not show in the header
    // or the tables.
    std::tm tm = *std::gmtime(&epoch);
    in.day = tm.tm_mday;
    in.month = tm.tm_mon + 1;
    in.year = tm.tm_year + 1900;
    in.hour = tm.tm_hour;
    in.minute = tm.tm_min;
    in.second = tm.tm_sec;
    char yyyymmdd[48];
    std::snprintf(yyyymmdd, sizeof yyyymmdd, "%04d%02d%02d", in.year, in.month, in.day);

    HelpWriterTable dir{"_dir.", {}}, index{"_index.", {}}, indexs{"_indexs.", {}}, files{"_filelist.", {}},
        errors{"_error.", {}}, links{"_links.", {}}, build{"_build.", {}}, pages{"_pages.", {}};
    std::map<std::string, int> manualOf;
    std::map<std::string, std::string> linkWhere;
    for (size_t i = 0; i < manuals.size(); ++i) {
        Manual &m = manuals[i];
        // The index in manuals is the number by which the other tables refer to a manual, so
        // "_filelist." must keep this order. Its own last field counts from 1: the first manual
        // has n "0" and ends in "1".
        std::string n = std::to_string(i);
        manualOf[m.file] = int(i);
        files.lines.push_back(HELPW_Quote({m.file, m.title, m.label.empty() ? " " : m.label, m.tags, "0",
                                           std::to_string(m.size), yyyymmdd, std::to_string(i + 1)}));
        pages.lines.push_back(HELPW_Quote({m.file, std::to_string(m.pages)}));
        for (const auto &s : m.sections) {
            dir.lines.push_back(HELPW_Quote({std::to_string(s.level), n, s.destination, s.title,
                                             m.label.empty() ? " " : m.label, m.tags, std::to_string(s.page)}));
            for (const auto &[kind, word] : s.index) {
                std::string line = HELPW_Quote({word, s.title, kind, s.destination, m.tags, n});
                index.lines.push_back(line);
                if (kind.rfind("command", 0) == 0)
                    indexs.lines.push_back(line);
            }
            for (const auto &key : s.keys) {
                std::string normal;
                if (!LinkKey(key, &normal))
                    continue;
                CheckFieldText(s.where, normal);
                // Keys are compared after normalizing, so two spellings of one key collide here,
                // and the problem names the section that had it first.
                if (auto [it, fresh] = linkWhere.emplace(normal, s.where); !fresh)
                    Problem(s.where, "help key " + key + " already leads to " + it->second);
                links.lines.push_back(HELPW_Quote({normal, n, s.destination, s.title}));
            }
        }
    }
    for (const auto &msg : messages) {
        if (msg.text.empty())
            Problem(msg.where, "message without a text");
        // The prefix is dropped for this test only, so "@(=)#win_toomany" passes like
        // "#win_toomany"; the table gets the key that MessageKey makes of the full text.
        std::string bare = msg.key.rfind("@(=)", 0) == 0 ? msg.key.substr(4) : msg.key;
        if (bare.size() < 2 || bare[0] != '#')
            Problem(msg.where, "a message key starts with '#': \"" + msg.key + "\"");
        // Messages come after the loop over the manuals because any manual, also the last one, may
        // be the target.
        auto it = manualOf.find(msg.seeFile);
        if (it == manualOf.end()) {
            Problem(msg.where, "@see names no manual: " + msg.seeFile);
            continue;
        }
        int commas = int(std::count(msg.order.begin(), msg.order.end(), ','));
        if (commas > 9 || msg.order.find_first_not_of("0123456789,") != std::string::npos)
            Problem(msg.where, "@order is up to ten numbers 0 to 9: " + msg.order);
        errors.lines.push_back(
            HELPW_Quote({MessageKey(msg.key), std::to_string(it->second), msg.seeDestination, msg.text, msg.order}));
    }
    char when[64];
    std::snprintf(when, sizeof when, "%04d-%02d-%02d %02d:%02d:%02d", in.year, in.month, in.day, in.hour, in.minute,
                  in.second);
    build.lines.push_back(HELPW_Quote({"kv7helpgen", when}));
    in.tables = {dir, index, indexs, files, errors, links, build, pages};
    HelpWriterTable slots;
    // The slot table holds byte offsets into the lines of errors, so a line added or moved in
    // "_error." after this would make them wrong.
    if (HELPW_MessageSlotTable(errors, &slots))
        in.tables.push_back(std::move(slots));
    // A repeated message key stops the build here, although HELPW_MessageSlotTable accepts it.
    // Tables without a rule, such as "_pages.", bring no problems.
    for (const auto &t : in.tables)
        for (const auto &p : HELPW_CheckTable(t))
            Problem("help.kv7", p);
    for (const auto &m : manuals) {
        if (MemberName(m).size() > HELP_FIELD_SCAN_MAX)
            Problem(m.where, "manual file name too long");
        in.members.push_back({MemberName(m), m.member});
    }
    in.padTo = ARCHIVE_SIZE;
    return in;
}

} // namespace

// Returns 2 for wrong usage, 1 when a problem was found or the archive could not be written, 0
// when it is in place. Sources are parsed first, PDFs are made only if that brought no problem,
// and the archive comes last since it needs their page numbers and sizes.
int main(int argc, char **argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: kv7helpgen <output folder> <build date, seconds since 1970> <sources...>\n");
        return 2;
    }
    fs::path outDir = argv[1];
    std::time_t epoch = std::time_t(std::strtoll(argv[2], nullptr, 10));
    std::vector<Manual> manuals;
    std::vector<Message> messages;
    std::vector<std::string> sources(argv + 3, argv + argc);
    // Manuals are numbered in the order they are parsed, so sorting makes the numbers depend on
    // the paths and not on the order of the arguments.
    std::sort(sources.begin(), sources.end());
    for (const auto &s : sources) {
        if (fs::path(s).extension() == ".kvm")
            ParseMessages(s, &messages);
        else
            ParseManual(s, &manuals);
    }
    // Runs when all sources are read, as the messages may come from several files, and before
    // Tables, which needs the targets it fills in.
    manuals.push_back(MessagesManual(messages));
    std::map<std::string, std::string> seen;
    // Two manuals with one file name would overwrite each other's PDF and share an entry in
    // Tables, so this comes before the first WritePdf.
    for (const auto &m : manuals)
        if (auto [it, fresh] = seen.emplace(m.file, m.where); !fresh)
            Problem(m.where, m.file + " is also written by " + it->second);
    if (g_problems.empty()) {
        fs::create_directories(outDir);
        std::tm tm = *std::gmtime(&epoch);
        char iso[32];
        std::strftime(iso, sizeof iso, "%Y-%m-%dT%H:%M:%S", &tm);
        for (auto &m : manuals)
            WritePdf(m, outDir / m.file, iso);
    }
    HelpWriterInput in;
    if (g_problems.empty())
        in = Tables(manuals, messages, epoch);
    if (!g_problems.empty()) {
        for (const auto &p : g_problems)
            std::fprintf(stderr, "kv7helpgen: %s\n", p.c_str());
        std::error_code ignored;
        // An archive from an earlier run is removed, so a failed build leaves no old help.kv7 that
        // looks current. The error is ignored because there may be none to remove.
        fs::remove(outDir / "help.kv7", ignored);
        return 1;
    }
    std::string archive = HELPW_Build(in);
    fs::path target = outDir / "help.kv7";
    fs::path temporary = outDir / "help.kv7.tmp";
    {
        // The archive is written beside its target and renamed afterwards, so a write that fails
        // here does not touch an existing help.kv7. The inner scope closes the stream, which hands
        // its buffered bytes to the file before the rename.
        std::ofstream out(temporary, std::ios::binary);
        out.write(archive.data(), std::streamsize(archive.size()));
        if (!out) {
            std::fprintf(stderr, "kv7helpgen: cannot write %s\n", temporary.c_str());
            return 1;
        }
    }
    fs::rename(temporary, target);
    return 0;
}
