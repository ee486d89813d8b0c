// The simulated unit's device core: request in, reply out, independent of
// the transport that carries them. It keeps the unit's state (boot state,
// loaded firmware and logic image, the host that booted it), answers the boot
// commands and the system and stream requests from tables, and queues the
// messages of an accepted stream for its front end to send. Later modules
// add rows to the request table. Also the builder of the firmware file
// "fcc.kv7" that boots it.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <vector>

#include "help/verinfo.h"
#include "link/modrail.h"

using SimBytes = std::vector<uint8_t>;

// An emulation module of the EPROM simulator in one bus slot. Its kind is
// the slot's code in SimConfig::modules (170, 171, 172 or 254); the rest
// is what the module itself answers. The layout of its requests and memory
// is in link/modrail.h.
struct SimEmuModule {
    uint8_t slot = 1;
    uint8_t id = 64;        // identification id: the lanes it drives (4, 32, 36, 64, 128, 0)
    uint32_t sizeK = 1024;  // 256, 1024, 2048, 4096 or 8192
    bool power = true;      // target power as the module sees it
    uint8_t status = MODRAIL_STATUS_DONE; // what reads and writes answer (128, 135: faults)
    int stuckLine = -1;     // an address line that stays low (-1: none)
};

// A control byte, settings word or code-8 request a module received.
struct SimEmuEvent {
    uint8_t slot;
    uint8_t code;   // MODRAIL_EMU_CONTROL or MODRAIL_EMU_CODE8
    uint8_t mode;   // settings: the mode; control bytes: MODRAIL_EMU_SUB_CONTROL
    uint32_t value; // the control byte or the settings word
    bool operator==(const SimEmuEvent &) const = default;
};

// The stimulus generator in one bus slot (0: none); it answers while that
// slot's module code is one of its variants (0x10, 0x11, 0x1C), which is
// also the variant it is. What its inputs see: Out and OutEnable ports read back their output data, the
// other ports the injected inputs; analog outputs O0..O3 loop to inputs
// I0..I3, I4..I7 are injected.
struct SimStg {
    uint8_t slot = 2;
    std::array<uint8_t, 8> inputs{};      // levels of ports A..H
    uint8_t edges = 0;                    // bit n: port n saw its edge (clears its wait bit)
    uint8_t con = 0;
    uint8_t hwStatus = 0;
    uint8_t outputState = 0;
    std::array<uint8_t, 4> analogIn{};    // I4..I7
    int refuseChunk = -1;                 // image chunk (0 first) answered with status 0
};

// The unit's counter (system requests 4 to 8). Its input is the injected
// signal, or the stimulus generator's periodic pulses when their pin is the
// counter pin. Each start runs the gate in simulated time: the count is
// what the host's scale turns back into the signal's frequency, period or
// pulse width; event modes count the signal's edges at each read (1 ms of
// simulated time per read) unless held.
struct SimCounter {
    double signalHz = 0;              // 0: silent (or the pulse output)
    uint64_t value = 0x123456789ABCull; // the 48-bit counter, counting down
    uint8_t initStatus = MODRAIL_STATUS_DONE; // the answer to request 6 (2: refused)
};

// The unit's network settings, kept across resets as its flash keeps them:
// boot command 9 writes them, boot command 6 reports them. The Ethernet
// address, the device name and the serial text are SimConfig's
// etherAddress, nodeName (the name discovery answers to) and serial.
struct SimNetConfig {
    std::array<uint8_t, 4> ip = {192, 168, 0, 37}; // first number first
    // RARP, BOOTP, DHCP, full duplex: 0 off, 1 on, 2 not offered.
    uint8_t rarp = 0, bootp = 0, dhcp = 0, fullDuplex = 1;
    uint8_t speed = 1;          // 0 10 Mbit, 1 100 Mbit, 2 1000 Mbit, 3 none
    uint8_t linkFullDuplex = 1;
};

