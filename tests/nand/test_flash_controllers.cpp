// The NAND controller, the flash I/O controller and the flash DMA engine,
// driven through their registers as a driver would, with descriptors and
// buffers in a fake DRAM. Register offsets and bits are written out here
// from the hardware's register maps, not taken from the models.
#include "FakeSoc.h"

#include "sim/nand/FlashControllers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>

using namespace sim::nand;
using nandtest::FakeSoc;

namespace {

// NAND controller (0xE0001100)
constexpr uint32_t NAND_CTRL = 0x20, NAND_CMD = 0x24, NAND_TIMING0 = 0x28, NAND_STATUS = 0x40, NAND_ID = 0x44,
                   NAND_INT = 0x50, NAND_EXT = 0x5C, NAND_ID5 = 0x60;
// CTRL_DEFAULT already has CTRL_WP (bit 9) and CTRL_ID4 (bit 23) set, while CTRL_WSU and
// CTRL_SPARE are clear. An erase or program therefore has to take CTRL_WP out, and a five-byte ID
// read has to take CTRL_ID4 out; or-ing further bits in is not enough.
constexpr uint32_t CTRL_DEFAULT = 0x03E00350, CTRL_WP = 1u << 9, CTRL_WSU = 1u << 10, CTRL_ID4 = 1u << 23,
                   CTRL_SPARE = 1u << 26, EXT_ID5 = 1u << 23;
// Flash I/O controller (0xE0001000)
constexpr uint32_t FIO_CTRL = 0x00, FIO_DMACTRL = 0x80, FIO_DMAADDR = 0x84, FIO_DMASTATUS = 0x8C, FIO_DSM = 0xA0,
                   FIO_ECCRPT = 0xA4;
// Flash DMA engine (0xE0012000)
constexpr uint32_t FDMA_SPARE_STATUS = 0x20C, FDMA_SPARE_DESC = 0x280, FDMA_MAIN_CTRL = 0x300,
                   FDMA_MAIN_STATUS = 0x30C, FDMA_MAIN_DESC = 0x380, FDMA_DSM = 0x3A0, FDMA_IRQ = 0x3F0;
// The address a descriptor names for its flash side: the source of a read and the destination of a
// program. The same value goes to FlashIoController in makeFlashDevices, and a descriptor that
// names another address is refused (case FifoNotNamed).
constexpr uint32_t FIFO = 0xE0000000;

// kDsm6 goes with 64 spare bytes a page (16 for each 512-byte sector) and kDsm8 with 128 (32 for
// each sector). Both have bit 31 set; the case SplitModeOff writes 0x94, the first value without
// that bit, and the transfer is refused.
constexpr uint32_t kDsm6 = 0x80000094, kDsm8 = 0x80000095;

// Where the test keeps its descriptors and buffers in DRAM.
constexpr uint32_t kMainDesc = 0x1000, kSpareDesc = 0x1020, kMainRpt = 0x1040, kSpareRpt = 0x1044;
// The buffers lie 0x200000 bytes apart. The largest transfer here is one block, 64 * 2048 =
// 0x20000 bytes of main data, so even with the 64 guard bytes that Rig::read adds, the main buffer
// stays clear of the spare one.
constexpr uint32_t kMainBuf = 0x100000, kSpareBuf = 0x300000;

// 2048 main and 64 spare bytes a page, 64 pages a block, 16 blocks. That makes 1024 pages and
// 0x200000 bytes of main data; the literal 64s and 2048s in the tests below rely on these values.
NandGeometry smallChip() { return {2048, 64, 64, 16}; }

// The three controllers of one flash path, at the board's addresses.
struct FlashDevices {
    // All three devices hold the same NandSystem, so the chip, the fault plan, the statistics and
    // the options that a test reaches through Rig::sys are the ones the controllers work with.
    std::unique_ptr<NandController> nand;
    std::unique_ptr<FlashIoController> fio;
    std::unique_ptr<FlashDma> fdma;
};
// Each constructor gets its own copy of the shared pointer, so the NandSystem lives at least as
// long as the devices made here.
FlashDevices makeFlashDevices(const std::shared_ptr<NandSystem> &sys)
{
    return {std::make_unique<NandController>(sys, "NAND", 0xE0001100),
            std::make_unique<FlashIoController>(sys, "FIO", 0xE0001000, FIFO),
            std::make_unique<FlashDma>(sys, "FDMA", 0xE0012000)};
}

// What one transfer left in the registers, as Rig::finish picks it up. The status words are kept
// raw so that tests can mask out the bits they need; status is the low byte of NAND_STATUS only.
struct Done {
    bool irq, cmdDone;
    uint32_t mainStatus, spareStatus, fioDma, ecc, status;
};

// Drives the three register blocks the way the flash driver does.
class Rig {
public:
    // The initialisers run in the order the members are declared: shared must exist before sys is
    // bound to it and before the devices are made from it. The body then brings the registers to a
    // state in which a transfer can run: random-read mode off, the same layout in both blocks, and
    // every timing register written.
    explicit Rig(NandGeometry g = smallChip(), uint32_t dsm = kDsm6)
        : shared(std::make_shared<NandSystem>(g)), sys(*shared), dev(makeFlashDevices(shared)), geom(g)
    {
        dev.nand->attach(soc);
        dev.fio->attach(soc);
        dev.fdma->attach(soc);
        w(fio(), FIO_CTRL, r(fio(), FIO_CTRL) & ~2u); // out of random-read mode
        setLayout(dsm);
        loadTiming(0); // every field 0 cycles: only the array times count
    }

    // Writes one word to all six timing registers, 0x28 to 0x3C. None may be left out, even when
    // the value is 0: a page transfer or an erase is refused while one of them has not been
    // written since the last reset.
    void loadTiming(uint32_t word)
    {
        for (uint32_t i = 0; i < 6; ++i)
            w(nand(), NAND_TIMING0 + 4 * i, word);
    }

    sim::Device &nand() { return *dev.nand; }
    sim::Device &fio() { return *dev.fio; }
    sim::Device &fdma() { return *dev.fdma; }
    // Full-word accesses. The test of sub-word merging calls read and write on the device itself.
    void w(sim::Device &d, uint32_t off, uint32_t v) { d.write(off, v, 4); }
    uint32_t r(sim::Device &d, uint32_t off) { return d.read(off, 4); }

    // The flash I/O controller and the DMA engine each have their own layout register and the two
    // must agree. Setting one alone stops the next transfer, as the case LayoutsDiffer shows.
    void setLayout(uint32_t dsm)
    {
        w(fio(), FIO_DSM, dsm);
        w(fdma(), FDMA_DSM, dsm);
    }
    // Changes the ECC bits and sets 0x10, leaving the rest of the register alone. From a register
    // of 0 the result is 0x54 for t = 6, 0x74 for t = 8 and 0x10 with ECC off.
    void setEcc(bool on, bool t8 = false)
    {
        uint32_t v = r(fio(), FIO_CTRL) | 0x10;
        // All the mode bits are dropped before the chosen ones go in, so a change from t = 8 to t
        // = 6, or to ECC off, leaves nothing behind from the earlier mode.
        v &= ~(0x04u | 0x08u | 0x20u | 0x40u);
        if (on)
            v |= 0x04 | 0x40 | (t8 ? 0x20 : 0);
        w(fio(), FIO_CTRL, v);
    }

    // Flash addresses count main bytes only; the spare bytes take up no address space. Block 3,
    // page 5 with 64 pages of 2048 bytes gives (3 * 64 + 5) * 2048 = 0x62800. The sum is done in
    // 64 bits because an address may need more than 32.
    uint64_t pageAddr(uint32_t block, uint32_t page) const
    {
        return (uint64_t(block) * geom.pagesPerBlock + page) * geom.mainBytes;
    }

    // A descriptor is six words, 24 bytes: source at +0, destination at +4, next descriptor at +8,
    // report address at +12, size at +16 and control at +20. The next word is 0 here because a
    // chain is refused. The ModelStop cases spoil single words by these offsets, so a change of
    // order has to be made there too.
    void writeDesc(uint32_t at, uint32_t src, uint32_t dst, uint32_t rpt, uint32_t size, uint32_t ctrl)
    {
        const uint32_t words[6] = {src, dst, 0, rpt, size, ctrl};
        for (int i = 0; i < 6; ++i)
            soc.setWord(at + 4 * i, words[i]);
    }

    // Called between building the set-up and the DmaCtrl write, to spoil it.
    std::function<void()> tamper;
    // A non-zero value replaces the DmaCtrl word that start works out; 0 means no override. It is
    // looked at after tamper has run, so a tamper function may set it.
    uint32_t dmaCtrlOverride = 0;

    // Sets up both descriptors and all three register blocks, then starts the transfer with the
    // DmaCtrl write. It returns without waiting: the caller polls, usually through finish. The
    // contents of the buffers are the caller's business, as is the ECC mode.
    void start(bool program, uint64_t addr, uint32_t pages)
    {
        // Both lengths are whole pages, and the two sides have to stand for the same number of
        // pages.
        const uint32_t mainLen = pages * geom.mainBytes, spareLen = pages * geom.spareBytes;
        // The FIFO takes the destination slot for a program and the source slot for a read, and
        // the control word changes with it. A program's control word on a read is refused as going
        // the other way.
        writeDesc(kMainDesc, program ? kMainBuf : FIFO, program ? FIFO : kMainBuf, kMainRpt, mainLen,
                  program ? 0x017E0007 : 0x01B60007);
        writeDesc(kSpareDesc, program ? kSpareBuf : FIFO, program ? FIFO : kSpareBuf, kSpareRpt, spareLen, 0);
        // DmaAddr carries only the low 32 bits of the address, so bits 33:32 travel in bits 29:28
        // of the control register. An address of 1 << 32 gives 0 in DmaAddr and 0x10000000 here.
        uint32_t ctrl = CTRL_DEFAULT | CTRL_SPARE | uint32_t((addr >> 32) & 3) << 28;
        if (program)
            ctrl = (ctrl | CTRL_WSU) & ~CTRL_WP;
        // The done flag is cleared by writing 0 to it, so bit 0 is masked out of what was read and
        // the other bits go back as they were. A flag left over from an earlier operation would
        // otherwise pass for this one's.
        w(nand(), NAND_INT, r(nand(), NAND_INT) & ~1u);
        w(nand(), NAND_CTRL, ctrl);
        // Both status registers are zeroed, since either of them left non-zero by an earlier
        // transfer would keep Channel0 raised and the next poll would see a false end.
        w(fdma(), FDMA_MAIN_STATUS, 0);
        w(fdma(), FDMA_SPARE_STATUS, 0);
        w(fdma(), FDMA_MAIN_DESC, kMainDesc);
        w(fdma(), FDMA_SPARE_DESC, kSpareDesc);
        // One channel start serves the main and the spare descriptor. It has to come before the
        // DmaCtrl write: with the channel off, the transfer is refused.
        w(fdma(), FDMA_MAIN_CTRL, 0xC0000000);
        w(fio(), FIO_DMAADDR, uint32_t(addr));
        // The count covers main and spare together and has 22 bits. A whole block of 64 * 2112 =
        // 0x21000 bytes fits easily.
        const uint32_t count = (mainLen + spareLen) & 0x3FFFFF;
        // Bit 31 starts the transfer and the fields below it give direction, burst and count. A
        // one-page read has 2048 + 64 = 0x840 bytes, more than 16, so the word is 0x86800840; a
        // one-page program gives 0xC6C00840.
        uint32_t word = count | (program ? (3u << 22 | 1u << 30) : 2u << 22) | (count > 16 ? 6u : 1u) << 24 | 1u << 31;
        // The word has been worked out by now, so whatever tamper changes in registers or
        // descriptors is not carried into the count. That is what lets a test make the two
        // disagree.
        if (tamper)
            tamper();
        if (dmaCtrlOverride)
            word = dmaCtrlOverride;
        // This write starts the transfer and must stay last, because the set-up is checked when it
        // arrives.
        w(fio(), FIO_DMACTRL, word);
    }

