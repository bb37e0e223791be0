// Faults injected into the flash path, from a small text file or from
// command-line options. One fault a line:
//
//   <kind> [key=value ...] [once|sticky]
//
// Each kind is declared once, in the table in NandFaults.cpp: its name, what
// it does to an operation (its effect), the operations it acts on, its keys
// with their values and meaning. The parser, the grammar text (faultGrammar)
// and the effects an operation receives (FaultPlan::effects) all read that
// table, and so do the tests' line builder and the campaign generator. A
// line that could never fire (a count of operations the kind does not act
// on, a count no run reaches, a key given twice, both once and sticky, more
// bits than the place holds) is refused with its reason, and so is a block,
// page or sector the device does not have (once the plan knows it,
// setGeometry).
#pragma once

#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace sim::nand {

struct NandGeometry;

// The fault-line grammar as the user reads it: every kind with what it does
// and the operations it acts on, every key with its values and meaning.
std::string faultGrammar();

// The operations the controllers count, and sets of them as bits.
enum class NandOp { Reset, ReadId, Erase, Read, Program };
constexpr unsigned kNandOpCount = 5;
constexpr unsigned opBit(NandOp op) { return 1u << static_cast<unsigned>(op); }
// "reset, page read", as the grammar names a set of operations.
std::string opNames(unsigned ops);

enum class FaultKind { EraseFail, ProgramFail, BitErrors, FioDmaError, FdmaError, EccUncorrectable, Hang };

// What a fault does to an operation it falls on; FaultEffects holds the
// outcome for one operation. Of the faults with one effect, the first of the
// plan that matches acts (for bit flips: every one that matches).
enum class FaultEffect {
    Hang,         // the controller never finishes: no data, no flags
    FailStatus,   // the chip's status byte reports failure
    FlipBits,     // bits flipped in a page as the chip senses it
    FioDmaStatus, // an error bit in the flash I/O DmaStatus
    FdmaChannel,  // a flash DMA channel reports an error and moves no data
    EccReport,    // an uncorrectable ECC report
};

struct FaultKey; // one key=value a kind takes (NandFaults.cpp)

// One kind of fault, as the table declares it.
struct FaultKindInfo {
    const char *name;
    FaultKind kind;
    FaultEffect effect;
    unsigned ops;  // the operations it acts on (opBit)
    // Matched page by page of a transfer (FailStatus, FlipBits), not once for
    // the operation (every other effect, and FailStatus on an erase).
    bool perPage;
    bool needsPlace; // a line must name block= and page=
    uint32_t value; // the status bits it reports unless a key says otherwise (0: none)
    const char *meaning;
    std::vector<const FaultKey *> keys; // beyond the operation counts
};

// Every kind, in the order the grammar lists them.
std::span<const FaultKindInfo> faultKinds();
const FaultKindInfo &faultKind(FaultKind kind);
// Whether a line of this kind takes key= (an operation count aside).
bool faultKindTakes(FaultKind kind, const std::string &key);
// An operation count a line may give: its word, the operations it counts
// and what they are called in the grammar.
struct FaultCounter {
    const char *name;
    unsigned ops;
    const char *counts;
};
constexpr size_t kFaultCounterCount = 7;
std::span<const FaultCounter> faultCounters();
// The operations an operation count ("erase", "transfer", ...) counts; 0
// for a word that is not one.
unsigned faultCounterOps(const std::string &counter);
// The largest N an operation count takes. Every operation costs the firmware
// at least one instruction and a register write; a run at the default budget
// executes 4e10 instructions, and the emulator serves some 35 million
// register accesses a second, so a count past 1e12 would wait the better
// part of a day for its operation: it is refused as one that never fires.
constexpr uint64_t kMaxOperationCount = 1'000'000'000'000ull;

// Quotes a token for a message: at most a short, printable part of it, so
// a long or binary token neither floods the message nor cuts it.
std::string quoteToken(const std::string &text);
// The same for a whole fault line, which may be longer.
std::string quoteLine(const std::string &text);

