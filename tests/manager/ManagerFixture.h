// The NAND flash manager (page operations, bad-block table, start-up) called
// on the real firmware in the emulator, against the flash models.
#pragma once

#include "driver/DriverFixture.h"

#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace mgrtest {

using namespace drvtest;

constexpr uint32_t kBlocks = 2048;
constexpr uint32_t kTableBytes = kBlocks / 4;
constexpr uint32_t kSpareAt = 0x20000; // spare part of the bounce buffer

// Bad-block answers.
constexpr int kGood = 0, kFactory = 1, kLate = 2;

// Result codes are negative ints carried in r0.
inline int rc(uint32_t r0) { return static_cast<int>(r0); }

// The table in memory as the test expects it, two bits a block: 00 good,
// 11 factory bad, 01 late bad; the flash copy holds its complement.
inline std::vector<uint8_t> tableOf(const std::map<uint32_t, int> &bad, uint32_t bytes = kTableBytes)
{
    std::vector<uint8_t> t(bytes, 0);
    for (auto [block, answer] : bad)
        t[block / 4] |= uint8_t((answer == kFactory ? 3 : 1) << (2 * (block % 4)));
    return t;
}
inline std::vector<uint8_t> inverted(std::vector<uint8_t> v)
{
    for (auto &b : v)
        b = uint8_t(~b);
    return v;
}

class ManagerTest : public AttachedDriverTest {
protected:
    // Runs symbol(args) as the call harness does (arguments past the fourth
    // on the stack); each time the PC reaches an address of stopAt, onStop
    // gets it and returns true to go on from wherever it left the PC, false
    // to end the call there. Returns how the run ended.
    sim::Stop runCall(const std::string &symbol, const std::vector<uint32_t> &args,
                      const std::vector<uint32_t> &stopAt, const std::function<bool(uint32_t)> &onStop)
    {
        // a stop address takes effect only in code translated after it is
        // set: rewriting the entry word drops any translation made earlier
        for (uint32_t a : stopAt)
            m.write32(a, m.read32(a));
        m.enterCall(sym(symbol), false, args);
        std::vector<uint32_t> exits = stopAt;
        exits.push_back(sim::kCallSentinel);
        for (;;) {
            sim::Stop s = m.run(exits);
            if (s.kind != sim::Stop::Kind::Exit || s.address == sim::kCallSentinel || !onStop(s.address))
                return s;
        }
    }

    // Runs a routine; each time the firmware fetches the device status word
    // (TovuRTSL_NandReadStatusResult) it gets the next of statuses instead,
    // and the status register's own word once they are used up. onFetch, if
    // given, runs first at each fetch (with its index).
    uint32_t callWithStatus(const std::string &symbol, const std::vector<uint32_t> &args,
                            std::deque<uint32_t> statuses, const std::function<void(int)> &onFetch = {})
    {
        int fetches = 0;
        sim::Stop s = runCall(symbol, args, {sym("TovuRTSL_NandReadStatusResult")}, [&](uint32_t) {
            if (onFetch)
                onFetch(fetches);
            fetches++;
            uint32_t word = reg(m.nand(), NAND_STATUS);
            if (!statuses.empty()) {
                word = statuses.front();
                statuses.pop_front();
            }
            m.setReg(UC_ARM_REG_R0, word);
            m.setPc(m.reg(UC_ARM_REG_LR));
            return true;
        });
        EXPECT_EQ(s.address, sim::kCallSentinel) << s.message;
        EXPECT_TRUE(statuses.empty()) << statuses.size() << " status words never asked for";
        return m.reg(UC_ARM_REG_R0);
    }

    // Runs a routine up to its first call of driverFn and returns that
    // call's arguments: r0-r3, then four stack words.
    std::vector<uint32_t> argsAtCall(const std::string &symbol, const std::vector<uint32_t> &args,
                                     const std::string &driverFn)
    {
        const uint32_t at = sym(driverFn);
        sim::Stop s = runCall(symbol, args, {at}, [](uint32_t) { return false; });
        EXPECT_EQ(s.address, at) << symbol << " never reached " << driverFn << ": " << s.message;
        std::vector<uint32_t> out;
        for (int i = 0; i < 4; i++)
            out.push_back(m.reg(UC_ARM_REG_R0 + i));
        const uint32_t sp = m.reg(UC_ARM_REG_SP);
        for (int i = 0; i < 4; i++)
            out.push_back(m.read32(sp + 4 * i));
        return out;
    }