    // Waits for the transfer by polling, collects its results and clears them for the next one.
    // Call it once after each start: the registers it has read are zeroed on the way.
    Done finish()
    {
        Done d{};
        // This poll has to come first. Until a done flag is polled, or time passes in some other
        // way, the transfer is still running and the other registers do not show its results yet.
        d.irq = r(fdma(), FDMA_IRQ) & 1;
        d.cmdDone = r(nand(), NAND_INT) & 1;
        // Each status is read before it is zeroed. Channel0 falls once both the main and the spare
        // register have been written 0, so skipping one of them would leave it raised.
        d.mainStatus = r(fdma(), FDMA_MAIN_STATUS);
        w(fdma(), FDMA_MAIN_STATUS, 0);
        d.spareStatus = r(fdma(), FDMA_SPARE_STATUS);
        w(fdma(), FDMA_SPARE_STATUS, 0);
        d.ecc = r(fio(), FIO_ECCRPT);
        w(fio(), FIO_ECCRPT, 0);
        d.fioDma = r(fio(), FIO_DMASTATUS);
        w(fio(), FIO_DMASTATUS, 0);
        d.status = r(nand(), NAND_STATUS) & 0xFF;
        w(nand(), NAND_INT, r(nand(), NAND_INT) & ~1u);
        return d;
    }

    // Programs whole pages from the given bytes. start takes the lengths from pages and the
    // geometry, not from the vectors: a longer vector is harmless, but with a shorter one the rest
    // of the page would come from whatever the DRAM held.
    Done program(uint64_t addr, uint32_t pages, const std::vector<uint8_t> &main, const std::vector<uint8_t> &spare,
                 bool ecc, bool t8 = false)
    {
        setEcc(ecc, t8);
        std::copy(main.begin(), main.end(), soc.dram.begin() + kMainBuf);
        std::copy(spare.begin(), spare.end(), soc.dram.begin() + kSpareBuf);
        start(true, addr, pages);
        return finish();
    }

    // Reads whole pages and returns what the buffers hold afterwards, even if the transfer failed.
    // Bytes that were never delivered come back as 0xA5.
    Done read(uint64_t addr, uint32_t pages, std::vector<uint8_t> *main, std::vector<uint8_t> *spare, bool ecc,
              bool t8 = false)
    {
        setEcc(ecc, t8);
        // The fill runs 64 bytes past the expected data, so a test can look at the first byte
        // after the buffer and see whether the transfer wrote too far.
        std::fill_n(soc.dram.begin() + kMainBuf, pages * geom.mainBytes + 64, 0xA5);
        std::fill_n(soc.dram.begin() + kSpareBuf, pages * geom.spareBytes + 64, 0xA5);
        start(false, addr, pages);
        Done d = finish();
        main->assign(soc.dram.begin() + kMainBuf, soc.dram.begin() + kMainBuf + pages * geom.mainBytes);
        spare->assign(soc.dram.begin() + kSpareBuf, soc.dram.begin() + kSpareBuf + pages * geom.spareBytes);
        return d;
    }

    // Issues a NAND command code with the given control word and waits.
    void command(uint32_t code, uint32_t ctrl, uint32_t address = 0)
    {
        // Reading the flag also counts as a poll, so an operation that is still running gets to
        // end before the new command is written. Tests that want two commands to collide write
        // NAND_CMD themselves.
        w(nand(), NAND_INT, r(nand(), NAND_INT) & ~1u);
        w(nand(), NAND_CTRL, ctrl);
        // The low four bits of the register hold the command code and the rest the address.
        // Address 0x120 with code 2 is written as 0x122, and reads back as 0x120 once the command
        // is done.
        w(nand(), NAND_CMD, (address & ~0xFu) | code);
    }

    // Erases one block and returns Status0. The EXPECTs inside demand that the command completes,
    // so an erase that is meant to hang or be refused has to go through command instead.
    uint8_t erase(uint32_t block, bool writeProtect = false, bool statusUpdate = true)
    {
        const uint64_t addr = pageAddr(block, 0);
        // The erase takes its address from the command word, but DmaAddr must agree with it; a
        // stale value there stops the erase.
        w(fio(), FIO_DMAADDR, uint32_t(addr));
        // CTRL_DEFAULT has the write-protect bit set, so it is taken out first and put back only
        // if the caller asks for a protected erase.
        uint32_t ctrl = (CTRL_DEFAULT & ~CTRL_WP) | uint32_t((addr >> 32) & 3) << 28;
        if (writeProtect)
            ctrl |= CTRL_WP;
        if (statusUpdate)
            ctrl |= CTRL_WSU;
        command(9, ctrl, uint32_t(addr));
        EXPECT_EQ(r(nand(), NAND_INT) & 1, 1u);
        EXPECT_EQ(r(nand(), NAND_CMD) & 0xF, 0u);
        // Clears the done flag before the status is read, so the next operation starts with the
        // flag down.
        w(nand(), NAND_INT, 0);
        return uint8_t(r(nand(), NAND_STATUS));
    }

    // Every Rig starts its generator from the same seed, so two rigs that make the same calls get
    // the same bytes. outcomeOf depends on this: it compares two separate runs byte for byte.
    std::vector<uint8_t> randomBytes(size_t n)
    {
        std::vector<uint8_t> v(n);
        for (auto &b : v)
            b = uint8_t(rng());
        return v;
    }

    // Declared first, so it is destroyed last, after the devices that were attached to it. shared
    // has to stay ahead of sys and dev, which are initialised from it.
    FakeSoc soc;
    std::shared_ptr<NandSystem> shared;
    NandSystem &sys;
    FlashDevices dev;
    NandGeometry geom;
    std::mt19937 rng{99};
};

// The test's own BCH encoders, built on first use and then kept. Any t other than 8 gives the
// 6-bit code.
const Bch &bchFor(unsigned t)
{
    static Bch b6(6), b8(8);
    return t == 8 ? b8 : b6;
}

std::vector<uint8_t> zeros(size_t n) { return std::vector<uint8_t>(n, 0); }
std::vector<uint8_t> erasedBytes(size_t n) { return std::vector<uint8_t>(n, 0xFF); }

// Counts the bits in which two buffers differ: 0xF0 against 0x3C is 0xCC, four bits. b must be at
// least as long as a, since the loop runs over a's length.
int bitsDiffer(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b)
{
    int n = 0;
    for (size_t i = 0; i < a.size(); ++i)
        n += std::popcount(unsigned(a[i] ^ b[i]));
    return n;
}

} // namespace

// ------------------------------------------------------------- transfers

struct XferCase {
    const char *name;
    bool ecc;
    // The pages must all lie in one block, because a transfer that runs over the end of a block is
    // refused.
    uint32_t block, firstPage, pages;
};

class SplitTransfer : public ::testing::TestWithParam<XferCase> {};

// Programs random pages, checks the registers and report words, reads the pages back in the same
// ECC mode, then reads them once more without ECC to see the stored parity.
TEST_P(SplitTransfer, ProgramThenReadBackBothWays)
{
    const XferCase c = GetParam();
    Rig rig;
    const uint32_t mainLen = c.pages * 2048, spareLen = c.pages * 64;
    auto main = rig.randomBytes(mainLen);
    auto spare = rig.randomBytes(spareLen);
    for (uint32_t p = 0; p < c.pages; ++p)
        spare[p * 64] = 0xFF; // no bad-block marks
    const uint64_t addr = rig.pageAddr(c.block, c.firstPage);

    // Checks on the model's error list are ASSERTs: once the model has refused a transfer, the
    // comparisons that follow would only add noise.
    Done pd = rig.program(addr, c.pages, main, spare, c.ecc);
    ASSERT_TRUE(rig.soc.errors.empty()) << rig.soc.errors[0];
    EXPECT_TRUE(pd.irq);
    EXPECT_TRUE(pd.cmdDone);
    EXPECT_EQ(pd.status, 0xE0u);
    EXPECT_EQ(pd.mainStatus & 0x06C00000u, 0x00400000u) << "DmaDone, no error bits";
    EXPECT_EQ(pd.spareStatus & 0x06C00000u, 0x00400000u);
    // Bit 24 comes with the number of bytes moved, main and spare together: 0x01000840 for one
    // page of 2112 bytes.
    EXPECT_EQ(pd.fioDma, (1u << 24) | (mainLen + spareLen));
    EXPECT_EQ(pd.ecc, 0u);
    EXPECT_EQ(rig.soc.word(kMainRpt), pd.mainStatus) << "report word";
    EXPECT_EQ(rig.soc.word(kSpareRpt), pd.spareStatus);

    // Exactly the named pages were programmed, once each.
    const uint32_t first = c.block * 64 + c.firstPage;
    // One page on either side is looked at as well, as far as the device goes. Block 0 from page
    // 10 for three pages checks 9 to 13; the last page, 1023, has no follower, so only 1022 and
    // 1023 are checked.
    for (uint32_t pg = first - (first ? 1 : 0); pg < first + c.pages + 1 && pg < rig.geom.pages(); ++pg)
        EXPECT_EQ(rig.sys.device.programCount(pg), (pg >= first && pg < first + c.pages) ? 1u : 0u) << pg;

    // With BCH the controller puts each sector's parity into bytes 6.. of
    // its 16-byte spare chunk, top bit of byte 6 cleared.
    auto expectSpare = spare;
    // Builds the expected spare with the test's own encoder. Sector 2 of the second page covers
    // main bytes 3072 to 3583, and its parity starts at spare byte 64 + 32 + 6 = 102. The spare
    // bytes outside the parity must come back as they were given.
    if (c.ecc) {
        for (uint32_t p = 0; p < c.pages; ++p)
            for (uint32_t k = 0; k < 4; ++k)
                bchFor(6).encode(&main[p * 2048 + k * 512], &expectSpare[p * 64 + k * 16 + 6], false);
    }

    std::vector<uint8_t> gotMain, gotSpare;
    // The parity counts as part of the spare data: a read with BCH delivers it to the spare
    // buffer, so expectSpare is the right answer in both read modes.
    Done rd = rig.read(addr, c.pages, &gotMain, &gotSpare, c.ecc);
    ASSERT_TRUE(rig.soc.errors.empty()) << rig.soc.errors[0];
    EXPECT_TRUE(rd.irq);
    EXPECT_TRUE(rd.cmdDone);
    EXPECT_EQ(rd.ecc, 0u);
    EXPECT_EQ(gotMain, main);
    EXPECT_EQ(gotSpare, expectSpare);
    // The byte just past each buffer still holds the 0xA5 that Rig::read put there.
    EXPECT_EQ(rig.soc.dram[kMainBuf + mainLen], 0xA5) << "nothing beyond the main buffer";
    EXPECT_EQ(rig.soc.dram[kSpareBuf + spareLen], 0xA5) << "nothing beyond the spare buffer";

    // A raw read shows the stored parity too.
    Done raw = rig.read(addr, c.pages, &gotMain, &gotSpare, false);
    EXPECT_EQ(raw.ecc, 0u);
    EXPECT_EQ(gotSpare, expectSpare);
}

