// Posting user input to the core: the event records, the ring of 4096 words
// that holds them back while the core cannot take them, and the command-line
// submission that turns the edit's text into command-line events.
//
// Events are handed to the core only while it waits for input (the dispatch
// state is not 0). While a packet is interpreted, or a Yes/No box is open,
// the ring is in queue mode: the reply buffer that HOST_PostInputToCore
// writes into is then still in use, so the records wait and are delivered
// by the next post or the next pass of the message loop.
//
// A queued record: one word with its byte length, then (length / 4) + 1
// words of record bytes. A word of all ones at a record position sends the
// reader back to word 0.
#include "host/screen/screen.h"

#include <cstring>
#include <map>

ScreenEventRing SCREEN_Ring;
void (*SCREEN_PostTap)(const uint8_t *record, size_t length) = nullptr;
bool SCREEN_SelectionMode = false;

namespace {

constexpr uint32_t kWrapMarker = 0xFFFFFFFFu;

// Multi-line texts posted by handle, newest last; a few are kept so that the
// core can still read a line set after newer ones were posted.
constexpr size_t kKeptLineSets = 8;
std::map<uint64_t, std::vector<std::string>> lineSets;
uint64_t nextLineSet = 1;

void Deliver(const uint8_t *record, size_t length)
{
    if (SCREEN_PostTap)
        SCREEN_PostTap(record, length);
    HOST_PostInputToCore(record, uint16_t(length));
    HOST_CoreWaiting = 2;
}

int WordsFor(size_t length)
{
    return int(length / 4) + 2;
}

} // namespace

// ---- The ring ---------------------------------------------------------------

bool SCREEN_QueueEvent(const uint8_t *record, size_t length)
{
    ScreenEventRing &ring = SCREEN_Ring;
    int n = WordsFor(length);
    int w = ring.write, r = ring.read;
    int used = w - r;
    if (used < 0)
        used += SCREEN_EVENT_RING_WORDS;
    if (used + n >= SCREEN_EVENT_RING_WORDS)
        return false;
    int at = w;
    if (w + n > SCREEN_EVENT_RING_WORDS) {
        if (used + (SCREEN_EVENT_RING_WORDS - w) + n >= SCREEN_EVENT_RING_WORDS)
            return false;
        ring.words[size_t(w)] = kWrapMarker;
        at = 0;
    }
    ring.words[size_t(at)] = uint32_t(length);
    auto *bytes = reinterpret_cast<uint8_t *>(&ring.words[size_t(at) + 1]);
    std::memset(bytes, 0, size_t(n - 1) * 4);
    std::memcpy(bytes, record, length);
    int next = at + n;
    ring.write = next == SCREEN_EVENT_RING_WORDS ? 0 : next;
    return true;
}

void SCREEN_FlushEventQueue()
{
    ScreenEventRing &ring = SCREEN_Ring;
    bool accepting = HOST_CoreWaiting != 0;
    while (ring.read != ring.write) {
        if (ring.words[size_t(ring.read)] == kWrapMarker) {
            ring.read = 0;
            continue;
        }
        size_t length = ring.words[size_t(ring.read)];
        const auto *bytes = reinterpret_cast<const uint8_t *>(&ring.words[size_t(ring.read) + 1]);
        int next = ring.read + WordsFor(length);
        // Copy first: delivering may post again and reuse the words.
        std::vector<uint8_t> record(bytes, bytes + length);
        ring.read = next >= SCREEN_EVENT_RING_WORDS ? 0 : next;
        if (accepting)
            Deliver(record.data(), record.size());
    }
}

int SCREEN_QueuedEvents()
{
    const ScreenEventRing &ring = SCREEN_Ring;
    int count = 0;
    for (int at = ring.read; at != ring.write;) {
        if (ring.words[size_t(at)] == kWrapMarker) {
            at = 0;
            continue;
        }
        ++count;
        at += WordsFor(ring.words[size_t(at)]);
        if (at >= SCREEN_EVENT_RING_WORDS)
            at = 0;
    }
    return count;
}

void SCREEN_SetEventQueueMode(ScreenQueueMode mode)
{
    SCREEN_Ring.mode = mode;
}

void SCREEN_PostEvent(const uint8_t *record, size_t length)
{
    if (HOST_CoreWaiting == 0)
        return; // the core runs: the event is lost
    switch (SCREEN_Ring.mode) {
    case ScreenQueueMode::Direct:
        Deliver(record, length);
        return;
    case ScreenQueueMode::Queue:
        SCREEN_QueueEvent(record, length);
        return;
    case ScreenQueueMode::Flush:
        SCREEN_QueueEvent(record, length);
        SCREEN_Ring.mode = ScreenQueueMode::Direct;
        SCREEN_FlushEventQueue();
        return;
    }
}

// ---- Records ------------------------------------------------------------------

