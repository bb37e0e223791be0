#include "sim/nand/NandFaults.h"

#include "sim/Number.h"
#include "sim/nand/NandDevice.h"
#include "sim/nand/NandRegs.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace sim::nand {

namespace {

// A sign or an octal reading would silently pick another block or page
// (std::stoull wraps "-1" to 2^64 - 1, which reads back as "any block").
bool parseNumber(const std::string &s, uint64_t *out) { return sim::parseUnsigned(s, *out); }

// Which operations a kind can apply to.
bool kindAppliesTo(FaultKind kind, NandOp op)
{
    switch (kind) {
    case FaultKind::EraseFail:
        return op == NandOp::Erase;
    case FaultKind::ProgramFail:
    case FaultKind::EccUncorrectable:
        return op == NandOp::Program;
    case FaultKind::BitErrors:
        return op == NandOp::Read;
    case FaultKind::FioDmaError:
    case FaultKind::FdmaError:
        return op == NandOp::Read || op == NandOp::Program;
    case FaultKind::Hang:
        return true;
    }
    return false;
}

} // namespace

void FaultPlan::setGeometry(const NandGeometry &g)
{
    blocks_ = g.blocks;
    pagesPerBlock_ = g.pagesPerBlock;
    sectors_ = g.mainBytes / 512 ? g.mainBytes / 512 : 1;
}

bool FaultPlan::addLine(const std::string &lineIn, std::string *error)
{
    std::string line = lineIn.substr(0, lineIn.find('#'));
    std::istringstream in(line);
    std::string word;
    if (!(in >> word))
        return true; // blank or comment

    Fault f;
    static const std::pair<const char *, FaultKind> kinds[] = {
        {"erase-fail", FaultKind::EraseFail},     {"program-fail", FaultKind::ProgramFail},
        {"bit-errors", FaultKind::BitErrors},     {"fio-dma-error", FaultKind::FioDmaError},
        {"fdma-error", FaultKind::FdmaError},     {"ecc-uncorrectable", FaultKind::EccUncorrectable},
        {"hang", FaultKind::Hang},
    };
    bool known = false;
    for (auto &k : kinds)
        if (word == k.first) {
            f.kind = k.second;
            known = true;
        }
    if (!known) {
        *error = "unknown fault '" + word + "'";
        return false;
    }
    if (f.kind == FaultKind::FioDmaError)
        f.value = regs::fio::kDmaStatusReadError;
    if (f.kind == FaultKind::FdmaError)
        f.value = regs::fdma::kStatusMemError;

    static const std::pair<const char *, Fault::Counter> counters[] = {
        {"erase", Fault::Counter::Erase},       {"reset", Fault::Counter::Reset},
        {"readid", Fault::Counter::ReadId},     {"read", Fault::Counter::Read},
        {"program", Fault::Counter::Program},   {"transfer", Fault::Counter::Transfer},
        {"command", Fault::Counter::Command},
    };
    while (in >> word) {
        if (word == "once") {
            f.sticky = false;
            continue;
        }
        if (word == "sticky") {
            f.sticky = true;
            continue;
        }
        size_t eq = word.find('=');
        if (eq == std::string::npos) {
            *error = "expected key=value, once or sticky, got '" + word + "'";
            return false;
        }
        std::string key = word.substr(0, eq), value = word.substr(eq + 1);
        uint64_t n = 0;
        bool isNumber = parseNumber(value, &n);
        auto needNumber = [&]() {
            if (!isNumber)
                *error = "'" + key + "' needs a number, got '" + value + "'";
            return isNumber;
        };
        // block, page, sector and bits are 32-bit quantities: a larger value
        // would be cut to another one.
        auto needNumber32 = [&]() {
            if (!needNumber())
                return false;
            if (n > 0xFFFFFFFFu) {
                *error = "'" + key + "' is out of range, got '" + value + "'";
                return false;
            }
            return true;
        };
        bool counterKey = false;
        for (auto &c : counters)
            if (key == c.first) {
                if (!needNumber())
                    return false;
                if (n == 0) {
                    *error = "'" + key + "' counts from 1";
                    return false;
                }
                if (f.counter != Fault::Counter::None) {
                    *error = "only one operation count per fault";
                    return false;
                }
                f.counter = c.second;
                f.nth = n;
                counterKey = true;
            }
        if (counterKey)
            continue;
        if (key == "block") {
            if (!needNumber32())
                return false;
            f.block = int64_t(n);
        } else if (key == "page") {
            if (!needNumber32())
                return false;
            f.page = int64_t(n);
        } else if (key == "sector" && f.kind == FaultKind::BitErrors) {
            if (!needNumber32())
                return false;
            f.sector = uint32_t(n);
        } else if (key == "bits" && f.kind == FaultKind::BitErrors) {
            if (!needNumber32())
                return false;
            f.bits = uint32_t(n);
        } else if (key == "in" && f.kind == FaultKind::BitErrors) {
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
        } else if (key == "error" && f.kind == FaultKind::FioDmaError) {
            if (value == "read")
                f.value = regs::fio::kDmaStatusReadError;
            else if (value == "addr")
                f.value = regs::fio::kDmaStatusAddrError;
            else {
                *error = "'error' is read or addr, got '" + value + "'";
                return false;
            }
        } else if (key == "status" && f.kind == FaultKind::FdmaError) {
            if (!needNumber())
                return false;
            if (n == 0 || n > 0xFFFFFFFFu || (n & regs::fdma::kStatusErrorMask) == 0) {
                *error = "'status' must hold error bits of mask 0x06800000";
                return false;
            }
            f.value = uint32_t(n);
        } else if (key == "side" && f.kind == FaultKind::FdmaError) {
            if (value == "main")
                f.spareSide = false;
            else if (value == "spare")
                f.spareSide = true;
            else {
                *error = "'side' is main or spare, got '" + value + "'";
                return false;
            }
        } else {
            *error = "unknown key '" + key + "' for this fault";
            return false;
        }
    }
    if (f.kind == FaultKind::BitErrors && (f.block < 0 || f.page < 0)) {
        *error = "bit-errors needs block= and page=";
        return false;
    }
    if (f.kind == FaultKind::BitErrors && f.bits == 0) {
        *error = "bit-errors needs at least one bit";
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
    faults_.push_back(f);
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
    if (!kindAppliesTo(f.kind, e.op))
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
                                   uint8_t *spare)
{
    unsigned flipped = 0;
    const uint32_t sectors = g.mainBytes / 512 ? g.mainBytes / 512 : 1;
    const uint32_t sectorBytes = g.mainBytes / sectors;
    const uint32_t chunkBytes = g.spareBytes / sectors;
    for (auto &f : faults_) {
        if (f.kind != FaultKind::BitErrors || !matches(f, e, pageInBlock))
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
