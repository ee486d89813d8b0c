// The telnet shell of a TCP connection: a line editor over the telnet
// option negotiation and five commands ("help", "logger", "exit",
// "binmode", "command").
//
// Safety: the shell runs command lines of whoever connects, so a browser
// that a web page makes post to this port must not reach it. A line that
// looks like an HTTP request line or a Host: header closes the connection
// before any line of it runs.
#include "remote/host/tcp_server.h"

#include "core/interp/cbf.h"
#include "core/interp/main.h"
#include "remote/logger.h"

#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>

namespace {

constexpr uint8_t IAC = 0xFF;
constexpr uint8_t WILL = 251, WONT = 252, DO = 253, DONT = 254, SB = 250, SE = 240, AYT = 246, EC = 0xF7;

enum TelnetState { kData = 0, kIac = 1, kSub = 2, kWill = 3, kWont = 4, kDo = 5, kDont = 6 };

struct ShellCommand {
    const char *name;
    const char *help;
};

const ShellCommand kCommands[] = {
    {"help", "This help function"},
    {"logger", "Usage:\r\n\tlogger [sinks] [options]\r\n\t  available sinks: off area telnet file\r\n\t  available "
               "options: thread indent collapse printcmd\r\n\t  Special Option [rts] to enable logging for various "
               "sinks w/wo threadid"},
    {"exit", "Exit Wendelmarktelnet"},
    {"binmode", "Enter Binary mode"},
    {"command", "Execute command"},
};

struct PostedCommand {
    std::string text;
    uint32_t connection;
};

// Lines posted by the connection threads and not yet run by the core; the
// deferred call that runs them carries no data of its own.
std::mutex g_postedLock;
std::deque<PostedCommand> g_posted;

} // namespace

std::vector<std::string> TELNET_Tokenize(const std::string &line)
{
    std::vector<std::string> words;
    if (line.size() > TELNET_WORDS_MAX_LINE)
        return words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && line[i] == ' ')
            ++i;
        size_t start = i;
        while (i < line.size() && line[i] != ' ')
            ++i;
        if (i > start)
            words.push_back(line.substr(start, i - start));
    }
    return words;
}

bool TELNET_IsWebRequest(const std::string &line)
{
    static const char *const kMethods[] = {"GET", "POST", "PUT", "DELETE", "HEAD", "OPTIONS", "PATCH", "CONNECT",
                                           "TRACE"};
    if (line.compare(0, 5, "Host:") == 0)
        return true;
    auto endsWith = [&line](const char *tail) {
        size_t n = std::strlen(tail);
        return line.size() >= n && line.compare(line.size() - n, n, tail) == 0;
    };
    if (!endsWith(" HTTP/1.0") && !endsWith(" HTTP/1.1"))
        return false;
    for (const char *method : kMethods) {
        size_t n = std::strlen(method);
        if (line.compare(0, n, method) == 0 && line.size() > n && line[n] == ' ')
            return true;
    }
    return false;
}

void TELNET_RunPostedCommand(uint64_t)
{
    for (;;) {
        PostedCommand posted;
        {
            std::lock_guard<std::mutex> guard(g_postedLock);
            if (g_posted.empty())
                return;
            posted = std::move(g_posted.front());
            g_posted.pop_front();
        }
        int result = CBF_ExecuteString(posted.text.c_str());
        if (result != 1) {
            char text[64];
            std::snprintf(text, sizeof text, "\rCommand invalid result=%X\r\n>", unsigned(result));
            TCPSERVER_SendToConnection(posted.connection, text);
        }
    }
}

size_t TELNET_PendingCommands()
{
    std::lock_guard<std::mutex> guard(g_postedLock);
    return g_posted.size();
}

std::vector<std::string> TELNET_PendingCommandTexts()
{
    std::lock_guard<std::mutex> guard(g_postedLock);
    std::vector<std::string> texts;
    for (const PostedCommand &posted : g_posted)
        texts.push_back(posted.text);
    return texts;
}

void TELNET_DropPendingCommands()
{
    std::lock_guard<std::mutex> guard(g_postedLock);
    g_posted.clear();
}

int TelnetShell::Send(const std::string &text, int seconds)
{
    int r = channel_.send(channel_.context, text.data(), text.size(), seconds);
    return r < 0 ? -1 : 0;
}

