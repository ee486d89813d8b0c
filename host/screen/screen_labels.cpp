// Clean-up of labels before they are shown: the icon prefix of a tab or menu
// text ("[icon]" after the leading blanks) and the blanks around it. Only the
// blank counts as a blank, never a tab.
#include "host/hostfw.h"

std::string HOST_StripIconPrefix(const std::string &source)
{
    size_t start = source.find_first_not_of(' ');
    if (start == std::string::npos || source[start] != '[')
        return source;
    size_t close = source.find(']', start);
    std::string out = source.substr(0, start);
    if (close != std::string::npos)
        out += source.substr(close + 1);
    return out;
}

std::string HOST_TrimBlanks(const std::string &source)
{
    size_t first = source.find_first_not_of(' ');
    if (first == std::string::npos)
        return std::string();
    size_t last = source.find_last_not_of(' ');
    return source.substr(first, last - first + 1);
}

std::string HOST_TrimLeadingBlanks(const std::string &source)
{
    size_t first = source.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : source.substr(first);
}
