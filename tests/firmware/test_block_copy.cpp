// The width-converting block copies: exact byte images in whole 32-byte
// blocks, for every alignment of the narrow side, with nothing written
// outside the blocks copied.
#include "FirmwareFixture.h"

#include <random>

namespace {

using fwtest::FirmwareTest;

struct CopyRoutine {
    const char *name;
    unsigned narrowWidth; // access width in bytes on the second argument's side
    bool intoAligned;     // copies from the second argument into the first
};

const CopyRoutine kRoutines[] = {
    {"TovuMemcpy_8to32", 1, true},   {"TovuMemcpy_16to32", 2, true}, {"TovuMemcpy_32to32", 4, true},
    {"TovuMemcpy_32to16", 2, false}, {"TovuMemcpy_32to8", 1, false},
};

std::ostream &operator<<(std::ostream &os, const CopyRoutine &r)
{
    return os << r.name;
}

class BlockCopy : public FirmwareTest, public ::testing::WithParamInterface<CopyRoutine> {};

constexpr uint8_t kGuard = 0xEE;
constexpr uint32_t kSlack = 48; // guard bytes on each side of the destination

TEST_P(BlockCopy, CopiesWholeBlocksAtEveryNarrowAlignment)
{
    const CopyRoutine r = GetParam();
    std::mt19937 rng(4108);
    const uint32_t sizes[] = {0, 31, 32, 40, 64, 96 + 31, 2048};

    for (uint32_t narrowOff = 0; narrowOff < 8; narrowOff += r.narrowWidth) {
        for (uint32_t alignedOff : {0u, 4u}) {
            for (uint32_t size : sizes) {
                SCOPED_TRACE(testing::Message() << r.name << " size " << size << " narrow +" << narrowOff
                                                << " aligned +" << alignedOff);
                const uint32_t span = size + 2 * kSlack;
                std::vector<uint8_t> src(span), guard(span, kGuard);
                for (uint8_t &b : src)
                    b = static_cast<uint8_t>(rng());
                // the source is filled around too, so a read past it would copy
                // bytes that are not guard bytes
                uint32_t srcOff = r.intoAligned ? narrowOff : alignedOff;
                uint32_t dstOff = r.intoAligned ? alignedOff : narrowOff;
                uint32_t srcBase = place(src.data(), span, srcOff);
                uint32_t dstBase = place(guard.data(), span, dstOff);
                uint32_t srcAddr = srcBase + kSlack, dstAddr = dstBase + kSlack;

                uint32_t aligned = r.intoAligned ? dstAddr : srcAddr;
                uint32_t narrow = r.intoAligned ? srcAddr : dstAddr;
                call(r.name, {aligned, narrow, size});

                const uint32_t copied = size & ~31u;
                std::vector<uint8_t> dst = m.read(dstBase, span);
                for (uint32_t i = 0; i < span; i++) {
                    bool inside = i >= kSlack && i < kSlack + copied;
                    uint8_t want = inside ? src[i] : kGuard;
                    ASSERT_EQ(dst[i], want) << "destination byte " << static_cast<int>(i - kSlack)
                                            << (inside ? " (copied)" : " (must stay untouched)");
                }
                EXPECT_EQ(m.read(srcBase, span), src) << "the source is not written";
            }
        }
    }
}

// The word-aligned side of each block moves as one 8-word burst: the loop
// holds exactly one LDM or STM of eight registers on the aligned pointer
// (r0), with write-back, and no other multiple transfer.
TEST_P(BlockCopy, AlignedSideMovesAsOneEightWordBurst)
{
    const CopyRoutine r = GetParam();
    const sim::ElfSymbol *sym = m.elf().find(r.name);
    ASSERT_NE(sym, nullptr);
    ASSERT_FALSE(sym->thumb);
    int burstsOnR0 = 0, eightWordTransfers = 0;
    for (uint32_t a = sym->address; a < sym->address + sym->size; a += 4) {
        uint32_t w = m.read32(a);
        if ((w & 0x0E000000) != 0x08000000 || (w >> 28) != 0xE)
            continue; // not an LDM/STM
        uint32_t rn = (w >> 16) & 0xF;
        bool load = (w >> 20) & 1, writeBack = (w >> 21) & 1;
        if (rn == 13)
            continue; // push/pop of the saved registers
        ASSERT_EQ(__builtin_popcount(w & 0xFFFF), 8) << "multiple transfer of other than 8 words";
        eightWordTransfers++;
        if (rn == 0 && writeBack && load == !r.intoAligned)
            burstsOnR0++;
    }
    EXPECT_EQ(burstsOnR0, 1);
    EXPECT_EQ(eightWordTransfers, r.narrowWidth == 4 ? 2 : 1);
}

INSTANTIATE_TEST_SUITE_P(Routines, BlockCopy, ::testing::ValuesIn(kRoutines),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
