/*
 * Turns text fault lines into Fault records and refuses those that are malformed or could never
 * fire. Text goes from loadFile through addText and addLine to parseLine, which finds the kind,
 * hands each further word to takeWord and ends with checkLine for rules that span the whole line.
 * The tables of kinds, keys and counters drive the parsing, the lookups and the grammar text
 * alike, so a new row shows up in all of them. Places are checked against the dimensions
 * setGeometry stored, so it has to run before the lines are added.
 */
#include "sim/nand/NandFaults.h"

#include "sim/Number.h"
#include "sim/nand/NandDevice.h"
#include "sim/nand/NandRegs.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

namespace sim::nand {

using Fault = FaultPlan::Fault;

namespace {

// Sets of operations are bit masks, so a selector that no operation can meet shows up as an empty
// intersection.
constexpr unsigned kTransfers = opBit(NandOp::Read) | opBit(NandOp::Program);
constexpr unsigned kAllOps = opBit(NandOp::Reset) | opBit(NandOp::ReadId) | opBit(NandOp::Erase) | kTransfers;
// Operations that touch a block (and so can match block= and page=).
constexpr unsigned kBlockOps = opBit(NandOp::Erase) | kTransfers;

// Makes input text printable on one line. The limit applies to the output, where an unprintable
// byte takes four characters, so the result may pass it by up to three.
std::string quoted(const std::string &text, size_t shown)
{
    std::string out;
    size_t i = 0;
    for (; i < text.size() && out.size() < shown; ++i) {
        // Unsigned, so that a byte of 0x80 or more prints as two hex digits and not as a
        // sign-extended number.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7F) {
            out += char(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        }
    }
    out = "'" + out + "'";
    // Stopping early means the text was cut. The dots go inside the closing quote and the size
    // after it: 50 letters a with a limit of 40 give 40 of them, then ...' (50 bytes).
    if (i < text.size())
        out.insert(out.size() - 1, "...") += " (" + std::to_string(text.size()) + " bytes)";
    return out;
}

} // namespace

std::string quoteToken(const std::string &text) { return quoted(text, 40); }

std::string quoteLine(const std::string &text) { return quoted(text, 120); }

// One key=value of a fault line: its name, the values it takes and what it
// means (both for the grammar text), and how it sets the fault.
struct FaultKey {
    const char *name;
    const char *values;
    const char *meaning;
    // Returns false with a message in *error. The key is passed in so that setters sharing
    // parseNumber32 can name it in that message.
    bool (*set)(Fault &f, const std::string &key, const std::string &value, std::string *error);
};

namespace {

// A sign or an octal reading would silently pick another block or page
// (std::stoull wraps "-1" to 2^64 - 1, which reads back as "any block").
bool parseNumber32(const std::string &key, const std::string &value, uint32_t *out, std::string *error)
{
    // Parsed as 64 bits so that a value too large for 32 is seen and refused: 4294967296 would
    // otherwise become 0. *out is left alone on failure.
    uint64_t n = 0;
    if (!sim::parseUnsigned(value, n)) {
        *error = "'" + key + "' needs a number, got " + quoteToken(value);
        return false;
    }
    // block, page, sector and bits are 32-bit quantities: a larger value
    // would be cut to another one.
    if (n > 0xFFFFFFFFu) {
        *error = "'" + key + "' is out of range, got " + quoteToken(value);
        return false;
    }
    *out = uint32_t(n);
    return true;
}

// The value parsed is never negative. That matters because checkLine takes a negative block or
// page to mean that the key was not given.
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

// Only zero can be refused here. The upper limit depends on in=, which may come later in the line,
// so checkLine applies it.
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
        *error = "'in' is main, spare or both, got " + quoteToken(value);
        return false;
    }
    return true;
}

// Replaces the default that parseLine copied from the kind into f.value before reading the keys.
bool setFioError(Fault &f, const std::string &, const std::string &value, std::string *error)
{
    if (value == "read")
        f.value = regs::fio::kDmaStatusReadError;
    else if (value == "addr")
        f.value = regs::fio::kDmaStatusAddrError;
    else {
        *error = "'error' is read or addr, got " + quoteToken(value);
        return false;
    }
    return true;
}

bool setFdmaStatus(Fault &f, const std::string &key, const std::string &value, std::string *error)
{
    uint32_t n;
    if (!parseNumber32(key, value, &n, error))
        return false;
    // One error bit is enough, and the whole word is kept, other bits included. A status of 1 has
    // none of the mask's bits and is refused, as it would report no error.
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
        *error = "'side' is main or spare, got " + quoteToken(value);
        return false;
    }
    return true;
}