// One message the stimulus generator received, as it came.
struct SimStgMessage {
    uint8_t type;
    uint8_t subCode;
    SimBytes bytes; // the whole request, header included
};

// The stimulus generator's pattern player: settings messages ('<') are
// recorded in order, an upload ('>') is reassembled into its entries (the
// standby word kept), and each status query ('=') plays one entry: a WAIT
// entry holds until a trigger is injected, STOP ends, RESTART goes back to
// the first entry, a STEP command holds the player. The status byte: bit 2
// running, 0 stepped, 1 waiting, 4 the outputs changed.
struct SimPatternEntry {
    uint8_t flags;
    uint64_t value; // the delay code of a delay entry, else the output word
    bool operator==(const SimPatternEntry &) const = default;
};
struct SimPatternSettings {
    uint8_t command, byte16, byte17;
    bool operator==(const SimPatternSettings &) const = default;
};
struct SimPattern {
    std::vector<SimPatternSettings> settings;
    std::vector<SimPatternEntry> entries;
    uint64_t standby = 0;
    bool running = false, stepped = false, initState = false;
    bool trigger = false; // injected: the next WAIT entry passes
    size_t position = 0;
    uint64_t lastWord = 0;
    uint32_t queries = 0;
};

// What a unit is; set from the command line or by a test before it starts.
struct SimConfig {
    // Module codes of slots 0.. (slot 0: the base module = device type).
    std::vector<uint8_t> modules = {MODRAIL_MODULE_SIM_BASE, MODRAIL_MODULE_ANALYZER, 0x11};
    // First byte of the probe answer, and the status of an in-use answer.
    uint8_t probeAnswer = MODRAIL_PROBE_CONNECTED;
    std::array<uint8_t, 4> probeStatus{};
    // IPv4 of another host that holds the started unit (0: free).
    uint32_t heldBy = 0;
    std::string nodeName = "kv7";
    std::array<uint8_t, 6> etherAddress = {0x02, 0x00, 0x4B, 0x56, 0x37, 0x01};
    uint16_t deviceCode = 37;
    std::string serial = "KV7SIM-0001";
    std::string firmwareVersion = "1.00.0001";
    uint16_t bootMode = 1;
    uint8_t compatLevel = uint8_t(VERINFO_PROGRAM_COMPAT >> 8);
    uint16_t compat = uint16_t(VERINFO_PROGRAM_COMPAT);
    bool wantsLogic = true;
    // The build number of the unit's version record.
    uint32_t build = VERINFO_PROGRAM_BUILD;
    std::vector<uint8_t> heldInstances;
    // The largest datagram the unit sends.
    size_t datagramSize = MODRAIL_MAX_DATAGRAM;
    // The pattern streams of the extended warp test's kinds (first
    // parameter 0 to 6) carry the packets left in the high half of the first
    // word for every kind, as a link other than Ethernet does (the USB front
    // end sets it).
    bool streamLeftWord = false;
    // Emulation modules (their slots' codes are in modules).
    std::vector<SimEmuModule> emuModules;
    SimStg stg;
    SimCounter counter;
    SimNetConfig net;
};

class SimDevice {
public:
    explicit SimDevice(SimConfig config = {});

    // One message: returns the reply payload. Channel 2 payloads are word-run
    // compressed both ways.
    SimBytes Handle(uint8_t channel, uint16_t selector, uint8_t code, std::span<const uint8_t> payload);
    // Takes the next message of an accepted stream; false when none is left.
    bool TakeStreamMessage(SimBytes *message);
    // The reset trigger: back to the boot state, free.
    void Reset();

    SimConfig &Config() { return config_; }
    const SimConfig &Config() const { return config_; }
    // The Ethernet address the connected host's frames come from, as the
    // transport sees it (all zero: unknown). The network record reports it;
    // unknown, the address the host named when it booted the unit.
    void SetWireHostEthernet(const std::array<uint8_t, 6> &address) { wireHostEthernet_ = address; }
    bool Running() const { return running_; }
    bool LogicLoaded() const { return logicLoaded_; }
    size_t RecordsLoaded() const { return recordsLoaded_; }
    size_t RequestsCarriedOut() const { return requests_; }
    const std::string &BootPath() const { return bootPath_; }

