// The NAND controller driver called routine by routine on the real firmware,
// against the flash models (NAND chip, NAND controller, flash I/O, flash DMA).
//
// Record layouts below are the firmware's on the 32-bit target; the
// firmware's own static_asserts pin the same offsets, so a change on either
// side shows up here.
#pragma once

#include "firmware/FirmwareFixture.h"

#include <unicorn/unicorn.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace drvtest {

// ---- TOVU_NAND_DEV_s / TOVU_NAND_HOST_s
constexpr uint32_t kDevNandInfo = 0, kDevCtrl = 4, kDevId = 8, kDevName = 12, kDevPresent = 140, kDevFormat = 144,
                   kDevDsmAddr = 160, kDevLogic = 168, kDevPartInfo = 196, kDevTiming = 416, kHostDWriteMain = 444,
                   kHostDWriteSpare = 448;
// DevLogicInfo, in field order
enum LogicField {
    Cap, PlaneMap, Intlve, MainSize, SpareSize, PageSize, SectorSize, PagesPerBlock, SectorsPerPage,
    SectorsPerBlock, BlocksPerPlane, TotalBlocks, TotalPlanes, TotalZones, kLogicFields
};
// ---- TOVU_NAND_DEV_INFO_s
constexpr uint32_t kInfoBytes = 52, kInfoEccBits = 21;
// ---- TOVU_FLASH_TX_s inside g_TovuRTSL_FioCtrl
constexpr uint32_t kFlashTx = 464;
constexpr uint32_t kTxFlashType = 0, kTxCmd = 4, kTxHost = 8, kTxDev = 12, kTxAddrHi = 20, kTxAddr = 24, kTxMain = 32,
                   kTxSpare = 36, kTxMainLen = 40, kTxSpareLen = 44, kTxArea = 48, kTxEccRpt = 56,
                   kTxFioDmaStatus = 60;
// ---- TOVU_CLK_DOMAIN_CTRL_s: PllOutClkFreq[TOVU_PLL_CORE]
constexpr uint32_t kCorePllOut = 44 + 4 * 5;

// ---- registers (offsets within each block)
constexpr uint32_t NAND_CTRL = 0x20, NAND_CMD = 0x24, NAND_TIMING0 = 0x28, NAND_STATUS = 0x40, NAND_ID = 0x44,
                   NAND_INT = 0x50, NAND_EXT = 0x5C, NAND_ID5 = 0x60;
constexpr uint32_t FIO_CTRL = 0x00, FIO_DMACTRL = 0x80, FIO_DMAADDR = 0x84, FIO_DMASTATUS = 0x8C, FIO_DSM = 0xA0,
                   FIO_ECCRPT = 0xA4;
constexpr uint32_t FDMA_SPARE_STATUS = 0x20C, FDMA_SPARE_DESC = 0x280, FDMA_MAIN_CTRL = 0x300,
                   FDMA_MAIN_STATUS = 0x30C, FDMA_MAIN_DESC = 0x380, FDMA_DSM = 0x3A0, FDMA_IRQ = 0x3F0;
constexpr uint32_t kFifo = 0xE0000000;
constexpr uint32_t kBoardCtrl = 0x03E00350;
constexpr uint32_t kEccFailed = 1u << 30, kEccCorrected = 1u << 31;

// CP15 operations as the access log names them (0x700 | CRm << 4 | opc2).
constexpr uint32_t kOpDCIMVAC = 0x761, kOpDCCMVAC = 0x7A1, kOpDCCIMVAC = 0x7E1, kOpDSB = 0x7A4;

// Transfer areas of a page read or program.
constexpr uint32_t NAND_AREA_MAIN = 0, NAND_AREA_SPARE = 1, NAND_AREA_MAIN_ECC = 2, NAND_AREA_SPARE_ECC = 3,
                   NAND_AREA_MAIN_SPARE_ECC = 4;

// The board's chip.
constexpr uint32_t kMain = 2048, kSpare = 64, kPages = 64;

