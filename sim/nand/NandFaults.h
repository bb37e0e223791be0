// Faults injected into the flash path, from a small text file or from
// command-line options. One fault a line:
//
//   <kind> [key=value ...] [once|sticky]
//
// The kinds, their keys, what each key takes and what it means are one table
// in NandFaults.cpp; faultGrammar() prints it. A line that could never fire
// (a count of operations the kind does not act on, a key given twice, both
// once and sticky) is refused with its reason, and so is a block, page or
// sector the device does not have (once the plan knows it, setGeometry).
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace sim::nand {

struct NandGeometry;

// The fault-line grammar as the user reads it: every kind with what it does
// and the operations it acts on, every key with its values and meaning.
std::string faultGrammar();

enum class FaultKind { EraseFail, ProgramFail, BitErrors, FioDmaError, FdmaError, EccUncorrectable, Hang };

// The operations the controllers count.
enum class NandOp { Reset, ReadId, Erase, Read, Program };

class FaultPlan {
public:
    struct Event {
        NandOp op;
        uint64_t nthOfKind;   // 1-based index among operations of this kind
        uint64_t nthTransfer; // among reads and programs (0 for commands)
        uint64_t nthCommand;  // among all operations
        int64_t block = -1;   // block touched (-1: none)
        uint32_t firstPage = 0, pages = 0; // pages of that block touched
    };

    // Parses fault lines; false with a message naming the source and line.
    bool addText(const std::string &text, const std::string &source, std::string *error);
    bool addLine(const std::string &line, std::string *error);
    bool loadFile(const std::string &path, std::string *error);
    void setSeed(uint64_t seed) { rng_.seed(seed); }
    // The device the faults are for: lines added after this refuse a block,
    // page or sector it does not have (such a fault would never fire, or
    // fire on another sector).
    void setGeometry(const NandGeometry &g);
    bool empty() const { return faults_.empty(); }
    size_t size() const { return faults_.size(); }

    // Starts an operation: counts it and returns what the faults match on.
    Event begin(NandOp op, int64_t block = -1, uint32_t firstPage = 0, uint32_t pages = 0);

    // Whether a fault of this kind applies to the operation (for a page
    // level fault: to page pageInBlock of it); a one-shot fault is used up.
    bool take(FaultKind kind, const Event &e, int64_t pageInBlock = -1) { return find(kind, e, pageInBlock) != nullptr; }
    // The flash I/O DmaStatus error bit of a matching fault, or 0.
    uint32_t fioDmaError(const Event &e);
    // A matching flash DMA error: status bits and channel (main or spare).
    struct FdmaError {
        uint32_t status = 0;
        bool spare = false;
    };
    FdmaError fdmaError(const Event &e);
    // Flips the bits of matching bit-error faults in a page just read.
    // With eccOn false nothing checks the main bytes of the read (in this
    // system such a read is always a spare-only one whose main side goes to
    // scratch), so a fault confined to main bytes waits for a read it can
    // change. Returns the number of bits flipped.
    unsigned applyBitErrors(const Event &e, uint32_t pageInBlock, const NandGeometry &g, uint8_t *main,
                            uint8_t *spare, bool eccOn);

    // One parsed fault line (plain data; the key table fills it).
    struct Fault {
        FaultKind kind;
        bool sticky = false;
        bool used = false;
        int64_t block = -1, page = -1;
        // Counted selector: which counter and N (0: none).
        enum class Counter { None, Erase, Reset, ReadId, Read, Program, Transfer, Command } counter = Counter::None;
        uint64_t nth = 0;
        // bit-errors
        uint32_t sector = 0, bits = 1;
        enum class Region { Main, Spare, Both } region = Region::Main;
        // fio-dma-error / fdma-error
        uint32_t value = 0;
        bool spareSide = false;
    };

private:
    bool checkLine(const Fault &f, const std::string &kind, unsigned ops, std::string *error) const;
    Fault *find(FaultKind kind, const Event &e, int64_t pageInBlock);
    bool matches(const Fault &f, const Event &e, int64_t pageInBlock) const;

    std::vector<Fault> faults_;
    uint64_t counts_[5] = {0, 0, 0, 0, 0};
    uint64_t transfers_ = 0, commands_ = 0;
    std::mt19937_64 rng_{1};
    uint32_t blocks_ = 0, pagesPerBlock_ = 0, sectors_ = 0; // 0: not known
};

} // namespace sim::nand
