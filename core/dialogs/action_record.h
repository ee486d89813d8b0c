// The action of a menu item or a dialog (CLOSE, UPDATE, an element's
// command), packed in one byte string:
//   0                      no action
//   1, u32 lines, u32 len  a script block of len bytes, each line end a zero
//                          byte, followed by one more zero byte
//   other                  a zero-terminated command line from that byte on
// Menus and dialogs write it with ActionRecord::Put and read it with
// ActionRecord::Get; nothing else knows the layout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct ActionRecord {
    enum Kind : uint8_t {
        kNone = 0,
        kBlock = 1,
        kCommand = 2,
    };
    static constexpr size_t kBlockHeader = 9;

    Kind kind = kNone;
    const char *text = "";   // the block's lines or the command line
    uint32_t lines = 0;      // line ends in a block
    uint32_t length = 0;     // bytes of a block's text

    // Packs an action. For a block, text is its source: each line end
    // (LF or CR LF) becomes a zero byte. A command that would read as
    // another kind gets a blank in front; an empty command is no action.
    static std::string Put(Kind kind, std::string_view text = {});

    // Unpacks a record made by Put; a null record is no action.
    static ActionRecord Get(const void *record);
};
