// The simulated chain: each TAP's controller follows the standard's state
// diagram; its registers act at the rising edge (capture, shift, idle
// cycles) and when a state is entered (update, reset).
#include "tests/jtag/sim_target.h"

#include "link/link.h"

#include <stdexcept>

namespace jtagsim {

namespace {
// Models a JTAG chain bit by bit and puts it behind the core's two pin hooks. The hooks are plain
// function pointers without a context argument, so g_chain names the chain they work on, and
// Install has to run before the first hook call. ShiftHook records the call, splits each step byte
// into TMS and TDI and passes them to Clock. Clock samples TDO, lets every TAP act on the state
// before the edge, moves the shared state with NextState and then runs the update or reset of the
// state entered.
Chain *g_chain = nullptr;

// Indexed by the State value, so the order must match the enum.
constexpr const char *kNames[] = {
    "Test-Logic-Reset", "Run-Test/Idle", "Select-DR-Scan", "Capture-DR", "Shift-DR", "Exit1-DR",
    "Pause-DR",         "Exit2-DR",      "Update-DR",      "Select-IR-Scan", "Capture-IR", "Shift-IR",
    "Exit1-IR",         "Pause-IR",      "Exit2-IR",       "Update-IR",
};
} // namespace

// Any non-zero tms counts as 1. Five ones in a row end in TEST_LOGIC_RESET from every state; from
// SHIFT_DR they pass EXIT1_DR, UPDATE_DR, SELECT_DR_SCAN and SELECT_IR_SCAN.
State NextState(State s, int tms)
{
    switch (s) {
    case TEST_LOGIC_RESET: return tms ? TEST_LOGIC_RESET : RUN_TEST_IDLE;
    case RUN_TEST_IDLE:    return tms ? SELECT_DR_SCAN : RUN_TEST_IDLE;
    case SELECT_DR_SCAN:   return tms ? SELECT_IR_SCAN : CAPTURE_DR;
    case CAPTURE_DR:       return tms ? EXIT1_DR : SHIFT_DR;
    case SHIFT_DR:         return tms ? EXIT1_DR : SHIFT_DR;
    case EXIT1_DR:         return tms ? UPDATE_DR : PAUSE_DR;
    case PAUSE_DR:         return tms ? EXIT2_DR : PAUSE_DR;
    case EXIT2_DR:         return tms ? UPDATE_DR : SHIFT_DR;
    case UPDATE_DR:        return tms ? SELECT_DR_SCAN : RUN_TEST_IDLE;
    case SELECT_IR_SCAN:   return tms ? TEST_LOGIC_RESET : CAPTURE_IR;
    case CAPTURE_IR:       return tms ? EXIT1_IR : SHIFT_IR;
    case SHIFT_IR:         return tms ? EXIT1_IR : SHIFT_IR;
    case EXIT1_IR:         return tms ? UPDATE_IR : PAUSE_IR;
    case PAUSE_IR:         return tms ? EXIT2_IR : PAUSE_IR;
    case EXIT2_IR:         return tms ? UPDATE_IR : SHIFT_IR;
    case UPDATE_IR:        return tms ? SELECT_DR_SCAN : RUN_TEST_IDLE;
    }
    throw std::logic_error("bad TAP state");
}

std::string StateName(State s) { return kNames[s]; }

Chain::Chain(std::vector<uint32_t> idcodes)
{
    for (uint32_t id : idcodes) {
        Tap t;
        t.idcode = id;
        // Flipping the upper half makes the two codes of a TAP differ: 0x10000001 gives
        // 0xEFFF0001.
        t.usercode = id ^ 0xFFFF0000u;
        taps.push_back(t);
    }
}

Chain::~Chain()
{
    // A chain installed later may have taken over the hooks; then they are left alone here.
    if (g_chain == this) {
        LINK_TargetBusHooks.JtagShiftHook = nullptr;
        LINK_TargetBusHooks.JtagOpenHook = nullptr;
        g_chain = nullptr;
    }
}

void Chain::Install(bool withOpenHook)
{
    g_chain = this;
    LINK_TargetBusHooks.JtagShiftHook = ShiftHook;
    LINK_TargetBusHooks.JtagOpenHook = withOpenHook ? OpenHook : nullptr;
}

int Chain::DrLength(const Tap &t) const
{
    switch (t.instruction) {
    case IDCODE:
    case USERCODE:
        return 32;
    case PROGRAM:
    case READ:
        return ACCESS_BITS;
    default:
        return 1;  // BYPASS, ERASE and every unknown code
    }
}

void Chain::Capture(Tap &t, bool ir)
{
    t.shift.clear();
    if (ir) {
        // The deque's front leaves first, so 1, 0, 0, 0 is the value 0001 sent from its lowest
        // bit.
        for (int i = 0; i < IR_LENGTH; ++i)
            t.shift.push_back(i == 0 ? 1 : 0);
        return;
    }
    uint64_t value = 0;
    switch (t.instruction) {
    case IDCODE: value = t.idcode; break;
    case USERCODE: value = t.usercode; break;
    case READ:
        // The word is widened before the shift so its top 8 bits survive. Address 3 with an erased
        // word gives 0xFFFFFFFF03; an address of 16 or more returns itself with zero data.
        value = t.readAddress | uint64_t(t.readAddress < FLASH_WORDS ? t.flash[t.readAddress] : 0) << ADDRESS_BITS;
        break;
    default: value = 0; break;
    }
    for (int i = 0; i < DrLength(t); ++i)
        t.shift.push_back(uint8_t((value >> i) & 1));
}

void Chain::Update(Tap &t, bool ir)
{
    uint64_t value = 0;
    // Undoes Capture's order: the front of the deque becomes bit 0.
    for (size_t i = 0; i < t.shift.size() && i < 64; ++i)
        value |= uint64_t(t.shift[i]) << i;
    if (ir) {
        t.instruction = uint32_t(value & ((1u << IR_LENGTH) - 1));
        // Each instruction load restarts the count, even when ERASE is loaded again, so idle
        // cycles from before the load do not add up.
        t.eraseIdle = 0;
        return;
    }
    uint32_t address = uint32_t(value & 0xFF);
    uint32_t data = uint32_t(value >> ADDRESS_BITS);
    // Programming 0x0F over 0xF3 leaves 0x03. An address of 16 or more changes nothing and is not
    // counted.
    if (t.instruction == PROGRAM && address < FLASH_WORDS) {
        t.flash[address] &= data;
        ++t.programs;
    } else if (t.instruction == READ) {
        t.readAddress = address;
    }
}

int Chain::Clock(int tms, int tdi)
{
    bool shiftDr = state == SHIFT_DR, shiftIr = state == SHIFT_IR;
    // Sampled before the registers move, and from tap 0 because it is next to TDO; outside the
    // shift states it reads 0.
    int tdo = (shiftDr || shiftIr) && !taps[0].shift.empty() ? taps[0].shift.front() : 0;
    if (record)
        steps.push_back({tms, tdi, tdo, state});

    // Rising edge.
    switch (state) {
    case CAPTURE_DR:
    case CAPTURE_IR:
        for (Tap &t : taps)
            Capture(t, state == CAPTURE_IR);
        break;
    case SHIFT_DR:
    case SHIFT_IR: {
        // Each TAP takes the bit its neighbour on the TDI side shifts out.
        int in = tdi;
        // Runs from the TDI end down to tap 0. Each old front bit is saved before the new bit goes
        // in, so a bit moves by one register position per TCK and not through the whole chain.
        for (size_t i = taps.size(); i-- > 0;) {
            Tap &t = taps[i];
            int out = t.shift.empty() ? in : t.shift.front();
            if (!t.shift.empty()) {
                t.shift.pop_front();
                t.shift.push_back(uint8_t(in));
            }
            in = out;
        }
        break;
    }
    case RUN_TEST_IDLE:
        // Testing for equality erases once, on the tenth idle TCK; further idling keeps counting
        // but does not erase again. The TCK that leaves idle counts, the one that enters it does
        // not.
        for (Tap &t : taps)
            if (t.instruction == ERASE && ++t.eraseIdle == ERASE_IDLE_CYCLES) {
                t.flash.assign(FLASH_WORDS, 0xFFFFFFFFu);
                ++t.erases;
            }
        break;
    default:
        break;
    }

    // The edge work above used the old state, so the bit clocked with TMS 1 on the way out of
    // SHIFT is still shifted before any update reads the register.
    state = NextState(state, tms);
    for (Tap &t : taps) {
        if (state == UPDATE_DR)
            Update(t, false);
        else if (state == UPDATE_IR)
            Update(t, true);
        else if (state == TEST_LOGIC_RESET)
            t.instruction = IDCODE;
    }
    return tdo;
}

void Chain::ShiftHook(uint32_t out, uint32_t in, uint8_t *bytes, uint32_t count, uint32_t mode)
{
    Chain &c = *g_chain;
    HookCall call{out, in, count, mode, 0};
    // In this mode the buffer holds one 32-bit wait time, not step bytes, so nothing is clocked.
    if (mode == 256) {
        call.waitMicroseconds = *reinterpret_cast<uint32_t *>(bytes);
        c.calls.push_back(call);
        return;
    }
    c.calls.push_back(call);
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t b = bytes[i];
        if (b & 0xF9)
            ++c.badStepBytes;
        int tdo = c.Clock((b >> 1) & 1, (b >> 2) & 1);
        // Only bit 0 is replaced: step byte 0x04 with TDO 1 goes back as 0x05.
        if (mode == 1)
            bytes[i] = uint8_t((b & ~1) | tdo);
    }
}

void Chain::OpenHook(uint32_t open, uint32_t out, uint32_t in, uint32_t tms, uint32_t tck)
{
    g_chain->opens.push_back({open, out, in, tms, tck});
}

} // namespace jtagsim