    // The emulation modules' record of control bytes and settings words,
    // in the order received, and one byte of a module's memory (0xFF where
    // no memory answers).
    const std::vector<SimEmuEvent> &EmuEvents() const { return emuEvents_; }
    void ClearEmuEvents() { emuEvents_.clear(); }
    uint8_t EmuPeek(uint8_t slot, uint32_t address) const;
    SimEmuModule *FindEmuModule(uint8_t slot);

    // The stimulus generator: every message in the order received, the
    // output data and modes of the last state sent, the analog output
    // levels, the pulses sent, and the image its chunks built so far with
    // its length and CRC.
    const std::vector<SimStgMessage> &StgMessages() const { return stgMessages_; }
    void ClearStgMessages() { stgMessages_.clear(); }
    const std::array<uint8_t, 8> &StgOutputs() const { return stgOutputs_; }
    uint8_t StgModeLow() const { return stgModeLow_; }
    uint8_t StgModeHigh() const { return stgModeHigh_; }
    const std::array<uint8_t, 4> &StgAnalogOut() const { return stgAnalogOut_; }
    uint32_t StgPulses() const { return stgPulses_; }
    const SimBytes &StgImage() const { return stgImage_; }
    uint32_t StgImageLength() const { return stgImageLength_; }
    uint32_t StgImageCrc() const { return stgImageCrc_; }
    SimPattern &Pattern() { return pattern_; }
    // True when the image built is the program's own logic image.
    bool StgLogicLoaded() const;

    // Handlers of the request tables (public so the tables can name them).
    SimBytes Sync(std::span<const uint8_t> in);
    SimBytes BootRecord(std::span<const uint8_t> in);
    SimBytes Start(std::span<const uint8_t> in);
    SimBytes InterfaceInfo(std::span<const uint8_t> in);
    SimBytes Instances(std::span<const uint8_t> in);
    SimBytes Logic(std::span<const uint8_t> in);
    SimBytes Capabilities(std::span<const uint8_t> in);
    SimBytes DeviceInfo(std::span<const uint8_t> in);
    SimBytes HostId(std::span<const uint8_t> in);
    SimBytes NetworkRecord(std::span<const uint8_t> in);
    SimBytes WriteNetwork(std::span<const uint8_t> in);
    SimBytes Adapter(std::span<const uint8_t> in);
    SimBytes Compat(std::span<const uint8_t> in);
    SimBytes Identify(std::span<const uint8_t> in);
    SimBytes TestRead(std::span<const uint8_t> in);
    SimBytes TestWrite(std::span<const uint8_t> in);
    SimBytes StreamRequest(std::span<const uint8_t> in);
    SimBytes CounterRequest(std::span<const uint8_t> in);

    // The counter's requests in order (codes 4 to 8) and the simulated time.
    const std::vector<uint8_t> &CounterRequests() const { return counterRequests_; }
    void ClearCounterRequests() { counterRequests_.clear(); }
    uint64_t CounterTimeUs() const { return counterTimeUs_; }

private:
    SimBytes Request(uint8_t stream, uint16_t selector, std::span<const uint8_t> block);
    SimBytes EmuRequest(uint16_t selector, std::span<const uint8_t> block);
    SimBytes StgRequest(uint16_t selector, std::span<const uint8_t> block);
    SimBytes StgImageChunk(std::span<const uint8_t> block);
    SimBytes StgPattern(std::span<const uint8_t> block);
    // Index of a module address in the slot's memory, or -1 where no memory
    // answers (the stuck line already applied).
    int64_t EmuIndex(const SimEmuModule &m, uint32_t address) const;
    // The byte of a module's memory at an address; 0xFF where none answers.
    uint8_t EmuByte(const SimEmuModule &m, uint32_t address) const;

