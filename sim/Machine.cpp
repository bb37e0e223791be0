/*
 * Runs ARM firmware in Unicorn over one host buffer mapped as guest DRAM at address 0, and hands
 * register accesses to device models page by page. loadElf fills DRAM and rebuilds the Thumb map
 * and hook sites, addDevice maps register pages, and run starts the CPU until an exit, a hook or
 * an error ends it. The block hook leaves the current block's address and size in the Machine, and
 * the access hooks leave the access; from these an exact PC is worked out on demand. Hooks end a
 * run through requestStop, which keeps the first reason. The call harness runs the start-up code
 * to main, then enters functions with the stack and status saved there.
 */
#include "sim/Machine.h"

#include "sim/Coherence.h"
#include "sim/MemDecode.h"
#include "sim/Number.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <sys/mman.h>
#include <unicorn/unicorn.h>

namespace sim {

namespace {

constexpr uint32_t kCpsrThumb = 0x20;
constexpr uint32_t kCpsrSvcMasked = 0xD3; // supervisor, IRQ and FIQ masked, ARM

// Goes through memcpy because p need not be aligned, as Thumb code and guest addresses may not be.
// The bytes are taken in host order, so the result is the guest's word on a little-endian host.
uint32_t load32(const uint8_t *p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

uint16_t load16(const uint8_t *p)
{
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

// The upper three bits of the condition pick a flag test and the lowest bit inverts it. Condition
// 0xB (LT) gives 0xB >> 1 = 5, the test n == v, and its low bit turns that into n != v.
bool conditionPassed(uint32_t cond, uint32_t cpsr)
{
    bool n = cpsr >> 31 & 1, z = cpsr >> 30 & 1, c = cpsr >> 29 & 1, v = cpsr >> 28 & 1;
    bool r;
    switch (cond >> 1) {
    case 0: r = z; break;
    case 1: r = c; break;
    case 2: r = n; break;
    case 3: r = v; break;
    case 4: r = c && !z; break;
    case 5: r = n == v; break;
    case 6: r = !z && n == v; break;
    // Conditions 14 and 15 return here, ahead of the inversion, which would otherwise make 15
    // fail.
    default: return true;
    }
    return (cond & 1) ? !r : r;
}

// A branch to its own address: ARM B<cond> ., Thumb B<cond> . and B.W .
bool isSelfBranch(const uint8_t *code, uint32_t size)
{
    // An ARM branch counts from its address plus 8, so the offset field 0xFFFFFE, -2 words, leads
    // back to itself. Condition 0xF is left out because that pattern encodes BLX. The last
    // constant is B.W with its first halfword, 0xF7FF, in the low half, as a little-endian load
    // delivers it.
    if (size == 4) {
        uint32_t w = load32(code);
        return ((w & 0x0FFFFFFF) == 0x0AFFFFFE && (w >> 28) != 0xF) || w == 0xBFFEF7FF;
    }
    // Thumb counts from the address plus 4, and the offset 0xFE is -2 halfwords. Condition values
    // 0xE and 0xF are excluded: those encodings are the undefined instruction and SVC, not
    // branches.
    if (size == 2) {
        uint16_t h = load16(code);
        return h == 0xE7FE || ((h & 0xF0FF) == 0xD0FE && ((h >> 8) & 0xF) < 0xE);
    }
    return false;
}

// Numbered as QEMU's ARM target numbers its exceptions, which is what Unicorn passes to an
// interrupt hook. A number without a name gives nullptr, and the caller prints the number instead.
const char *exceptionName(uint32_t intno)
{
    switch (intno) {
    case 1: return "undefined instruction";
    case 2: return "supervisor call (SVC)";
    case 3: return "prefetch abort";
    case 4: return "data abort";
    case 5: return "IRQ";
    case 6: return "FIQ";
    case 7: return "breakpoint (BKPT)";
    case 11: return "hypervisor call (HVC)";
    case 13: return "secure monitor call (SMC)";
    default: return nullptr;
    }
}

// The data cache operations as the log records them (0x700 | CRm << 4 |
// opc2 of MCR p15, 0, Rt, c7, CRm, opc2).
constexpr char kCp15[] = "CP15";
// Room for most labels, so that the access lines of a report align.
constexpr size_t kLabelWidth = 22;
// Example: DCCIMVAC is c7, c14, 1, so its key is 0x700 | 0xE << 4 | 1 = 0x7E1. The barriers are
// listed too because their CP15 forms share CRm 10 with the clean operations and are hooked with
// them.
constexpr RegisterName kCacheOpNames[] = {
    {0x761, "DCIMVAC"}, {0x762, "DCISW"},   {0x7A1, "DCCMVAC"},  {0x7A2, "DCCSW"},  {0x7A4, "DSB"},
    {0x7A5, "DMB"},     {0x7B1, "DCCMVAU"}, {0x7E1, "DCCIMVAC"}, {0x7E2, "DCCISW"},
};

// The range is checked before narrowing, since 0x100000000 would otherwise be accepted as 0. On
// failure out keeps its old value.
bool parseNumber(const std::string &text, uint32_t &out)
{
    uint64_t v = 0;
    if (!parseUnsigned(text, v) || v > 0xFFFFFFFFull)
        return false;
    out = static_cast<uint32_t>(v);
    return true;
}

} // namespace

// The switch has no default, so a compiler that checks enum switches can point to a kind added
// without a name here.
const char *Stop::kindName(Kind kind)
{
    switch (kind) {
    case Kind::None: return "none";
    case Kind::End: return "end";
    case Kind::Exit: return "exit";
    case Kind::Exception: return "exception";
    case Kind::Unmapped: return "unmapped";
    case Kind::Budget: return "budget";
    case Kind::TightLoop: return "tight-loop";
    case Kind::Poll: return "poll";
    case Kind::Spin: return "spin";
    case Kind::ModelError: return "model-error";
    case Kind::Fault: return "fault";
    }
    return "?";
}

// Device dispatch for one 4 KiB page: Unicorn maps MMIO only in whole pages,
// so blocks that share a page (flash I/O and NAND; the RTC block at 0x20 of
// its page) share one mapping that picks the device by address.
struct Machine::Page {
    // The device is owned by devices_, not by the entry: addDevice removes the entries of a device
    // before it destroys the device.
    struct Entry {
        Device *device;
        const char *name; // interned: log entries outlive a replaced device
    };
    Machine *machine;
    uint32_t base;
    std::vector<Entry> entries;

    // The order of entries does not matter, because addDevice drops whatever a new device
    // overlaps. nullptr means a gap in a mapped page, which Unicorn does not report as unmapped by
    // itself.
    const Entry *find(uint32_t addr) const
    {
        for (const Entry &e : entries)
            if (e.device->contains(addr))
                return &e;
        return nullptr;
    }
};

// The Unicorn callbacks. Everything on the hot path is here: keep it cheap.
struct MachineHooks {
    static uint64_t mmioRead(uc_engine *, uint64_t offset, unsigned size, void *user)
    {
        // The access is recorded in the Machine before the device runs, so that a model error
        // raised inside read can still find the PC. Logging comes after it because it needs the
        // value.
        auto *page = static_cast<Machine::Page *>(user);
        Machine &m = *page->machine;
        uint32_t addr = page->base + static_cast<uint32_t>(offset);
        m.accessAddr_ = addr;
        m.accessSize_ = size;
        // Forgets the PC worked out for the previous access; currentPc computes it again if
        // someone asks.
        m.accessPcKnown_ = false;
        const Machine::Page::Entry *e = page->find(addr);
        if (!e) {
            stray(m, addr, size, false);
            return 0;
        }
        // Devices count from their own base, not the page's: with a block at 0x20 of its page, an
        // access at page offset 0x24 reaches it as offset 4.
        uint32_t off = addr - e->device->base();
        uint32_t v = e->device->read(off, size);
        m.noteAccess(e->device, e->name, off, Access::Kind::Read, v);
        return v;
    }

    static void mmioWrite(uc_engine *, uint64_t offset, unsigned size, uint64_t value, void *user)
    {
        // Same order as for a read: record the access, let the device act, then log. Anything the
        // device changes by this write is therefore in place when the access is noted.
        auto *page = static_cast<Machine::Page *>(user);
        Machine &m = *page->machine;
        uint32_t addr = page->base + static_cast<uint32_t>(offset);
        m.accessAddr_ = addr;
        m.accessSize_ = size;
        m.accessPcKnown_ = false;
        const Machine::Page::Entry *e = page->find(addr);
        if (!e) {
            stray(m, addr, size, true);
            return;
        }
        uint32_t off = addr - e->device->base();
        uint32_t v = static_cast<uint32_t>(value);
        e->device->write(off, v, size);
        m.noteAccess(e->device, e->name, off, Access::Kind::Write, v);
    }

    static void stray(Machine &m, uint32_t addr, unsigned size, bool write)
    {
        // Covers gaps inside a page that holds some device; addresses in no mapped page arrive at
        // invalid instead. The stop request does not abort the access, which is why mmioRead still
        // has to return a value.
        uint32_t pc = m.currentPc();
        m.requestStop(Stop::Kind::Unmapped, pc, addr,
                      std::string(write ? "write" : "read") + " of " + std::to_string(size) + " bytes at " +
                          hex32(addr) + " outside DRAM and the modelled blocks, pc " + m.describe(pc));
    }

    // Guest instructions are counted per translation block: the block's
    // bytes over 4 in ARM state and over 2 in Thumb state (a 32-bit Thumb
    // instruction counts as two). That keeps per-instruction hooks off the
    // hot path. The block hook is still about an eighth of a full run's host
    // time, nearly all of it Unicorn's call into it, but it is the only exact
    // count Unicorn 2.0 offers: a loop left unhooked would run uncounted and
    // past the budget and the spin limit.
    // The rare cases leave by tail calls, so that the common path saves no
    // registers; code runs from DRAM only, so the block lies in the Thumb map.
    static void block(uc_engine *, uint64_t address, uint32_t size, void *user)
    {
        Machine &m = *static_cast<Machine *>(user);
        // The mask keeps the index into the Thumb map in bounds whatever address comes in; it
        // relies on the DRAM size being a power of two.
        const uint32_t a = static_cast<uint32_t>(address) & (kDramSize - 1);
        m.blockPc_ = a;
        m.blockSize_ = size;
        // A new pass through a block starts the search for the accessing instruction at its first
        // load or store again.
        m.blockMatch_ = 0;
        // A block of 24 bytes adds 24 >> 2 = 6 in ARM state and 24 >> 1 = 12 in Thumb state. The
        // whole block is counted on entry, before its instructions run.
        m.insns_ += size >> (2 - m.thumbBitAt(a));
        const uint32_t prev = m.prevBlock_;
        m.prevBlock_ = a;
        // One comparison stands for both limits, the budget and the spin limit; limitReached finds
        // out which of them it was.
        if (__builtin_expect(m.insns_ >= m.limitsEnd_, 0))
            return limitReached(m, a);
        // only a block of one instruction can be a branch to itself
        if (__builtin_expect(a == prev && size <= 4, 0))
            return selfLoop(m, a, size);
    }

    [[gnu::noinline, gnu::cold]] static void limitReached(Machine &m, uint32_t a)
    {
        // The budget is tested first, so it is the reason given when both limits fall in the same
        // block. The PC reported is the start of a block already counted but not yet run.
        if (m.insns_ >= m.budgetEnd_)
            m.requestStop(Stop::Kind::Budget, a, 0,
                          "instruction budget of " + std::to_string(m.config_.budget) + " spent at " + m.describe(a));
        else
            m.requestStop(Stop::Kind::Spin, a, 0,
                          "spin: " + std::to_string(m.config_.spinLimit) +
                              " instructions in a row with no device access, at " + m.describe(a));
    }

    [[gnu::noinline]] static void selfLoop(Machine &m, uint32_t a, uint32_t size)
    {
        // Entering a one-instruction block twice in a row is not proof enough, so the opcode is
        // checked as well. A conditional branch to itself also qualifies: coming back shows it was
        // taken, and since it changes no flags it will be taken again. The bound keeps the load
        // inside the DRAM buffer.
        if (a + size <= kDramSize && isSelfBranch(m.dram_ + a, size))
            m.requestStop(Stop::Kind::TightLoop, a, 0, "tight loop on itself at " + m.describe(a));
    }

    static void interrupt(uc_engine *, uint32_t intno, void *user)
    {
        Machine &m = *static_cast<Machine *>(user);
        uint32_t pc = m.pc();
        if (intno == 2 || intno == 11 || intno == 13)
            pc -= m.thumb() ? 2 : 4; // the PC is past the SVC, HVC or SMC
        const char *name = exceptionName(intno);
        std::string what = name ? name : "exception " + std::to_string(intno);
        // For an exception the stop's address field carries the exception number, not an address.
        m.requestStop(Stop::Kind::Exception, pc, intno, what + " at " + m.describe(pc));
    }

    static bool invalid(uc_engine *, uc_mem_type type, uint64_t address, int size, int64_t, void *user)
    {
        Machine &m = *static_cast<Machine *>(user);
        uint32_t addr = static_cast<uint32_t>(address);
        const char *what = "access";
        bool fetch = false;
        switch (type) {
        case UC_MEM_READ_UNMAPPED: case UC_MEM_READ_PROT: what = "read"; break;
        case UC_MEM_WRITE_UNMAPPED: case UC_MEM_WRITE_PROT: what = "write"; break;
        case UC_MEM_FETCH_UNMAPPED: case UC_MEM_FETCH_PROT: what = "instruction fetch"; fetch = true; break;
        default: break;
        }
        // For a fetch the bad address is itself the PC. A load or store is looked up directly and
        // not through currentPc, whose recorded access belongs to the last device access and not
        // to this one.
        uint32_t pc = fetch ? addr : m.resolveAccessPc(addr, static_cast<uint32_t>(size));
        m.requestStop(Stop::Kind::Unmapped, pc, addr,
                      std::string(what) + " of " + std::to_string(size) + " bytes at " + hex32(addr) +
                          " outside DRAM and the modelled blocks, pc " + m.describe(pc));
        // False tells Unicorn that the access was not made good, so uc_emu_start returns an error;
        // run looks at the requested stop first and reports that instead.
        return false;
    }

    // MCR p15, 0, Rt, c7, ... and DSB: logged as Cache accesses.
    static void cacheOp(uc_engine *, uint64_t address, uint32_t, void *user)
    {
        Machine &m = *static_cast<Machine *>(user);
        uint32_t a = static_cast<uint32_t>(address);
        uint32_t w = load32(m.dram_ + a);
        uint32_t op, value = 0;
        // DSB has to be told apart before the fields are decoded: it is an unconditional encoding
        // without the MCR's Rt and opc2.
        if ((w & 0xFFFFFFF0) == 0xF57FF040) {
            op = 0x7A4; // DSB, as its CP15 form c7, c10, 4
        } else {
            // The hook fires even when the instruction's condition fails, and such an operation
            // has no effect to record.
            if (!conditionPassed(w >> 28, m.reg(UC_ARM_REG_CPSR)))
                return;
            // Example: 0xEE073F3E is MCR p15, 0, r3, c7, c14, 1. Its low four bits give 0xE, bits
            // 7 to 5 give 1, so op is 0x7E1, and the value is read from r3.
            op = 0x700 | ((w & 0xF) << 4) | ((w >> 5) & 7);
            uint32_t rt = (w >> 12) & 0xF;
            // In ARM state the PC reads as the instruction's address plus 8; findCodeSites records
            // no Thumb sites, so no other case arises.
            value = rt == 15 ? a + 8 : m.reg(UC_ARM_REG_R0 + static_cast<int>(rt));
        }
        // A cache operation ends a run of identical reads, so the next read counts as the first.
        m.pollDev_ = nullptr;
        m.pollCount_ = 0;
        Access acc{kCp15, op, Access::Kind::Cache, value, a, m.now_ns_};
        if (m.config_.logAccesses)
            m.appendLog(acc);
        m.noteRecent(acc);
        if (m.coherence_)
            m.coherence_->cacheOp(op, value);
    }

    // Runs on the instruction after an MRC of MPIDR: the core number the
    // machine was configured with replaces Unicorn's fixed 0x80000000.
    static void mpidr(uc_engine *, uint64_t address, uint32_t, void *user)
    {
        Machine &m = *static_cast<Machine *>(user);
        // Unicorn calls a code hook before the instruction at that address, so a hook on the MRC
        // itself would have its value overwritten. The MRC is the word just before, and its
        // condition is tested again because a skipped MRC must leave Rt alone.
        uint32_t w = load32(m.dram_ + static_cast<uint32_t>(address) - 4);
        if (!conditionPassed(w >> 28, m.reg(UC_ARM_REG_CPSR)))
            return;
        m.setReg(UC_ARM_REG_R0 + static_cast<int>((w >> 12) & 0xF), m.config_.mpidr);
    }
};

// The destructor does not run when a constructor throws, so each failure below releases by hand
// what was acquired before it. The CPU model is chosen first because Unicorn accepts it only until
// the engine is initialised.
Machine::Machine(MachineConfig config) : config_(config)
{
    uc_err err = uc_open(UC_ARCH_ARM, UC_MODE_ARM, &uc_);
    if (err != UC_ERR_OK)
        throw Error(std::string("cannot open the CPU emulator: ") + uc_strerror(err));
    // Without this Unicorn emulates a Cortex-A15.
    err = uc_ctl_set_cpu_model(uc_, UC_CPU_ARM_CORTEX_A9);
    if (err != UC_ERR_OK) {
        uc_close(uc_);
        throw Error(std::string("cannot select the Cortex-A9 CPU model: ") + uc_strerror(err));
    }
    // Anonymous pages start as zeros and take host memory only when touched, so a fresh machine
    // does not cost the full 64 MiB.
    void *mem = mmap(nullptr, kDramSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mem == MAP_FAILED) {
        uc_close(uc_);
        throw Error("cannot allocate 64 MiB of guest DRAM");
    }
    dram_ = static_cast<uint8_t *>(mem);
    // Unicorn works directly on this buffer, so guest stores and host accesses through dram_ see
    // the same bytes. Host writes bypass Unicorn's own tracking of code, hence the calls to
    // invalidateCode elsewhere.
    err = uc_mem_map_ptr(uc_, 0, kDramSize, UC_PROT_ALL, dram_);
    if (err != UC_ERR_OK) {
        // The engine goes first, as it still refers to the buffer.
        uc_close(uc_);
        munmap(dram_, kDramSize);
        throw Error(std::string("cannot map guest DRAM: ") + uc_strerror(err));
    }
    // One bit per halfword: each byte of the map covers eight halfwords, 16 bytes of DRAM, which
    // makes 4 MiB for 64 MiB.
    thumbMap_.assign(kDramSize / 16, 0);

    uc_hook h;
    // A begin above the end (1, 0) is Unicorn's way to hook every address. These handles are not
    // kept, since the hooks stay until the engine is closed.
    uc_hook_add(uc_, &h, UC_HOOK_BLOCK, reinterpret_cast<void *>(&MachineHooks::block), this, 1, 0);
    uc_hook_add(uc_, &h, UC_HOOK_INTR, reinterpret_cast<void *>(&MachineHooks::interrupt), this, 1, 0);
    uc_hook_add(uc_, &h, UC_HOOK_MEM_INVALID, reinterpret_cast<void *>(&MachineHooks::invalid), this, 1, 0);
    // From here on Unicorn stops at the set given to uc_ctl_set_exits and ignores the end address
    // passed to uc_emu_start.
    uc_ctl_exits_enable(uc_);
    names_.emplace(kCp15, kCacheOpNames);

    resetCpu(0);
}

Machine::~Machine()
{
    // Same order as in the constructor's failure path: close the engine while its memory is still
    // mapped.
    uc_close(uc_);
    munmap(dram_, kDramSize);
}

// ---- program

void Machine::loadElf(const std::string &path)
{
    // The new image stays local until its bytes are in DRAM. The checks below come before the
    // first write, so a file that fails them leaves the loaded program untouched.
    auto image = std::make_unique<ElfImage>(path);
    for (const ElfSegment &seg : image->segments()) {
        // Added in 64 bits: a segment at 0xFFFFF000 of 0x2000 bytes would wrap to 0x1000 in 32
        // bits and pass.
        if (uint64_t(seg.address) + seg.memSize > kDramSize)
            throw Error(path + ": segment at " + hex32(seg.address) + " (" + std::to_string(seg.memSize) +
                        " bytes) does not fit in the 64 MiB of DRAM");
    }
    if (image->entry() >= kDramSize)
        throw Error(path + ": entry " + hex32(image->entry()) + " lies outside DRAM");
    // Just the file bytes are copied; the rest of a segment's memory keeps what DRAM held, for
    // instance a pattern from fillDram.
    try {
        for (const ElfSegment &seg : image->segments())
            image->readSegment(seg, dram_ + seg.address);
    } catch (const Error &) {
        // part of DRAM holds the new file now: nothing translated from the
        // old program may run on it
        invalidateCode(0, kDramSize);
        inSession_ = false;
        throw;
    }
    // The order matters from here: findCodeSites reads elf_ for the code ranges and the Thumb map
    // to skip Thumb words, so both must describe the new program first.
    elf_ = std::move(image);
    std::fill(thumbMap_.begin(), thumbMap_.end(), 0);
    for (const ElfImage::Range &r : elf_->thumbRanges())
        setThumbCode(r.begin, r.end);
    invalidateCode(0, kDramSize);
    // The saved stack and status belong to the old program; the next call runs the start-up code
    // again.
    inSession_ = false;
    findCodeSites();
    resetCpu(elf_->entry());
}

// Throws when nothing is loaded, so callers such as symbol and startSession need no check of their
// own.
const ElfImage &Machine::elf() const
{
    if (!elf_)
        throw Error("no firmware loaded");
    return *elf_;
}

// Sets one bit per halfword: address 0x1236 goes to byte 0x123, bit (0x1236 >> 1) & 7 = 3. Bits
// are set but not cleared here, so loadElf empties the map first. Parts of a range beyond DRAM are
// ignored.
void Machine::setThumbCode(uint32_t begin, uint32_t end)
{
    for (uint32_t a = begin & ~1u; a < end && a < kDramSize; a += 2)
        thumbMap_[a >> 4] |= static_cast<uint8_t>(1u << ((a >> 1) & 7));
}

// The cache maintenance and MPIDR sites of the loaded code; syncCodeHooks
// hooks those the run needs.
void Machine::findCodeSites()
{
    // The old hooks point at sites of the previous program and are removed while their handles are
    // still known.
    for (uintptr_t h : hooks_)
        uc_hook_del(uc_, h);
    hooks_.clear();
    cacheOpPcs_.clear();
    mpidrPcs_.clear();
    for (const ElfImage::Range &code : elf_->codeRanges()) {
        uint32_t end = std::min(code.end, kDramSize);
        // ARM instructions are word aligned, so the start is rounded up: 0x8002 becomes 0x8004.
        // The end test keeps a whole word inside the range.
        for (uint32_t a = (code.begin + 3) & ~3u; a + 4 <= end; a += 4) {
            uint32_t w = load32(dram_ + a);
            bool cond = (w >> 28) != 0xF;
            // data cache maintenance: MCR p15, 0, Rt, c7, c6/c10/c11/c14, and DSB
            uint32_t crm = w & 0xF;
            bool dcache = crm == 6 || crm == 10 || crm == 11 || crm == 14;
            // The mask leaves the condition, Rt, opc2 and CRm free, and dcache then narrows CRm.
            // That keeps out other c7 operations such as those on the instruction cache under c5.
            bool cacheOp = (cond && (w & 0x0FFF0F10) == 0x0E070F10 && dcache) || (w & 0xFFFFFFF0) == 0xF57FF040;
            bool mpidr = cond && (w & 0x0FFF0FFF) == 0x0E100FB0;
            // Two Thumb halfwords can look like one of these words by chance, so addresses marked
            // as Thumb are passed over.
            if (!(cacheOp || mpidr) || thumbAt(a))
                continue;
            if (cacheOp)
                cacheOpPcs_.push_back(a);
            // The site is the instruction after the MRC, where the mpidr hook can replace the
            // value just read.
            if (mpidr)
                mpidrPcs_.push_back(a + 4);
        }
    }
    // No code hooks are installed now, and saying so makes syncCodeHooks install the wanted ones
    // before the next run.
    codeHooksOn_ = CodeHooks::None;
}

// Unicorn spends far more on each hooked instruction than the instruction
// itself costs (a few hundred nanoseconds with a few dozen hooks), and the
// cache maintenance loops run millions of times in a programming run. So the
// cache operations are hooked only while something reads them: the access
// log or the coherence check. Without either they neither show among the
// recent accesses nor break a run of identical reads.
Machine::CodeHooks Machine::wantedCodeHooks() const
{
    CodeHooks want = CodeHooks::None;
    if (config_.logAccesses || coherence_)
        want = want | CodeHooks::CacheOps;
    // 0x80000000 is what Unicorn delivers unaided, so this configuration needs no hook.
    if (config_.mpidr != 0x80000000)
        want = want | CodeHooks::Mpidr;
    return want;
}

void Machine::syncCodeHooks()
{
    CodeHooks want = wantedCodeHooks();
    // Most of the cost is avoided here: an unchanged choice keeps both the hooks and the
    // translated code.
    if (!elf_ || want == codeHooksOn_)
        return;
    // Both groups are taken out and put back even if one of them changes, so that hooks_ needs no
    // record of which handle belongs to which group.
    for (uintptr_t h : hooks_)
        uc_hook_del(uc_, h);
    hooks_.clear();
    // Hooks bounded to one address instrument only that instruction.
    auto hookEach = [this](const std::vector<uint32_t> &sites, void *callback) {
        for (uint32_t a : sites) {
            uc_hook h;
            // Both bounds of a hook are inclusive, so a to a covers exactly one instruction.
            uc_hook_add(uc_, &h, UC_HOOK_CODE, callback, this, a, a);
            hooks_.push_back(h);
        }
    };
    if (want & CodeHooks::CacheOps)
        hookEach(cacheOpPcs_, reinterpret_cast<void *>(&MachineHooks::cacheOp));
    if (want & CodeHooks::Mpidr)
        hookEach(mpidrPcs_, reinterpret_cast<void *>(&MachineHooks::mpidr));
    // hooks take effect as code is translated: drop what was translated without them
    for (const std::vector<uint32_t> *sites : {&cacheOpPcs_, &mpidrPcs_})
        for (uint32_t a : *sites)
            invalidateCode(a, 4);
    codeHooksOn_ = want;
}

// Gives the address without the Thumb bit; code that wants to run a function uses call, which
// takes the state from the symbol too.
uint32_t Machine::symbol(const std::string &name) const
{
    const ElfSymbol *s = elf().find(name);
    if (!s)
        throw Error("unknown symbol '" + name + "' in " + elf().path());
    return s->address;
}

// Takes a number or a symbol, with an optional offset: "main+0x10" splits at the plus into base
// and offset. The search starts at the second character, so a leading plus stays part of the head
// and is looked up as a symbol.
uint32_t Machine::resolve(const std::string &expr) const
{
    size_t plus = expr.find('+', 1);
    std::string head = expr.substr(0, plus);
    uint32_t base = 0, offset = 0;
    if (head.empty())
        throw Error("malformed address '" + expr + "'");
    // The first character decides, since a C or C++ name cannot begin with a digit. Text such as
    // "12ab" is thus tried as a number and not as a symbol.
    if (head[0] >= '0' && head[0] <= '9') {
        if (!parseNumber(head, base))
            throw Error("malformed address '" + expr + "'");
    } else {
        base = symbol(head);
    }
    if (plus != std::string::npos && !parseNumber(expr.substr(plus + 1), offset))
        throw Error("malformed offset in '" + expr + "'");
    // The sum is not checked against DRAM here; read and write check their own ranges.
    return base + offset;
}

// Gives the bare address when no firmware is loaded or no symbol covers it, so it can be used in
// messages at any time.
std::string Machine::describe(uint32_t addr) const
{
    std::string text = hex32(addr);
    if (elf_) {
        std::string sym = elf_->describe(addr);
        if (!sym.empty())
            text += " (" + sym + ")";
    }
    return text;
}

// ---- memory

void Machine::fillDram(uint32_t pattern)
{
    // Overwrites a loaded program as well, so it belongs before loadElf. All translations are
    // dropped because they no longer match memory.
    auto *words = reinterpret_cast<uint32_t *>(dram_);
    std::fill(words, words + kDramSize / 4, pattern);
    invalidateCode(0, kDramSize);
}

// Needed after the host changes guest code: Unicorn would otherwise go on running the translation
// of the old bytes.
void Machine::invalidateCode(uint32_t addr, uint32_t len)
{
    // (uc_ctl_remove_cache is quick even over all of DRAM; a full TB flush
    // through uc_ctl_flush_tlb takes seconds in Unicorn 2.0.1)
    if (len)
        uc_ctl_remove_cache(uc_, addr, uint64_t(addr) + len);
    // The decoded loads and stores come from the same bytes and go with them. lastOps_ points into
    // this map, so the two must be cleared together or it would dangle.
    blockMemOps_.clear();
    lastOps_ = nullptr;
}

// Returns a copy, which later guest stores do not change. The end is computed in 64 bits so that a
// high address cannot wrap past the check.
std::vector<uint8_t> Machine::read(uint32_t addr, uint32_t len) const
{
    if (uint64_t(addr) + len > kDramSize)
        throw Error("range " + hex32(addr) + "+" + std::to_string(len) + " lies outside DRAM");
    return std::vector<uint8_t>(dram_ + addr, dram_ + addr + len);
}

void Machine::write(uint32_t addr, const void *src, uint32_t len)
{
    if (uint64_t(addr) + len > kDramSize)
        throw Error("range " + hex32(addr) + "+" + std::to_string(len) + " lies outside DRAM");
    // Leaves before the memcpy, as src may be null when there is nothing to copy.
    if (len == 0)
        return;
    std::memcpy(dram_ + addr, src, len);
    invalidateCode(addr, len);
}

// Goes through read for its range check and accepts any alignment.
uint32_t Machine::read32(uint32_t addr) const
{
    auto bytes = read(addr, 4);
    return load32(bytes.data());
}

void Machine::write32(uint32_t addr, uint32_t value) { write(addr, &value, 4); }

// Reports a bad range by returning false instead of throwing, with dst untouched; a range that
// fits is copied whole.
bool Machine::dramRead(uint32_t addr, void *dst, uint32_t len)
{
    if (uint64_t(addr) + len > kDramSize)
        return false;
    std::memcpy(dst, dram_ + addr, len);
    return true;
}

bool Machine::dramWrite(uint32_t addr, const void *src, uint32_t len)
{
    if (uint64_t(addr) + len > kDramSize)
        return false;
    std::memcpy(dram_ + addr, src, len);
    return true;
}

// ---- devices

Device &Machine::addDevice(std::unique_ptr<Device> device, RegisterNames registers)
{
    if (!device || device->size() == 0)
        throw Error("a device needs a nonzero size");
    // In 64 bits a device may end exactly at 0x100000000, the top of the address space, without
    // its end becoming 0.
    uint64_t begin = device->base(), end = begin + device->size();
    if (begin < kDramSize || end > 0x100000000ull)
        throw Error("device " + device->name() + " at " + hex32(device->base()) + " overlaps DRAM or wraps");
    // A new device replaces any it overlaps, even in part. The old one's page entries are removed
    // first, as they hold plain pointers to it. The pages stay mapped, so addresses left uncovered
    // now count as stray accesses.
    for (auto it = devices_.begin(); it != devices_.end();) {
        Device *old = it->get();
        uint64_t ob = old->base(), oe = ob + old->size();
        if (ob < end && begin < oe) {
            for (auto &[base, page] : pages_)
                std::erase_if(page->entries, [old](const Page::Entry &e) { return e.device == old; });
            it = devices_.erase(it);
        } else {
            ++it;
        }
    }
    devices_.push_back(std::move(device));
    Device &dev = *devices_.back();
    // The log keeps this pointer and compares it, so it must outlive the device. It points at the
    // key in names_, and assigning new registers under the same name leaves that key in place.
    const char *name = names_.insert_or_assign(dev.name(), registers).first->first.c_str();
    // A block may cross a page boundary: 0x20 bytes at 0x10000FF0 get an entry in the pages
    // 0x10000000 and 0x10001000.
    for (uint64_t p = begin & ~0xFFFull; p < end; p += 0x1000) {
        mapPage(static_cast<uint32_t>(p));
        pages_[static_cast<uint32_t>(p)]->entries.push_back({&dev, name});
    }
    // Comes last, when the device is already reachable at its addresses.
    dev.attach(*this);
    return dev;
}

void Machine::mapPage(uint32_t base)
{
    // A page already mapped is shared; addDevice just adds another entry to it.
    if (pages_.count(base))
        return;
    auto page = std::make_unique<Page>(Page{this, base, {}});
    // Unicorn keeps the page pointer as callback data, so the Page must not move or go away while
    // the mapping exists. That is why pages_ holds it by unique_ptr.
    uc_err err = uc_mmio_map(uc_, base, 0x1000, &MachineHooks::mmioRead, page.get(), &MachineHooks::mmioWrite,
                             page.get());
    if (err != UC_ERR_OK)
        throw Error("cannot map the register page " + hex32(base) + ": " + uc_strerror(err));
    pages_[base] = std::move(page);
}

void Machine::consoleOut(uint8_t byte)
{
    console_.push_back(static_cast<char>(byte));
    if (consoleSink_)
        consoleSink_(byte);
}

void Machine::modelError(const std::string &message)
{
    // Inside a run the call comes from a Unicorn callback, and a C++ exception must not unwind
    // through its C frames, so the run is stopped instead. Outside a run the caller can catch it.
    if (!inRun_)
        throw Error("model error: " + message);
    uint32_t pc = currentPc();
    requestStop(Stop::Kind::ModelError, pc, 0, "model error: " + message + " (pc " + describe(pc) + ")");
}

// ---- access log

void Machine::noteAccess(Device *dev, const char *name, uint32_t offset, Access::Kind kind, uint32_t value)
{
    ++mmioCount_;
    deviceTouched();
    if (kind == Access::Kind::Read) {
        // Counts reads in a row with the same device, offset and value; with a limit of 3, the
        // third such read reports. Two registers read in turn reset each other's count, so such a
        // loop is not reported as a poll. The test for equality makes one report per run of reads.
        if (dev == pollDev_ && offset == pollOffset_ && value == pollValue_) {
            if (++pollCount_ == config_.pollLimit)
                reportPoll(dev, name, offset, value);
        } else {
            pollDev_ = dev;
            pollOffset_ = offset;
            pollValue_ = value;
            pollCount_ = 1;
        }
    } else {
        // A write may change what the register returns, so the next read starts a new count.
        pollDev_ = nullptr;
    }
    Access a{name, offset, kind, value, 0, now_ns_};
    // The exact PC means decoding the block and reading registers, a cost paid here for the full
    // log alone; without it the block's start has to do.
    if (config_.logAccesses) {
        a.pc = currentPc();
        appendLog(a);
    } else {
        a.pc = blockPc_;
    }
    noteRecent(a);
}

void Machine::noteRecent(const Access &a)
{
    // A repeat of the newest access raises its count instead of taking a slot, so a polling loop
    // does not push out the history. Block names are compared as pointers, which works because
    // they are interned. The time is not compared: a run keeps that of its first access.
    if (recentCount_) {
        AccessRun &last = recent_[(recentCount_ - 1) % kRecent];
        const Access &l = last.access;
        if (l.block == a.block && l.offset == a.offset && l.kind == a.kind && l.value == a.value && l.pc == a.pc) {
            ++last.count;
            return;
        }
    }
    // recentCount_ counts the runs ever added, not the slots; its remainder picks the slot and so
    // overwrites the oldest.
    recent_[recentCount_++ % kRecent] = AccessRun{a, 1};
}

// Kept out of line so that building the message does not weigh on noteAccess. The stop carries the
// register's absolute address.
[[gnu::noinline]] void Machine::reportPoll(const Device *dev, const char *name, uint32_t offset, uint32_t value)
{
    uint32_t pc = currentPc();
    char buf[64];
    std::snprintf(buf, sizeof buf, " returning 0x%08x with no other device access, pc ", value);
    requestStop(Stop::Kind::Poll, pc, dev->base() + offset,
                "endless poll: " + std::to_string(pollCount_) + " reads in a row of " + registerLabel(name, offset) +
                    buf + describe(pc));
}

// Oldest first. With 8 slots and 10 runs noted, i goes from 2 to 9 and reads slots 2 to 7, then 0
// and 1.
std::vector<AccessRun> Machine::recentAccesses() const
{
    size_t n = std::min(recentCount_, kRecent);
    std::vector<AccessRun> out;
    for (size_t i = recentCount_ - n; i < recentCount_; ++i)
        out.push_back(recent_[i % kRecent]);
    return out;
}

std::string Machine::registerLabel(const char *block, uint32_t offset) const
{
    auto it = names_.find(block);
    if (it != names_.end()) {
        const RegisterName *word = nullptr;
        // An exact offset wins at once. Otherwise the register holding the byte is used: offset
        // 0x12 with a register at 0x10 gives that name and "+2". With neither, the label ends in
        // the hex offset.
        for (const RegisterName &r : it->second) {
            if (r.offset == offset)
                return std::string(block) + " " + r.name;
            if (r.offset == (offset & ~3u))
                word = &r;
        }
        if (word)
            return std::string(block) + " " + word->name + "+" + std::to_string(offset & 3u);
    }
    char buf[24];
    std::snprintf(buf, sizeof buf, "+0x%03x", offset);
    return block + std::string(buf);
}

std::string Machine::formatAccess(const AccessRun &run) const
{
    // Indexed by Access::Kind, so the order here must follow that enum. The names are padded to
    // equal width.
    static const char *ops[] = {"read ", "write", "cache"};
    const Access &a = run.access;
    char buf[48];
    std::snprintf(buf, sizeof buf, " %s 0x%08x at ", ops[static_cast<int>(a.kind)], a.value);
    std::string line = registerLabel(a.block, a.offset);
    // Pads short labels; a longer one is kept whole and shifts the rest of its line.
    if (line.size() < kLabelWidth)
        line.resize(kLabelWidth, ' ');
    line += buf + describe(a.pc);
    if (run.count > 1)
        line += ", " + std::to_string(run.count) + " times";
    return line;
}

const Machine::BlockOps &Machine::blockOps() const
{
    // Successive accesses mostly come from the same block, and this spares them the map lookup.
    if (lastOps_ && lastOpsPc_ == blockPc_)
        return *lastOps_;
    auto it = blockMemOps_.find(blockPc_);
    if (it == blockMemOps_.end()) {
        // a block runs in one state; read it from the CPU the first time
        BlockOps b{thumb(), {}};
        uint32_t end = std::min<uint64_t>(uint64_t(blockPc_) + blockSize_, kDramSize);
        for (uint32_t a = blockPc_; a < end;) {
            if (b.thumb) {
                uint32_t insn = load16(dram_ + a);
                uint32_t len = 2;
                // The first halfword goes into the low half, as a 32-bit load would give it.
                // Halfwords are read one by one because the length is known only after the first.
                if (thumbIs32(static_cast<uint16_t>(insn)) && a + 4 <= end) {
                    insn |= uint32_t(load16(dram_ + a + 2)) << 16;
                    len = 4;
                }
                if (thumbIsMemory(insn))
                    b.ops.push_back({a, insn, thumbMemRegs(insn)});
                a += len;
            } else {
                if (a + 4 > end)
                    break;
                uint32_t insn = load32(dram_ + a);
                if (armIsMemory(insn))
                    b.ops.push_back({a, insn, armMemRegs(insn)});
                a += 4;
            }
        }
        // The pointer kept below stays valid as long as adding entries does not move existing ones
        // and invalidateCode clears both.
        it = blockMemOps_.emplace(blockPc_, std::move(b)).first;
    }
    lastOps_ = &it->second;
    lastOpsPc_ = blockPc_;
    return it->second;
}

// The exact PC of the device access in progress: the load or store of the
// current translation block whose address, computed from the registers now,
// covers the access (see MemDecode.h). Falls back to the block's start.
uint32_t Machine::resolveAccessPc(uint32_t addr, uint32_t size) const
{
    const BlockOps &b = blockOps();
    const std::vector<Candidate> &ops = b.ops;
    // With no candidate the block's start is the best answer, and with one there is nothing to
    // choose, so neither case reads a register.
    if (ops.empty())
        return blockPc_;
    if (ops.size() == 1)
        return ops[0].pc;
    // registers are read only as a candidate needs them
    uint32_t regs[16] = {};
    // Bit 15 counts as fetched from the start: the decoders get the instruction's own address for
    // the PC, so regs[15] is not filled.
    uint32_t fetched = 1u << 15;
    // Accesses come in program order, so the first pass resumes where the last match left off;
    // earlier instructions may have changed their base registers since. The second pass tries all
    // candidates in case that finds none.
    for (int pass = 0; pass < 2; ++pass) {
        size_t from = pass == 0 ? blockMatch_ : 0;
        for (size_t i = from; i < ops.size(); ++i) {
            // Clears the lowest set bit each round: a mask of 0x6008 fetches r3, sp and lr. SP and
            // LR need their own constants because Unicorn does not number them after R12.
            for (uint32_t need = ops[i].regs & ~fetched; need; need &= need - 1) {
                int r = __builtin_ctz(need);
                regs[r] = reg(r == 13 ? UC_ARM_REG_SP : r == 14 ? UC_ARM_REG_LR : UC_ARM_REG_R0 + r);
                fetched |= 1u << r;
            }
            MemRange range = b.thumb ? thumbMemRange(ops[i].insn, ops[i].pc, regs)
                                     : armMemRange(ops[i].insn, ops[i].pc, regs);
            if (!range.contains(addr))
                continue;
            // A 16-byte transfer at 0x1000 keeps its index i for the access at 0x1000, as 0x1004
            // is short of 0x1010, and moves on to i + 1 with the one at 0x100C.
            if (pass == 0) // a block transfer may make further accesses
                blockMatch_ = static_cast<uint32_t>(addr + size >= range.begin + range.length ? i + 1 : i);
            return ops[i].pc;
        }
    }
    return blockPc_;
}

// Meaningful while a device access is being handled, when the registers still hold the values that
// formed the address. The result is kept until the next access, so logging and an error message
// share one search.
uint32_t Machine::currentPc() const
{
    if (!inRun_)
        return 0;
    if (!accessPcKnown_) {
        accessPc_ = resolveAccessPc(accessAddr_, accessSize_);
        accessPcKnown_ = true;
    }
    return accessPc_;
}

// ---- CPU

uint32_t Machine::reg(int ucReg) const
{
    uint32_t v = 0;
    uc_reg_read(uc_, ucReg, &v);
    return v;
}

void Machine::setReg(int ucReg, uint32_t value) { uc_reg_write(uc_, ucReg, &value); }

uint32_t Machine::pc() const { return reg(UC_ARM_REG_PC); }

bool Machine::thumb() const { return (reg(UC_ARM_REG_CPSR) & kCpsrThumb) != 0; }

// Bit 0 of addr is dropped and the flag alone decides: 0x8001 with thumbState false starts at
// 0x8000 in ARM state.
void Machine::setPc(uint32_t addr, bool thumbState)
{
    // Unicorn takes the state from bit 0 of the PC written.
    setReg(UC_ARM_REG_PC, (addr & ~1u) | (thumbState ? 1 : 0));
}

void Machine::resetCpu(uint32_t entry)
{
    // CPSR comes first because the mode selects the banked registers: LR written before it could
    // land in another mode's copy.
    setReg(UC_ARM_REG_CPSR, kCpsrSvcMasked);
    for (int r = 0; r <= 12; ++r)
        setReg(UC_ARM_REG_R0 + r, 0);
    // Returning from the entry code then leads to address 0, which run reports as End.
    setReg(UC_ARM_REG_LR, 0);
    setPc(entry, false);
}

// ---- runs

void Machine::requestStop(Stop::Kind kind, uint32_t pc, uint32_t address, std::string message)
{
    // The first reason is kept. Unicorn does not stop on the spot, so another hook may still fire
    // and would replace the cause with a consequence.
    if (stopRequested_)
        return;
    stopRequested_ = true;
    stop_ = Stop{kind, pc, address, std::move(message)};
    if (inRun_)
        uc_emu_stop(uc_);
}

Stop Machine::run(const std::vector<uint32_t> &exits)
{
    // Address 0 is an exit in each run. The Thumb bit is stripped from the others because they are
    // compared with plain addresses.
    std::vector<uint64_t> ex{0};
    for (uint32_t e : exits)
        ex.push_back(e & ~1u);
    // Sorted and without duplicates, so that equal sets compare equal and the set difference below
    // gets the order it requires.
    std::sort(ex.begin(), ex.end());
    ex.erase(std::unique(ex.begin(), ex.end()), ex.end());
    // Unicorn tests the exit addresses while it translates, so code
    // translated before an address became an exit would run through it: the
    // translations around each address that joins or leaves the set are
    // dropped, and the next run translates them with the set it is given.
    if (ex != exits_) {
        // Going from {0, 0x100} to {0, 0x200} changes 0x100 and 0x200; the translations at 0 are
        // kept.
        std::vector<uint64_t> changed;
        std::set_symmetric_difference(ex.begin(), ex.end(), exits_.begin(), exits_.end(),
                                      std::back_inserter(changed));
        for (uint64_t a : changed)
            if (a + 4 <= kDramSize)
                invalidateCode(static_cast<uint32_t>(a), 4);
        exits_ = ex;
    }
    uc_ctl_set_exits(uc_, ex.data(), ex.size());
    syncCodeHooks();
    stop_ = Stop{};
    stopRequested_ = false;
    // The instruction count goes on across runs, so each run's budget is added to it. Saturating
    // keeps a very large budget from wrapping to an end already passed.
    budgetEnd_ = saturatingAdd(insns_, config_.budget);
    deviceTouched();
    // No masked DRAM address has this value, so the first block is not taken for a repeat.
    prevBlock_ = 0xFFFFFFFF;
    pollDev_ = nullptr;
    pollCount_ = 0;
    // uc_emu_start takes the instruction state from bit 0 of the start address, so a Thumb start
    // needs it set again.
    uint32_t begin = pc() | (thumb() ? 1 : 0);
    inRun_ = true;
    // The end address 0 is ignored while exits are enabled; the last two zeros mean no time limit
    // and no instruction limit, as the block hook keeps the count.
    uc_err err = uc_emu_start(uc_, begin, 0, 0, 0);
    inRun_ = false;
    // Looked at before err: a stop asked for by a hook names the cause, while Unicorn may return
    // success or an error for it.
    if (stopRequested_)
        return stop_;
    uint32_t p = pc();
    Stop s;
    s.pc = p;
    if (err == UC_ERR_OK) {
        if (p == 0) {
            s.kind = Stop::Kind::End;
            s.message = "reached address 0";
        } else if (std::find(ex.begin(), ex.end(), p) != ex.end()) {
            s.kind = Stop::Kind::Exit;
            s.address = p;
            // Unicorn ends without an error on WFI and leaves the PC behind it, so the word before
            // the PC tells. The mask ignores the condition, and the bounds keep that word inside
            // DRAM.
            s.message = "reached " + describe(p);
        } else if (p >= 4 && p <= kDramSize && (load32(dram_ + p - 4) & 0x0FFFFFFF) == 0x0320F003) {
            s.kind = Stop::Kind::Fault;
            s.pc = p - 4;
            s.message = "wait for interrupt (WFI) at " + describe(p - 4) + ": no interrupt ever comes";
        } else {
            s.kind = Stop::Kind::Fault;
            s.message = "the CPU stopped at " + describe(p);
        }
    } else if (err == UC_ERR_INSN_INVALID) {
        s.kind = Stop::Kind::Exception;
        // The number exceptionName gives for an undefined instruction, so that both routes to this
        // stop look alike.
        s.address = 1;
        if (p >= 4 && p <= kDramSize && (load32(dram_ + p - 4) & 0x0FFFFFFF) == 0x0320F002) {
            s.pc = p - 4; // Unicorn does not take WFE and leaves the PC past it
            s.message = "wait for event (WFE) at " + describe(p - 4) + ": no event ever comes";
        } else {
            s.message = "undefined instruction at " + describe(p);
        }
    } else {
        s.kind = Stop::Kind::Fault;
        s.message = std::string("CPU emulator error: ") + uc_strerror(err) + " at " + describe(p);
    }
    stop_ = s;
    return s;
}

// ---- call harness

void Machine::startSession()
{
    // Runs the firmware from its entry up to main's first instruction, so that calls find memory
    // and stack as the start-up code leaves them.
    const ElfImage &image = elf();
    const ElfSymbol *mainSym = image.find("main");
    if (!mainSym)
        throw Error(image.path() + ": no symbol 'main'");
    // Cleared before the run, so that a start-up that fails leaves no session behind for a later
    // call to use.
    inSession_ = false;
    resetCpu(image.entry());
    Stop s = run({mainSym->address});
    if (s.kind != Stop::Kind::Exit)
        throw Error("start-up did not reach main: " + s.message);
    mainSp_ = reg(UC_ARM_REG_SP);
    // The Thumb bit is dropped because each call sets the state of its own target through setPc.
    mainCpsr_ = reg(UC_ARM_REG_CPSR) & ~kCpsrThumb;
    write32(kCallSentinel, 0xE1200070); // BKPT, should the exit ever be missed
    inSession_ = true;
}

// Like symbol, but keeps the symbol's Thumb flag, which the bare address no longer shows.
CallResult Machine::call(const std::string &name, const std::vector<uint32_t> &args)
{
    const ElfSymbol *s = elf().find(name);
    if (!s)
        throw Error("unknown symbol '" + name + "' in " + elf().path());
    return callAddress(s->address, s->thumb, args);
}

// Returns r0 and r1 whatever ended the run, so they are the function's result only if the stop is
// an Exit. A 64-bit result has its low word in r0. Guest memory carries over from one call to the
// next.
CallResult Machine::callAddress(uint32_t addr, bool thumbState, const std::vector<uint32_t> &args)
{
    enterCall(addr, thumbState, args);
    CallResult r;
    r.stop = run({kCallSentinel});
    r.r0 = reg(UC_ARM_REG_R0);
    r.r1 = reg(UC_ARM_REG_R1);
    return r;
}

void Machine::enterCall(uint32_t addr, bool thumbState, const std::vector<uint32_t> &args)
{
    if (args.size() > kMaxCallArgs)
        throw Error("a call passes at most " + std::to_string(kMaxCallArgs) + " arguments, not " +
                    std::to_string(args.size()));
    if (!inSession_)
        startSession();
    uint32_t sp = mainSp_;
    // By the ARM calling convention the fifth argument onwards lies at sp, which must be a
    // multiple of 8. With five arguments and a saved sp of 0x1000, 0xFFC is rounded down to 0xFF8
    // and the fifth is written there.
    if (args.size() > 4) {
        uint32_t extra = static_cast<uint32_t>(args.size() - 4);
        sp = (sp - 4 * extra) & ~7u;
        write(sp, args.data() + 4, 4 * extra);
    }
    // Written before SP and LR, which are banked by mode: an earlier call may have stopped in an
    // exception mode, and they would go to that mode's copies.
    setReg(UC_ARM_REG_CPSR, mainCpsr_);
    // Registers without an argument are cleared, so that nothing left by an earlier call reaches
    // the function.
    for (int i = 0; i < 4; ++i)
        setReg(UC_ARM_REG_R0 + i, i < static_cast<int>(args.size()) ? args[i] : 0);
    setReg(UC_ARM_REG_SP, sp);
    // Returning from the function leads to the sentinel, which callAddress passes to run as the
    // exit.
    setReg(UC_ARM_REG_LR, kCallSentinel);
    setPc(addr, thumbState);
}

} // namespace sim
