// kv7sim: the simulated hardware unit at the far end of the link. It listens
// on UDP (loopback unless told otherwise) and answers as a unit that boots
// from fcc.kv7; SIGINT or SIGTERM ends it.
//
//   kv7sim [--port N] [--bind A.B.C.D] [--modules 50,70,11] [--node NAME]
//          [--probe-answer 0x53] [--probe-status A.B.C.D] [--held-by A.B.C.D]
//          [--device-code N] [--no-logic] [--fault in|out:drop|dup|reorder:N]...
//          [--emu SLOT:KIND:ID:SIZEK[:nopower][:status=N][:stuck=LINE]]...
//          [--stg SLOT:VARIANT] [--counter-hz N]
//          [--serial PATH[:echo][:inject=CH=TEXT][:status=CH=BITS][:overrun=CH][:underrun=CH]]
#include "sim/sim_serial.h"
#include "sim/sim_udp.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The server the signal handler stops. It is set only while the server can run, because a handler
// gets no argument of its own to find it by.
SimUdpServer *running = nullptr;

void OnSignal(int)
{
    if (running)
        running->RequestStop();
}

bool ParseIpv4(const char *text, uint32_t *address)
{
    unsigned a, b, c, d;
    char end;
    // The trailing %c catches leftover text: exactly 4 conversions mean that nothing follows the
    // last number.
    if (std::sscanf(text, "%u.%u.%u.%u%c", &a, &b, &c, &d, &end) != 4 || a > 255 || b > 255 || c > 255 || d > 255)
        return false;
    *address = (a << 24) | (b << 16) | (c << 8) | d;
    return true;
}

bool ParseNumber(const char *text, unsigned long max, unsigned long *value)
{
    char *end = nullptr;
    *value = std::strtoul(text, &end, 0);
    // end != text refuses a text without digits, and *end == 0 one with something behind the
    // number, such as 12x.
    return end != text && *end == 0 && *value <= max;
}

bool ParseModules(const char *text, std::vector<uint8_t> *modules)
{
    modules->clear();
    std::string list(text);
    size_t start = 0;
    while (start <= list.size()) {
        size_t comma = list.find(',', start);
        std::string item = list.substr(start, comma - start);
        unsigned long code;
        // The prefix makes each item hexadecimal, so 50,70,11 gives 0x50, 0x70 and 0x11. An empty
        // item leaves just 0x, whose x stays unread, and is refused; the loop's <= makes sure that
        // one after a trailing comma is seen.
        if (!ParseNumber(("0x" + item).c_str(), 0xFE, &code) || modules->size() >= MODRAIL_IDENT_SIZE)
            return false;
        modules->push_back(uint8_t(code));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return !modules->empty();
}

// The usage text: on standard output with exit code 0 when it was asked
// for, on standard error with exit code 2 after a wrong option.
int Usage(const char *program, bool asked = false)
{
    std::fprintf(asked ? stdout : stderr,
                 "usage: %s [--port N] [--bind A.B.C.D] [--modules 50,70,11] [--node NAME]\n"
                 "          [--probe-answer N] [--probe-status A.B.C.D] [--held-by A.B.C.D]\n"
                 "          [--device-code N] [--build N] [--no-logic]\n"
                 "          [--fault in|out:drop|dup|reorder:N]...\n"
                 "          [--emu SLOT:KIND:ID:SIZEK[:nopower][:status=N][:stuck=LINE]]...\n"
                 "          [--stg SLOT:VARIANT] [--counter-hz N]\n"
                 "          [--serial PATH[:echo][:inject=CH=TEXT][:status=CH=BITS][:overrun=CH][:underrun=CH]]\n",
                 program);
    return asked ? 0 : 2;
}

} // namespace