    SimConfig config_;
    bool running_ = false;
    size_t recordsLoaded_ = 0;
    bool logicLoaded_ = false;
    SimBytes logic_;
    uint32_t logicLength_ = 0;
    std::array<uint8_t, 8> hostAddress_{};
    std::array<uint8_t, 6> wireHostEthernet_{};
    uint32_t hostIpv4_ = 0;
    std::string bootPath_;
    size_t requests_ = 0;
    std::deque<SimBytes> stream_;
    std::vector<SimEmuEvent> emuEvents_;
    std::array<SimBytes, 32> emuMemory_; // by slot, made on the first write
    bool compressed_ = false;             // the request came word-run compressed
    std::vector<SimStgMessage> stgMessages_;
    SimPattern pattern_;
    std::array<uint8_t, 8> stgOutputs_{};
    uint8_t stgModeLow_ = 0xFF, stgModeHigh_ = 0;
    std::array<uint8_t, 4> stgAnalogOut_{};
    uint32_t stgPulses_ = 0;
    int stgChunk_ = 0;                    // chunks of the image being built
    SimBytes stgImage_;
    uint32_t stgImageLength_ = 0, stgImageCrc_ = 0;
    uint8_t stgCounterPin_ = 255;
    SimBytes stgPulseSetup_;              // the last pulse set-up received
    std::vector<uint8_t> counterRequests_;
    uint64_t counterTimeUs_ = 0;
    uint8_t counterMode_ = 0;
    bool counterHeld_ = false;
    double counterEdges_ = 0;             // event counts not yet whole
    // The frequency the counter's input sees.
    double CounterInputHz() const;
};

// Puts a stimulus generator of a variant (0x10, 0x11, 0x1C) into a slot
// (1 to 16) of the configuration; false for another variant or slot.
bool SIM_SetStg(SimConfig *config, int slot, uint8_t variant);
// Parses "SLOT:VARIANT" of the command line into SIM_SetStg.
bool SIM_ParseStg(const std::string &text, SimConfig *config);

// Parses an emulation module of the command line, "slot:kind:id:size[:opt]..."
// (numbers decimal or 0x-hex; size in KiB; options "nopower",
// "status=N", "stuck=LINE"), and puts it into the configuration: the
// module list grows to the slot (slots between get code 0, an empty slot;
// 0xFF would end the list) and the slot's code becomes the kind.
// False on a malformed text or a slot outside 1 to 16.
bool SIM_ParseEmuModule(const std::string &text, SimConfig *config);

// The request block of a reply: the request's header with the status.
SimBytes SIM_ReplyBlock(std::span<const uint8_t> block, size_t length, uint8_t status);

// ---- The firmware file ---------------------------------------------------

struct SimFirmwareOptions {
    uint32_t compat = VERINFO_PROGRAM_COMPAT;  // module-bus driver version
    uint32_t build = VERINFO_PROGRAM_BUILD;
    uint32_t formatVersion = 2;
    bool versionRecord = true;                 // false: offset 52 holds 0
    bool marker = true;
    bool bigEndian = false;                    // the record's byte order
    bool mode2Records = false;                 // records for boot mode 2
    std::vector<uint32_t> recordSizes = {9000, 3000};
    uint32_t logicImageSize = 24576;
};

// The bytes of "fcc.kv7": 768-byte header, version record, boot records,
// the logic image (directory entry 17).
SimBytes SIM_BuildFirmwareFile(const SimFirmwareOptions &options = {});
// Data byte i of boot record k, and of the logic image.
constexpr uint8_t SIM_RecordByte(size_t k, size_t i)
{
    return uint8_t(i * 7 + k);
}
constexpr uint8_t SIM_LogicByte(size_t i)
{
    return uint8_t(i * 13 + (i >> 8));
}
// The unit's own version record, in big-endian byte order: the program's
// own build with the unit's build number (revision and last changed
// revision).
VersionInfo SIM_DeviceRecord(uint32_t build = VERINFO_PROGRAM_BUILD);
