// The emulated SoC: one Cortex-A9 core (Unicorn), 64 MiB of DRAM at 0, the
// register-block models it is given (the board, sim/board/Standard.h, says
// which sit where), and the call harness that runs single firmware
// functions on the real binary.
#pragma once

#include "sim/Device.h"
#include "sim/Elf.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

struct uc_struct;

namespace sim {

class CoherenceCheck;

constexpr uint32_t kDramSize = 0x04000000;
// DRAM that no part of the program uses: the harness places strings here.
constexpr uint32_t kScratchBegin = 0x03E00000;
constexpr uint32_t kScratchEnd = 0x03FFF000;
// A called function returns here (LR); nothing else lies at this address.
constexpr uint32_t kCallSentinel = 0x03FFF800;
// Arguments a call passes at most: r0-r3, the rest on the session's stack.
constexpr size_t kMaxCallArgs = 16;

// Enough for a whole programming run of the full image set, with room.
constexpr uint64_t kDefaultBudget = 40'000'000'000ull;
constexpr uint64_t kDefaultPollLimit = 2'000'000;
// Guest instructions in a row with no device access that end a run as a
// spin. The longest such stretch of a programming run is the checksum of an
// image, about 7 instructions a byte: 1.8 * 10^8 for the 25 MB root file
// system, under 5 * 10^8 for an image filling DRAM. A loop that never
// touches a device is caught within seconds.
constexpr uint64_t kDefaultSpinLimit = 1'000'000'000;
// Twice an endless poll's worth of register reads (about 160 MB of log).
constexpr uint64_t kDefaultLogLimit = 4'000'000;

// How a run ended.
struct Stop {
    enum class Kind {
        None,       // not run yet
        End,        // the PC reached address 0: the program's own end
        Exit,       // the PC reached the address the run was told to stop at
        Exception,  // BKPT, SVC, undefined instruction, abort
        Unmapped,   // an access outside DRAM and the modelled blocks
        Budget,     // the instruction budget was spent
        TightLoop,  // a branch to itself (the firmware's halt)
        Poll,       // the same register read again and again, nothing else
        Spin,       // a long stretch of instructions with no device access at all
        ModelError, // a device refused what the firmware did
        Fault,      // anything else the CPU emulator reported
    };
    Kind kind = Kind::None;
    uint32_t pc = 0;
    uint32_t address = 0;  // Unmapped: the address; Poll: the register; Exit: the target
    std::string message;   // one line: what happened, where, in which symbol

    static const char *kindName(Kind kind);
    const char *kindName() const { return kindName(kind); }
};

// Accesses in a row that were the same (block, register, direction, value
// and PC), as a stop report lists them: an endless poll is one line.
struct AccessRun {
    Access access; // the first of them
    uint64_t count = 1;
};

struct MachineConfig {
    uint64_t budget = kDefaultBudget;       // guest instructions per run or call
    uint64_t pollLimit = kDefaultPollLimit; // identical reads in a row that end a run
    uint64_t spinLimit = kDefaultSpinLimit; // instructions with no device access that end a run
    uint32_t mpidr = 0x80000000;            // what the firmware reads as MPIDR (core 0)
    bool logAccesses = true;                // keep the full access log
    // Entries the access log holds at most; later accesses are only counted
    // (Machine::logDropped), so a long run with the log on cannot exhaust
    // the host's memory.
    uint64_t logLimit = kDefaultLogLimit;
};

struct CallResult {
    Stop stop;
    uint32_t r0 = 0, r1 = 0;
    bool returned() const { return stop.kind == Stop::Kind::Exit; }
};

class Machine : public Soc {
protected:
    // CPU and DRAM with no register block mapped: a board adds them
    // (StandardMachine, sim/board/Standard.h).
    explicit Machine(MachineConfig config = {});

public:
    ~Machine() override;
    Machine(const Machine &) = delete;
    Machine &operator=(const Machine &) = delete;

    MachineConfig &config() { return config_; }
    const MachineConfig &config() const { return config_; }