// A device description as the firmware lays it out.
struct DevInfo {
    uint32_t pDevName = 0;
    uint8_t ChipSize = 5;
    uint16_t PageSize = 2112, SpareSize = 64, PagesPerBlock = 64, BlocksPerPlane = 1024, BlocksPerZone = 1024;
    uint8_t TotalZones = 2, TotalPlanes = 2, ColumnCycles = 2, PageCycles = 2, IdCycles = 5, EccBits = 6;
    uint32_t PlaneAddrMask = 1;
    // tCLS tALS tCS tDS tCLH tALH tCH tDH tWP tWH tWB tRR tRP tREH tRB tCEH tREA tCLR tWHR tIR tWW tRHZ tAR
    std::array<uint8_t, 23> t{12, 12, 20, 12, 5, 58, 5, 5, 12, 10, 100, 20, 15, 10, 100, 70, 20, 10, 60, 0, 100, 100, 10};

    std::vector<uint8_t> bytes() const
    {
        std::vector<uint8_t> b(kInfoBytes, 0);
        auto put16 = [&](size_t o, uint16_t v) { b[o] = uint8_t(v); b[o + 1] = uint8_t(v >> 8); };
        auto put32 = [&](size_t o, uint32_t v) { for (int i = 0; i < 4; i++) b[o + i] = uint8_t(v >> (8 * i)); };
        put32(0, pDevName);
        b[4] = ChipSize;
        put16(6, PageSize);
        put16(8, SpareSize);
        put16(10, PagesPerBlock);
        put16(12, BlocksPerPlane);
        put16(14, BlocksPerZone);
        b[16] = TotalZones;
        b[17] = TotalPlanes;
        b[18] = ColumnCycles;
        b[19] = PageCycles;
        b[20] = IdCycles;
        b[21] = EccBits;
        put32(24, PlaneAddrMask);
        for (size_t i = 0; i < t.size(); i++)
            b[28 + i] = t[i];
        return b;
    }
};

// Name indexes into DevInfo::t.
enum Tim { tCLS, tALS, tCS, tDS, tCLH, tALH, tCH, tDH, tWP, tWH, tWB, tRR, tRP, tREH, tRB, tCEH, tREA, tCLR, tWHR,
           tIR, tWW, tRHZ, tAR };

// What the decoders made of one completed transfer.
struct Outcome {
    int ecc = 0;     // TovuRTSL_FioParseEccRpt (areas 2-4 of a read, every program)
    int fioDma = 0;  // TovuRTSL_FioDmaParseStatus
    int fdma = 0;    // TovuRTSL_FDmaParseStatus
    uint32_t status = 0; // TovuRTSL_NandReadStatusResult (program only)
    uint32_t eccRpt = 0, fioDmaStatus = 0; // the latched words
};

// One access on the flash path, for sequence comparisons.
struct Acc {
    std::string block;
    char kind; // 'R' or 'W'
    uint32_t offset;
    uint32_t value; // compared for writes only
    bool operator==(const Acc &o) const
    {
        return block == o.block && kind == o.kind && offset == o.offset && (kind == 'R' || value == o.value);
    }
};

inline std::ostream &operator<<(std::ostream &os, const Acc &a)
{
    char buf[64];
    if (a.kind == 'W')
        std::snprintf(buf, sizeof buf, "W %s[0x%03X]=0x%08X", a.block.c_str(), a.offset, a.value);
    else
        std::snprintf(buf, sizeof buf, "R %s[0x%03X]", a.block.c_str(), a.offset);
    return os << buf;
}

class DriverTest : public fwtest::FirmwareTest {
protected:
    void SetUp() override
    {
        FirmwareTest::SetUp();
        // the standard machine carries the flash path with an erased chip
        flash = &m.flash();
        mainCpsr = m.reg(UC_ARM_REG_CPSR);
        host = call("TovuRTSL_NandGetHost");
        fioBuf = m.symbol("g_FioBuf");
        // every DMA buffer kept coherent with the data cache, or the run stops
        m.setCoherenceCheck(true);
        m.clearLog();
    }

    // One fault line, as fwprog --fault takes it, into the flash models' plan.
    void fault(const std::string &line)
    {
        std::string error;
        ASSERT_TRUE(flash->faults.addLine(line, &error)) << line << ": " << error;
    }