int TelnetShell::RunLine(const std::string &line)
{
    if (TELNET_IsWebRequest(line))
        return 1;
    std::vector<std::string> words = TELNET_Tokenize(line);
    int index = -1;
    if (!words.empty())
        for (size_t i = 0; i < std::size(kCommands); ++i)
            if (words[0] == kCommands[i].name)
                index = int(i);
    if (index < 0)
        return Send("Command not found\r\n");
    switch (index) {
    case 0: {
        std::string text = "   Commands:\r\n";
        for (const ShellCommand &c : kCommands)
            text += std::string("      ") + c.name + ": " + c.help + "\r\n";
        return Send(text);
    }
    case 1: {
        LoggerTelnetOwner owner;
        owner.token = reinterpret_cast<const void *>(uintptr_t(channel_.connectionId));
        owner.send = [](const void *token, const char *data, size_t n) {
            return TCPSERVER_SendToConnection(uint32_t(reinterpret_cast<uintptr_t>(token)), std::string(data, n))
                       ? int(n)
                       : -1;
        };
        return TELNET_LoggerCommand(std::vector<std::string>(words.begin() + 1, words.end()), owner);
    }
    case 2:
        TELNET_ExitCommand();
        return 1;
    case 3:
        return Send("switching to binary mode\r\n") < 0 ? -1 : 3;
    default: {
        if (words.size() < 2)
            return 0;
        // The words joined by one blank, one blank behind the last. The text
        // starts with its first word: the interpreter reads a line that
        // starts with a blank as an empty command.
        std::string text;
        for (size_t i = 1; i < words.size(); ++i)
            text += words[i] + " ";
        if (text.size() >= TCPSERVER_FRAME_MAX)
            return -1;
        {
            std::lock_guard<std::mutex> guard(g_postedLock);
            g_posted.push_back(PostedCommand{text, channel_.connectionId});
        }
        if (MAIN_PostDeferredCall(TELNET_RunPostedCommand, 0) != 0)
            return -1;
        TCPSERVER_WakeCore();
        return 0;
    }
    }
}

int TelnetShell::ProcessInput(const uint8_t *bytes, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        uint8_t c = bytes[i];
        switch (state_) {
        case kData:
            if (c == IAC) {
                state_ = kIac;
            } else if (cr_) {
                cr_ = false;
                if (c != '\n')
                    break; // a carriage return must be followed by a line feed
                std::string line(line_, length_ > 0 ? length_ - 1 : 0);
                length_ = 0;
                if (overflow_) {
                    // A cut line would run as another command: refuse it whole.
                    overflow_ = false;
                    if (Send("Line too long (more than " + std::to_string(TELNET_LINE_MAX) +
                             " characters), not run\r\n") < 0)
                        return -1;
                } else if (int r = RunLine(line); r != 0) {
                    return r;
                }
                if (Send("\r\n>") < 0)
                    return -1;
            } else if (c == 8 && length_ > 0) {
                --length_;
                const char answer[] = {char(IAC), char(EC), 8, 8};
                if (Send(std::string(answer, sizeof answer), -1) < 0)
                    return -1;
            } else {
                // The buffer keeps the carriage return after the longest
                // line; once full, the last position takes every further
                // byte and the line is refused at its end.
                if (length_ < sizeof line_) {
                    line_[length_++] = char(c);
                } else {
                    line_[sizeof line_ - 1] = char(c);
                    overflow_ = true;
                }
                if (c == '\r')
                    cr_ = true;
            }
            break;
        case kIac:
            state_ = kData;
            if (c == AYT) {
                if (Send("Here I am") < 0)
                    return -1;
            } else if (c == SB) {
                state_ = kSub;
            } else if (c == WILL) {
                state_ = kWill;
            } else if (c == WONT) {
                state_ = kWont;
            } else if (c == DO) {
                state_ = kDo;
            } else if (c == DONT) {
                state_ = kDont;
            }
            break;
        case kSub:
            if (c == SE)
                state_ = kData;
            break;
        case kDo: {
            // We do not do any option: IAC WONT option.
            const char answer[] = {char(IAC), char(WONT), char(c)};
            state_ = kData;
            if (Send(std::string(answer, sizeof answer), -1) < 0)
                return -1;
            break;
        }
        default: // WILL, WONT, DONT: nothing to answer
            state_ = kData;
            break;
        }
    }
    return 0;
}
