// A simulated JTAG chain behind the two pin hooks: one to three TAPs, each
// with a 16-state IEEE 1149.1 TAP controller written from the standard's
// state diagram, a 4-bit IR that captures ...0001, and the instructions
// BYPASS, IDCODE, USERCODE and a small flash with ERASE, PROGRAM and READ.
//
// Chain order: TDI -> tap n-1 -> ... -> tap 0 -> TDO, so the first bits
// shifted end in tap 0 (the PRE padding of a device with a higher index).
//
// Data registers:
//   BYPASS 1 bit (captures 0), IDCODE and USERCODE 32 bits, ERASE 1 bit,
//   PROGRAM and READ 40 bits: bits 0-7 a word address, bits 8-39 data.
//   PROGRAM: at Update-DR the word becomes word AND data (flash only clears
//   bits). READ: Update-DR selects the address, Capture-DR loads it with its
//   word. ERASE: every word becomes 0xFFFFFFFF once ERASE_IDLE_CYCLES TCKs
//   were spent in Run-Test/Idle with ERASE as the instruction.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace jtagsim {

// The controller's states, numbered as the players number them.
enum State : int {
    TEST_LOGIC_RESET = 0,
    RUN_TEST_IDLE,
    SELECT_DR_SCAN,
    CAPTURE_DR,
    SHIFT_DR,
    EXIT1_DR,
    PAUSE_DR,
    EXIT2_DR,
    UPDATE_DR,
    SELECT_IR_SCAN,
    CAPTURE_IR,
    SHIFT_IR,
    EXIT1_IR,
    PAUSE_IR,
    EXIT2_IR,
    UPDATE_IR,
};

// The standard's state diagram.
State NextState(State s, int tms);

enum Instruction : uint32_t {
    IDCODE = 0x2,
    USERCODE = 0x3,
    ERASE = 0x8,
    PROGRAM = 0x9,
    READ = 0xA,
    BYPASS = 0xF,
};
constexpr int IR_LENGTH = 4;
constexpr int FLASH_WORDS = 16;
constexpr uint32_t ERASE_IDLE_CYCLES = 10;
constexpr int ADDRESS_BITS = 8;
constexpr int ACCESS_BITS = 40;

struct Tap {
    uint32_t idcode = 0;
    uint32_t usercode = 0;
    uint32_t instruction = IDCODE;
    std::deque<uint8_t> shift;  // the selected register while shifting, bit 0 first out
    std::vector<uint32_t> flash = std::vector<uint32_t>(FLASH_WORDS, 0xFFFFFFFFu);
    uint32_t readAddress = 0;
    uint32_t eraseIdle = 0;
    int erases = 0;
    int programs = 0;
};

// One TCK as the chain saw it.
struct Step {
    int tms;
    int tdi;
    int tdo;
    State before;  // state at the rising edge
};

// One call of the shift hook.
struct HookCall {
    uint32_t outAddress;
    uint32_t inAddress;
    uint32_t count;
    uint32_t mode;
    uint32_t waitMicroseconds;  // mode 256 only
};

class Chain {
public:
    // idcodes: one per TAP, tap 0 first; usercode i = idcode i XOR 0xFFFF0000.
    explicit Chain(std::vector<uint32_t> idcodes);
    ~Chain();
    Chain(const Chain &) = delete;
    Chain &operator=(const Chain &) = delete;

    // Installs both hooks into the core's table (removed again by the
    // destructor) or only the shift hook.
    void Install(bool withOpenHook = true);

    // One TCK; returns TDO as sampled before the rising edge.
    int Clock(int tms, int tdi);

    std::vector<Tap> taps;
    State state = TEST_LOGIC_RESET;
    std::vector<Step> steps;          // every TCK
    std::vector<HookCall> calls;      // every shift-hook call
    std::vector<std::vector<uint32_t>> opens;  // every open-hook call's arguments
    // Step bytes that came in with bit 0 or bits 3-7 set. TDO is written
    // back in read mode (1) only; the other modes leave the bytes alone.
    int badStepBytes = 0;
    // Keep the step records (off for long runs).
    bool record = true;

private:
    static void ShiftHook(uint32_t out, uint32_t in, uint8_t *steps, uint32_t count, uint32_t mode);
    static void OpenHook(uint32_t open, uint32_t out, uint32_t in, uint32_t tms, uint32_t tck);
    void Capture(Tap &t, bool ir);
    void Update(Tap &t, bool ir);
    int DrLength(const Tap &t) const;
};

// The states of a run of steps, for comparing with the players' layer.
std::string StateName(State s);

} // namespace jtagsim
