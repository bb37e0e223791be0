#include "sim/nand/NandFaults.h"

#include "sim/Number.h"
#include "sim/nand/NandDevice.h"
#include "sim/nand/NandRegs.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace sim::nand {

namespace {

using Fault = FaultPlan::Fault;
using Counter = FaultPlan::Fault::Counter;

// Operations as a set of bits (1 << NandOp).
constexpr unsigned opBit(NandOp op) { return 1u << static_cast<unsigned>(op); }
constexpr unsigned kTransfers = opBit(NandOp::Read) | opBit(NandOp::Program);
constexpr unsigned kAllOps = opBit(NandOp::Reset) | opBit(NandOp::ReadId) | opBit(NandOp::Erase) | kTransfers;
// Operations that touch a block (and so can match block= and page=).
constexpr unsigned kBlockOps = opBit(NandOp::Erase) | kTransfers;

// A sign or an octal reading would silently pick another block or page
// (std::stoull wraps "-1" to 2^64 - 1, which reads back as "any block").
bool parseNumber32(const std::string &key, const std::string &value, uint32_t *out, std::string *error)
{
    uint64_t n = 0;
    if (!sim::parseUnsigned(value, n)) {
        *error = "'" + key + "' needs a number, got '" + value + "'";
        return false;
    }
    // block, page, sector and bits are 32-bit quantities: a larger value
    // would be cut to another one.
    if (n > 0xFFFFFFFFu) {
        *error = "'" + key + "' is out of range, got '" + value + "'";
        return false;
    }
    *out = uint32_t(n);
    return true;
}

// One key=value of a fault line: its name, the values it takes and what it
// means (both for the grammar text), and how it sets the fault.
struct KeySpec {
    const char *name;
    const char *values;
    const char *meaning;
    bool (*set)(Fault &f, const std::string &key, const std::string &value, std::string *error);
};

bool setBlock(Fault &f, const std::string &key, const std::string &value, std::string *error)
{
    uint32_t n;
    if (!parseNumber32(key, value, &n, error))
        return false;
    f.block = n;
    return true;
}

bool setPage(Fault &f, const std::string &key, const std::string &value, std::string *error)
{
    uint32_t n;
    if (!parseNumber32(key, value, &n, error))
        return false;
    f.page = n;
    return true;
}

bool setSector(Fault &f, const std::string &key, const std::string &value, std::string *error)
{
    return parseNumber32(key, value, &f.sector, error);
}

bool setBits(Fault &f, const std::string &key, const std::string &value, std::string *error)
{
    if (!parseNumber32(key, value, &f.bits, error))
        return false;
    if (f.bits == 0) {
        *error = "bit-errors needs at least one bit";
        return false;
    }
    return true;
}

bool setRegion(Fault &f, const std::string &, const std::string &value, std::string *error)
{
    if (value == "main")
        f.region = Fault::Region::Main;
    else if (value == "spare")
        f.region = Fault::Region::Spare;
    else if (value == "both")
        f.region = Fault::Region::Both;
    else {
        *error = "'in' is main, spare or both, got '" + value + "'";
        return false;
    }
    return true;
}

bool setFioError(Fault &f, const std::string &, const std::string &value, std::string *error)
{
    if (value == "read")
        f.value = regs::fio::kDmaStatusReadError;
    else if (value == "addr")
        f.value = regs::fio::kDmaStatusAddrError;
    else {
        *error = "'error' is read or addr, got '" + value + "'";
        return false;
    }
    return true;
}

bool setFdmaStatus(Fault &f, const std::string &key, const std::string &value, std::string *error)
{
    uint32_t n;
    if (!parseNumber32(key, value, &n, error))
        return false;
    if ((n & regs::fdma::kStatusErrorMask) == 0) {
        *error = "'status' must hold error bits of mask 0x06800000";
        return false;
    }
    f.value = n;
    return true;
}

bool setSide(Fault &f, const std::string &, const std::string &value, std::string *error)
{
    if (value == "main")
        f.spareSide = false;
    else if (value == "spare")
        f.spareSide = true;
    else {
        *error = "'side' is main or spare, got '" + value + "'";
        return false;
    }
    return true;
}

const KeySpec kBlockKey{"block", "B", "only operations on block B", setBlock};
const KeySpec kPageKey{"page", "P", "only operations that touch page P of the block", setPage};
const KeySpec kProgramPageKey{"page", "P", "only the program of page P of the block (default: any page)", setPage};
const KeySpec kSectorKey{"sector", "S", "the 512-byte sector of the page and its spare chunk (default 0)",
                         setSector};
const KeySpec kBitsKey{"bits", "N", "how many bits are flipped, at random places (default 1)", setBits};
const KeySpec kRegionKey{"in", "main|spare|both",
                         "where: the sector's main bytes (default; only reads with ECC check them), its spare "
                         "chunk, or both",
                         setRegion};
const KeySpec kFioErrorKey{"error", "read|addr", "DmaStatus ReadError (default) or AddrError", setFioError};
const KeySpec kFdmaStatusKey{"status", "X", "the status word's error bits, of mask 0x06800000 (default MemError)",
                             setFdmaStatus};
const KeySpec kSideKey{"side", "main|spare", "the channel that reports the error and moves no data (default main)",
                       setSide};

// One kind of fault: its name, what it does, the operations it acts on and
// its keys beyond the selectors every kind takes.
struct KindSpec {
    const char *name;
    FaultKind kind;
    const char *meaning;
    unsigned ops;
    std::vector<const KeySpec *> keys;
};

const std::vector<KindSpec> &kindTable()
{
    static const std::vector<KindSpec> table = {
        {"erase-fail", FaultKind::EraseFail, "the erase reports failure in its status byte", opBit(NandOp::Erase),
         {&kBlockKey, &kPageKey}},
        {"program-fail", FaultKind::ProgramFail, "the program reports failure in its status byte",
         opBit(NandOp::Program), {&kBlockKey, &kProgramPageKey}},
        {"bit-errors", FaultKind::BitErrors, "bits flipped in a page as it is read (needs block= and page=)",
         opBit(NandOp::Read), {&kBlockKey, &kPageKey, &kSectorKey, &kBitsKey, &kRegionKey}},
        {"fio-dma-error", FaultKind::FioDmaError, "the flash I/O DmaStatus reports an error",
         kTransfers, {&kBlockKey, &kPageKey, &kFioErrorKey}},
        {"fdma-error", FaultKind::FdmaError, "a flash DMA channel reports an error", kTransfers,
         {&kBlockKey, &kPageKey, &kFdmaStatusKey, &kSideKey}},
        {"ecc-uncorrectable", FaultKind::EccUncorrectable,
         "an uncorrectable ECC report on a program whose spare data is not erased (a report on erased spare data "
         "reads as an erased page, so such a program leaves the fault for the next)",
         opBit(NandOp::Program), {&kBlockKey, &kPageKey}},
        {"hang", FaultKind::Hang, "the controller never finishes the operation", kAllOps, {&kBlockKey, &kPageKey}},
    };
    return table;
}

// The operation counts every kind takes: which counter and what it counts.
struct CounterSpec {
    const char *name;
    Counter counter;
    unsigned ops;
    const char *counts;
};

const CounterSpec kCounters[] = {
    {"erase", Counter::Erase, opBit(NandOp::Erase), "erases"},
    {"reset", Counter::Reset, opBit(NandOp::Reset), "resets"},
    {"readid", Counter::ReadId, opBit(NandOp::ReadId), "read IDs"},
    {"read", Counter::Read, opBit(NandOp::Read), "page reads"},
    {"program", Counter::Program, opBit(NandOp::Program), "page programs"},
    {"transfer", Counter::Transfer, kTransfers, "page reads and programs"},
    {"command", Counter::Command, kAllOps, "operations of every kind"},
};

// The operations a kind acts on.
unsigned kindOps(FaultKind kind)
{
    for (const KindSpec &k : kindTable())
        if (k.kind == kind)
            return k.ops;
    return 0;
}

std::string opNames(unsigned ops)
{
    static const char *names[] = {"reset", "read ID", "erase", "page read", "page program"};
    std::string out;
    for (unsigned i = 0; i < 5; ++i)
        if (ops & (1u << i))
            out += (out.empty() ? "" : ", ") + std::string(names[i]);
    return out;
}

// What a parsed line asks for, beyond the fields of the fault: which keys it
// gave, and which operations it can still match.
struct LineState {
    Fault f;
    const KindSpec *kind = nullptr;
    std::set<std::string> given;
    unsigned ops = 0;
};

bool takeWord(LineState &st, const std::string &word, std::string *error)
{
    if (word == "once" || word == "sticky") {
        const bool other = st.given.count(word == "once" ? "sticky" : "once");
        if (other || !st.given.insert(word).second) {
            *error = other ? "'once' and 'sticky' together" : "'" + word + "' given twice";
            return false;
        }
        st.f.sticky = word == "sticky";
        return true;
    }
    const size_t eq = word.find('=');
    if (eq == std::string::npos) {
        *error = "expected key=value, once or sticky, got '" + word + "'";
        return false;
    }
    const std::string key = word.substr(0, eq), value = word.substr(eq + 1);
    const bool counter = std::any_of(std::begin(kCounters), std::end(kCounters),
                                     [&](const CounterSpec &c) { return key == c.name; });
    if (!st.given.insert(counter ? "operation count" : key).second) {
        *error = counter ? "only one operation count per fault" : "'" + key + "' given twice";
        return false;
    }
    for (const CounterSpec &c : kCounters) {
        if (key != c.name)
            continue;
        uint64_t n = 0;
        if (!sim::parseUnsigned(value, n)) {
            *error = "'" + key + "' needs a number, got '" + value + "'";
            return false;
        }
        if (n == 0) {
            *error = "'" + key + "' counts from 1";
            return false;
        }
        if (!(st.ops & c.ops)) {
            *error = std::string(st.kind->name) + " acts on " + opNames(st.kind->ops) + " only and '" + key +
                     "' counts " + c.counts + ": it can never fire";
            return false;
        }
        st.ops &= c.ops;
        st.f.counter = c.counter;
        st.f.nth = n;
        return true;
    }
    for (const KeySpec *k : st.kind->keys)
        if (key == k->name)
            return k->set(st.f, key, value, error);
    *error = "unknown key '" + key + "' for " + st.kind->name;
    return false;
}

} // namespace