// One operation as a controller starts it.
struct NandOperation {
    NandOp op;
    int64_t block = -1;                // block touched (-1: none)
    uint32_t firstPage = 0, pages = 0; // pages of that block touched
    bool eccChecked = false;           // a read whose main bytes the ECC checks
};

// One parsed fault line (plain data; the key table fills it).
struct PlannedFault {
    const FaultKindInfo *kind = nullptr;
    bool sticky = false;
    bool used = false;
    int64_t block = -1, page = -1;
    int counter = -1; // the operation count given (index into the counts' table), -1: none
    uint64_t nth = 0;
    // bit-errors
    uint32_t sector = 0, bits = 1;
    enum class Region { Main, Spare, Both } region = Region::Main;
    // fio-dma-error / fdma-error
    uint32_t value = 0;
    bool spareSide = false;
    std::string text; // the line as given, for messages
};

// What the faults of the plan do to one operation: the controllers act on
// these and ask the plan nothing else.
struct FaultEffects {
    bool hang = false;
    std::vector<bool> failPage; // by page of the operation (an erase: any fails it)
    uint32_t fioDmaStatus = 0;  // error bits added to the flash I/O DmaStatus
    uint32_t fdmaStatus = 0;    // error status of one flash DMA channel (0: none)
    bool fdmaSpare = false;     // that channel: the spare one, else the main one
    struct Flip {
        uint32_t page;   // of the operation
        bool spare;      // in the spare bytes, else in the main bytes
        uint32_t offset; // byte within them
        uint8_t mask;
    };
    std::vector<Flip> flips;

    bool anyPageFails() const;
    // Flips the bits of page i of the operation as the chip senses it;
    // returns how many.
    unsigned flipBits(uint32_t page, uint8_t *main, uint8_t *spare) const;
    // An uncorrectable ECC report on a program waits for its spare data:
    // where that reads erased the driver takes the report for an erased
    // page, so the fault stays for a later program. True when the report is
    // uncorrectable (the fault is then used up); *neverActs is set when a
    // one-shot fault counted to this very program can never act.
    bool eccUncorrectable(bool spareErased, std::string *neverActs);

private:
    friend class FaultPlan;
    PlannedFault *ecc_ = nullptr; // the first matching ecc fault, not used up yet
};

class FaultPlan {
public:
    using Fault = PlannedFault;

    // Parses one line into *out; false with a message. A blank or comment
    // line gives true with *blank set.
    bool parseLine(const std::string &line, Fault *out, bool *blank, std::string *error) const;
    void add(Fault f) { faults_.push_back(std::move(f)); }
    // Parses fault lines and adds them; false with a message naming the
    // source and line.
    bool addText(const std::string &text, const std::string &source, std::string *error);
    bool addLine(const std::string &line, std::string *error);
    bool loadFile(const std::string &path, std::string *error);
    void setSeed(uint64_t seed) { rng_.seed(seed); }
    // The device the faults are for: lines parsed after this refuse a block,
    // page or sector it does not have (such a fault would never fire, or
    // fire on another sector), and more bits than the place holds.
    void setGeometry(const NandGeometry &g);
    bool empty() const { return faults_.empty(); }
    size_t size() const { return faults_.size(); }

    // Starts an operation: counts it and returns what the faults do to it
    // (a one-shot fault that acts is used up). A hang leaves every other
    // fault for a later operation. The geometry places the bit flips.
    FaultEffects effects(const NandOperation &op, const NandGeometry &g);

private:
    struct Event;
    bool checkLine(const Fault &f, unsigned ops, std::string *error) const;
    bool matches(const Fault &f, const Event &e, int64_t pageInBlock) const;
    void addFlips(Fault &f, uint32_t page, const NandGeometry &g, FaultEffects &fx);

    std::vector<Fault> faults_;
    uint64_t counted_[kFaultCounterCount] = {}; // operations so far, by operation count
    std::mt19937_64 rng_{1};
    uint32_t blocks_ = 0, pagesPerBlock_ = 0, sectors_ = 0, sectorBytes_ = 0, chunkBytes_ = 0; // 0: not known
};

} // namespace sim::nand
