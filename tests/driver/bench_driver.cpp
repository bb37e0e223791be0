// Benchmark of the NAND controller driver in the emulator (not a test): one
// whole block programmed and read back page by page through the driver, each
// page with its completion sequence as the page layer runs it, and the same
// block as one 64-page transfer each way. Prints guest instructions and
// simulated device time per page.
//
//   nand_driver_bench [firmware.elf] [--area N] [--block B]
#include "sim/board/Standard.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kMain = 2048, kSpare = 64, kPages = 64;
constexpr uint32_t kCorePllOut = 44 + 4 * 5; // TovuClkDomainCtrl.PllOutClkFreq[TOVU_PLL_CORE]

// host and fioBuf stay 0 until main has loaded the firmware and looked them up. program, read and
// erase pass host to the driver, so none of them may run before that.
struct Bench {
    sim::StandardMachine m;
    uint32_t host = 0, fioBuf = 0;

    // A routine that does not return ends the process with status 1, so callers use r0 without
    // testing for a failed call.
    uint32_t call(const std::string &fn, const std::vector<uint32_t> &args = {})
    {
        sim::CallResult r = m.call(fn, args);
        if (!r.returned()) {
            std::fprintf(stderr, "nand_driver_bench: %s did not return: %s: %s\n", fn.c_str(), r.stop.kindName(),
                         r.stop.message.c_str());
            std::exit(1);
        }
        return r.r0;
    }
    void check(bool ok, const char *what)
    {
        if (!ok) {
            std::fprintf(stderr, "nand_driver_bench: %s\n", what);
            std::exit(1);
        }
    }

    // Returns the spare length and stores the main length through mainLen. Areas 0 and 2 move main
    // bytes only, 1 and 3 spare bytes only, 4 both: 64 pages give 131072 and 0 for area 2, 131072
    // and 4096 for area 4.
    static uint32_t lens(uint32_t area, uint32_t pages, uint32_t *mainLen)
    {
        *mainLen = (area == 1 || area == 3) ? 0 : pages * kMain;
        return (area == 1 || area == 3 || area == 4) ? pages * kSpare : 0;
    }

    // The block must have been erased first, since programming NAND only turns ones into zeros.
    // The address counts main bytes only: block 100, page 3 is (6400 + 3) * 2048 = 0xC81800.
    void program(uint32_t block, uint32_t page, uint32_t pages, uint32_t pMain, uint32_t pSpare, uint32_t area)
    {
        uint32_t mainLen, spareLen = lens(area, pages, &mainLen);
        call("TovuRTSL_NandProgram", {host, 0, (block * kPages + page) * kMain, pMain, pSpare, mainLen, spareLen, area});
        call("TovuRTSL_NandWaitInt");
        call("TovuRTSL_FioWaitCmdInt");
        call("TovuRTSL_FioWaitDmaInt");
        call("TovuRTSL_FDmaWaitInt");
        // With no spare length the decoder gets the firmware's own buffer instead, 0x20000 bytes
        // in, which is 64 pages of 2048 main bytes.
        int ecc = int(call("TovuRTSL_FioParseEccRpt", {host, spareLen ? pSpare : fioBuf + 0x20000, pages}));
        int fio = int(call("TovuRTSL_FioDmaParseStatus"));
        int fdma = int(call("TovuRTSL_FDmaParseStatus"));
        uint32_t status = call("TovuRTSL_NandReadStatusResult");
        // The status must have its top three bits set and its two lowest clear; bits 2 to 4 are
        // ignored. So 0xE0 passes and 0xE1 fails.
        check(ecc == 0 && fio == 0 && fdma == 0 && (status & 0xE3) == 0xE0, "a program failed");
    }