std::string faultGrammar()
{
    auto row = [](const std::string &left, const std::string &right) {
        std::string out = "  " + left;
        out += out.size() < 24 ? std::string(24 - out.size(), ' ') : std::string("\n") + std::string(24, ' ');
        return out + right + "\n";
    };
    std::string out = "Fault lines, one fault a line ('#' starts a comment):\n\n"
                      "  <kind> [key=value ...] [once|sticky]\n\n"
                      "Kinds, the operations each acts on, and their keys:\n";
    for (const KindSpec &k : kindTable()) {
        out += "\n" + row(k.name, k.meaning);
        out += row("", "acts on: " + opNames(k.ops));
        for (const KeySpec *key : k.keys)
            out += row("  " + std::string(key->name) + "=" + key->values, key->meaning);
    }
    out += "\nOperation counts, at most one a fault, counted from 1 over the run:\n";
    for (const CounterSpec &c : kCounters)
        out += row(std::string(c.name) + "=N", "the Nth of the " + std::string(c.counts));
    out += "\nonce (the default) fires at the first operation the fault affects only; sticky fires at every one\n"
           "(with an operation count: at the Nth operation and every later one).\n"
           "Numbers are decimal or 0x hex. A line that could never fire is refused with its reason.\n";
    return out;
}

void FaultPlan::setGeometry(const NandGeometry &g)
{
    blocks_ = g.blocks;
    pagesPerBlock_ = g.pagesPerBlock;
    sectors_ = g.mainBytes / 512 ? g.mainBytes / 512 : 1;
}