    // ---- program
    // Writes the file bytes of every loadable segment (memory beyond a
    // segment's file size keeps what DRAM held) and puts the CPU at the
    // entry. Throws sim::Error for a file that does not fit.
    void loadElf(const std::string &path);
    bool hasElf() const { return elf_ != nullptr; }
    const ElfImage &elf() const;

    // Symbol address (Thumb bit cleared); throws sim::Error naming an unknown one.
    uint32_t symbol(const std::string &name) const;
    // "SYMBOL", "SYMBOL+OFFSET" or a raw address "0x...", with an optional
    // "+OFFSET" (decimal or 0x hex). Throws sim::Error naming what is wrong.
    uint32_t resolve(const std::string &expr) const;
    // "0x00100abc (main+0x1c)", or the bare address outside every symbol.
    std::string describe(uint32_t addr) const;

    // ---- memory (host side; no access is logged)
    uint8_t *dram() { return dram_; }
    void fillDram(uint32_t pattern);
    std::vector<uint8_t> read(uint32_t addr, uint32_t len) const; // throws outside DRAM
    void write(uint32_t addr, const void *src, uint32_t len);     // throws outside DRAM
    uint32_t read32(uint32_t addr) const;
    void write32(uint32_t addr, uint32_t value);
    // The same by symbol expression (see resolve): "g_FioBuf", "main+0x10", "0x03DA0000".
    std::vector<uint8_t> readSymbol(const std::string &where, uint32_t len) const { return read(resolve(where), len); }
    void writeSymbol(const std::string &where, const void *src, uint32_t len) { write(resolve(where), src, len); }
    uint32_t readWord(const std::string &where) const { return read32(resolve(where)); }
    void writeWord(const std::string &where, uint32_t value) { write32(resolve(where), value); }

    // ---- devices
    // Maps the device; devices whose ranges overlap it are removed first, so a
    // full model replaces a placeholder register file by being added. The
    // register names are what stop reports call its offsets by.
    Device &addDevice(std::unique_ptr<Device> device, RegisterNames registers = {});
    template <class T, class... Args> T &add(Args &&...args)
    {
        return static_cast<T &>(addDevice(std::make_unique<T>(std::forward<Args>(args)...)));
    }
    const std::vector<std::unique_ptr<Device>> &devices() const { return devices_; }

    // ---- CPU
    uint32_t reg(int ucReg) const;      // UC_ARM_REG_*
    void setReg(int ucReg, uint32_t value);
    uint32_t pc() const;
    bool thumb() const;
    void setPc(uint32_t addr, bool thumb = false);
    // Supervisor mode, IRQ and FIQ masked, ARM state, PC at entry.
    void resetCpu(uint32_t entry);

    // ---- runs
    // From the current PC until the PC reaches 0 or one of the addresses
    // given, or until something stops the run (Stop says what).
    Stop run(const std::vector<uint32_t> &exits = {});

    // ---- call harness
    // Resets to the ELF's entry and runs the start-up code until main is
    // entered; the stack pointer and CPSR there serve every later call.
    // Throws sim::Error when main is not reached (the message says why).
    void startSession();
    bool inSession() const { return inSession_; }
    uint32_t sessionSp() const { return mainSp_; }
    // Calls a firmware function in place of main: arguments in r0-r3, the
    // rest on the stack (8-byte aligned), return at kCallSentinel. Starts the
    // session first when needed. Several calls share the firmware's state.
    CallResult call(const std::string &symbol, const std::vector<uint32_t> &args = {});
    CallResult callAddress(uint32_t addr, bool thumb, const std::vector<uint32_t> &args = {});
    // The call set up as callAddress does it, not run: a caller that runs it
    // with run({kCallSentinel, ...}) can stop inside the callee on the way.
    void enterCall(uint32_t addr, bool thumb, const std::vector<uint32_t> &args = {});