    // The firmware routines that touched the flash path, in order, each run
    // of accesses from one routine named once.
    std::vector<std::string> flashTrace() const
    {
        std::vector<std::string> out;
        for (const sim::Access &a : m.accessLog()) {
            std::string b = a.block;
            if (b != "NAND" && b != "FIO" && b != "FDMA")
                continue;
            std::string d = m.describe(a.pc);
            auto open = d.find('('), end = d.find_first_of("+)", open);
            std::string name = open == std::string::npos ? d : d.substr(open + 1, end - open - 1);
            if (out.empty() || out.back() != name)
                out.push_back(name);
        }
        return out;
    }

    // Cache lines named by operations of one kind (0x7A1 clean, 0x761 invalidate).
    std::set<uint32_t> cacheLines(uint32_t op) const
    {
        std::set<uint32_t> lines;
        for (const sim::Access &a : m.accessLog())
            if (a.kind == sim::Access::Kind::Cache && a.offset == op)
                lines.insert(a.value & ~31u);
        return lines;
    }
    static std::set<uint32_t> linesOf(uint32_t addr, uint32_t len)
    {
        std::set<uint32_t> s;
        for (uint32_t l = addr & ~31u; l < addr + len; l += 32)
            s.insert(l);
        return s;
    }

    // Marker byte 0x00 written straight into the chip (a late mark in page 2
    // or 3, a factory-style mark in page 0 or 1), the rest of the page kept.
    void rawMarker(uint32_t block, uint32_t page, uint8_t value = 0x00)
    {
        std::vector<uint8_t> mainB(kMain), spareB(kSpare);
        flash->device.read(block * kPages + page, mainB.data(), spareB.data());
        spareB[0] = value;
        flash->device.rawWrite(block * kPages + page, mainB.data(), spareB.data());
    }

    // A table copy written straight into page 0 of block, laid out as the
    // firmware writes one: the table inverted, 0xFF to the end of the main
    // area, the pattern in spare bytes 1-4, BCH parity of every sector.
    // corruptBits flips that many main bits after the parity (unreadable).
    void rawCopy(uint32_t block, const std::vector<uint8_t> &table, const char *pattern, unsigned corruptBits = 0)
    {
        std::vector<uint8_t> mainB(kMain, 0xFF), spareB(kSpare, 0xFF);
        auto inv = inverted(table);
        std::copy(inv.begin(), inv.end(), mainB.begin());
        std::memcpy(spareB.data() + 1, pattern, 4);
        for (uint32_t k = 0; k < 4; k++)
            flash->bch6.encode(mainB.data() + 512 * k, spareB.data() + 16 * k + 6, false);
        for (unsigned i = 0; i < corruptBits; i++)
            mainB[i * 7] ^= 0x01;
        flash->device.rawWrite(block * kPages, mainB.data(), spareB.data());
    }

    // The page a copy of table must leave in page 0 of its block.
    void expectCopy(uint32_t block, const std::vector<uint8_t> &table, const char *pattern)
    {
        SCOPED_TRACE("table copy in block " + std::to_string(block));
        std::vector<uint8_t> mainB(kMain, 0xFF);
        auto inv = inverted(table);
        std::copy(inv.begin(), inv.end(), mainB.begin());
        EXPECT_EQ(chipMain(block, 0), mainB);
        auto spare = chipSpare(block, 0);
        EXPECT_EQ(spare[0], 0xFF) << "marker byte untouched";
        EXPECT_EQ(std::string(spare.begin() + 1, spare.begin() + 5), std::string(pattern, 4));
        EXPECT_EQ(spare[5], 0xFF);
        for (uint32_t k = 1; k < 4; k++)
            EXPECT_EQ(std::vector<uint8_t>(spare.begin() + 16 * k, spare.begin() + 16 * k + 6),
                      std::vector<uint8_t>(6, 0xFF));
        EXPECT_EQ(flash->device.programCount(block * kPages), 1u) << "page 0 programmed once since its erase";
        for (uint32_t p = 1; p < kPages; p++)
            EXPECT_EQ(flash->device.programCount(block * kPages + p), 0u) << "page " << p << " stays erased";
    }

    std::vector<uint8_t> memTable(uint32_t bytes = kTableBytes) { return m.readSymbol("g_Bbt", bytes); }
    int answer(uint32_t block) { return rc(call("TovuNonOS_NandBbtIsBadBlock", {block})); }
    uint32_t copyBlock(const char *desc) { return m.readWord(std::string(desc) + "+4"); }

    // The table established as at start-up, the console and log cleared.
    void establish()
    {
        EXPECT_EQ(rc(call("TovuNonOS_NandBbtExist")), 0);
        m.clearConsole();
        m.clearLog();
    }
};

} // namespace mgrtest
