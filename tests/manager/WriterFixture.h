// The image writer, the partition table and the meta record called on the
// real firmware in the emulator, against the flash models: the board's chip
// attached and the partition layout computed as the NAND start-up does, the
// bad-block answers still read from the block markers on flash.
#pragma once

#include "driver/DriverFixture.h"

#include <unicorn/unicorn.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace writertest {

using drvtest::kMain;
using drvtest::kPages;
using drvtest::kSpare;
constexpr uint32_t kBlockBytes = kMain * kPages;

// Partition-table partition of the board's layout.
constexpr uint32_t kPtbFirst = 1, kPtbBlocks = 2;

class WriterTest : public drvtest::AttachedDriverTest {
protected:
    void SetUp() override
    {
        AttachedDriverTest::SetUp();
        call("TovuRTSL_NandCalFWPartInfo", {host});
        installProgressRecorder();
        m.clearLog();
        m.clearConsole();
    }

    void factoryBad(uint32_t block) { flash->device.markFactoryBad(block); }
    // The bad-block table established as the NAND start-up does it: built
    // from the markers and written to flash; answers come from memory after.
    void establishTable() { EXPECT_EQ(int(call("TovuNonOS_NandBbtExist")), 0) << m.console(); }
    int answer(uint32_t block) { return int(call("TovuNonOS_NandBbtIsBadBlock", {block})); }
    // A late mark as the page layer writes it: 0x00 in the marker byte of page 2.
    void lateBad(uint32_t block)
    {
        std::vector<uint8_t> mainB(kMain, 0xFF), spareB(kSpare, 0xFF);
        spareB[0] = 0x00;
        flash->device.rawWrite(block * kPages + 2, mainB.data(), spareB.data());
    }
    // Old contents in every page of a block, markers left clean.
    void fillOld(uint32_t block, uint32_t seed)
    {
        std::vector<uint8_t> spareB(kSpare, 0xFF);
        for (uint32_t p = 0; p < kPages; p++) {
            auto mainB = randomBytes(kMain, seed + p);
            flash->device.rawWrite(block * kPages + p, mainB.data(), spareB.data());
        }
    }
    bool erasedPage(uint32_t block, uint32_t page)
    {
        return chipMain(block, page) == std::vector<uint8_t>(kMain, 0xFF) &&
               chipSpare(block, page) == std::vector<uint8_t>(kSpare, 0xFF);
    }
    bool erasedBlock(uint32_t block)
    {
        for (uint32_t p = 0; p < kPages; p++)
            if (!erasedPage(block, p))
                return false;
        return true;
    }
    // Markers the page layer writes when it marks a block late bad.
    bool lateMarked(uint32_t block) { return chipSpare(block, 2)[0] == 0 && chipSpare(block, 3)[0] == 0; }
    uint32_t programs(uint32_t block, uint32_t page) { return flash->device.programCount(block * kPages + page); }

    // ---- progress callback: a few ARM instructions in scratch DRAM that
    // append (Percentage, pArg) to a log and return 0
    void installProgressRecorder()
    {
        progressLog = reserve(4 + 8 * 64, 0);
        const uint32_t code[] = {
            0xE59F201C, // ldr   r2, [pc, #28]      @ the log
            0xE5923000, // ldr   r3, [r2]           @ entries so far
            0xE082C183, // add   r12, r2, r3, lsl #3
            0xE58C0004, // str   r0, [r12, #4]      @ Percentage
            0xE58C1008, // str   r1, [r12, #8]      @ pArg
            0xE2833001, // add   r3, r3, #1
            0xE5823000, // str   r3, [r2]
            0xE3A00000, // mov   r0, #0
            0xE12FFF1E, // bx    lr
            progressLog,
        };
        progressFn = place(code, sizeof code);
    }
    // Percentages received; every call must carry a null context.
    std::vector<int> progress()
    {
        std::vector<int> out;
        uint32_t n = m.read32(progressLog);
        for (uint32_t i = 0; i < n && i < 64; i++) {
            out.push_back(int(m.read32(progressLog + 4 + 8 * i)));
            EXPECT_EQ(m.read32(progressLog + 8 + 8 * i), 0u) << "context of progress call " << i;
        }
        return out;
    }

    // Runs the writer; with corruptCompare N, one byte of the read-back is
    // changed when the writer's Nth comparison starts (a page that reads
    // back without an ECC complaint yet differs).
    int progBlock(uint32_t pRaw, uint32_t rawSize, uint32_t start, uint32_t num, bool withProgress = true,
                  unsigned corruptCompare = 0)
    {
        std::vector<uint32_t> args{pRaw, rawSize, start, num, withProgress ? progressFn : 0u, 0x5A5A5A5Au};
        if (corruptCompare == 0)
            return int(call("TovuNonOS_NandProgBlock", args));
        m.enterCall(sym("TovuNonOS_NandProgBlock"), false, args);
        uint32_t cmp = sym("memcmp");
        unsigned seen = 0;
        for (;;) {
            // a stop address takes effect only in code translated after it
            // is set: rewriting a word drops the translations holding it
            m.write32(cmp, m.read32(cmp));
            sim::Stop s = m.run({cmp, sim::kCallSentinel});
            if (s.kind != sim::Stop::Kind::Exit) {
                ADD_FAILURE() << s.message;
                return 0x7FFFFFFF;
            }
            if (s.address == sim::kCallSentinel)
                return int(m.reg(UC_ARM_REG_R0));
            uint32_t lr = m.reg(UC_ARM_REG_LR);
            if (m.describe(lr).find("TovuNonOS_NandProgBlock+") != std::string::npos && ++seen == corruptCompare) {
                uint32_t readBack = m.reg(UC_ARM_REG_R1) + kMain - 1; // the page's last byte
                m.write(readBack, std::vector<uint8_t>{uint8_t(m.read(readBack, 1)[0] ^ 0x10)}.data(), 1);
            }
            m.write32(lr & ~3u, m.read32(lr & ~3u));
            s = m.run({lr & ~1u});
            if (s.kind != sim::Stop::Kind::Exit) {
                ADD_FAILURE() << s.message;
                return 0x7FFFFFFF;
            }
        }
    }

    // The texts appear in the console in this order.
    void expectInOrder(const std::vector<std::string> &texts)
    {
        const std::string &c = m.console();
        size_t at = 0;
        for (const std::string &t : texts) {
            size_t f = c.find(t, at);
            ASSERT_NE(f, std::string::npos) << "missing (in order): \"" << t << "\"\nconsole:\n" << c;
            at = f + t.size();
        }
    }
    bool printed(const std::string &t) const { return m.console().find(t) != std::string::npos; }

    uint32_t progressFn = 0, progressLog = 0;
};

// Little-endian words into and out of byte records.
inline uint32_t le32(const std::vector<uint8_t> &b, size_t o)
{
    return uint32_t(b[o]) | uint32_t(b[o + 1]) << 8 | uint32_t(b[o + 2]) << 16 | uint32_t(b[o + 3]) << 24;
}
inline void put32(std::vector<uint8_t> &b, size_t o, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        b[o + i] = uint8_t(v >> (8 * i));
}

} // namespace writertest