// The cases reach both ends of the device, block 0 and page 1023, and go up to a full block, the
// longest run one transfer may cover.
INSTANTIATE_TEST_SUITE_P(Cases, SplitTransfer,
                         ::testing::Values(XferCase{"OnePageRaw", false, 3, 0, 1},
                                           XferCase{"OnePageBch", true, 3, 5, 1},
                                           XferCase{"ThreePagesBch", true, 0, 10, 3},
                                           XferCase{"WholeBlockBch", true, 15, 0, 64},
                                           XferCase{"WholeBlockRaw", false, 1, 0, 64},
                                           XferCase{"LastPageRaw", false, 15, 63, 1}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(FlashControllers, DmaAnnouncesEachBufferItReadsOrWrites)
{
    Rig rig;
    using D = FakeSoc::DmaAccess;
    // Two pages, so 4096 main and 128 spare bytes are expected in single accesses; the descriptors
    // are 24 bytes each. The flag in the list is true where the DMA writes to DRAM, and the order
    // of the entries is part of what is checked.
    rig.program(rig.pageAddr(1, 0), 2, zeros(4096), zeros(128), true);
    EXPECT_EQ(rig.soc.dma, (std::vector<D>{{false, kMainDesc, 24, "descriptor"},
                                           {false, kSpareDesc, 24, "descriptor"},
                                           {false, kMainBuf, 4096, "main buffer"},
                                           {false, kSpareBuf, 128, "spare buffer"}}));
    // Emptied so that the second comparison sees the read's accesses alone.
    rig.soc.dma.clear();
    std::vector<uint8_t> m, s;
    rig.read(rig.pageAddr(1, 0), 2, &m, &s, true);
    EXPECT_EQ(rig.soc.dma, (std::vector<D>{{false, kMainDesc, 24, "descriptor"},
                                           {false, kSpareDesc, 24, "descriptor"},
                                           {true, kMainBuf, 4096, "main buffer"},
                                           {true, kSpareBuf, 128, "spare buffer"}}));
}

// Programming can only turn ones into zeros, so a second program leaves the AND of both: 0xF0 &
// 0x3C = 0x30 and 0x0F & 0xF5 = 0x05. ECC stays off, since the parities of two different pages
// would be ANDed as well.
TEST(FlashControllers, ProgramAndsIntoTheArrayAndCountsEachProgram)
{
    Rig rig;
    std::vector<uint8_t> a(2048, 0xFF), b(2048, 0xFF), sa(64, 0xFF), sb(64, 0xFF);
    a[0] = 0xF0;
    b[0] = 0x3C;
    sa[3] = 0x0F;
    sb[3] = 0xF5;
    const uint64_t addr = rig.pageAddr(2, 4);
    rig.program(addr, 1, a, sa, false);
    rig.program(addr, 1, b, sb, false);
    std::vector<uint8_t> m, s;
    rig.read(addr, 1, &m, &s, false);
    EXPECT_EQ(m[0], 0x30);
    EXPECT_EQ(s[3], 0x05);
    EXPECT_EQ(m[1], 0xFF);
    EXPECT_EQ(rig.sys.device.programCount(2 * 64 + 4), 2u);
}

TEST(FlashControllers, EraseCommandClearsTheBlockAndReportsStatus)
{
    Rig rig;
    // The whole block is filled so that its last page can prove that the erase reached the end,
    // and page 0 of the next block is filled to prove that it went no further.
    std::vector<uint8_t> zero(64 * 2048, 0), zs(64 * 64, 0);
    rig.program(rig.pageAddr(5, 0), 64, zero, zs, false);
    rig.program(rig.pageAddr(6, 0), 1, zero, zs, false);

    EXPECT_EQ(rig.erase(5), 0xE0);
    // The command word keeps the address; the code reads 0 once done.
    EXPECT_EQ(rig.r(rig.nand(), NAND_CMD), 5u * 64 * 2048);
    EXPECT_EQ(rig.r(rig.fio(), FIO_DMAADDR), 5u * 64 * 2048);
    std::vector<uint8_t> m, s;
    // Page 63, the far end of the block; both its main and its spare bytes must be 0xFF again.
    rig.read(rig.pageAddr(5, 63), 1, &m, &s, false);
    EXPECT_EQ(m, std::vector<uint8_t>(2048, 0xFF));
    EXPECT_EQ(s, std::vector<uint8_t>(64, 0xFF));
    rig.read(rig.pageAddr(6, 0), 1, &m, &s, false);
    EXPECT_EQ(m[0], 0x00) << "next block untouched";
    EXPECT_EQ(rig.sys.device.eraseCount(5), 1u);
    EXPECT_TRUE(rig.soc.errors.empty());
}

struct StatusCase {
    const char *name;
    bool erase, writeProtect, statusUpdate;
    uint8_t expect; // Status0 afterwards (0x11 = left as it was)
    // Whether the operation is expected to have altered the array. It is kept apart from the
    // status, because an erase or program without a status fetch works but leaves Status0 alone.
    bool changed;
};

class StatusByte : public ::testing::TestWithParam<StatusCase> {};

TEST_P(StatusByte, AfterEraseAndProgram)
{
    const StatusCase c = GetParam();
    Rig rig;
    std::vector<uint8_t> zero(2048, 0), zs(64, 0);
    // Written straight into the device, past the controllers. The program cases therefore use page
    // 1 of the block, which is still erased.
    rig.sys.device.program(7 * 64, zero.data(), zs.data(), false); // something to erase
    // Status0 starts from a value no operation produces.
    rig.dev.nand->finishCommand(0x11, true);
    uint8_t st;
    if (c.erase) {
        st = rig.erase(7, c.writeProtect, c.statusUpdate);
    } else {
        std::copy(zero.begin(), zero.end(), rig.soc.dram.begin() + kMainBuf);
        std::copy(zs.begin(), zs.end(), rig.soc.dram.begin() + kSpareBuf);
        rig.setEcc(false);
        // start sets CTRL_WSU and clears CTRL_WP for every program, so the case's own choice of
        // the two bits has to go in after that and before the DmaCtrl write.
        rig.tamper = [&] {
            uint32_t ctrl = rig.r(rig.nand(), NAND_CTRL) & ~(CTRL_WP | CTRL_WSU);
            if (c.writeProtect)
                ctrl |= CTRL_WP;
            if (c.statusUpdate)
                ctrl |= CTRL_WSU;
            rig.w(rig.nand(), NAND_CTRL, ctrl);
        };
        rig.start(true, rig.pageAddr(7, 1), 1);
        st = uint8_t(rig.finish().status);
    }
    EXPECT_EQ(st, c.expect);
    std::vector<uint8_t> m(2048), s(64);
    rig.sys.device.read(7 * 64 + (c.erase ? 0 : 1), m.data(), s.data());
    // An erase that worked and a program that did not both leave 0xFF; an erase that did not work
    // and a program that did both leave 0x00. Comparing the two flags covers all four
    // combinations.
    EXPECT_EQ(m[0], c.erase == c.changed ? 0xFF : 0x00);
}

// A pass gives 0xE0. With write protection bit 7 is clear, 0x60, and the array is unchanged.
// Without a status fetch the 0x11 put there beforehand survives, though the operation itself went
// through.
INSTANTIATE_TEST_SUITE_P(Cases, StatusByte,
                         ::testing::Values(StatusCase{"EraseOk", true, false, true, 0xE0, true},
                                           StatusCase{"EraseProtected", true, true, true, 0x60, false},
                                           StatusCase{"EraseNoStatusFetch", true, false, false, 0x11, true},
                                           StatusCase{"ProgramOk", false, false, true, 0xE0, true},
                                           StatusCase{"ProgramProtected", false, true, true, 0x60, false},
                                           StatusCase{"ProgramNoStatusFetch", false, false, false, 0x11, true}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(FlashControllers, FactoryBadBlockFailsEraseAndProgramThroughTheController)
{
    Rig rig;
    rig.sys.device.markFactoryBad(4);
    // 0xE1 is the pass value 0xE0 with the fail bit, bit 0, set as well.
    EXPECT_EQ(rig.erase(4), 0xE1);
    std::vector<uint8_t> zero(2048, 0), zs(64, 0);
    EXPECT_EQ(rig.program(rig.pageAddr(4, 2), 1, zero, zs, true).status, 0xE1u);
    std::vector<uint8_t> m, s;
    // Page 0 is read raw: the failed erase must not have wiped the marker in its first spare byte.
    rig.read(rig.pageAddr(4, 0), 1, &m, &s, false);
    EXPECT_EQ(s[0], 0x00) << "marker kept";
}

struct IdCase {
    const char *name;
    bool four, five;
    bool fiveBytes;
};

class ReadId : public ::testing::TestWithParam<IdCase> {};

TEST_P(ReadId, FourOrFiveBytes)
{
    const IdCase c = GetParam();
    Rig rig;
    rig.sys.device.setId({0x12, 0x34, 0x56, 0x78, 0x9A});
    rig.w(rig.nand(), NAND_EXT, c.five ? EXT_ID5 : 0);
    // CTRL_DEFAULT has the four-byte bit set, so it must be removed for the five-byte case. If
    // both bits are set, four bytes win and the fifth is not fetched.
    rig.command(0xA, c.four ? CTRL_DEFAULT : CTRL_DEFAULT & ~CTRL_ID4);
    EXPECT_EQ(rig.r(rig.nand(), NAND_INT) & 1, 1u);
    EXPECT_EQ(rig.r(rig.nand(), NAND_CMD) & 0xF, 0u);
    // The first ID byte ends up in the top byte of the register, so 12 34 56 78 reads as
    // 0x12345678. The fifth byte has a register of its own, which stays 0 after a four-byte read.
    EXPECT_EQ(rig.r(rig.nand(), NAND_ID), 0x12345678u);
    EXPECT_EQ(rig.r(rig.nand(), NAND_ID5), c.fiveBytes ? 0x9Au : 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadId,
                         ::testing::Values(IdCase{"FourCycleBit", true, false, false},
                                           IdCase{"FiveCycleBit", false, true, true},
                                           IdCase{"BothSetMeansFour", true, true, false}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(FlashControllers, ResetCommandCompletes)
{
    Rig rig;
    rig.command(2, CTRL_DEFAULT, 0x120);
    EXPECT_EQ(rig.r(rig.nand(), NAND_INT) & 1, 1u);
    EXPECT_EQ(rig.r(rig.nand(), NAND_CMD), 0x120u);
    EXPECT_EQ(rig.sys.stats.resets, 1u);
}

// Writing 1 does nothing in either direction: it cannot raise the flag while it is down, nor lower
// it after a command has ended.
TEST(FlashControllers, CommandDoneFlagIsClearedOnlyByWritingZero)
{
    Rig rig;
    rig.w(rig.nand(), NAND_INT, 1);
    EXPECT_EQ(rig.r(rig.nand(), NAND_INT) & 1, 0u) << "software cannot set it";
    rig.command(2, CTRL_DEFAULT);
    rig.w(rig.nand(), NAND_INT, 1);
    EXPECT_EQ(rig.r(rig.nand(), NAND_INT) & 1, 1u);
    rig.w(rig.nand(), NAND_INT, 0);
    EXPECT_EQ(rig.r(rig.nand(), NAND_INT) & 1, 0u);
}

// Both sides have their own status register but share one interrupt line. A driver that
// acknowledges the main side alone still sees Channel0 raised.
TEST(FlashControllers, Channel0HoldsUntilBothStatusRegistersAreWrittenZero)
{
    Rig rig;
    rig.setEcc(false);
    rig.start(false, 0, 1);
    EXPECT_EQ(rig.r(rig.fdma(), FDMA_IRQ), 1u);
    rig.w(rig.fdma(), FDMA_MAIN_STATUS, 0);
    EXPECT_EQ(rig.r(rig.fdma(), FDMA_IRQ), 1u);
    EXPECT_EQ(rig.r(rig.fdma(), FDMA_MAIN_STATUS), 0u);
    EXPECT_NE(rig.r(rig.fdma(), FDMA_SPARE_STATUS) & (1u << 22), 0u);
    rig.w(rig.fdma(), FDMA_SPARE_STATUS, 0);
    EXPECT_EQ(rig.r(rig.fdma(), FDMA_IRQ), 0u);
}

// An operation ends once its time has passed: until the driver polls a done
// flag (and so waits), the registers show it running and a read's buffers
// hold what they held.
TEST(FlashControllers, TransferEndsOnlyWhenItsTimeHasPassed)
{
    Rig rig;
    // One cycle in every field, so that the bus part of the transfer takes time as well as the
    // array.
    rig.loadTiming(0x01010101);
    rig.setEcc(true);
    const uint64_t start = rig.soc.now;
    std::fill_n(rig.soc.dram.begin() + kMainBuf, 2048, 0xA5);
    rig.start(false, rig.pageAddr(2, 0), 1);
    EXPECT_EQ(rig.soc.now, start) << "the start costs no time";
    // These reads are not polls of a done flag, so time does not move and the registers still show
    // the state before the end. Only the transfer count goes up at the start.
    EXPECT_EQ(rig.r(rig.fio(), FIO_DMASTATUS), 0u);
    EXPECT_EQ(rig.r(rig.fio(), FIO_ECCRPT), 0u) << "an erased page's report is not there yet";
    EXPECT_EQ(rig.r(rig.fdma(), FDMA_MAIN_STATUS), 0u);
    EXPECT_EQ(rig.r(rig.nand(), NAND_STATUS) & 0xFF, 0u);
    EXPECT_EQ(rig.soc.dram[kMainBuf], 0xA5) << "no data yet";
    EXPECT_EQ(rig.sys.stats.transfers, 1u);

    EXPECT_EQ(rig.r(rig.fdma(), FDMA_IRQ), 1u) << "the poll waits for the end";
    EXPECT_EQ(rig.soc.now - start, rig.sys.stats.busyNs);
    // The array time of one page read is 25,000 ns, and the bus cycles set above come on top of
    // it.
    EXPECT_GT(rig.sys.stats.busyNs, 25'000u);
    EXPECT_EQ(rig.r(rig.fio(), FIO_DMASTATUS), (1u << 24) | 2112u);
    // Report code 1 stands for uncorrectable. The page was never programmed, so it holds no parity
    // that matches its data.
    EXPECT_EQ(rig.r(rig.fio(), FIO_ECCRPT) >> 30, 1u);
    EXPECT_EQ(rig.soc.dram[kMainBuf], 0xFF);
    EXPECT_EQ(rig.r(rig.nand(), NAND_INT) & 1, 1u);

    // time passing by other means ends it too, without a poll
    rig.finish();
    rig.command(0xA, CTRL_DEFAULT); // read ID
    EXPECT_EQ(rig.r(rig.fdma(), FDMA_IRQ), 0u) << "Channel0 does not rise for a command";
    EXPECT_EQ(rig.r(rig.nand(), NAND_ID), 0u) << "running";
    // Moves the clock by 1 ms, far more than an ID read needs. Reading the ID register is not a
    // poll, so the result can only have appeared because time went by.
    rig.soc.now += 1'000'000;
    EXPECT_NE(rig.r(rig.nand(), NAND_ID), 0u);
    EXPECT_TRUE(rig.soc.errors.empty()) << rig.soc.errors[0];
}

// The controller takes one operation at a time, and runs the bus only at
// timing it was given since its last reset.
TEST(FlashControllers, RefusesAnOperationWhileBusyOrWithoutTiming)
{
    Rig rig;
    // NAND_CMD is written directly, because command would first read the done flag and so wait for
    // the operation before.
    rig.w(rig.nand(), NAND_CMD, 2);
    rig.w(rig.nand(), NAND_CMD, 2); // no wait between
    ASSERT_EQ(rig.soc.errors.size(), 1u);
    EXPECT_NE(rig.soc.errors[0].find("still running"), std::string::npos) << rig.soc.errors[0];
    // This poll lets the reset end; without it the transfer below would be refused for the wrong
    // reason.
    rig.r(rig.nand(), NAND_INT);
    rig.setEcc(false);
    rig.start(false, 0, 1);
    rig.w(rig.fio(), FIO_DMACTRL, rig.r(rig.fio(), FIO_DMACTRL)); // the start again, no wait between
    ASSERT_EQ(rig.soc.errors.size(), 2u);
    EXPECT_NE(rig.soc.errors[1].find("page read started while the previous operation is still running"),
              std::string::npos)
        << rig.soc.errors[1];
    rig.finish();

    Rig fresh;
    for (uint32_t v : {0xBu, 0u}) // a soft reset forgets the timing
        fresh.sys.softResetWritten(v);
    // The soft reset also put the flash I/O controller back into random-read mode and cleared the
    // layout. Both are set again here, so the missing timing is the only thing left to object to.
    fresh.w(fresh.fio(), FIO_CTRL, 0);
    fresh.setLayout(kDsm6);
    for (uint32_t i = 0; i < 5; ++i) // all but Timing5
        fresh.w(fresh.nand(), NAND_TIMING0 + 4 * i, 0);
    fresh.w(fresh.fio(), FIO_DMAADDR, uint32_t(fresh.pageAddr(1, 0)));
    fresh.command(9, (CTRL_DEFAULT & ~CTRL_WP) | CTRL_WSU, uint32_t(fresh.pageAddr(1, 0)));
    fresh.setEcc(false);
    // The erase above and this program must each add one error, which makes two.
    fresh.start(true, 0, 1);
    ASSERT_EQ(fresh.soc.errors.size(), 2u);
    for (const std::string &e : fresh.soc.errors) {
        EXPECT_NE(e.find("timing registers were never loaded"), std::string::npos) << e;
        EXPECT_NE(e.find("Timing4 loaded, Timing5 never written"), std::string::npos) << e;
    }
    EXPECT_EQ(fresh.sys.stats.erases + fresh.sys.stats.transfers, 0u);
    EXPECT_EQ(fresh.r(fresh.nand(), NAND_INT) & 1, 0u) << "nothing ran";
}

TEST(FlashControllers, ConfigurationRegistersReadBackWhatWasWritten)
{
    Rig rig;
    struct Reg {
        sim::Device &dev;
        uint32_t off;
    } regsToCheck[] = {
        {rig.nand(), NAND_CTRL},  {rig.nand(), NAND_TIMING0}, {rig.nand(), NAND_TIMING0 + 0x14},
        {rig.nand(), NAND_EXT},   {rig.fio(), FIO_CTRL},      {rig.fio(), FIO_DMAADDR},
        {rig.fio(), FIO_DSM},     {rig.fdma(), FDMA_MAIN_DESC}, {rig.fdma(), FDMA_SPARE_DESC},
        {rig.fdma(), FDMA_DSM},
    };
    // None of the three values has bit 1 set, which is the random-read bit of FIO_CTRL.
    for (uint32_t v : {0x5A5A1234u, 0x0u, 0xFFFFFFFDu}) {
        for (auto &reg : regsToCheck) {
            reg.dev.write(reg.off, v, 4);
            EXPECT_EQ(reg.dev.read(reg.off, 4), v) << reg.dev.name() << " +" << std::hex << reg.off;
        }
    }
    // Sub-word writes merge into the word.
    rig.nand().write(NAND_CTRL, 0x11223344, 4);
    // The registers are little-endian: offset +2 is bits 23:16, so 0x11223344 becomes 0x11AB3344,
    // and a halfword read at the same offset gives 0x11AB.
    rig.nand().write(NAND_CTRL + 2, 0xAB, 1);
    EXPECT_EQ(rig.r(rig.nand(), NAND_CTRL), 0x11AB3344u);
    EXPECT_EQ(rig.nand().read(NAND_CTRL + 2, 2), 0x11ABu);
    EXPECT_TRUE(rig.soc.errors.empty());
}

// ------------------------------------------------------------- ECC

struct EccCase {
    unsigned t;
    NandGeometry geometry;
    uint32_t dsm;
};

class EccThroughController : public ::testing::TestWithParam<EccCase> {
protected:
    EccThroughController() : rig(GetParam().geometry, GetParam().dsm) {}
    bool t8() const { return GetParam().t == 8; }
    Rig rig;
};

// Programs one page with ECC, then reads it with 0 to t + 1 bad bits in one sector. For t = 6 the
// reads with 1 to 6 bits must come back corrected and the one with 7 must not.
TEST_P(EccThroughController, CorrectsUpToTBitErrorsPerSectorAndReportsMore)
{
    const unsigned t = GetParam().t;
    auto main = rig.randomBytes(2048);
    std::vector<uint8_t> spare(rig.geom.spareBytes, 0xFF);
    ASSERT_EQ(rig.program(rig.pageAddr(1, 0), 1, main, spare, true, t8()).status, 0xE0u);
    ASSERT_TRUE(rig.soc.errors.empty()) << rig.soc.errors[0];

    for (unsigned bits = 0; bits <= t + 1; ++bits) {
        SCOPED_TRACE(std::to_string(bits) + " bits");
        // The fault is one-shot and changes what a read sees, not what the chip holds. Each round
        // therefore has its own bits only, and the errors do not add up from one round to the
        // next.
        if (bits) {
            std::string err;
            ASSERT_TRUE(rig.sys.faults.addLine(
                "bit-errors block=1 page=0 sector=2 bits=" + std::to_string(bits) + " in=main", &err))
                << err;
        }
        std::vector<uint8_t> m, s;
        Done d = rig.read(rig.pageAddr(1, 0), 1, &m, &s, true, t8());
        if (bits == 0) {
            EXPECT_EQ(d.ecc, 0u);
            EXPECT_EQ(m, main);
        } else if (bits <= t) {
            // The top two bits of the report are 0 for no error, 2 for corrected and 1 for
            // uncorrectable.
            EXPECT_EQ(d.ecc >> 30, 2u) << "corrected";
            EXPECT_EQ(m, main);
        } else {
            EXPECT_EQ(d.ecc >> 30, 1u) << "uncorrectable";
            EXPECT_EQ(bitsDiffer(m, main), int(bits)) << "raw data delivered";
        }
    }
}

TEST_P(EccThroughController, BitErrorsInTheSpareChunkNeverCostData)
{
    // Flips in the parity are corrected with the data; flips in the bytes
    // around it are outside the code and arrive as they are.
    const unsigned t = GetParam().t;
    auto main = rig.randomBytes(2048);
    std::vector<uint8_t> spare(rig.geom.spareBytes, 0xFF);
    rig.program(rig.pageAddr(1, 0), 1, main, spare, true, t8());
    std::vector<uint8_t> stored, storedSpare;
    // A raw read gives the parity as stored, to compare the corrected bytes with later.
    rig.read(rig.pageAddr(1, 0), 1, &stored, &storedSpare, false);
    const uint32_t chunk = rig.geom.spareBytes / 4;
    const uint32_t parityEnd = 6 + bchFor(t).parityBytes();
    for (int round = 0; round < 8; ++round) {
        std::string err;
        ASSERT_TRUE(rig.sys.faults.addLine("bit-errors block=1 page=0 sector=3 bits=" + std::to_string(t) +
                                                 " in=spare", &err)) << err;
        std::vector<uint8_t> m, s;
        Done d = rig.read(rig.pageAddr(1, 0), 1, &m, &s, true, t8());
        // Either no error or corrected will do, because some or all of the flips may fall on spare
        // bytes that the code does not cover.
        EXPECT_NE(d.ecc >> 30, 1u) << "round " << round;
        EXPECT_EQ(m, main);
        // Compares the parity without its first and last byte. In a 16-byte chunk, sector 3 starts
        // at spare byte 48, so the comparison starts at 48 + 7 = 55.
        for (uint32_t b = 3 * chunk + 7; b + 1 < 3 * chunk + parityEnd; ++b)
            EXPECT_EQ(s[b], storedSpare[b]) << "parity byte " << b << " round " << round;
    }
}

// An erased page reads as uncorrectable although nothing is wrong with it. Software has to
// recognise it by its 0xFF data; the report alone does not tell it from a damaged page.
TEST_P(EccThroughController, ErasedPageReadsUncorrectableWithFFData)
{
    std::vector<uint8_t> m, s;
    Done d = rig.read(rig.pageAddr(2, 7), 1, &m, &s, true, t8());
    EXPECT_TRUE(rig.soc.errors.empty());
    EXPECT_EQ(d.ecc & 0xC0000000u, 0x40000000u);
    EXPECT_EQ(m, std::vector<uint8_t>(2048, 0xFF));
    EXPECT_EQ(s, std::vector<uint8_t>(rig.geom.spareBytes, 0xFF));
}

// A page may be marked bad after it was written with ECC. Programming 0xFF leaves bits as they
// are, so a raw program with only spare byte 0 at zero changes that byte and no data or parity.
TEST_P(EccThroughController, RawMarkerProgramKeepsTheParityIntact)
{
    auto main = rig.randomBytes(2048);
    std::vector<uint8_t> spare(rig.geom.spareBytes, 0xFF);
    spare[1] = 0x42; // a byte software owns
    rig.program(rig.pageAddr(3, 2), 1, main, spare, true, t8());
    // Late-bad marker: spare byte 0 only, ECC off, main 0xFF.
    std::vector<uint8_t> ff(2048, 0xFF), mark(rig.geom.spareBytes, 0xFF);
    mark[0] = 0;
    rig.program(rig.pageAddr(3, 2), 1, ff, mark, false);
    std::vector<uint8_t> m, s;
    Done d = rig.read(rig.pageAddr(3, 2), 1, &m, &s, true, t8());
    EXPECT_EQ(d.ecc, 0u);
    EXPECT_EQ(m, main);
    EXPECT_EQ(s[0], 0x00);
    EXPECT_EQ(s[1], 0x42);
}

INSTANTIATE_TEST_SUITE_P(Strengths, EccThroughController,
                         ::testing::Values(EccCase{6, {2048, 64, 64, 16}, kDsm6}, EccCase{8, {2048, 128, 64, 16}, kDsm8}),
                         [](const auto &info) { return "t" + std::to_string(info.param.t); });

TEST(FlashControllers, Byte6OfEachChunkStaysBelowFFUnlessLetFall)
{
    for (bool keep : {true, false}) {
        Rig rig;
        // Turns the rule off: bit 7 of byte 6 then stays set in every chunk, where by default it
        // is cleared.
        rig.sys.options.eccByte6Free = !keep;
        // A block of random data: 256 sectors, 256 chances for byte 6 to be 0xFF.
        auto main = rig.randomBytes(64 * 2048);
        std::vector<uint8_t> spare(64 * 64, 0xFF);
        rig.program(rig.pageAddr(0, 0), 64, main, spare, true);
        std::vector<uint8_t> m, s;
        rig.read(rig.pageAddr(0, 0), 64, &m, &s, false);
        for (uint32_t chunk = 0; chunk < 64 * 4; ++chunk)
            ASSERT_EQ(s[chunk * 16 + 6] & 0x80, keep ? 0 : 0x80) << "chunk " << chunk;
    }
}

// ------------------------------------------------------------- faults

struct FaultCase {
    const char *name;
    const char *line;
    std::function<void(Rig &)> check;
};

class InjectedFault : public ::testing::TestWithParam<FaultCase> {};

// The fault line is in place before the check runs. An injected fault has to look like a hardware
// failure in the registers, so the model's own error list must stay empty.
TEST_P(InjectedFault, Shows)
{
    Rig rig;
    std::string err;
    ASSERT_TRUE(rig.sys.faults.addLine(GetParam().line, &err)) << err;
    GetParam().check(rig);
    EXPECT_TRUE(rig.soc.errors.empty()) << rig.soc.errors[0];
}


INSTANTIATE_TEST_SUITE_P(
    Kinds, InjectedFault,
    ::testing::Values(
        FaultCase{"EraseFailOnce", "erase-fail block=3",
                  [](Rig &rig) {
                      // Something must be in the block, or a failed erase could not be told from
                      // one that worked.
                      rig.sys.device.program(3 * 64, zeros(2048).data(), zeros(64).data(), false);
                      EXPECT_EQ(rig.erase(3), 0xE1);
                      std::vector<uint8_t> m(2048), s(64);
                      rig.sys.device.read(3 * 64, m.data(), s.data());
                      EXPECT_EQ(m[0], 0) << "failed erase leaves the block";
                      EXPECT_EQ(rig.erase(2), 0xE0) << "other blocks";
                      EXPECT_EQ(rig.erase(3), 0xE0) << "one-shot";
                  }},
        FaultCase{"EraseFailSticky", "erase-fail block=3 sticky",
                  [](Rig &rig) {
                      EXPECT_EQ(rig.erase(3), 0xE1);
                      EXPECT_EQ(rig.erase(3), 0xE1);
                  }},
        FaultCase{"EraseFailByCount", "erase-fail erase=2",
                  [](Rig &rig) {
                      // Without a block in the line the count alone decides: the second erase
                      // fails, the first and third pass.
                      EXPECT_EQ(rig.erase(1), 0xE0);
                      EXPECT_EQ(rig.erase(1), 0xE1);
                      EXPECT_EQ(rig.erase(1), 0xE0);
                  }},
        FaultCase{"ProgramFailOfOnePage", "program-fail block=2 page=1",
                  [](Rig &rig) {
                      // A two-page program whose second page fails reports failure.
                      Done d = rig.program(rig.pageAddr(2, 0), 2, zeros(4096), zeros(128), false);
                      EXPECT_EQ(d.status, 0xE1u);
                      std::vector<uint8_t> m(2048), s(64);
                      rig.sys.device.read(2 * 64 + 1, m.data(), s.data());
                      // Each page succeeds or fails by itself, but the transfer has one status:
                      // page 1 stays erased and page 0 is written, while the status reports a
                      // failure.
                      EXPECT_EQ(m[0], 0xFF);
                      rig.sys.device.read(2 * 64, m.data(), s.data());
                      EXPECT_EQ(m[0], 0x00);
                  }},
        FaultCase{"BitErrorsWithoutEcc", "bit-errors block=0 page=0 sector=1 bits=5 in=spare sticky",
                  [](Rig &rig) {
                      std::vector<uint8_t> m, s;
                      // Read twice, because a sticky fault must show on both reads. Sector 1 owns
                      // spare bytes 16 to 31, and all five flips must lie there.
                      for (int i = 0; i < 2; ++i) {
                          Done d = rig.read(0, 1, &m, &s, false);
                          EXPECT_EQ(d.ecc, 0u);
                          EXPECT_EQ(bitsDiffer(m, erasedBytes(2048)), 0);
                          EXPECT_EQ(bitsDiffer(s, erasedBytes(64)), 5);
                          for (int b = 0; b < 64; ++b) {
                              if (b < 16 || b >= 32) {
                                  EXPECT_EQ(s[b], 0xFF) << "only chunk 1 is hit";
                              }
                          }
                      }
                  }},
        FaultCase{"FioDmaReadError", "fio-dma-error read=1 error=read",
                  [](Rig &rig) {
                      std::vector<uint8_t> m, s;
                      Done d = rig.read(0, 1, &m, &s, false);
                      // Bit 26 marks a read error and bit 25 an address error. The line counts
                      // reads, so the second read is no longer affected.
                      EXPECT_EQ(d.fioDma & (3u << 25), 1u << 26);
                      EXPECT_TRUE(d.irq);
                      d = rig.read(0, 1, &m, &s, false);
                      EXPECT_EQ(d.fioDma & (3u << 25), 0u);
                  }},
        FaultCase{"FioDmaAddrErrorOnProgram", "fio-dma-error program=1 error=addr",
                  [](Rig &rig) {
                      Done d = rig.program(0, 1, zeros(2048), erasedBytes(64), false);
                      EXPECT_EQ(d.fioDma & (3u << 25), 1u << 25);
                  }},
        FaultCase{"FlashDmaErrorMain", "fdma-error transfer=2 status=0x02000000",
                  [](Rig &rig) {
                      // A program counts as a transfer too, so this is the first and the read
                      // below is the second, the one the line names.
                      rig.program(0, 1, zeros(2048), zeros(64), false);
                      std::vector<uint8_t> m, s;
                      Done d = rig.read(0, 1, &m, &s, false);
                      EXPECT_TRUE(d.irq);
                      // The error takes the place of the done bit, and Channel0 still rises. The
                      // spare side runs on its own: it finishes and delivers its zeros, while the
                      // main buffer keeps the 0xA5 fill.
                      EXPECT_EQ(d.mainStatus, 0x02000000u) << "error bits, no DmaDone";
                      EXPECT_EQ(d.spareStatus & 0x06C00000u, 0x00400000u);
                      EXPECT_EQ(m[0], 0xA5) << "main channel delivered nothing";
                      EXPECT_EQ(s[0], 0x00);
                  }},
        FaultCase{"FlashDmaErrorSpare", "fdma-error read=1 side=spare",
                  [](Rig &rig) {
                      std::vector<uint8_t> m, s;
                      Done d = rig.read(0, 1, &m, &s, false);
                      EXPECT_EQ(d.spareStatus & 0x06800000u, 0x04000000u);
                      EXPECT_EQ(d.mainStatus & 0x06C00000u, 0x00400000u);
                  }},
        FaultCase{"EccUncorrectableOnProgram", "ecc-uncorrectable program=2 sticky",
                  [](Rig &rig) {
                      EXPECT_EQ(rig.program(0, 1, zeros(2048), zeros(64), true).ecc, 0u);
                      // erased spare data would read as an erased page: not this one
                      EXPECT_EQ(rig.program(rig.pageAddr(0, 1), 1, zeros(2048), erasedBytes(64), true).ecc, 0u);
                      // The fault applies from the second program on, but passed over that one
                      // because its spare data was erased. This is the first one it can show on;
                      // the chip's own status stays a pass.
                      Done d = rig.program(rig.pageAddr(0, 2), 1, zeros(2048), zeros(64), true);
                      EXPECT_EQ(d.ecc & 0xC0000000u, 0x40000000u);
                      EXPECT_EQ(d.status, 0xE0u);
                  }},
        FaultCase{"HangOnErase", "hang erase=1",
                  [](Rig &rig) {
                      // Goes through command, because Rig::erase expects the command to complete.
                      // A hung command keeps its code in the low four bits, and a reset command
                      // sent after it does not end it either.
                      rig.command(9, CTRL_DEFAULT & ~CTRL_WP, 0);
                      EXPECT_EQ(rig.r(rig.nand(), NAND_INT) & 1, 0u);
                      EXPECT_EQ(rig.r(rig.nand(), NAND_CMD) & 0xF, 9u);
                      rig.command(2, CTRL_DEFAULT);
                      EXPECT_EQ(rig.r(rig.nand(), NAND_INT) & 1, 0u) << "still busy";
                  }},
        FaultCase{"HangOnTransfer", "hang transfer=1",
                  [](Rig &rig) {
                      rig.setEcc(false);
                      rig.start(false, 0, 1);
                      // Polls return 0 instead of waiting for ever, so a driver's own timeout has
                      // a chance to run.
                      EXPECT_EQ(rig.r(rig.fdma(), FDMA_IRQ), 0u);
                      EXPECT_EQ(rig.r(rig.nand(), NAND_INT) & 1, 0u);
                      EXPECT_EQ(rig.r(rig.fio(), FIO_DMASTATUS), 0u);
                  }}),
    [](const auto &info) { return std::string(info.param.name); });

// ------------------------------------------------------------- kinds x operations

// One operation on page 0 of block 1 (for a read, a page programmed first),
// with the fault line added just before it (empty: none), and everything it
// leaves where software or the chip's contents show it.
std::string outcomeOf(NandOp op, const std::string &line)
{
    Rig rig;
    const uint64_t addr = rig.pageAddr(1, 0);
    // Both runs that are compared start from a fresh Rig, so they work with the same bytes.
    const auto data = rig.randomBytes(2048);
    if (op == NandOp::Read || op == NandOp::Erase)
        rig.program(addr, 1, data, zeros(64), true);
    std::string err;
    // Added after the page has been programmed, so that the preparation neither suffers from the
    // fault nor uses it up.
    EXPECT_TRUE(line.empty() || rig.sys.faults.addLine(line, &err)) << line << ": " << err;
    std::ostringstream out;
    std::vector<uint8_t> m(2048), s(64);
    switch (op) {
    case NandOp::Reset:
        rig.command(2, CTRL_DEFAULT);
        break;
    case NandOp::ReadId:
        rig.command(0xA, CTRL_DEFAULT);
        break;
    case NandOp::Erase:
        rig.w(rig.fio(), FIO_DMAADDR, uint32_t(addr));
        // Sent through command and not Rig::erase, whose EXPECTs would fail under a fault that
        // hangs or spoils the erase.
        rig.command(9, (CTRL_DEFAULT & ~CTRL_WP) | CTRL_WSU, uint32_t(addr));
        break;
    case NandOp::Read:
    case NandOp::Program: {
        const Done d = op == NandOp::Read ? rig.read(addr, 1, &m, &s, true) : rig.program(addr, 1, data, zeros(64), true);
        out << d.irq << d.cmdDone << " " << d.mainStatus << " " << d.spareStatus << " " << d.fioDma << " " << d.ecc
            << " " << d.status << " ";
        break;
    }
    }
    // NAND_INT comes first because reading it is a poll: the operation ends there, and the
    // registers after it show the final state.
    for (uint32_t off : {NAND_INT, NAND_CMD, NAND_STATUS, NAND_ID})
        out << rig.r(rig.nand(), off) << " ";
    out << rig.r(rig.fdma(), FDMA_IRQ) << " " << rig.r(rig.fio(), FIO_DMASTATUS) << " " << rig.r(rig.fio(), FIO_ECCRPT);
    out << std::string(m.begin(), m.end()) << std::string(s.begin(), s.end());
    // Page 64 is block 1, page 0. It is read from the device directly, so a fault that harms the
    // array shows even if no register reported it.
    rig.sys.device.read(64, m.data(), s.data()); // what the chip holds
    out << std::string(m.begin(), m.end()) << std::string(s.begin(), s.end());
    EXPECT_TRUE(rig.soc.errors.empty()) << line << ": " << rig.soc.errors[0];
    return out.str();
}

// Every kind of the table changes what an operation leaves exactly when its
// row names that operation: a sticky fault of each kind, on the page every
// operation here touches, against the same operation without it.
TEST(FaultPlan, EveryKindActsOnExactlyTheOperationsItsRowNames)
{
    const NandOp ops[] = {NandOp::Reset, NandOp::ReadId, NandOp::Erase, NandOp::Read, NandOp::Program};
    for (const FaultKindInfo &kind : faultKinds()) {
        std::string line = std::string(kind.name) + (kind.needsPlace ? " block=1 page=0" : "") + " sticky";
        if (faultKindTakes(kind.kind, "in"))
            line += " in=both";
        for (NandOp op : ops) {
            // Two complete runs, with and without the fault. Any difference at all counts as an
            // effect, and there must be one exactly for the operations in the row.
            const bool acts = outcomeOf(op, line) != outcomeOf(op, "");
            EXPECT_EQ(acts, (kind.ops & opBit(op)) != 0) << line << " on " << opNames(opBit(op));
        }
    }
}

TEST(FaultPlan, RefusesMalformedLinesWithTheirNumber)
{
    // The bit limits follow from the sizes: a 512-byte sector holds 4096 bits and its 16-byte
    // spare chunk 128, so 4097 and 129 are each one too many.
    const char *bad[] = {
        "erase-fial block=1", "erase-fail block=x", "erase-fail blok=1",  "bit-errors block=1",
        "fdma-error status=0x1", "fio-dma-error error=write", "hang erase=0", "program-fail read=1 program=2",
        "bit-errors block=1 page=2 in=top",
        // a sign, a stray character or a value cut to 32 bits would pick
        // another block, page or bit count without a word
        "erase-fail block=-1", "erase-fail block=+5", "program-fail block=1 page=-3", "erase-fail block=5x",
        "bit-errors block=1 page=2 bits=4294967297", "erase-fail block=0x", "hang erase=-1",
        // beyond the device the plan is for, or more bits than the place
        // holds (refused, not cut to what fits)
        "erase-fail block=2048", "program-fail block=1 page=64", "bit-errors block=1 page=2 sector=4",
        "bit-errors block=1 page=2 bits=4097", "bit-errors block=1 page=2 bits=129 in=spare",
        "bit-errors block=1 page=2 bits=100000 in=both",
    };
    for (const char *line : bad) {
        FaultPlan plan;
        plan.setGeometry(NandGeometry{});
        std::string err;
        // A comment and a blank line go in front, so the bad line is the third. This shows that
        // skipped lines are still counted.
        EXPECT_FALSE(plan.addText(std::string("# comment\n\n") + line + "\n", "faults.txt", &err)) << line;
        EXPECT_NE(err.find("faults.txt line 3"), std::string::npos) << err;
    }
    FaultPlan plan;
    std::string err;
    plan.setGeometry(NandGeometry{});
    // The accepted counterpart: a trailing comment, hexadecimal numbers, and the last block, page
    // and sector of the default geometry.
    EXPECT_TRUE(plan.addText("erase-fail block=1 sticky # worn\nhang transfer=0x10\n"
                             "bit-errors block=2047 page=63 sector=3 bits=0x2\n", "f", &err)) << err;
    EXPECT_EQ(plan.size(), 3u);
}

// Lines that parse but could never fire: each is refused with its reason.
TEST(FaultPlan, RefusesLinesThatCanNeverFire)
{
    const std::pair<const char *, const char *> cases[] = {
        {"erase-fail block=1 read=5", "counts page reads: it can never fire"},
        {"ecc-uncorrectable read=1", "acts on page program only"},
        {"bit-errors block=1 page=2 program=1", "counts page programs"},
        {"program-fail transfer=3 erase=1", "only one operation count"},
        {"hang reset=1 block=3", "touches no block"},
        {"erase-fail block=1 block=2", "'block' given twice"},
        {"bit-errors block=1 page=2 bits=3 bits=4", "'bits' given twice"},
        {"hang once sticky", "'once' and 'sticky' together"},
        {"hang sticky sticky", "'sticky' given twice"},
        {"program-fail program=18446744073709551615", "can never fire"},
        {"hang command=1000000000001", "can never fire"},
    };
    for (const auto &[line, reason] : cases) {
        FaultPlan plan;
        std::string err;
        EXPECT_FALSE(plan.addLine(line, &err)) << line;
        EXPECT_NE(err.find(reason), std::string::npos) << line << ": " << err;
        // A refused line must not leave a half-read fault behind in the plan.
        EXPECT_TRUE(plan.empty());
    }
    FaultPlan plan;
    std::string err;
    EXPECT_TRUE(plan.addLine("hang transfer=2 block=3 page=1", &err)) << err;
    EXPECT_TRUE(plan.addLine("fdma-error command=4 sticky", &err)) << err;
    // The largest values that are still taken: 4096 + 128 = 4224 bits for a sector with its spare
    // chunk, and a count of 1000000000000, one below the value refused above.
    EXPECT_TRUE(plan.addLine("bit-errors block=1 page=2 bits=4224 in=both transfer=1000000000000", &err)) << err;
}

// A bad token is quoted short and printable: a megabyte of it, or bytes a
// terminal would act on, or a NUL that would end the message early.
TEST(FaultPlan, MessagesQuoteAShortPrintablePartOfABadToken)
{
    // The two strings with a NUL inside are built with an explicit length, 22 and 11 bytes;
    // without it they would end at the NUL and the part after it would never be tried.
    const std::pair<std::string, std::string> cases[] = {
        {"erase-fail block=" + std::string(1 << 20, '7'), "'block' needs a number, got '7777"},
        {"erase-fail " + std::string(1 << 20, 'k') + "=1", "unknown key 'kkkk"},
        {std::string("program-fail in\0\x1b[2J=1", 22), "unknown key 'in\\x00\\x1b[2J'"},
        {std::string("erase-f\xff\0il", 11), "unknown fault 'erase-f\\xff\\x00il'"},
    };
    for (const auto &[line, quoted] : cases) {
        FaultPlan plan;
        std::string err;
        EXPECT_FALSE(plan.addLine(line, &err));
        EXPECT_NE(err.find(quoted), std::string::npos) << err;
        EXPECT_LT(err.size(), 160u) << err.substr(0, 200);
        // Printable ASCII only, so neither control characters nor bytes above 0x7E reach the
        // terminal.
        EXPECT_TRUE(std::all_of(err.begin(), err.end(), [](char c) { return c >= 0x20 && c < 0x7F; })) << err;
    }
    std::string err;
    FaultPlan plan;
    EXPECT_FALSE(plan.addLine("erase-fail block=" + std::string(1 << 20, '7'), &err));
    EXPECT_NE(err.find("...' (1048576 bytes)"), std::string::npos) << err;
}

// The README copies the grammar the tool prints; the copy must follow it.
TEST(FaultPlan, ReadmeCopiesTheGrammarAsPrinted)
{
    std::ifstream in(std::string(FWPROG_SOURCE_DIR) + "/README.md");
    std::stringstream readme;
    readme << in.rdbuf();
    std::istringstream grammar(faultGrammar());
    std::string copy, line;
    // Lines with text are indented by four and empty lines stay empty, because trailing blanks in
    // the README would otherwise be needed for a match.
    while (std::getline(grammar, line))
        copy += (line.empty() ? "" : "    " + line) + "\n";
    EXPECT_NE(readme.str().find(copy), std::string::npos) << "README.md should hold, indented by four:\n" << copy;
}

// The grammar text is built from the table the parser uses: every kind and
// key it names parses, and each kind lists the operations it acts on.
TEST(FaultPlan, GrammarNamesEveryKindAndKeyTheParserTakes)
{
    const std::string g = faultGrammar();
    const std::pair<const char *, const char *> samples[] = {
        {"erase-fail", "erase-fail block=1 page=2 erase=1"},
        {"program-fail", "program-fail block=1 page=2 program=1"},
        {"bit-errors", "bit-errors block=1 page=2 sector=1 bits=3 in=both read=1"},
        {"fio-dma-error", "fio-dma-error error=addr transfer=1"},
        {"fdma-error", "fdma-error status=0x02000000 side=spare read=1"},
        {"ecc-uncorrectable", "ecc-uncorrectable block=1 program=1"},
        {"hang", "hang readid=1 sticky"},
    };
    for (const auto &[kind, line] : samples) {
        // The newline, two blanks and the blank after the name make sure that the kind heads an
        // entry of its own and is not just mentioned in some other text.
        EXPECT_NE(g.find(std::string("\n  ") + kind + " "), std::string::npos) << kind << " missing:\n" << g;
        FaultPlan plan;
        std::string err;
        EXPECT_TRUE(plan.addLine(line, &err)) << line << ": " << err;
        std::istringstream words(line);
        std::string w;
        words >> w;
        while (words >> w) {
            if (w.find('=') != std::string::npos) {
                // Only the key with its equals sign is looked up: block=1 is searched for as
                // block=. Words without one, such as sticky, are passed over.
                EXPECT_NE(g.find(w.substr(0, w.find('=') + 1)), std::string::npos) << w << " not in the grammar";
            }
        }
    }
    // The newline right after page read shows that there is a kind that acts on page reads and
    // nothing else.
    EXPECT_NE(g.find("acts on: page read\n"), std::string::npos) << g;
    EXPECT_NE(g.find("acts on: reset, read ID, erase, page read, page program"), std::string::npos) << g;
}

// A one-shot bit-error fault in main bytes is not spent by a raw read,
// where nothing checks them, but by the next read with ECC.
TEST(FaultPlan, OneShotMainBitErrorsWaitForAReadThatChecksThem)
{
    Rig rig;
    std::string err;
    // No ECC program is harmed by this line, since bit errors apply to reads; the fault is still
    // unused when the first read comes.
    ASSERT_TRUE(rig.sys.faults.addLine("bit-errors block=1 page=3 sector=1 bits=7 once", &err)) << err;
    auto main = rig.randomBytes(2048);
    rig.program(rig.pageAddr(1, 3), 1, main, erasedBytes(64), true);
    std::vector<uint8_t> m, s;
    Done raw = rig.read(rig.pageAddr(1, 3), 1, &m, &s, false);
    EXPECT_EQ(raw.ecc, 0u);
    EXPECT_EQ(m, main) << "no bits flipped on the raw read";
    // The statistics confirm it: the raw read did not just hide the flips, none were made.
    EXPECT_EQ(rig.sys.stats.bitErrorsInjected, 0u);
    Done ecc = rig.read(rig.pageAddr(1, 3), 1, &m, &s, true);
    EXPECT_EQ(ecc.ecc & 0xC0000000u, 0x40000000u) << "seven bits in one sector: beyond t = 6";
    EXPECT_EQ(rig.sys.stats.bitErrorsInjected, 7u);
    ecc = rig.read(rig.pageAddr(1, 3), 1, &m, &s, true);
    EXPECT_EQ(ecc.ecc, 0u) << "used up";
    EXPECT_TRUE(rig.soc.errors.empty()) << rig.soc.errors[0];
}

// On Linux a directory can be opened like a file and fails only when it is read, so a check on the
// open alone would take it for an empty plan.
TEST(FaultPlan, RefusesADirectoryAsFaultsFile)
{
    FaultPlan plan;
    std::string err;
    EXPECT_FALSE(plan.loadFile(::testing::TempDir(), &err));
    EXPECT_NE(err.find("cannot be read"), std::string::npos) << err;
}

// ------------------------------------------------------------- stops

struct StopCase {
    const char *name;
    // Runs as Rig::tamper, when the set-up is complete but not yet started, so each case can spoil
    // one thing in a transfer that would otherwise go through. Some cases leave it empty and use a
    // bad address or length instead.
    std::function<void(Rig &)> spoil; // run before the DmaCtrl write
    const char *expect;               // part of the model error
    bool program = false;
    uint64_t addr = 0;
    uint32_t pages = 1;
};

class ModelStop : public ::testing::TestWithParam<StopCase> {};

// Each fault in the set-up must give exactly one model error and leave no trace: no interrupt, no
// done flag, no programmed page and no counted transfer.
TEST_P(ModelStop, ReportsAndMovesNothing)
{
    const StopCase c = GetParam();
    Rig rig;
    rig.setEcc(true);
    rig.tamper = [&] { c.spoil(rig); };
    std::fill_n(rig.soc.dram.begin() + kMainBuf, 2048, 0x00);
    rig.start(c.program, c.addr, c.pages);
    ASSERT_EQ(rig.soc.errors.size(), 1u);
    EXPECT_NE(rig.soc.errors[0].find(c.expect), std::string::npos) << rig.soc.errors[0];
    // Polling here would also let a transfer end if one had been started after all.
    EXPECT_EQ(rig.r(rig.fdma(), FDMA_IRQ), 0u);
    EXPECT_EQ(rig.r(rig.nand(), NAND_INT) & 1, 0u);
    EXPECT_EQ(rig.sys.device.maxProgramCount(), 0u);
    EXPECT_EQ(rig.sys.stats.transfers, 0u);
}

namespace {
// Changes one word of a descriptor in DRAM: +0 is the source, +4 the destination, +8 the next
// descriptor, +16 the size and +20 the control word.
void setWordAt(Rig &rig, uint32_t addr, uint32_t v) { rig.soc.setWord(addr, v); }
} // namespace

// Some of the numbers: CountDisagrees asks for 0x800 bytes where main and spare make 0x840.
// SidesDisagree gives two pages of spare data to one page of main data. CrossesBlock starts at
// page 62 with three pages, so the third would be page 64, in the next block.
// AddressHiBeyondDevice has zeros in DmaAddr and is caught by the high address bits alone.
INSTANTIATE_TEST_SUITE_P(
    Checks, ModelStop,
    ::testing::Values(
        StopCase{"RandomReadMode", [](Rig &r) { r.w(r.fio(), FIO_CTRL, r.r(r.fio(), FIO_CTRL) | 2); }, "random-read"},
        StopCase{"SplitModeOff", [](Rig &r) { r.setLayout(0x94); }, "split main/spare mode off"},
        StopCase{"LayoutsDiffer", [](Rig &r) { r.w(r.fdma(), FDMA_DSM, kDsm8); }, "differ"},
        StopCase{"DmaNotStarted", [](Rig &r) { r.w(r.fdma(), FDMA_MAIN_CTRL, 0); }, "flash DMA channel"},
        StopCase{"SpareEnableClear",
                 [](Rig &r) { r.w(r.nand(), NAND_CTRL, r.r(r.nand(), NAND_CTRL) & ~CTRL_SPARE); }, "SpareEnable"},
        StopCase{"DescriptorChain", [](Rig &r) { setWordAt(r, kSpareDesc + 8, 0x2000); }, "chains"},
        StopCase{"WrongDirection", [](Rig &r) { setWordAt(r, kMainDesc + 20, 0x017E0007); }, "other way"},
        StopCase{"FifoNotNamed", [](Rig &r) { setWordAt(r, kSpareDesc, 0x5000); }, "FIFO"},
        StopCase{"MainBufferUnaligned", [](Rig &r) { setWordAt(r, kMainDesc + 4, kMainBuf + 4); }, "8-byte boundary"},
        StopCase{"SpareBufferUnalignedOnProgram", [](Rig &r) { setWordAt(r, kSpareDesc, kSpareBuf + 1); },
                 "8-byte boundary", true},
        StopCase{"BusSizesDiffer", [](Rig &r) { setWordAt(r, kMainDesc + 20, 0x01BE0007); }, "bus transfer size"},
        StopCase{"CountDisagrees", [](Rig &r) { r.dmaCtrlOverride = 0x86800800; }, "byte count"},
        StopCase{"SpareNotWholePages", [](Rig &r) { setWordAt(r, kSpareDesc + 16, 60); }, "whole number of pages"},
        StopCase{"SidesDisagree", [](Rig &r) { setWordAt(r, kSpareDesc + 16, 128); }, "whole number of pages"},
        StopCase{"AddressNotAPage", [](Rig &r) { r.w(r.fio(), FIO_DMAADDR, 0x800 + 4); }, "start of a page"},
        StopCase{"CrossesBlock", [](Rig &) {}, "crosses the end of block 0", false, 62 * 2048, 3},
        StopCase{"AddressHiBeyondDevice", [](Rig &) {}, "beyond the device", false, 1ull << 32, 1},
        StopCase{"DescriptorOutsideDram", [](Rig &r) { r.w(r.fdma(), FDMA_MAIN_DESC, 0x7FFFFFF0); }, "outside DRAM"},
        StopCase{"BufferOutsideDram", [](Rig &r) { setWordAt(r, kMainDesc + 4, 0x7FFFF000); }, "outside DRAM"},
        StopCase{"BufferOutsideDramOnProgram", [](Rig &r) { setWordAt(r, kMainDesc, 0x7FFFF000); }, "outside DRAM", true},
        StopCase{"EccWithoutBch", [](Rig &r) { r.w(r.fio(), FIO_CTRL, r.r(r.fio(), FIO_CTRL) & ~0x40u); }, "ECC without BCH"},
        StopCase{"Bch8InSixteenByteChunks", [](Rig &r) { r.w(r.fio(), FIO_CTRL, r.r(r.fio(), FIO_CTRL) | 0x20); }, "cannot hold"},
        StopCase{"ThirtyTwoByteChunksOn64ByteSpare", [](Rig &r) { r.setLayout(kDsm8); }, "cannot hold"},
        StopCase{"EccFaultCountedToAProgramOfErasedSpare",
                 [](Rig &r) {
                     std::string e;
                     r.sys.faults.addLine("ecc-uncorrectable program=1", &e);
                     // Spare data of all 0xFF counts as erased. The line names exactly this one
                     // program, so the fault could never show, and the model stops instead of
                     // passing over it silently.
                     std::fill_n(r.soc.dram.begin() + kSpareBuf, 64, 0xFF);
                 },
                 "fault 'ecc-uncorrectable program=1' falls on a page program whose spare data reads erased", true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(FlashControllers, UnknownCommandCodeAndEraseBeyondTheDeviceStop)
{
    Rig rig;
    rig.command(0x5, CTRL_DEFAULT);
    ASSERT_EQ(rig.soc.errors.size(), 1u);
    EXPECT_NE(rig.soc.errors[0].find("command code 0x5"), std::string::npos) << rig.soc.errors[0];
    // 16 * 64 * 2048 = 0x200000 is the first address after the last block.
    rig.command(9, (CTRL_DEFAULT & ~CTRL_WP) | CTRL_WSU, 16 * 64 * 2048);
    ASSERT_EQ(rig.soc.errors.size(), 2u);
    EXPECT_NE(rig.soc.errors[1].find("beyond the device"), std::string::npos) << rig.soc.errors[1];
    EXPECT_EQ(rig.r(rig.nand(), NAND_INT) & 1, 0u);
}

TEST(FlashControllers, EraseWithAStaleDmaAddrStopsAndErasesNothing)
{
    Rig rig;
    const uint8_t zeros[2048] = {}, spare[64] = {};
    // Puts data into block 3 without the controllers, so that blockErased can tell whether the
    // refused erase did anything.
    rig.sys.device.rawWrite(3 * 64, zeros, spare);
    rig.w(rig.fio(), FIO_DMAADDR, uint32_t(rig.pageAddr(2, 0))); // the block before
    rig.command(9, (CTRL_DEFAULT & ~CTRL_WP) | CTRL_WSU, uint32_t(rig.pageAddr(3, 0)));
    ASSERT_EQ(rig.soc.errors.size(), 1u);
    EXPECT_NE(rig.soc.errors[0].find("DmaAddr"), std::string::npos) << rig.soc.errors[0];
    EXPECT_FALSE(rig.sys.device.blockErased(3));
    EXPECT_EQ(rig.r(rig.nand(), NAND_INT) & 1, 0u);
    // Rig::erase writes DmaAddr itself, so the same erase now goes through.
    EXPECT_EQ(rig.erase(3), 0xE0) << "with DmaAddr agreeing";
    EXPECT_TRUE(rig.sys.device.blockErased(3));
}

// ------------------------------------------------------------- soft reset

TEST(FlashControllers, SoftResetHoldsControllersAndReleasesThemToResetValues)
{
    Rig rig;
    // What the clock controller tells of each write to SoftReset1.
    auto softReset1 = [&](uint32_t v) { rig.sys.softResetWritten(v); };
    // Registers are given values that differ from their reset values, so that the reset can be
    // seen.
    rig.w(rig.fio(), FIO_DSM, kDsm6);
    rig.w(rig.nand(), NAND_CTRL, CTRL_DEFAULT);
    EXPECT_EQ(rig.r(rig.fio(), FIO_CTRL), 0u);

    // Bits 0, 1 and 3. While they are held, registers read their reset values, and writes and
    // commands are dropped without a model error count or a reset being recorded in the
    // statistics.
    softReset1(0xB); // flash, CF and flash I/O held
    EXPECT_EQ(rig.r(rig.fio(), FIO_CTRL), 0x2u);
    EXPECT_EQ(rig.r(rig.fio(), FIO_DSM), 0u);
    EXPECT_EQ(rig.r(rig.nand(), NAND_CTRL), 0u);
    rig.w(rig.nand(), NAND_CTRL, CTRL_DEFAULT);
    rig.command(2, CTRL_DEFAULT);
    EXPECT_EQ(rig.r(rig.nand(), NAND_CTRL), 0u) << "writes ignored in reset";
    EXPECT_EQ(rig.r(rig.nand(), NAND_INT), 0u);
    EXPECT_EQ(rig.sys.stats.resets, 0u);

    softReset1(0);
    EXPECT_EQ(rig.r(rig.fio(), FIO_CTRL), 0x2u) << "RandomReadMode after release";
    rig.w(rig.fio(), FIO_CTRL, 0);
    EXPECT_EQ(rig.r(rig.fio(), FIO_CTRL), 0u);
    // The reset command runs although the soft reset has forgotten the timing; page transfers and
    // erases would be refused at this point.
    rig.command(2, CTRL_DEFAULT);
    EXPECT_EQ(rig.r(rig.nand(), NAND_INT) & 1, 1u);

    // Only the flash I/O bit: the NAND controller keeps its state.
    softReset1(0x8);
    EXPECT_EQ(rig.r(rig.nand(), NAND_CTRL), CTRL_DEFAULT);
    EXPECT_EQ(rig.r(rig.fio(), FIO_CTRL), 0x2u);
    // A pulse with no flash access while it lasted still resets.
    softReset1(0);
    rig.w(rig.fio(), FIO_CTRL, 0);
    rig.w(rig.nand(), NAND_CTRL, CTRL_DEFAULT);
    for (uint32_t v : {0xBu, 0u})
        softReset1(v);
    // The reset happens at the pulse itself; it does not need a register access while the bits are
    // held.
    EXPECT_EQ(rig.r(rig.fio(), FIO_CTRL), 0x2u);
    EXPECT_EQ(rig.r(rig.nand(), NAND_CTRL), 0u);
    rig.w(rig.nand(), NAND_CTRL, CTRL_DEFAULT);
    // A value written after the release has to stay. If the pulse were applied again at a later
    // access, it would be lost.
    EXPECT_EQ(rig.r(rig.nand(), NAND_CTRL), CTRL_DEFAULT) << "one reset per pulse";
    rig.w(rig.fio(), FIO_CTRL, 0);
    EXPECT_EQ(rig.r(rig.fio(), FIO_CTRL), 0u);
}

// ------------------------------------------------------------- time

TEST(FlashControllers, TimingTotalsOfAKnownSequence)
{
    Rig rig;
    // At 100 MHz one cycle is 10 ns, hence the factor 10 in the sums below.
    rig.sys.setBusClock([] { return uint64_t(100'000'000); }); // 10 ns a cycle
    // Every timing field 1 cycle, TRDelay (Timing4 bits 31:24) 2 cycles.
    for (uint32_t i = 0; i < 6; ++i)
        rig.w(rig.nand(), NAND_TIMING0 + 4 * i, i == 4 ? 0x02010101 : 0x01010101);
    const uint64_t before = rig.soc.now;

    rig.command(2, CTRL_DEFAULT);                                          // reset
    rig.w(rig.nand(), NAND_EXT, EXT_ID5);
    rig.command(0xA, CTRL_DEFAULT & ~CTRL_ID4);                            // read ID, five bytes
    rig.erase(1);                                                          // erase with status
    rig.program(rig.pageAddr(1, 0), 2, zeros(4096), zeros(128), false);   // two pages with status
    std::vector<uint8_t> m, s;
    rig.read(rig.pageAddr(1, 0), 2, &m, &s, true);                         // two pages
    ASSERT_TRUE(rig.soc.errors.empty()) << rig.soc.errors[0];

    // Cycles: command latch 3 (TCls + TWP + TClh), address 3 (TAls + TWP +
    // TAlh), byte in 2 (TWP + TWH), byte out 2 (TRDelay), TWB, TRR, TWhr, TAR 1.
    // Five address cycles a page (two column, three row), three for an erase.
    const uint64_t reset = (3 + 1) * 10 + 5'000;
    // A command, an address cycle, a wait and five bytes out make 17 cycles, 170 ns. There is no
    // array time in an ID read.
    const uint64_t readId = (3 + 3 + 1 + 5 * 2) * 10;
    // Two commands, three address cycles and a wait, then the status fetch of 3 + 1 + 2 cycles: 22
    // cycles, so 2,000,220 ns in all.
    const uint64_t erase = (2 * 3 + 3 * 3 + 1 + (3 + 1 + 2)) * 10 + 2'000'000;
    // 6 + 15 + 4224 + 1 + 6 = 4252 cycles, so 42,520 ns on the bus and 242,520 ns a page. The
    // status is fetched for each page, not once for the transfer.
    const uint64_t programPage = (2 * 3 + 5 * 3 + 2112 * 2 + 1 + (3 + 1 + 2)) * 10 + 200'000;
    // 6 + 15 + 1 + 1 + 4224 = 4247 cycles, which makes 67,470 ns a page. A read fetches no status.
    const uint64_t readPage = (2 * 3 + 5 * 3 + 1 + 1 + 2112 * 2) * 10 + 25'000;
    // 5,040 + 170 + 2,000,220 + 2 * 242,520 + 2 * 67,470 = 2,625,410 ns. The clock must have moved
    // by exactly this much, so the register accesses between the operations cost no time.
    const uint64_t expected = reset + readId + erase + 2 * programPage + 2 * readPage;
    EXPECT_EQ(rig.soc.now - before, expected);
    EXPECT_EQ(rig.sys.stats.busyNs, expected);
    EXPECT_EQ(rig.sys.stats.erases, 1u);
    EXPECT_EQ(rig.sys.stats.pagePrograms, 2u);
    EXPECT_EQ(rig.sys.stats.pageReads, 2u);
    // Two pages programmed and two read, 2112 bytes each, make 8448; the ID bytes and status bytes
    // are not counted.
    EXPECT_EQ(rig.sys.stats.bytesMoved, 4u * 2112);
    EXPECT_EQ(rig.sys.report(), "NAND: 1 erases, 2 page programs, 2 page reads, 8448 bytes moved, busy " +
                                    formatDuration(expected));
}

TEST(FlashControllers, ArrayTimesAreSettable)
{
    Rig rig;
    NandOptions o;
    // Replaces the 2,000,000 ns that the test above works with; the options take effect on a
    // system whose controllers are already running.
    o.times.eraseNs = 3'000'000;
    std::string err;
    ASSERT_TRUE(rig.sys.configure(o, &err)) << err;
    const uint64_t before = rig.soc.now;
    rig.erase(0); // timing registers all 0: array time only
    EXPECT_EQ(rig.soc.now - before, 3'000'000u);
}