// kKinds points at these key objects, so they have to stay at namespace scope and outlive it. A
// key may serve several kinds; its setter only touches the Fault it is given.
const FaultKey kBlockKey{.name = "block", .values = "B", .meaning = "only operations on block B", .set = setBlock};
const FaultKey kPageKey{
    .name = "page", .values = "P", .meaning = "only operations that touch page P of the block", .set = setPage};
// Same name and setter as kPageKey; only the help text differs.
const FaultKey kProgramPageKey{.name = "page",
                               .values = "P",
                               .meaning = "only the program of page P of the block (default: any page)",
                               .set = setPage};
const FaultKey kSectorKey{.name = "sector",
                          .values = "S",
                          .meaning = "the 512-byte sector of the page and its spare chunk (default 0)",
                          .set = setSector};
const FaultKey kBitsKey{.name = "bits",
                        .values = "N",
                        .meaning = "how many bits are flipped, at random places (default 1; at most the bits of "
                                   "the place)",
                        .set = setBits};
const FaultKey kRegionKey{.name = "in",
                          .values = "main|spare|both",
                          .meaning = "where: the sector's main bytes (default; only reads with ECC check them), "
                                     "its spare chunk, or both",
                          .set = setRegion};
const FaultKey kFioErrorKey{.name = "error",
                            .values = "read|addr",
                            .meaning = "DmaStatus ReadError (default) or AddrError",
                            .set = setFioError};
const FaultKey kFdmaStatusKey{.name = "status",
                              .values = "X",
                              .meaning = "the status word's error bits, of mask 0x06800000 (default MemError)",
                              .set = setFdmaStatus};
const FaultKey kSideKey{.name = "side",
                        .values = "main|spare",
                        .meaning = "the channel that reports the error and moves no data (default main)",
                        .set = setSide};

// Every kind of fault: what it does, to which operations, with which keys.
// The controllers apply the effect (FaultEffects); nothing else names a kind.
const std::vector<FaultKindInfo> kKinds = {
    {.name = "erase-fail",
     .kind = FaultKind::EraseFail,
     .effect = FaultEffect::FailStatus,
     .ops = opBit(NandOp::Erase),
     .perPage = false,
     .needsPlace = false,
     .value = 0,
     .meaning = "the erase reports failure in its status byte",
     .keys = {&kBlockKey, &kPageKey}},
    {.name = "program-fail",
     .kind = FaultKind::ProgramFail,
     .effect = FaultEffect::FailStatus,
     .ops = opBit(NandOp::Program),
     .perPage = true,
     .needsPlace = false,
     .value = 0,
     .meaning = "the program reports failure in its status byte",
     .keys = {&kBlockKey, &kProgramPageKey}},
    {.name = "bit-errors",
     .kind = FaultKind::BitErrors,
     .effect = FaultEffect::FlipBits,
     .ops = opBit(NandOp::Read),
     .perPage = true,
     .needsPlace = true,
     .value = 0,
     .meaning = "bits flipped in a page as it is read (needs block= and page=)",
     .keys = {&kBlockKey, &kPageKey, &kSectorKey, &kBitsKey, &kRegionKey}},
    {.name = "fio-dma-error",
     .kind = FaultKind::FioDmaError,
     .effect = FaultEffect::FioDmaStatus,
     .ops = kTransfers,
     .perPage = false,
     .needsPlace = false,
     .value = regs::fio::kDmaStatusReadError,
     .meaning = "the flash I/O DmaStatus reports an error",
     .keys = {&kBlockKey, &kPageKey, &kFioErrorKey}},
    {.name = "fdma-error",
     .kind = FaultKind::FdmaError,
     .effect = FaultEffect::FdmaChannel,
     .ops = kTransfers,
     .perPage = false,
     .needsPlace = false,
     .value = regs::fdma::kStatusMemError,
     .meaning = "a flash DMA channel reports an error",
     .keys = {&kBlockKey, &kPageKey, &kFdmaStatusKey, &kSideKey}},
    {.name = "ecc-uncorrectable",
     .kind = FaultKind::EccUncorrectable,
     .effect = FaultEffect::EccReport,
     .ops = opBit(NandOp::Program),
     .perPage = false,
     .needsPlace = false,
     .value = 0,
     .meaning = "an uncorrectable ECC report on a program (one whose spare data reads erased, where the report "
                "would pass for an erased page, leaves the fault for the next; an operation count that lands on "
                "such a program stops the run as a fault that can never act)",
     .keys = {&kBlockKey, &kPageKey}},
    {.name = "hang",
     .kind = FaultKind::Hang,
     .effect = FaultEffect::Hang,
     .ops = kAllOps,
     .perPage = false,
     .needsPlace = false,
     .value = 0,
     .meaning = "the controller never finishes the operation",
     .keys = {&kBlockKey, &kPageKey}},
};