void SCREEN_PostScroll(int window, uint16_t action, uint16_t argument)
{
    ScreenEventRecord{}.Word(SCREEN_EV_SCROLL).Word(uint16_t(window)).Word(action).Word(argument).Post();
}

void SCREEN_PostSplit(int window, uint16_t which, uint16_t position)
{
    ScreenEventRecord{}.Word(SCREEN_EV_SPLIT).Word(uint16_t(window)).Word(which).Word(position).Post();
}

void SCREEN_PostColumnMarker(int window, uint16_t marker, uint16_t column)
{
    ScreenEventRecord{}.Word(SCREEN_EV_COLUMN_MARKER).Word(uint16_t(window)).Word(marker).Word(column).Post();
}

void SCREEN_PostRepaintRequest(int window, uint16_t firstColumn, uint16_t endColumn, uint16_t firstLine,
                               uint16_t endLine)
{
    ScreenEventRecord{}
        .Word(SCREEN_EV_REPAINT)
        .Word(uint16_t(window))
        .Word(endColumn)
        .Word(endLine)
        .Word(firstColumn)
        .Word(firstLine)
        .Post();
}

void SCREEN_PostWindowEvent(int window, uint16_t sub, int argument1, int argument2)
{
    ScreenEventRecord{}
        .Word(SCREEN_EV_WINDOW_EVENT)
        .Word(uint16_t(window))
        .Word(sub)
        .Word(uint16_t(int16_t(argument1)))
        .Word(uint16_t(argument2))
        .Post();
}

ScreenEventRecord &ScreenEventRecord::Word(uint16_t w)
{
    bytes.push_back(uint8_t(w));
    bytes.push_back(uint8_t(w >> 8));
    return *this;
}

ScreenEventRecord &ScreenEventRecord::Text(const std::string &text)
{
    bytes.insert(bytes.end(), text.begin(), text.end());
    if (text.size() % 2)
        bytes.push_back(0);
    return *this;
}

void ScreenEventRecord::Post() const
{
    SCREEN_PostEvent(bytes.data(), bytes.size());
}

// ---- Packers ---------------------------------------------------------------------

void SCREEN_PostEventCode(uint16_t code)
{
    if (SCREEN_SelectionMode) {
        SCREEN_PostMenuCommand(code);
        return;
    }
    ScreenEventRecord{}.Word(code).Post();
}

void SCREEN_PostCommandLine(const std::string &text, uint16_t cursor, uint16_t key)
{
    ScreenEventRecord{}
        .Word(SCREEN_EV_COMMAND_LINE)
        .Word(uint16_t(text.size()))
        .Word(cursor)
        .Word(key)
        .Text(text)
        .Post();
}

void SCREEN_PostCommandLines(const std::vector<std::string> &lines)
{
    // The core reads the lines back by the handle; no address ever leaves
    // the host in an event.
    uint64_t handle = nextLineSet++;
    lineSets[handle] = lines;
    while (lineSets.size() > kKeptLineSets)
        lineSets.erase(lineSets.begin());
    size_t total = 0;
    for (const std::string &line : lines)
        total += line.size() + 1;
    ScreenEventRecord record;
    record.Word(SCREEN_EV_COMMAND_LINES).Word(uint16_t(total)).Word(uint16_t(lines.size())).Word(8);
    for (int i = 0; i < 4; ++i)
        record.Word(uint16_t(handle >> (16 * i)));
    record.Post();
}

const std::vector<std::string> *SCREEN_CommandLinesFor(uint64_t handle)
{
    auto it = lineSets.find(handle);
    return it == lineSets.end() ? nullptr : &it->second;
}

void SCREEN_PostWindowClose(int window)
{
    ScreenEventRecord{}.Word(SCREEN_EV_WINDOW_CLOSE).Word(uint16_t(window)).Post();
}

void SCREEN_PostWindowMoved(int window, int x, int y, int flag)
{
    ScreenEventRecord{}
        .Word(SCREEN_EV_WINDOW_MOVED)
        .Word(uint16_t(window))
        .Word(uint16_t(x))
        .Word(uint16_t(y))
        .Word(uint16_t(flag))
        .Post();
}

void SCREEN_PostWindowCommand(int window, int code)
{
    ScreenEventRecord{}.Word(SCREEN_EV_WINDOW_COMMAND).Word(uint16_t(window)).Word(uint16_t(code)).Post();
}

void SCREEN_PostModalResult(int kind, const std::string &text)
{
    // The length shares a word with the kind, so it stays below 256.
    std::string kept = text.substr(0, 255);
    // The core counts (n + 1) / 2 + 3 words: a NUL only where it fills the
    // last word, never a word of its own that the core would read as the
    // next event.
    ScreenEventRecord{}
        .Word(SCREEN_EV_MODAL_RESULT)
        .Word(uint16_t((kind << 8) | kept.size()))
        .Word(0)
        .Text(kept)
        .Post();
}

