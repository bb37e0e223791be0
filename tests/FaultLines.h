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
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace faultline {

class Line {
public:
    enum class Kind { EraseFail, ProgramFail, BitErrors, FioDmaError, FdmaError, EccUncorrectable, Hang };

    explicit Line(Kind kind) : kind_(kind) {}

    Line &block(uint32_t b) { return key("block", std::to_string(b)); }
    Line &page(uint32_t p)
    {
        require(kind_ != Kind::EraseFail, "page");
        return key("page", std::to_string(p));
    }
    // bit-errors only
    Line &sector(uint32_t s) { return bitKey("sector", std::to_string(s)); }
    Line &bits(uint32_t n) { return bitKey("bits", std::to_string(n)); }
    Line &in(const std::string &region) { return bitKey("in", region); } // main, spare or both
    // fio-dma-error only: "read" or "addr"
    Line &error(const std::string &which)
    {
        require(kind_ == Kind::FioDmaError, "error");
        return key("error", which);
    }
    // fdma-error only
    Line &status(uint32_t bits)
    {
        require(kind_ == Kind::FdmaError, "status");
        return key("status", hex(bits));
    }
    Line &side(const std::string &which)
    {
        require(kind_ == Kind::FdmaError, "side");
        return key("side", which);
    }

    // Operation counts, from 1 over the run; one per line.
    Line &erase(uint64_t n) { return count("erase", n, appliesTo(Op::Erase)); }
    Line &read(uint64_t n) { return count("read", n, appliesTo(Op::Read)); }
    Line &program(uint64_t n) { return count("program", n, appliesTo(Op::Program)); }
    Line &transfer(uint64_t n) { return count("transfer", n, appliesTo(Op::Read) || appliesTo(Op::Program)); }
    Line &command(uint64_t n) { return count("command", n, true); }
    Line &reset(uint64_t n) { return count("reset", n, kind_ == Kind::Hang); }
    Line &readid(uint64_t n) { return count("readid", n, kind_ == Kind::Hang); }

    Line &once() { return repeat("once"); }
    Line &sticky() { return repeat("sticky"); }

    std::string str() const
    {
        if (kind_ == Kind::BitErrors && (!has("block") || !has("page")))
            throw std::logic_error("bit-errors needs block= and page=");
        std::string out = kindName();
        for (const auto &[k, v] : keys_)
            out += " " + k + "=" + v;
        if (!repeat_.empty())
            out += " " + repeat_;
        return out;
    }
    operator std::string() const { return str(); }

private:
    enum class Op { Erase, Read, Program };

    bool appliesTo(Op op) const
    {
        switch (kind_) {
        case Kind::EraseFail:
            return op == Op::Erase;
        case Kind::ProgramFail:
        case Kind::EccUncorrectable:
            return op == Op::Program;
        case Kind::BitErrors:
            return op == Op::Read;
        case Kind::FioDmaError:
        case Kind::FdmaError:
            return op != Op::Erase;
        case Kind::Hang:
            return true;
        }
        return false;
    }
    const char *kindName() const
    {
        switch (kind_) {
        case Kind::EraseFail:
            return "erase-fail";
        case Kind::ProgramFail:
            return "program-fail";
        case Kind::BitErrors:
            return "bit-errors";
        case Kind::FioDmaError:
            return "fio-dma-error";
        case Kind::FdmaError:
            return "fdma-error";
        case Kind::EccUncorrectable:
            return "ecc-uncorrectable";
        case Kind::Hang:
            return "hang";
        }
        return "?";
    }
    static std::string hex(uint32_t v)
    {
        static const char digits[] = "0123456789abcdef";
        std::string out;
        do {
            out.insert(out.begin(), digits[v & 0xF]);
            v >>= 4;
        } while (v);
        return "0x" + out;
    }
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
    Line &bitKey(const std::string &k, const std::string &v)
    {
        require(kind_ == Kind::BitErrors, k);
        return key(k, v);
    }
    Line &count(const std::string &k, uint64_t n, bool applies)
    {
        require(applies, k + "=");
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