    uint32_t sym(const std::string &name) { return m.symbol(name); }
    uint32_t dev(uint32_t offset) { return m.read32(host + offset); }
    uint16_t logic(LogicField f)
    {
        auto b = m.read(host + kDevLogic + 2 * f, 2);
        return uint16_t(b[0] | b[1] << 8);
    }
    uint32_t tx(uint32_t offset) { return m.read32(sym("g_TovuRTSL_FioCtrl") + kFlashTx + offset); }
    void setCorePll(uint32_t hz) { m.write32(sym("TovuClkDomainCtrl") + kCorePllOut, hz); }

    // The flash bring-up main runs before the console.
    void bringUp()
    {
        call("TovuRTSL_I2sEnableFdma");
        call("TovuRTSL_FioResetAll");
        call("TovuRTSL_FioExitRandomMode");
    }

    // Device set-up as the NAND start-up runs it, with the board's description.
    void attachBoard(uint32_t corePll = 432000000)
    {
        setCorePll(corePll);
        EXPECT_EQ(call("TovuRTSL_NandSetDevInfo", {host, sym("TovuNAND_DevInfo")}), 0u);
        EXPECT_EQ(call("TovuRTSL_NandInit", {host, host}), 0u);
    }

    // A description placed in scratch DRAM, with its name.
    uint32_t placeInfo(DevInfo info, const std::string &name = "TEST_CHIP")
    {
        info.pDevName = placeString(name);
        auto b = info.bytes();
        return place(b.data(), b.size());
    }

    // ---- page transfers with the completion sequences of the page layer
    static uint32_t pageAddr(uint32_t block, uint32_t page) { return (block * kPages + page) * kMain; }

    void startRead(uint32_t block, uint32_t page, uint32_t pMain, uint32_t pSpare, uint32_t mainLen,
                   uint32_t spareLen, uint32_t area)
    {
        call("TovuRTSL_NandRead", {host, 0, pageAddr(block, page), pMain, pSpare, mainLen, spareLen, area});
    }
    void startProgram(uint32_t block, uint32_t page, uint32_t pMain, uint32_t pSpare, uint32_t mainLen,
                      uint32_t spareLen, uint32_t area)
    {
        call("TovuRTSL_NandProgram", {host, 0, pageAddr(block, page), pMain, pSpare, mainLen, spareLen, area});
    }

    // The completion of a read as the page layer runs it: the waits, the
    // invalidation of both buffers the DMA wrote (mainDma, spareDma over the
    // pages of the transfer), then the decoders.
    Outcome finishRead(uint32_t mainDma, uint32_t spareDma, uint32_t pages, uint32_t area)
    {
        call("TovuRTSL_FDmaWaitInt");
        call("TovuRTSL_FioWaitCmdInt");
        call("TovuRTSL_FioWaitDmaInt");
        call("TovuRTSL_NandWaitInt");
        call("TovuRTSL_CacheInvalidateDataCacheRange", {mainDma, pages * kMain});
        call("TovuRTSL_CacheInvalidateDataCacheRange", {spareDma, pages * kSpare});
        Outcome o;
        o.eccRpt = tx(kTxEccRpt);
        o.fioDmaStatus = tx(kTxFioDmaStatus);
        if (area >= 2)
            o.ecc = int(call("TovuRTSL_FioParseEccRpt", {host, spareDma, pages}));
        o.fioDma = int(call("TovuRTSL_FioDmaParseStatus"));
        o.fdma = int(call("TovuRTSL_FDmaParseStatus"));
        return o;
    }
    Outcome finishProgram(uint32_t spareDma, uint32_t pages)
    {
        call("TovuRTSL_NandWaitInt");
        call("TovuRTSL_FioWaitCmdInt");
        call("TovuRTSL_FioWaitDmaInt");
        call("TovuRTSL_FDmaWaitInt");
        Outcome o;
        o.eccRpt = tx(kTxEccRpt);
        o.fioDmaStatus = tx(kTxFioDmaStatus);
        o.ecc = int(call("TovuRTSL_FioParseEccRpt", {host, spareDma, pages}));
        o.fioDma = int(call("TovuRTSL_FioDmaParseStatus"));
        o.fdma = int(call("TovuRTSL_FDmaParseStatus"));
        o.status = call("TovuRTSL_NandReadStatusResult");
        return o;
    }