// The operation counts every kind takes: what each counts.
constexpr FaultCounter kCounters[] = {
    {.name = "erase", .ops = opBit(NandOp::Erase), .counts = "erases"},
    {.name = "reset", .ops = opBit(NandOp::Reset), .counts = "resets"},
    {.name = "readid", .ops = opBit(NandOp::ReadId), .counts = "read IDs"},
    {.name = "read", .ops = opBit(NandOp::Read), .counts = "page reads"},
    {.name = "program", .ops = opBit(NandOp::Program), .counts = "page programs"},
    {.name = "transfer", .ops = kTransfers, .counts = "page reads and programs"},
    {.name = "command", .ops = kAllOps, .counts = "operations of every kind"},
};
constexpr size_t kCounterCount = std::size(kCounters);
// A fault stores its counter as an index into kCounters, so the table and the count declared for
// other code must agree in size.
static_assert(kCounterCount == kFaultCounterCount);

// Returns -1 for a name that is not a counter. takeWord asks here first, so a counter's name would
// hide a kind's key of the same name.
int counterIndex(const std::string &name)
{
    for (size_t i = 0; i < kCounterCount; ++i)
        if (name == kCounters[i].name)
            return int(i);
    return -1;
}

// What a parsed line asks for, beyond the fields of the fault: which keys it
// gave, and which operations it can still match.
struct LineState {
    Fault f;
    // Holds keys and the words once and sticky as written, but the counters share one entry,
    // "operation count".
    std::set<std::string> given;
    // Starts as the kind's operations and is narrowed by an operation count.
    unsigned ops = 0;
};

// Applies an operation count such as erase=2. The key is already known to be kCounters[counter],
// so only the number and its fit with the kind are checked.
bool takeCount(LineState &st, int counter, const std::string &key, const std::string &value, std::string *error)
{
    const FaultCounter &c = kCounters[counter];
    uint64_t n = 0;
    if (!sim::parseUnsigned(value, n)) {
        *error = "'" + key + "' needs a number, got " + quoteToken(value);
        return false;
    }
    if (n == 0) {
        *error = "'" + key + "' counts from 1";
        return false;
    }
    if (n > kMaxOperationCount) {
        *error = "'" + key + "' is out of range, got " + quoteToken(value) + ": a run never reaches " +
                 std::to_string(kMaxOperationCount) + " operations, so it can never fire";
        return false;
    }
    // erase-fail acts on erases, so read=3 leaves no common operation and the line is refused.
    if (!(st.ops & c.ops)) {
        *error = std::string(st.f.kind->name) + " acts on " + opNames(st.f.kind->ops) + " only and '" + key +
                 "' counts " + c.counts + ": it can never fire";
        return false;
    }
    // checkLine needs the narrowed set: hang alone may take block=, but hang reset=1 is left with
    // resets only, which touch no block.
    st.ops &= c.ops;
    st.f.counter = counter;
    st.f.nth = n;
    return true;
}

