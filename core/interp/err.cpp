// The message line and the error raisers.
#include "core/interp/err.h"

#include "core/interp/str.h"

#include <cstring>

namespace {

struct MessageLine {
    char text[257] = {};
    uint32_t type = 0;
};

MessageLine g_msg;
char g_argument[257];

} // namespace

int ERR_TrapNesting = 0;

void MSG_Show(const char *keyOrText, uint32_t type)
{
    STR_CopyBounded(g_msg.text, keyOrText ? keyOrText : "", sizeof g_msg.text);
    g_msg.type = type;
}

void MSG_ShowError(const char *keyOrText)
{
    MSG_Show(keyOrText, MSG_TYPE_ERROR);
}

const char *MSG_Text()
{
    return g_msg.text;
}

uint32_t MSG_Type()
{
    return g_msg.type;
}

void MSG_Clear()
{
    g_msg = MessageLine{};
}

void MSG_SetArgument(const char *text)
{
    STR_CopyBounded(g_argument, text, sizeof g_argument);
}

const char *MSG_Argument()
{
    return g_argument;
}

void ERR_ShowFatal(const char *text)
{
    MSG_Show(text, MSG_TYPE_ERROR);
}

void ERR_Abort(const char *keyOrText)
{
    if (keyOrText != nullptr)
        MSG_ShowError(keyOrText);
    ERR_AbortCommand();
}

void ERR_AbortCommand()
{
    throw ErrUnwind{MSG_Text(), -1, false};
}