// Reads all options first, then binds the UDP port, starts the serial end if a path was given, and
// serves until a signal arrives. Exit code 2 means a wrong option, 1 a port or path that could not
// be opened.
int main(int argc, char **argv)
{
    SimConfig config;
    unsigned long port = MODRAIL_DEFAULT_PORT;
    uint32_t bind = 0x7F000001;
    std::vector<SimFault> faults;
    SimSerialConfig serial;
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        const char *value = i + 1 < argc ? argv[i + 1] : nullptr;
        unsigned long number = 0;
        uint32_t address = 0;
        SimFault fault{};
        bool ok = true;
        // Options without a value are handled before the value is demanded, so they may stand last
        // on the command line.
        if (option == "--no-logic") {
            config.wantsLogic = false;
            continue;
        }
        if (option == "--help" || option == "-h")
            return Usage(argv[0], true);
        if (!value)
            return Usage(argv[0]);
        // Steps over the value, which the next turn would otherwise take for an option.
        ++i;
        // Where the parse is part of the condition, a bad value makes the branch false and the
        // chain runs on to its end. There ok is false, so the usage text is skipped and the
        // message below names the value; an unknown option arrives with ok still true and gets the
        // usage text.
        if (option == "--port")
            ok = ParseNumber(value, 65535, &port);
        else if (option == "--bind")
            ok = ParseIpv4(value, &bind);
        else if (option == "--modules")
            ok = ParseModules(value, &config.modules);
        else if (option == "--node")
            config.nodeName = value;
        else if (option == "--probe-answer" && (ok = ParseNumber(value, 255, &number)))
            config.probeAnswer = uint8_t(number);
        else if (option == "--probe-status" && (ok = ParseIpv4(value, &address)))
            config.probeStatus = {uint8_t(address >> 24), uint8_t(address >> 16), uint8_t(address >> 8),
                                  uint8_t(address)};
        else if (option == "--held-by")
            ok = ParseIpv4(value, &config.heldBy);
        else if (option == "--device-code" && (ok = ParseNumber(value, 65535, &number)))
            config.deviceCode = uint16_t(number);
        else if (option == "--build" && (ok = ParseNumber(value, 0xFFFFFFFF, &number)))
            config.build = uint32_t(number);
        else if (option == "--emu")
            ok = SIM_ParseEmuModule(value, &config);
        else if (option == "--stg")
            ok = SIM_ParseStg(value, &config);
        else if (option == "--counter-hz" && (ok = ParseNumber(value, 1000000000, &number)))
            config.counter.signalHz = double(number);
        else if (option == "--serial")
            ok = SIM_ParseSerial(value, &serial);
        else if (option == "--fault" && (ok = SIM_ParseFault(value, &fault)))
            faults.push_back(fault);
        else if (ok)
            return Usage(argv[0]);
        if (!ok) {
            std::fprintf(stderr, "%s: bad value for %s: %s\n", argv[0], option.c_str(), value);
            return 2;
        }
    }
    SimUdpServer server(config, uint16_t(port), bind);
    if (!server.Valid()) {
        std::fprintf(stderr, "%s: cannot bind UDP port %lu: %s\n", argv[0], port, std::strerror(errno));
        return 1;
    }
    SimSerialEnd serialEnd(serial);
    serialEnd.SetVerbose(true);
    // The serial end is optional: without a path it is never started.
    if (!serial.path.empty() && !serialEnd.Start()) {
        std::fprintf(stderr, "%s: cannot listen on %s: %s\n", argv[0], serial.path.c_str(), std::strerror(errno));
        return 1;
    }
    server.SetFaults(faults);
    server.SetVerbose(true);
    // Set before the handlers are installed, so the first signal already finds the server.
    running = &server;
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    // Prints the port the server reports rather than the option's value.
    std::printf("kv7sim: listening on %u.%u.%u.%u:%u\n", bind >> 24, (bind >> 16) & 255, (bind >> 8) & 255,
                bind & 255, server.Port());
    // Run blocks until a stop is requested, so without the flush a program reading this line
    // through a pipe could wait for it in vain.
    std::fflush(stdout);
    server.Run();
    // A signal arriving from here on finds no server, since the object is destroyed when main
    // returns while the handlers stay installed.
    running = nullptr;
    return 0;
}