    // Whole read or program of pages pages with both completions; the spare
    // buffer of the ECC decoding follows the lengths.
    Outcome read(uint32_t block, uint32_t page, uint32_t pMain, uint32_t pSpare, uint32_t pages, uint32_t area)
    {
        uint32_t mainLen = (area == 1 || area == 3) ? 0 : pages * kMain;
        uint32_t spareLen = (area == 1 || area == 3 || area == 4) ? pages * kSpare : 0;
        startRead(block, page, pMain, pSpare, mainLen, spareLen, area);
        return finishRead(mainLen ? pMain : fioBuf, spareLen ? pSpare : fioBuf + 0x20000, pages, area);
    }
    Outcome program(uint32_t block, uint32_t page, uint32_t pMain, uint32_t pSpare, uint32_t pages, uint32_t area)
    {
        uint32_t mainLen = (area == 1 || area == 3) ? 0 : pages * kMain;
        uint32_t spareLen = (area == 1 || area == 3 || area == 4) ? pages * kSpare : 0;
        startProgram(block, page, pMain, pSpare, mainLen, spareLen, area);
        return finishProgram(spareLen ? pSpare : fioBuf + 0x20000, pages);
    }

    // ---- the chip's contents, straight from the model
    std::vector<uint8_t> chipMain(uint32_t block, uint32_t page)
    {
        std::vector<uint8_t> mainB(kMain), spareB(kSpare);
        flash->device.read(block * kPages + page, mainB.data(), spareB.data());
        return mainB;
    }
    std::vector<uint8_t> chipSpare(uint32_t block, uint32_t page)
    {
        std::vector<uint8_t> mainB(kMain), spareB(kSpare);
        flash->device.read(block * kPages + page, mainB.data(), spareB.data());
        return spareB;
    }

    // ---- access log of the flash path
    std::vector<Acc> flashAccesses() const
    {
        std::vector<Acc> out;
        for (const sim::Access &a : m.accessLog()) {
            std::string b = a.block;
            if (b != "NAND" && b != "FIO" && b != "FDMA")
                continue;
            if (a.kind == sim::Access::Kind::Read)
                out.push_back({b, 'R', a.offset, a.value});
            else if (a.kind == sim::Access::Kind::Write)
                out.push_back({b, 'W', a.offset, a.value});
        }
        return out;
    }

    // Runs a firmware routine the way the call harness does (arguments past
    // the fourth on the stack), but also stops when the PC reaches one of
    // stops; returns the address reached.
    uint32_t callUntil(const std::string &symbol, const std::vector<uint32_t> &args, const std::vector<uint32_t> &stops)
    {
        const sim::ElfSymbol *fn = m.elf().find(symbol);
        EXPECT_NE(fn, nullptr) << "no symbol " << symbol;
        if (!fn)
            return 0;
        m.enterCall(fn->address, fn->thumb, args);
        std::vector<uint32_t> exits = stops;
        exits.push_back(sim::kCallSentinel);
        sim::Stop s = m.run(exits);
        EXPECT_EQ(s.kind, sim::Stop::Kind::Exit) << s.message;
        return s.address;
    }

    static std::vector<uint8_t> randomBytes(size_t n, uint32_t seed)
    {
        std::mt19937 rng(seed);
        std::vector<uint8_t> v(n);
        for (auto &b : v)
            b = uint8_t(rng());
        return v;
    }

    sim::nand::NandSystem *flash = nullptr;
    uint32_t host = 0;
    uint32_t fioBuf = 0;
    uint32_t mainCpsr = 0;
};

// The flash path brought up and the board's chip attached as the NAND
// start-up attaches it, with the log and the console empty: where the page
// transfers, their completion and the flash manager's tests start.
class AttachedDriverTest : public DriverTest {
protected:
    void SetUp() override
    {
        DriverTest::SetUp();
        bringUp();
        attachBoard();
        m.clearLog();
        m.clearConsole();
    }
};

} // namespace drvtest
