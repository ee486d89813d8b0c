// kv7sim's far end of the serial analyser's lines COMA and COMB: it listens
// on the local stream socket that kv7's fast serial transfer service
// connects to (KV7SERIAL) and speaks the records of
// instruments/serial/com_wire.h. It echoes what kv7 sends, or instead sends
// the bytes it was given, and can report line errors, an overrun mark and
// an underrun request when kv7 connects.
//
//   --serial PATH[:echo][:inject=CH=TEXT][:status=CH=BITS][:overrun=CH][:underrun=CH]
//
// CH is A or B; TEXT takes \r, \n and \xHH; BITS a number (0x1000 parity,
// 0x2000 overrun, 0x4000 framing). Without inject the far end echoes.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct SimSerialConfig {
    std::string path;
    bool echo = true;
    struct Inject {
        uint8_t channel;
        std::vector<uint8_t> bytes;
    };
    std::vector<Inject> inject;
    struct Status {
        uint8_t channel;
        uint16_t bits;
    };
    std::vector<Status> status;
    std::vector<uint8_t> overrun, underrun; // channels
};

// Parses the option's value; false on a malformed one.
bool SIM_ParseSerial(const char *text, SimSerialConfig *config);

class SimSerialEnd {
public:
    explicit SimSerialEnd(SimSerialConfig config);
    ~SimSerialEnd();
    // Binds and listens (a stale socket file is replaced); false on failure.
    bool Start();
    void Stop();
    // Every byte kv7 sent on a channel so far.
    std::vector<uint8_t> Received(int channel);
    // Connections accepted so far.
    int Connections() const { return connections_.load(); }
    void SetVerbose(bool on) { verbose_ = on; }

private:
    void Run();
    void Serve(int fd);
    SimSerialConfig config_;
    int listenFd_ = -1;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    std::mutex mutex_;
    std::vector<uint8_t> received_[2];
    bool verbose_ = false;
};