// The checks that need the whole line: required keys, places the device
// has, and selectors no operation of the kind can meet together.
bool FaultPlan::checkLine(const Fault &f, const std::string &kind, unsigned ops, std::string *error) const
{
    if (f.kind == FaultKind::BitErrors && (f.block < 0 || f.page < 0)) {
        *error = "bit-errors needs block= and page=";
        return false;
    }
    if ((f.block >= 0 || f.page >= 0) && !(ops & kBlockOps)) {
        *error = kind + " with block= or page= on " + opNames(ops) + ", which touches no block: it can never fire";
        return false;
    }
    if (blocks_ && f.block >= int64_t(blocks_)) {
        *error = "block " + std::to_string(f.block) + " beyond the device's " + std::to_string(blocks_) + " blocks";
        return false;
    }
    if (pagesPerBlock_ && f.page >= int64_t(pagesPerBlock_)) {
        *error = "page " + std::to_string(f.page) + " beyond the " + std::to_string(pagesPerBlock_) +
                 " pages of a block";
        return false;
    }
    if (sectors_ && f.kind == FaultKind::BitErrors && f.sector >= sectors_) {
        *error = "sector " + std::to_string(f.sector) + " beyond the " + std::to_string(sectors_) +
                 " sectors of a page";
        return false;
    }
    return true;
}

