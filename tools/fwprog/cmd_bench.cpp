// fwprog bench: how fast the emulator runs the firmware. Not a test: it
// prints figures.
#include "fwprog/ImageFormat.h"
#include "fwprog/MachineOptions.h"
#include "fwprog/Numbers.h"

#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <random>

namespace fwprog {

namespace {

struct BenchOptions {
    MachineOptions machine;
    uint32_t mib = 8;
    uint32_t mmioLoops = 10'000'000;
};

using Clock = std::chrono::steady_clock;

struct Figures {
    uint64_t insns, mmio;
    double seconds;
};

template <class F> Figures measure(sim::Machine &m, F &&body)
{
    uint64_t i0 = m.instructions(), a0 = m.mmioAccesses();
    auto t0 = Clock::now();
    body();
    double s = std::chrono::duration<double>(Clock::now() - t0).count();
    return {m.instructions() - i0, m.mmioAccesses() - a0, s};
}

void print(const char *what, const Figures &f)
{
    std::printf("%-34s %12llu instr %10llu mmio %8.3f s  %7.3f G instr/s  %7.2f M mmio/s\n", what,
                static_cast<unsigned long long>(f.insns), static_cast<unsigned long long>(f.mmio), f.seconds,
                f.insns / f.seconds / 1e9, f.mmio / f.seconds / 1e6);
}

// CRC-32 of r1 bytes at r0 with the table at kTable, byte by byte; used when
// the firmware has no TovuUtility_Crc32.
constexpr uint32_t kTable = sim::kScratchBegin;
constexpr uint32_t kCode = sim::kScratchBegin + 0x1000;
const uint32_t kCrcLoop[] = {
    0xE3E02000,                                       // mvn r2, #0
    0xE0801001,                                       // add r1, r0, r1
    0xE3003000 | (kTable & 0xFFF) | ((kTable >> 12 & 0xF) << 16),       // movw r3, #table
    0xE3403000 | (kTable >> 16 & 0xFFF) | ((kTable >> 28 & 0xF) << 16), // movt r3, #table
    0xE4D0C001,                                       // 1: ldrb r12, [r0], #1
    0xE022C00C,                                       // eor r12, r2, r12
    0xE20CC0FF,                                       // and r12, r12, #255
    0xE793C10C,                                       // ldr r12, [r3, r12, lsl #2]
    0xE02C2422,                                       // eor r2, r12, r2, lsr #8
    0xE1500001,                                       // cmp r0, r1
    0x1AFFFFF8,                                       // bne 1b
    0xE1E00002,                                       // mvn r0, r2
    0xE12FFF1E,                                       // bx lr
};

// r0 turns of two reads of the clock controller (two registers, so that it
// is not an endless poll of one).
const uint32_t kMmioLoop[] = {
    0xE3A024EC, // mov r2, #0xEC000000
    0xE3822817, // orr r2, r2, #0x170000
    0xE5923038, // 1: ldr r3, [r2, #0x38]
    0xE592303C, // ldr r3, [r2, #0x3C]
    0xE2500001, // subs r0, r0, #1
    0x1AFFFFFB, // bne 1b
    0xE12FFF1E, // bx lr
};

void runBench(const BenchOptions &o)
{
    auto machine = buildMachine(o.machine);
    sim::StandardMachine &m = *machine;
    m.setLogging(false);
    try {
        m.startSession();
    } catch (const sim::Error &e) {
        throw RunStopped(e.what());
    }

    // data: a few MiB of pseudo-random bytes in DRAM the program does not
    // use before main (the image set area may hold images; the bench never
    // runs main afterwards)
    // (in 64 bits: a --mib of 4095 wrapped past the check and had the host
    // fill 4 GiB before DRAM refused it)
    const uint32_t buf = 0x00400000;
    if (o.mib == 0 || (uint64_t(o.mib) << 20) > image::kMailboxAddress - 0x100000 - buf)
        throw UsageError("--mib: from 1 to " + std::to_string((image::kMailboxAddress - 0x100000 - buf) >> 20));
    const uint32_t len = o.mib << 20;
    std::vector<uint8_t> data(len);
    std::mt19937 rng(1);
    for (auto &b : data)
        b = static_cast<uint8_t>(rng());
    m.write(buf, data.data(), len);
    uint32_t want = static_cast<uint32_t>(crc32(0, data.data(), len));

    const sim::ElfSymbol *crcSym = m.elf().find("TovuUtility_Crc32");
    sim::CallResult r;
    Figures crc;
    std::string what;
    if (crcSym) {
        what = "TovuUtility_Crc32 over " + std::to_string(o.mib) + " MiB";
        crc = measure(m, [&] { r = m.callAddress(crcSym->address, crcSym->thumb, {buf, len}); });
    } else {
        std::printf("(no TovuUtility_Crc32 in the ELF: a CRC loop of the bench's own instead)\n");
        uint32_t table[256];
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = c & 1 ? 0xEDB88320 ^ (c >> 1) : c >> 1;
            table[n] = c;
        }
        m.write(kTable, table, sizeof table);
        m.write(kCode, kCrcLoop, sizeof kCrcLoop);
        what = "CRC loop over " + std::to_string(o.mib) + " MiB";
        crc = measure(m, [&] { r = m.callAddress(kCode, false, {buf, len}); });
    }
    if (!r.returned())
        throw RunStopped("the CRC call did not return: " + r.stop.message);
    if (r.r0 != want)
        std::printf("warning: CRC 0x%08x, zlib says 0x%08x\n", r.r0, want);
    print(what.c_str(), crc);

    m.write(kCode, kMmioLoop, sizeof kMmioLoop);
    Figures mmio = measure(m, [&] { r = m.callAddress(kCode, false, {o.mmioLoops}); });
    if (!r.returned())
        throw RunStopped("the register loop did not return: " + r.stop.message);
    print("register reads, log off", mmio);
    m.setLogging(true);
    m.config().logLimit = UINT64_MAX; // every access logged, as the figure claims
    mmio = measure(m, [&] { r = m.callAddress(kCode, false, {o.mmioLoops / 4}); });
    print("register reads, log on", mmio);
    std::printf("(guest instructions are counted per translation block: bytes / 4 in ARM state, / 2 in Thumb)\n");
    finishMachine(m); // the NAND figures, and the --nand file saved as every run saves it
}

} // namespace

void addBenchCommand(CLI::App &app)
{
    auto opts = std::make_shared<BenchOptions>();
    CLI::App *cmd = app.add_subcommand(
        "bench", "Measure the emulator: a CRC-32 over a few MiB through the call harness (guest instructions\n"
                 "per second) and a loop of register reads (MMIO callbacks per second). Prints figures.");
    addMachineOptions(*cmd, opts->machine);
    addNumberOption(*cmd, "--mib", opts->mib, 0, UINT32_MAX, "MiB of data for the CRC (default 8)");
    addNumberOption(*cmd, "--mmio-loops", opts->mmioLoops, 1, UINT32_MAX,
                    "turns of the register loop, two reads each (default 10M)");
    cmd->callback([opts] { runBench(*opts); });
}

} // namespace fwprog
