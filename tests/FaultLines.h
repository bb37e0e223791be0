// Builder of fault lines for `fwprog sim --fault` and fault files, so tests
// spell them in one way and only build lines that can fire: a key at most
// once, one operation count, `once` or `sticky` but not both, and only the
// keys and counts that apply to the fault's kind (no read count on an erase
// fault, no page on an erase, no read count on an ECC fault of a program).
//
//   faultline::programFail().block(1).page(2).program(244).str()
//       == "program-fail block=1 page=2 program=244"
//   faultline::fioDmaError().read(2230).once().str()
//       == "fio-dma-error read=2230 once"
//
// A line that could never fire throws std::logic_error where it is built.
// The kinds, their names, keys and operations come from the emulator's own
// table of fault kinds (sim/nand/NandFaults.h).
#pragma once

#include "sim/Number.h"
#include "sim/nand/NandFaults.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace faultline {

class Line {
public:
    using Kind = sim::nand::FaultKind;

    explicit Line(Kind kind) : kind_(kind) {}

    Line &block(uint32_t b) { return kindKey("block", std::to_string(b)); }
    // Not on a fault of erases only: an erase touches every page of its block.
    Line &page(uint32_t p)
    {
        require(sim::nand::faultKind(kind_).ops != sim::nand::opBit(sim::nand::NandOp::Erase), "page");
        return kindKey("page", std::to_string(p));
    }
    // bit-errors only
    Line &sector(uint32_t s) { return kindKey("sector", std::to_string(s)); }
    Line &bits(uint32_t n) { return kindKey("bits", std::to_string(n)); }
    Line &in(const std::string &region) { return kindKey("in", region); } // main, spare or both
    // fio-dma-error only: "read" or "addr"
    Line &error(const std::string &which) { return kindKey("error", which); }
    // fdma-error only
    Line &status(uint32_t bits) { return kindKey("status", sim::hex(bits, 1)); }
    Line &side(const std::string &which) { return kindKey("side", which); }

    // Operation counts, from 1 over the run; one per line.
    Line &erase(uint64_t n) { return count("erase", n); }
    Line &read(uint64_t n) { return count("read", n); }
    Line &program(uint64_t n) { return count("program", n); }
    Line &transfer(uint64_t n) { return count("transfer", n); }
    Line &command(uint64_t n) { return count("command", n); }
    Line &reset(uint64_t n) { return count("reset", n); }
    Line &readid(uint64_t n) { return count("readid", n); }

    Line &once() { return repeat("once"); }
    Line &sticky() { return repeat("sticky"); }

    std::string str() const
    {
        if (sim::nand::faultKind(kind_).needsPlace && (!has("block") || !has("page")))
            throw std::logic_error(std::string(kindName()) + " needs block= and page=");
        std::string out = kindName();
        for (const auto &[k, v] : keys_)
            out += " " + k + "=" + v;
        if (!repeat_.empty())
            out += " " + repeat_;
        return out;
    }
    operator std::string() const { return str(); }

private:
    const char *kindName() const { return sim::nand::faultKind(kind_).name; }
    bool has(const std::string &k) const
    {
        for (const auto &kv : keys_)
            if (kv.first == k)
                return true;
        return false;
    }
    void require(bool ok, const std::string &what) const
    {
        if (!ok)
            throw std::logic_error(std::string("'") + what + "' does not apply to " + kindName());
    }
    Line &key(const std::string &k, const std::string &v)
    {
        if (has(k))
            throw std::logic_error("'" + k + "' given twice");
        keys_.emplace_back(k, v);
        return *this;
    }
    Line &kindKey(const std::string &k, const std::string &v)
    {
        require(sim::nand::faultKindTakes(kind_, k), k);
        return key(k, v);
    }
    Line &count(const std::string &k, uint64_t n)
    {
        require(sim::nand::faultKind(kind_).ops & sim::nand::faultCounterOps(k), k + "=");
        if (n == 0)
            throw std::logic_error("'" + k + "' counts from 1");
        if (counted_)
            throw std::logic_error("only one operation count per fault");
        counted_ = true;
        return key(k, std::to_string(n));
    }
    Line &repeat(const char *word)
    {
        if (!repeat_.empty())
            throw std::logic_error("'" + repeat_ + "' and '" + word + "' on one line");
        repeat_ = word;
        return *this;
    }

    Kind kind_;
    std::vector<std::pair<std::string, std::string>> keys_;
    bool counted_ = false;
    std::string repeat_;
};

inline Line eraseFail() { return Line(Line::Kind::EraseFail); }
inline Line programFail() { return Line(Line::Kind::ProgramFail); }
inline Line bitErrors(uint32_t block, uint32_t page) { return Line(Line::Kind::BitErrors).block(block).page(page); }
inline Line fioDmaError() { return Line(Line::Kind::FioDmaError); }
inline Line fdmaError() { return Line(Line::Kind::FdmaError); }
inline Line eccUncorrectable() { return Line(Line::Kind::EccUncorrectable); }
inline Line hang() { return Line(Line::Kind::Hang); }

} // namespace faultline