    void read(uint32_t block, uint32_t page, uint32_t pages, uint32_t pMain, uint32_t pSpare, uint32_t area)
    {
        uint32_t mainLen, spareLen = lens(area, pages, &mainLen);
        // A part with zero length has no caller's buffer, so the firmware's buffer takes its place
        // in the invalidation and the ECC decoding.
        uint32_t mainDma = mainLen ? pMain : fioBuf, spareDma = spareLen ? pSpare : fioBuf + 0x20000;
        call("TovuRTSL_NandRead", {host, 0, (block * kPages + page) * kMain, pMain, pSpare, mainLen, spareLen, area});
        call("TovuRTSL_FDmaWaitInt");
        call("TovuRTSL_FioWaitCmdInt");
        call("TovuRTSL_FioWaitDmaInt");
        call("TovuRTSL_NandWaitInt");
        // The DMA writes memory behind the data cache. Both ranges are invalidated before the
        // decoders run, or the CPU could read stale lines.
        call("TovuRTSL_CacheInvalidateDataCacheRange", {mainDma, pages * kMain});
        call("TovuRTSL_CacheInvalidateDataCacheRange", {spareDma, pages * kSpare});
        // Areas 0 and 1 skip the ECC decoder and count as 0, so the check below rests on the two
        // DMA results alone.
        int ecc = area >= 2 ? int(call("TovuRTSL_FioParseEccRpt", {host, spareDma, pages})) : 0;
        int fio = int(call("TovuRTSL_FioDmaParseStatus"));
        int fdma = int(call("TovuRTSL_FDmaParseStatus"));
        check(ecc == 0 && fio == 0 && fdma == 0, "a read failed");
    }

    void erase(uint32_t block)
    {
        call("TovuRTSL_NandErase", {host, 0, block * kPages * kMain});
        call("TovuRTSL_NandWaitInt");
        call("TovuRTSL_FioWaitCmdInt");
        check((call("TovuRTSL_NandReadStatusResult") & 0xE3) == 0xE0, "the erase failed");
    }
};

// Totals over the whole measured body; print divides them by the page count.
struct Figures {
    uint64_t insns, ns;
    double seconds;
};

// Takes differences of the machine's running counters, so body must drive the same machine m. The
// host time uses a steady clock, which a change of the system time does not disturb.
template <class F> Figures measure(sim::Machine &m, F &&body)
{
    uint64_t i0 = m.instructions(), n0 = m.now_ns();
    auto t0 = std::chrono::steady_clock::now();
    body();
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return {m.instructions() - i0, m.now_ns() - n0, s};
}

void print(const char *what, const Figures &f, uint32_t pages)
{
    // Nanoseconds become microseconds and seconds become milliseconds, each per page: 12800000 ns
    // over 64 pages prints as 200.000 us.
    std::printf("%-34s %9.0f guest instr/page %10.3f us device time/page %8.3f ms host time/page\n", what,
                double(f.insns) / pages, double(f.ns) / pages / 1000.0, f.seconds * 1000.0 / pages);
}

} // namespace