bool FaultPlan::addLine(const std::string &lineIn, std::string *error)
{
    std::istringstream in(lineIn.substr(0, lineIn.find('#')));
    std::string word;
    if (!(in >> word))
        return true; // blank or comment

    LineState st;
    for (const KindSpec &k : kindTable())
        if (word == k.name)
            st.kind = &k;
    if (!st.kind) {
        *error = "unknown fault '" + word + "'";
        return false;
    }
    st.f.kind = st.kind->kind;
    st.ops = st.kind->ops;
    if (st.f.kind == FaultKind::FioDmaError)
        st.f.value = regs::fio::kDmaStatusReadError;
    if (st.f.kind == FaultKind::FdmaError)
        st.f.value = regs::fdma::kStatusMemError;
    while (in >> word)
        if (!takeWord(st, word, error))
            return false;
    if (!checkLine(st.f, st.kind->name, st.ops, error))
        return false;
    faults_.push_back(st.f);
    return true;
}

bool FaultPlan::addText(const std::string &text, const std::string &source, std::string *error)
{
    std::istringstream in(text);
    std::string line;
    unsigned number = 0;
    while (std::getline(in, line)) {
        ++number;
        std::string e;
        if (!addLine(line, &e)) {
            *error = source + " line " + std::to_string(number) + ": " + e;
            return false;
        }
    }
    return true;
}