// Takes one word after the kind: once, sticky, an operation count or a key of the kind. Words may
// come in any order, so nothing here may rely on another key having been seen.
bool takeWord(LineState &st, const std::string &word, std::string *error)
{
    if (word == "once" || word == "sticky") {
        const bool other = st.given.count(word == "once" ? "sticky" : "once");
        // insert reports false when the word was there already, which is how a repeat is found. It
        // is not reached when the opposite word was given.
        if (other || !st.given.insert(word).second) {
            *error = other ? "'once' and 'sticky' together" : "'" + word + "' given twice";
            return false;
        }
        st.f.sticky = word == "sticky";
        return true;
    }
    // Split at the first equals sign, so a further one belongs to the value and is left for the
    // setter to refuse.
    const size_t eq = word.find('=');
    if (eq == std::string::npos) {
        *error = "expected key=value, once or sticky, got " + quoteToken(word);
        return false;
    }
    const std::string key = word.substr(0, eq), value = word.substr(eq + 1);
    const int counter = counterIndex(key);
    // Because of the shared entry, read=1 followed by program=2 is refused as a second count. The
    // space in it keeps it apart from real keys, which are split at white space.
    if (!st.given.insert(counter >= 0 ? "operation count" : key).second) {
        *error = counter >= 0 ? "only one operation count per fault" : quoteToken(key) + " given twice";
        return false;
    }
    if (counter >= 0)
        return takeCount(st, counter, key, value, error);
    // Only this kind's keys are searched, so sector= on an erase-fail is reported as unknown
    // although bit-errors takes it.
    for (const FaultKey *k : st.f.kind->keys)
        if (key == k->name)
            return k->set(st.f, key, value, error);
    *error = "unknown key " + quoteToken(key) + " for " + st.f.kind->name;
    return false;
}

} // namespace

std::span<const FaultKindInfo> faultKinds() { return kKinds; }

// The reference is into the static table and stays valid. The throw is reached only if a FaultKind
// has no row there.
const FaultKindInfo &faultKind(FaultKind kind)
{
    for (const FaultKindInfo &k : kKinds)
        if (k.kind == kind)
            return k;
    throw std::logic_error("fault kind missing from the table");
}

bool faultKindTakes(FaultKind kind, const std::string &key)
{
    const auto &keys = faultKind(kind).keys;
    return std::any_of(keys.begin(), keys.end(), [&](const FaultKey *k) { return key == k->name; });
}

std::span<const FaultCounter> faultCounters() { return kCounters; }

// An unknown counter gives 0, the empty set of operations.
unsigned faultCounterOps(const std::string &counter)
{
    const int i = counterIndex(counter);
    return i < 0 ? 0 : kCounters[i].ops;
}

std::string opNames(unsigned ops)
{
    // Indexed by bit number, so the order has to follow the values of NandOp.
    static const char *names[kNandOpCount] = {"reset", "read ID", "erase", "page read", "page program"};
    std::string out;
    for (unsigned i = 0; i < kNandOpCount; ++i)
        if (ops & (1u << i))
            out += (out.empty() ? "" : ", ") + std::string(names[i]);
    return out;
}

std::string faultGrammar()
{
    // Lays out two columns, the right one starting at column 24. "  erase-fail" is 12 characters
    // and gets 12 spaces; a left part of 24 or more puts the right part on a line of its own.
    auto row = [](const std::string &left, const std::string &right) {
        std::string out = "  " + left;
        out += out.size() < 24 ? std::string(24 - out.size(), ' ') : std::string("\n") + std::string(24, ' ');
        return out + right + "\n";
    };
    std::string out = "Fault lines, one fault a line ('#' starts a comment):\n\n"
                      "  <kind> [key=value ...] [once|sticky]\n\n"
                      "Kinds, the operations each acts on, and their keys:\n";
    for (const FaultKindInfo &k : kKinds) {
        out += "\n" + row(k.name, k.meaning);
        out += row("", "acts on: " + opNames(k.ops));
        for (const FaultKey *key : k.keys)
            out += row("  " + std::string(key->name) + "=" + key->values, key->meaning);
    }
    out += "\nOperation counts, at most one a fault, counted from 1 over the run (N at most " +
           std::to_string(kMaxOperationCount) + "):\n";
    for (const FaultCounter &c : kCounters)
        out += row(std::string(c.name) + "=N", "the Nth of the run's " + std::string(c.counts));
    out += "\nonce (the default): the fault fires at the first operation it affects, and only there;\n"
           "sticky: at every one (with an operation count: at the Nth and every later one).\n"
           "Numbers are decimal or 0x hex. A line that could never fire is refused with its reason.\n";
    return out;
}

// Lines added before this call are not checked again.
void FaultPlan::setGeometry(const NandGeometry &g)
{
    blocks_ = g.blocks;
    pagesPerBlock_ = g.pagesPerBlock;
    // A page of 2048 + 64 bytes has four sectors, each of 512 main and 16 spare bytes. A main area
    // under 512 bytes counts as one sector, which also keeps the divisions below from dividing by
    // zero.
    sectors_ = g.mainBytes / 512 ? g.mainBytes / 512 : 1;
    sectorBytes_ = g.mainBytes / sectors_;
    chunkBytes_ = g.spareBytes / sectors_;
}

