// HELPW_: writes the help archive "help.kv7" from its tables and members,
// and checks that the readers take every line as it is meant. Used by
// kv7helpgen and by the tests that build fixture archives.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct HelpWriterTable {
    std::string name;                // "_error." ...
    std::vector<std::string> lines;  // without line ends
};

struct HelpWriterMember {
    std::string name;  // "<manual>.txt"
    std::string text;  // lines ending with LF
};

struct HelpWriterInput {
    std::string word = "kv7help";
    int version = 1;
    int day = 1, month = 1, year = 2026, hour = 0, minute = 0, second = 0;
    std::vector<HelpWriterTable> tables;   // in directory order
    std::vector<HelpWriterMember> members;
    int64_t padTo = 0;                     // total size wanted (0: none)
    // For fixtures with faults: the header's width and a change of the
    // entry count it announces.
    size_t headerWidth = 99;
    int entryCountDelta = 0;
};

// The archive's bytes: header padded to 99 characters, directory, tables,
// members, and blanks up to padTo. Sizes and offsets are computed here.
std::string HELPW_Build(const HelpWriterInput &in);

// A table line of double-quoted fields separated by commas.
std::string HELPW_Quote(const std::vector<std::string> &fields);

// The problems the readers would have with a table: every line is checked
// by its table's rules (fields, lengths, repeated keys, hash slots).
// Returns one text per problem, empty when the table is sound.
std::vector<std::string> HELPW_CheckTable(const HelpWriterTable &table);

// The slot table (HELP_MESSAGE_SLOT_TABLE) of an "_error." table, filled
// the way the reader fills its message index: a repeated key refers to its
// later line, a key without a slot within the probe limit is left out.
// False when the reader could not index some line (then an archive goes
// without a slot table, and the reader builds its index from the lines).
bool HELPW_MessageSlotTable(const HelpWriterTable &errors, HelpWriterTable *out);

// count keys of the form prefix + number whose probe sequence in the given
// hash is that of key (for tests of the probe limit).
std::vector<std::string> HELPW_CollidingKeys(const std::string &key, uint32_t slots, uint32_t step,
                                             const std::string &prefix, int count);
