// INTERCOM_: messages between running instances of the program. A node is
// instance 10 of the socket-server driver ("IC="); messages travel as
// InterCom datagrams {'D', channels, u16 sender port, message} and arrive
// as remote-API events 0x7E/0x7F, which RCL_HandleMessage hands to
// INTERCOM_Receive.
//
// A message: byte 0 the request type (IntercomType), then its data.
// Sources: intercom.cpp, intercom_pipes.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct CmdEntry;
struct NetAddress;

enum IntercomType : uint8_t {
    INTERCOM_PING = 0,
    INTERCOM_PING_ANSWER = 1,
    INTERCOM_EXECUTE = 2,
    INTERCOM_DONE_SHORT = 3,
    INTERCOM_EVALUATE = 4,
    INTERCOM_EVAL_RESULT = 5,
    INTERCOM_IDLE_QUERY = 6,
    INTERCOM_IDLE_ANSWER = 7,
    INTERCOM_EXECUTE_REPLY = 8,
    INTERCOM_DONE = 9,
    INTERCOM_ACK = 10,
    INTERCOM_FIRST_CHANNEL_TYPE = 11,
};

// Kinds of an evaluation result (type 5, byte 1).
enum IntercomResultKind : uint8_t {
    INTERCOM_RESULT_I32 = 0,
    INTERCOM_RESULT_FAILED = 1,
    INTERCOM_RESULT_I64 = 2,
    INTERCOM_RESULT_TEXT = 3,
};

// Modes of INTERCOM_SendCommand.
enum IntercomMode : int {
    INTERCOM_MODE_EXECUTE = 0,
    INTERCOM_MODE_EVALUATE = 1,
    INTERCOM_MODE_NOWAIT = 2,
};

// Data bytes of a long ping (after the type byte).
constexpr size_t INTERCOM_LONG_PING_BYTES = 15360;
constexpr uint32_t INTERCOM_PING_TIMEOUT_MS = 1000;
constexpr uint32_t INTERCOM_ACK_TIMEOUT_MS = 1000;
constexpr uint32_t INTERCOM_DONE_SLICE_MS = 200;
// Longest node name and longest "e <expression>" line.
constexpr size_t INTERCOM_NODE_NAME_MAX = 80;
constexpr size_t INTERCOM_EVALUATE_MAX = 4216;
constexpr int INTERCOM_CHANNELS = 16;

// The sender of a received message: address and port, and its mode channel
// in bits (the channel an answer is addressed to).
using IntercomSender = NetAddress;

// Handler of request types 11 and above for one target channel.
using IntercomChannelHandler = void (*)(const uint8_t *message, size_t length, const NetAddress *sender);
// Extension points the system leaves empty (indexed by target channel).
extern IntercomChannelHandler INTERCOM_ChannelHandlers[INTERCOM_CHANNELS];

// A received message for target channel t.
void INTERCOM_Receive(const uint8_t *message, size_t length, const NetAddress *sender, int target);
// The command line an evaluate request runs: "e " and the expression up to
// its zero, cut to INTERCOM_EVALUATE_MAX - 1 bytes.
std::string INTERCOM_EvaluateLine(const uint8_t *expression, size_t length);
// Sends text to the node and waits as the mode says; true when the user
// broke the wait for completion. Raises "#win_icnnf", "#win_ictimeout",
// "#win_icrerror".
bool INTERCOM_SendCommand(const char *node, const char *text, int mode);
// 1 answered, 0 no answer within 1000 ms, -1 node not resolvable.
int INTERCOM_Ping(const char *node, int waitMode, bool longPing);
// Round-trip time of the last answered ping in microseconds.
uint64_t INTERCOM_LastRoundTrip();
// The INTERCOM command group.
extern CmdEntry INTERCOM_CommandTable[];
// Forgets the sender state (tests, start-up).
void INTERCOM_Reset();

// ---- Script pipes ----------------------------------------------------------

// Pipe channels "#0" to "#4", the longest "<fileno>" word, the buffer size
// a pipe is opened with, the most bytes one PipeREAD takes and the longest
// macro name it assigns.
constexpr int INTERCOM_PIPES = 5;
constexpr size_t INTERCOM_PIPE_NUMBER_MAX = 9;
constexpr uint32_t INTERCOM_PIPE_BUFFER = 4200;
constexpr size_t INTERCOM_PIPE_READ_MAX = 4198;
constexpr size_t INTERCOM_PIPE_MACRO_MAX = 255;
// PipeOPEN always opens in text mode.
constexpr uint32_t INTERCOM_PIPE_TEXT = 0x80000000;
// PRINT-style output to pipe n goes to target 1000 + n.
constexpr int INTERCOM_PIPE_PRINT_TARGET = 1000;

// Reads "<fileno> ": '#' and a digit 0 to 4, optionally followed by '.' and
// anything, or '#', a digit, 'x' or 'X' and a digit 0 to 4 (the channel is
// the last digit); anything else is the argument syntax error.
int INTERCOM_ParsePipeNumber();
// Writes the text to open pipe channel n: the count, or -2 when the pipe
// keeps part of it queued. "#scm_pipenopen" for a closed channel, the file
// layer's error key when the write fails.
int64_t INTERCOM_PipeWrite(int channel, const char *text);
// Commands of the INTERCOM group.
void INTERCOM_PipeOpenCommand(uint64_t);
void INTERCOM_PipeCloseCommand(uint64_t);
void INTERCOM_PipeReadCommand(uint64_t);
void INTERCOM_PipeWriteCommand(uint64_t);
// Closes every open pipe channel (tests, the end of the program).
void INTERCOM_ClosePipes();