// The checks that need the whole line: required keys, places the device
// has, and selectors no operation of the kind can meet together.
bool FaultPlan::checkLine(const Fault &f, unsigned ops, std::string *error) const
{
    const std::string kind = f.kind->name;
    if (f.kind->needsPlace && (f.block < 0 || f.page < 0)) {
        *error = kind + " needs block= and page=";
        return false;
    }
    // ops is what remains after any operation count, not all that the kind acts on.
    if ((f.block >= 0 || f.page >= 0) && !(ops & kBlockOps)) {
        *error = kind + " with block= or page= on " + opNames(ops) + ", which touches no block: it can never fire";
        return false;
    }
    // A dimension of 0 means it is not known and skips its check. The cast keeps the comparison
    // signed, so a block that was not given, being negative, passes.
    if (blocks_ && f.block >= int64_t(blocks_)) {
        *error = "block " + std::to_string(f.block) + " beyond the device's " + std::to_string(blocks_) + " blocks";
        return false;
    }
    if (pagesPerBlock_ && f.page >= int64_t(pagesPerBlock_)) {
        *error = "page " + std::to_string(f.page) + " beyond the " + std::to_string(pagesPerBlock_) +
                 " pages of a block";
        return false;
    }
    if (sectors_ && f.sector >= sectors_) {
        *error = "sector " + std::to_string(f.sector) + " beyond the " + std::to_string(sectors_) +
                 " sectors of a page";
        return false;
    }
    if (sectors_) {
        // For a sector of 512 + 16 bytes the limit is 4096 bits in main, 128 in spare and 4224 in
        // both. Asking for more distinct bits than the place has could not be met.
        const uint64_t mainBits = f.region == Fault::Region::Spare ? 0 : uint64_t(sectorBytes_) * 8;
        const uint64_t spareBits = f.region == Fault::Region::Main ? 0 : uint64_t(chunkBytes_) * 8;
        if (f.bits > mainBits + spareBits) {
            *error = "bits=" + std::to_string(f.bits) + " is more than the " + std::to_string(mainBits + spareBits) +
                     " bits of the place it flips them in";
            return false;
        }
    }
    return true;
}

// Adds nothing to the plan. *out is written only for a valid fault; a blank or comment-only line
// returns true with *blank set and *out untouched.
bool FaultPlan::parseLine(const std::string &lineIn, Fault *out, bool *blank, std::string *error) const
{
    // Without a '#', find gives npos and substr takes the whole line.
    const std::string line = lineIn.substr(0, lineIn.find('#'));
    std::istringstream in(line);
    std::string word;
    *blank = !(in >> word);
    if (*blank)
        return true;

    LineState st;
    for (const FaultKindInfo &k : kKinds)
        if (word == k.name)
            st.f.kind = &k;
    if (!st.f.kind) {
        *error = "unknown fault " + quoteToken(word);
        return false;
    }
    st.f.text = line;
    // The text is kept without its comment and trailing blanks. The line holds at least the kind's
    // name, so there is a character to stop at.
    st.f.text.erase(st.f.text.find_last_not_of(" \t\r") + 1);
    // The defaults go in before the keys are read, so that error= or status= can replace the value
    // and a count can narrow the operations.
    st.f.value = st.f.kind->value;
    st.ops = st.f.kind->ops;
    while (in >> word)
        if (!takeWord(st, word, error))
            return false;
    // Only now are all keys known, whatever their order in the line.
    if (!checkLine(st.f, st.ops, error))
        return false;
    *out = std::move(st.f);
    return true;
}

bool FaultPlan::addLine(const std::string &line, std::string *error)
{
    Fault f;
    bool blank = false;
    if (!parseLine(line, &f, &blank, error))
        return false;
    if (!blank)
        add(std::move(f));
    return true;
}

// Stops at the first bad line, but the faults of the lines before it stay in the plan. Blank and
// comment lines count towards the line number, so it matches what an editor shows.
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
    // Opening a directory as a stream can succeed, so it is tested for separately. The error_code
    // form reports a failed lookup without throwing.
    if (!in || std::filesystem::is_directory(path, ec)) {
        *error = "faults file " + path + ": cannot be read";
        return false;
    }
    std::stringstream ss;
    // Inserting an empty file sets the stream's fail bit, but str() still gives an empty string,
    // so such a file is accepted and adds no faults.
    ss << in.rdbuf();
    return addText(ss.str(), "faults file " + path, error);
}

} // namespace sim::nand
