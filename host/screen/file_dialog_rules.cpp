// File-dialog filters, the save extension rule and the caption mapping of
// message boxes (see file_dialog_rules.h).
#include "host/screen/file_dialog_rules.h"

namespace {

// Where the file part of a path starts: after its last separator.
size_t FilePartStart(const std::string &path)
{
    // The colon counts as a separator, so in "C:report" the file part starts at 2. With no
    // separator the whole path is the file part.
    size_t slash = path.find_last_of("/\\:");
    return slash == std::string::npos ? 0 : slash + 1;
}

} // namespace

std::vector<ScreenFileFilter> SCREEN_FileDialogFilters(const std::string &currentFile, const std::string &extension,
                                                       const std::string &defaultExtension)
{
    std::vector<ScreenFileFilter> filters;
    if (!currentFile.empty())
        filters.push_back({"Current (" + currentFile + ")", currentFile});
    if (!extension.empty())
        filters.push_back({"Extension (*." + extension + ")", "*." + extension});
    if (!defaultExtension.empty())
        filters.push_back({"Default (*." + defaultExtension + ")", "*." + defaultExtension});
    // Added unconditionally, so the list is never empty.
    filters.push_back({"All files (*.*)", "*"});
    return filters;
}

std::string SCREEN_AddFilterExtension(const std::string &path, const std::string &pattern)
{
    // Only the file part is searched for a dot; in "out.d/report" the folder's dot does not pass
    // for an extension.
    size_t start = FilePartStart(path);
    std::string file = path.substr(start);
    size_t dot = file.rfind('.');
    bool hasExtension = dot != std::string::npos;
    std::string base = hasExtension ? file.substr(0, dot) : file;
    // A trailing dot counts as an extension, so "report." is kept as typed, and ".profile" is kept
    // because its base is empty.
    if (base.empty() || hasExtension)
        return path;
    size_t patternDot = pattern.rfind('.');
    // Rejects a pattern without a dot, such as "*", and one whose last dot lies in a folder name.
    if (patternDot == std::string::npos || patternDot < FilePartStart(pattern))
        return path;
    // Only what follows the last dot is added: "*.tar.gz" yields "gz", while "*.*" yields "*" and
    // is refused next.
    std::string add = pattern.substr(patternDot + 1);
    if (add.empty() || add.find_first_of("*?") != std::string::npos)
        return path;
    return path + "." + add;
}

int SCREEN_BoxCaptionFor(int button, unsigned present)
{
    // The shift needs a button number below the bit width of unsigned; the calls here pass only
    // enum constants up to 11.
    auto has = [present](int b) { return (present >> b & 1u) != 0; };
    switch (button) {
    case SCREEN_BUTTON_RETRY:
        return has(SCREEN_BUTTON_IGNORE) ? 2 : 1;
    case SCREEN_BUTTON_CANCEL:
        // Cancel's place depends on its neighbours: first beside Continue, third beside No,
        // otherwise second. With bits 2, 6 and 7 set (Yes, No, Cancel) the result is 3.
        return has(SCREEN_BUTTON_CONTINUE) ? 1 : has(SCREEN_BUTTON_NO) ? 3 : 2;
    case SCREEN_BUTTON_OK:
    case SCREEN_BUTTON_ABORT:
    case SCREEN_BUTTON_YES:
        return 1;
    case SCREEN_BUTTON_NO:
    case SCREEN_BUTTON_TRY_AGAIN:
        return 2;
    case SCREEN_BUTTON_IGNORE:
    case SCREEN_BUTTON_CONTINUE:
        return 3;
    default:
        return 0;
    }
}