bool FaultPlan::loadFile(const std::string &path, std::string *error)
{
    std::error_code ec;
    std::ifstream in(path);
    if (!in || std::filesystem::is_directory(path, ec)) {
        *error = "faults file " + path + ": cannot be read";
        return false;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    return addText(ss.str(), "faults file " + path, error);
}

FaultPlan::Event FaultPlan::begin(NandOp op, int64_t block, uint32_t firstPage, uint32_t pages)
{
    Event e{};
    e.op = op;
    e.nthOfKind = ++counts_[static_cast<int>(op)];
    e.nthTransfer = (op == NandOp::Read || op == NandOp::Program) ? ++transfers_ : 0;
    e.nthCommand = ++commands_;
    e.block = block;
    e.firstPage = firstPage;
    e.pages = pages;
    return e;
}

bool FaultPlan::matches(const Fault &f, const Event &e, int64_t pageInBlock) const
{
    if (f.used && !f.sticky)
        return false;
    if (!(kindOps(f.kind) & opBit(e.op)))
        return false;
    if (f.counter != Fault::Counter::None) {
        uint64_t n = 0;
        switch (f.counter) {
        case Fault::Counter::Erase:
            n = e.op == NandOp::Erase ? e.nthOfKind : 0;
            break;
        case Fault::Counter::Reset:
            n = e.op == NandOp::Reset ? e.nthOfKind : 0;
            break;
        case Fault::Counter::ReadId:
            n = e.op == NandOp::ReadId ? e.nthOfKind : 0;
            break;
        case Fault::Counter::Read:
            n = e.op == NandOp::Read ? e.nthOfKind : 0;
            break;
        case Fault::Counter::Program:
            n = e.op == NandOp::Program ? e.nthOfKind : 0;
            break;
        case Fault::Counter::Transfer:
            n = e.nthTransfer;
            break;
        case Fault::Counter::Command:
            n = e.nthCommand;
            break;
        case Fault::Counter::None:
            break;
        }
        if (n == 0 || (f.sticky ? n < f.nth : n != f.nth))
            return false;
    }
    if (f.block >= 0 && f.block != e.block)
        return false;
    if (f.page >= 0) {
        if (pageInBlock >= 0) {
            if (f.page != pageInBlock)
                return false;
        } else if (f.page < int64_t(e.firstPage) || f.page >= int64_t(e.firstPage) + e.pages) {
            return false;
        }
    }
    return true;
}

FaultPlan::Fault *FaultPlan::find(FaultKind kind, const Event &e, int64_t pageInBlock)
{
    for (auto &f : faults_) {
        if (f.kind == kind && matches(f, e, pageInBlock)) {
            f.used = true;
            return &f;
        }
    }
    return nullptr;
}

uint32_t FaultPlan::fioDmaError(const Event &e)
{
    Fault *f = find(FaultKind::FioDmaError, e, -1);
    return f ? f->value : 0;
}

FaultPlan::FdmaError FaultPlan::fdmaError(const Event &e)
{
    Fault *f = find(FaultKind::FdmaError, e, -1);
    if (!f)
        return {};
    return {f->value, f->spareSide};
}

unsigned FaultPlan::applyBitErrors(const Event &e, uint32_t pageInBlock, const NandGeometry &g, uint8_t *main,
                                   uint8_t *spare, bool eccOn)
{
    unsigned flipped = 0;
    const uint32_t sectors = g.mainBytes / 512 ? g.mainBytes / 512 : 1;
    const uint32_t sectorBytes = g.mainBytes / sectors;
    const uint32_t chunkBytes = g.spareBytes / sectors;
    for (auto &f : faults_) {
        if (f.kind != FaultKind::BitErrors || (!eccOn && f.region == Fault::Region::Main) ||
            !matches(f, e, pageInBlock))
            continue;
        f.used = true;
        uint32_t sector = f.sector % sectors;
        // The bytes the fault may hit, as (buffer, offset) ranges.
        uint32_t mainBits = f.region == Fault::Region::Spare ? 0 : sectorBytes * 8;
        uint32_t spareBits = f.region == Fault::Region::Main ? 0 : chunkBytes * 8;
        uint32_t total = mainBits + spareBits;
        std::set<uint32_t> chosen;
        while (chosen.size() < std::min<uint32_t>(f.bits, total))
            chosen.insert(uint32_t(rng_() % total));
        for (uint32_t bit : chosen) {
            if (bit < mainBits)
                main[sector * sectorBytes + bit / 8] ^= uint8_t(1u << (bit % 8));
            else {
                bit -= mainBits;
                spare[sector * chunkBytes + bit / 8] ^= uint8_t(1u << (bit % 8));
            }
            ++flipped;
        }
    }
    return flipped;
}

} // namespace sim::nand
