// The rules of the host's file dialogs and message boxes that do not need a
// toolkit: the filter list a file dialog offers, the extension a save adds
// from the chosen filter, and which caption renames which box button.
#pragma once

#include <string>
#include <vector>

// One filter of a file dialog: the text shown and the name pattern.
struct ScreenFileFilter {
    std::string label;
    std::string pattern;
};

// The filters in the order offered (the first is selected): the current
// file name, the extension, the default extension (each only when given,
// extensions without their dot) and always all files, whose pattern is "*"
// so that names without a dot show too.
std::vector<ScreenFileFilter> SCREEN_FileDialogFilters(const std::string &currentFile, const std::string &extension,
                                                       const std::string &defaultExtension);

// A saved name with a base name and no extension gets the chosen filter's
// pattern extension; a name with one, an empty base name, or a pattern
// whose extension is empty or holds '*' or '?' leaves the name as typed.
std::string SCREEN_AddFilterExtension(const std::string &path, const std::string &pattern);

// Box buttons by number, as the core and the host's callers count them.
enum ScreenBoxButton : int {
    SCREEN_BUTTON_OK = 1,
    SCREEN_BUTTON_CANCEL = 2,
    SCREEN_BUTTON_ABORT = 3,
    SCREEN_BUTTON_RETRY = 4,
    SCREEN_BUTTON_IGNORE = 5,
    SCREEN_BUTTON_YES = 6,
    SCREEN_BUTTON_NO = 7,
    SCREEN_BUTTON_TRY_AGAIN = 10,
    SCREEN_BUTTON_CONTINUE = 11,
};
// Which of the caller's three captions (1 to 3) renames the button, given
// the buttons the box has (bit n set: button n is there); 0 for none.
int SCREEN_BoxCaptionFor(int button, unsigned presentButtons);