void SCREEN_PostSingleKey(uint16_t character)
{
    ScreenEventRecord{}.Word(SCREEN_EV_SINGLE_KEY).Word(character).Post();
}

void SCREEN_PostMenuCommand(uint16_t id)
{
    SCREEN_SelectionMode = false;
    ScreenEventRecord{}.Word(SCREEN_EV_MENU_COMMAND).Word(id).Post();
}

void SCREEN_PostUserMenuCommand(uint16_t id)
{
    uint16_t code = uint16_t(SCREEN_EV_USER_MENU + id);
    if (SCREEN_SelectionMode) {
        SCREEN_PostMenuCommand(code);
        return;
    }
    if (uint32_t(SCREEN_EV_USER_MENU) + id >= SCREEN_EV_USER_MENU_LONG)
        ScreenEventRecord{}.Word(SCREEN_EV_USER_MENU_LONG).Word(id).Post();
    else
        ScreenEventRecord{}.Word(code).Post();
}

void SCREEN_PostPick(int window, uint16_t id)
{
    SCREEN_SelectionMode = false;
    ScreenEventRecord{}.Word(SCREEN_EV_PICK).Word(uint16_t(window)).Word(id).Post();
}

void SCREEN_PostPasteText(const std::string &text)
{
    // Window 0, kind 7, an empty find text: the length word is one 16-bit
    // length, followed by the text and a NUL.
    ScreenEventRecord record;
    record.Word(SCREEN_EV_FIND).Word(0).Word(7).Word(uint16_t(text.size()));
    record.bytes.insert(record.bytes.end(), text.begin(), text.end());
    record.bytes.push_back(0);
    if (record.bytes.size() % 2)
        record.bytes.push_back(0);
    record.Post();
}

void SCREEN_PostScreenSize(uint32_t width, uint32_t height, uint32_t fontSize)
{
    ScreenEventRecord{}
        .Word(SCREEN_EV_SCREEN_SIZE)
        .Word(uint16_t(width))
        .Word(uint16_t(height))
        .Word(uint16_t(fontSize))
        .Post();
}

void SCREEN_PostMessageText(const std::string &text)
{
    ScreenEventRecord{}.Word(SCREEN_EV_MESSAGE_TEXT).Word(uint16_t(text.size())).Text(text).Post();
}

void SCREEN_PostInlineLine(int window, const std::string &line)
{
    std::string first = line.substr(0, line.find_first_of("\r\n")).substr(0, SCREEN_INLINE_LINE_LIMIT);
    ScreenEventRecord{}
        .Word(SCREEN_EV_INLINE_LINE)
        .Word(uint16_t(window))
        .Word(uint16_t(first.size()))
        .Text(first)
        .Post();
}

// ---- Command-line submission ---------------------------------------------------

ScreenLineResult SCREEN_SubmitCommandLine(uint16_t key, const std::string &text, uint16_t cursor)
{
    ScreenLineResult result;
    if (text.size() >= SCREEN_TEXT_LIMIT) {
        result.clearEdit = true;
        SCREEN_PostCommandLine(std::string(), 0, uint16_t(key | SCREEN_KEY_CUT));
        return result;
    }
    // CR is dropped, LF ends a line; a closing LF adds no empty line.
    std::vector<std::string> lines(1);
    for (char c : text) {
        if (c == '\r')
            continue;
        if (c == '\n')
            lines.emplace_back();
        else
            lines.back().push_back(c);
    }
    if (lines.size() > 1 && lines.back().empty())
        lines.pop_back();
    bool multi = lines.size() > 1;
    if (multi && key == SCREEN_KEY_ENTER)
        key = SCREEN_KEY_BUTTON;
    // The softkeys and the message line are blanked only for a line that
    // makes the core forget what the host shows (key code 1), so that it
    // sends them again; after a plain Enter it sends only what changed.
    if (key == SCREEN_KEY_ENTER || key == SCREEN_KEY_BUTTON)
        result.clearEdit = true;
    if (key == SCREEN_KEY_BUTTON)
        result.blankSoftkeys = true;
    if (!multi && !lines[0].empty()) {
        const std::string &line = lines[0];
        if (line.size() < SCREEN_LINE_LIMIT) {
            SCREEN_PostCommandLine(line, multi ? 0 : cursor, key);
            return result;
        }
        std::string cut = line.substr(0, SCREEN_LINE_LIMIT - 1);
        result.clearEdit = false;
        result.replaceEdit = true;
        result.editText = cut;
        SCREEN_PostCommandLine(cut, 0, SCREEN_KEY_CUT);
        return result;
    }
    if (multi)
        SCREEN_PostCommandLines(lines);
    SCREEN_PostCommandLine(std::string(), 0, key);
    return result;
}