    // ---- console (bytes UART 0 sent, unchanged)
    const std::string &console() const { return console_; }
    void clearConsole() { console_.clear(); }
    void setConsoleSink(std::function<void(uint8_t)> sink) { consoleSink_ = std::move(sink); }
    // One byte on the console line (the board ties its console UART here).
    void consoleOut(uint8_t byte);

    // ---- access log
    // Register accesses in order, and data cache maintenance as Access::Kind::Cache
    // entries of block "CP15": offset 0x700 | CRm << 4 | opc2 of the MCR p15, 0, Rt,
    // c7, CRm, opc2 (0x761 DCIMVAC, 0x762 DCISW, 0x7A1 DCCMVAC, 0x7E1 DCCIMVAC,
    // 0x7A4 DSB, also for the DSB instruction), value the operand register.
    const std::vector<Access> &accessLog() const { return log_; }
    void clearLog()
    {
        log_.clear();
        logDropped_ = 0;
    }
    // Accesses left out of the log since it was last cleared (its limit was reached).
    uint64_t logDropped() const { return logDropped_; }
    void setLogging(bool on) { config_.logAccesses = on; }
    bool logging() const { return config_.logAccesses; }
    // The last accesses, kept even with logging off (for stop reports),
    // oldest first; identical accesses in a row are one run.
    std::vector<AccessRun> recentAccesses() const;
    // "NAND Interrupt        read  0x00000000 at 0x00101028 (TovuCSL_NandWaitInt+0x38), 16 times"
    std::string formatAccess(const AccessRun &run) const;
    // A register by its block's name for it ("NAND Interrupt", "UART0
    // LineCtrl+1" for a byte of it), or by offset where it has none ("NAND+0x054").
    std::string registerLabel(const char *block, uint32_t offset) const;

    // ---- DMA coherence check (sim/Coherence.h); off by default, since it
    // hooks every processor load and store to DRAM
    void setCoherenceCheck(bool on);
    bool coherenceCheck() const { return coherence_ != nullptr; }
    const CoherenceCheck *coherence() const { return coherence_.get(); }

    // ---- counters
    uint64_t instructions() const { return insns_; } // guest instructions, see onBlock
    uint64_t mmioAccesses() const { return mmioCount_; }

    // ---- Soc
    bool dramRead(uint32_t addr, void *dst, uint32_t len) override;
    bool dramWrite(uint32_t addr, const void *src, uint32_t len) override;
    uint32_t dramSize() const override { return kDramSize; }
    uint64_t now_ns() const override { return now_ns_; }
    void advance_ns(uint64_t ns) override { now_ns_ += ns; }
    void modelError(const std::string &message) override; // outside a run: throws sim::Error
    uint32_t currentPc() const override;
    void dmaWillRead(uint32_t addr, uint32_t len, const std::string &what) override;
    void dmaWillWrite(uint32_t addr, uint32_t len, const std::string &what) override;
    void dmaDidWrite(uint32_t addr, uint32_t len, const std::string &what) override;

    // Device dispatch of one 4 KiB page (public for the Unicorn callbacks).
    struct Page;

private:
    friend struct MachineHooks;
    friend struct CoherenceHooks;

    void requestStop(Stop::Kind kind, uint32_t pc, uint32_t address, std::string message);
    void noteAccess(Device *dev, const char *name, uint32_t offset, Access::Kind kind, uint32_t value);
    void reportPoll(const Device *dev, const char *name, uint32_t offset, uint32_t value);
    void noteRecent(const Access &a);
    uint32_t resolveAccessPc(uint32_t addr, uint32_t size) const;
    void findCodeSites();
    enum class CodeHooks : unsigned { None = 0, CacheOps = 1, Mpidr = 2 };
    friend CodeHooks operator|(CodeHooks a, CodeHooks b)
    {
        return static_cast<CodeHooks>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
    }
    friend bool operator&(CodeHooks a, CodeHooks b) { return (static_cast<unsigned>(a) & static_cast<unsigned>(b)) != 0; }
    CodeHooks wantedCodeHooks() const;
    void syncCodeHooks();
    void mapPage(uint32_t base);
    void invalidateCode(uint32_t addr, uint32_t len);
    void setThumbCode(uint32_t begin, uint32_t end);
    bool thumbAt(uint32_t addr) const { return addr < kDramSize && thumbBitAt(addr); }
    unsigned thumbBitAt(uint32_t dramAddr) const { return thumbMap_[dramAddr >> 4] >> ((dramAddr >> 1) & 7) & 1; }