// Returns 2 for bad arguments and 1 when the firmware cannot be loaded or a step fails.
int main(int argc, char **argv)
{
    std::string elf = FWPROG_ELF;
    uint32_t area = 2, block = 100;
    for (int i = 1; i < argc; i++) {
        // a number in full, or the value that the range check below refuses
        auto number = [](const char *text) {
            char *end = nullptr;
            unsigned long v = std::strtoul(text, &end, 10);
            // The first-digit test refuses an empty text and "-1", which strtoul would accept. The
            // range test keeps 4294967298 from being cut down to 2 where unsigned long has 64
            // bits.
            return (*text >= '0' && *text <= '9' && *end == '\0' && v <= 0xFFFFFFFFul) ? uint32_t(v) : 0xFFFFFFFFu;
        };
        // An option given last, without its value, matches neither branch and ends at the usage
        // text because it starts with a dash.
        if (!std::strcmp(argv[i], "--area") && i + 1 < argc)
            area = number(argv[++i]);
        else if (!std::strcmp(argv[i], "--block") && i + 1 < argc)
            block = number(argv[++i]);
        else if (argv[i][0] != '-')
            elf = argv[i];
        else {
            std::fprintf(stderr, "usage: nand_driver_bench [firmware.elf] [--area 0-4] [--block B]\n");
            return 2;
        }
    }
    // Block 2047 is the highest, so page addresses stay below 2048 * 64 * 2048 = 0x10000000 and
    // fit in 32 bits.
    if (area > 4 || block >= 2048) {
        std::fprintf(stderr, "nand_driver_bench: area 0 to 4, block 0 to 2047\n");
        return 2;
    }

    Bench b;
    try {
        b.m.setLogging(false);
        b.m.loadElf(elf);
        b.m.startSession();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "nand_driver_bench: %s\n", e.what());
        return 1;
    }
    sim::nand::NandSystem *flash = &b.m.flash();
    b.host = b.call("TovuRTSL_NandGetHost");
    b.fioBuf = b.m.symbol("g_FioBuf");

    b.call("TovuRTSL_I2sEnableFdma");
    b.call("TovuRTSL_FioResetAll");
    b.call("TovuRTSL_FioExitRandomMode");
    // the clocks as main sets them: the timing follows the core PLL
    b.call("TovuRTSL_PllInit", {24000000, 0});
    b.call("TovuRTSL_PllSetCoreClk", {216000000});
    // Checked before the device set-up, because timings derived from another PLL rate would make
    // the figures incomparable between runs.
    b.check(b.m.read32(b.m.symbol("TovuClkDomainCtrl") + kCorePllOut) == 432000000, "core PLL not at 432 MHz");
    b.call("TovuRTSL_NandSetDevInfo", {b.host, b.m.symbol("TovuNAND_DevInfo")});
    b.call("TovuRTSL_NandInit", {b.host, b.host});

    // A block of data and its spare bytes (the marker byte left at 0xFF).
    std::mt19937 rng(7);
    // The fixed seed gives the same data in every run.
    std::vector<uint8_t> data(kPages * kMain), spare(kPages * kSpare);
    for (auto &x : data)
        x = uint8_t(rng());
    for (size_t i = 0; i < spare.size(); i++)
        spare[i] = i % 16 == 0 ? 0xFF : uint8_t(rng());
    // Four buffers lie back to back in scratch memory: main source at 0, spare source at 131072,
    // main destination at 135168 and spare destination at 266240, ending at 270336.
    const uint32_t src = sim::kScratchBegin, srcSpare = src + kPages * kMain;
    const uint32_t dst = srcSpare + kPages * kSpare, dstSpare = dst + kPages * kMain;
    b.m.write(src, data.data(), uint32_t(data.size()));
    b.m.write(srcSpare, spare.data(), uint32_t(spare.size()));

    uint32_t mainLen, spareLen = Bench::lens(area, 1, &mainLen);
    // Called between measurements, so the comparison adds nothing to the figures.
    auto verify = [&](const char *what) {
        for (uint32_t p = 0; p < kPages; p++) {
            if (mainLen)
                b.check(b.m.read(dst + p * kMain, kMain) ==
                            std::vector<uint8_t>(data.begin() + p * kMain, data.begin() + (p + 1) * kMain),
                        what);
        }
        (void)spareLen;
    };

    std::printf("NAND driver, area %u, block %u: %u pages of %u + %u bytes\n", area, block, kPages, kMain, kSpare);

    // Erases stay outside measure, so the program figures hold no erase time.
    b.erase(block);
    Figures progPages = measure(b.m, [&] {
        for (uint32_t p = 0; p < kPages; p++)
            b.program(block, p, 1, src + p * kMain, srcSpare + p * kSpare, area);
    });
    Figures readPages = measure(b.m, [&] {
        for (uint32_t p = 0; p < kPages; p++)
            b.read(block, p, 1, dst + p * kMain, dstSpare + p * kSpare, area);
    });
    verify("the block read back page by page differs from what was programmed");

    // The block still holds the first pass's data and must be erased before it can be programmed
    // again.
    b.erase(block);
    // Zeroes the destination, or the second verify could pass on bytes left by the page-by-page
    // read.
    b.m.write(dst, std::vector<uint8_t>(kPages * kMain, 0).data(), kPages * kMain);
    Figures progBlock = measure(b.m, [&] { b.program(block, 0, kPages, src, srcSpare, area); });
    Figures readBlock = measure(b.m, [&] { b.read(block, 0, kPages, dst, dstSpare, area); });
    verify("the block read back in one transfer differs from what was programmed");

    print("program, page by page", progPages, kPages);
    print("read back, page by page", readPages, kPages);
    print("program, one 64-page transfer", progBlock, kPages);
    print("read back, one 64-page transfer", readBlock, kPages);
    std::printf("%s\n", flash->report().c_str());
    return 0;
}