    MachineConfig config_;
    uc_struct *uc_ = nullptr;
    uint8_t *dram_ = nullptr;
    std::vector<uint8_t> thumbMap_; // one bit per halfword of DRAM: Thumb code
    std::unique_ptr<ElfImage> elf_;
    std::vector<std::unique_ptr<Device>> devices_;
    std::unordered_map<uint32_t, std::unique_ptr<Page>> pages_;
    // Device names, for Access::block (a log entry outlives a replaced
    // device), with each block's register names.
    std::map<std::string, RegisterNames> names_;
    std::vector<uintptr_t> hooks_;
    std::vector<uint64_t> exits_{0}; // exit addresses of the last run, sorted

    // state of the run in progress
    Stop stop_;
    bool stopRequested_ = false;
    uint64_t insns_ = 0;
    uint64_t budgetEnd_ = 0;
    uint64_t spinEnd_ = 0;   // insns_ at which the stretch since the last device access is a spin
    uint64_t limitsEnd_ = 0; // the nearer of the two: the one test on every block
    static uint64_t saturatingAdd(uint64_t a, uint64_t b) { return a + b < a ? UINT64_MAX : a + b; }
    void deviceTouched()
    {
        spinEnd_ = saturatingAdd(insns_, config_.spinLimit);
        limitsEnd_ = std::min(budgetEnd_, spinEnd_);
    }
    uint32_t blockPc_ = 0, blockSize_ = 0, prevBlock_ = 0xFFFFFFFF;
    mutable uint32_t blockMatch_ = 0; // candidate index the block's last access matched
    bool inRun_ = false;
    uint32_t accessAddr_ = 0, accessSize_ = 0;
    mutable bool accessPcKnown_ = false;
    mutable uint32_t accessPc_ = 0;

    // load/store candidates of each translation block, for resolveAccessPc
    struct Candidate {
        uint32_t pc;
        uint32_t insn;
        uint32_t regs; // registers its address reads
    };
    struct BlockOps {
        bool thumb;
        std::vector<Candidate> ops;
    };
    const BlockOps &blockOps() const;
    mutable std::unordered_map<uint32_t, BlockOps> blockMemOps_;
    mutable const BlockOps *lastOps_ = nullptr; // of lastOpsPc_, skips the lookup in loops
    mutable uint32_t lastOpsPc_ = 0;

    // poll detection
    const Device *pollDev_ = nullptr;
    uint32_t pollOffset_ = 0, pollValue_ = 0;
    uint64_t pollCount_ = 0;

    uint64_t now_ns_ = 0;
    uint64_t mmioCount_ = 0;
    std::vector<Access> log_;
    uint64_t logDropped_ = 0;
    void appendLog(const Access &a)
    {
        if (log_.size() < config_.logLimit)
            log_.push_back(a);
        else
            ++logDropped_;
    }
    static constexpr size_t kRecent = 16;
    AccessRun recent_[kRecent] = {};
    size_t recentCount_ = 0;

    std::string console_;
    std::function<void(uint8_t)> consoleSink_;

    bool inSession_ = false;
    uint32_t mainSp_ = 0, mainCpsr_ = 0;
    std::vector<uint32_t> cacheOpPcs_, mpidrPcs_;
    CodeHooks codeHooksOn_ = CodeHooks::None; // which of them are hooked now

    std::unique_ptr<CoherenceCheck> coherence_;
    std::vector<uintptr_t> coherenceHooks_;
};

} // namespace sim
