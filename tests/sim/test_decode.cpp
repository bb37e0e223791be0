// The load/store decoder that pins a device access to its instruction.
#include "sim/MemDecode.h"

#include <cctype>
#include <gtest/gtest.h>
#include <string>

namespace {

struct DecodeCase {
    const char *text;
    bool thumb;
    uint32_t insn;
    uint32_t begin, length; // length 0: no memory access
};

// r0..r12 = 0x1000 * (n + 1), sp = 0x8000, lr = 0x9000; pc = 0x100
class Decode : public testing::TestWithParam<DecodeCase> {};

TEST_P(Decode, Range)
{
    uint32_t regs[15];
    for (int i = 0; i < 13; ++i)
        regs[i] = 0x1000 * (i + 1);
    regs[13] = 0x8000;
    regs[14] = 0x9000;
    const DecodeCase &c = GetParam();
    sim::MemRange r = c.thumb ? sim::thumbMemRange(c.insn, 0x100, regs) : sim::armMemRange(c.insn, 0x100, regs);
    EXPECT_EQ(r.length, c.length) << c.text;
    if (c.length) {
        EXPECT_EQ(r.begin, c.begin) << c.text;
    }
    // the registers it says the address reads are enough: the others poisoned
    uint32_t mask = c.thumb ? sim::thumbMemRegs(c.insn) : sim::armMemRegs(c.insn);
    uint32_t some[15];
    for (int i = 0; i < 15; ++i)
        some[i] = mask >> i & 1 ? regs[i] : 0xDEAD0000u + i;
    sim::MemRange q = c.thumb ? sim::thumbMemRange(c.insn, 0x100, some) : sim::armMemRange(c.insn, 0x100, some);
    EXPECT_EQ(q.begin, r.begin) << c.text;
    EXPECT_EQ(q.length, r.length) << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Instructions, Decode,
    testing::Values(
        DecodeCase{"ldr r2, [r1, #20]", false, 0xE5912014, 0x2014, 4},
        DecodeCase{"ldr r2, [r1, #-20]", false, 0xE5112014, 0x1FEC, 4},
        DecodeCase{"ldrb r12, [r0], #1 (post-indexed)", false, 0xE4D0C001, 0x1000, 1},
        DecodeCase{"ldr r12, [r3, r12, lsl #2]", false, 0xE793C10C, 0x4000 + 4 * 0xD000, 4},
        DecodeCase{"str r0, [r1, -r2, asr #4]!", false, 0xE7210242, 0x2000 - 0x300, 4},
        DecodeCase{"ldrh r0, [r1, #6]", false, 0xE1D100B6, 0x2006, 2},
        DecodeCase{"strh r0, [r1, -r2]", false, 0xE10100B2, 0xFFFFF000u, 2},
        DecodeCase{"ldrsb r0, [r1, #1]", false, 0xE1D100D1, 0x2001, 1},
        DecodeCase{"ldrd r2, r3, [r1, #8]", false, 0xE1C120D8, 0x2008, 8},
        DecodeCase{"ldr r0, [pc, #16]", false, 0xE59F0010, 0x118, 4},
        DecodeCase{"ldmia r1, {r2-r4}", false, 0xE891001C, 0x2000, 12},
        DecodeCase{"stmia r0!, {r2-r11}", false, 0xE8A00FFC, 0x1000, 40},
        DecodeCase{"push {r4, lr}", false, 0xE92D4010, 0x8000 - 8, 8},
        DecodeCase{"ldmib r1, {r2}", false, 0xE9910004, 0x2004, 4},
        DecodeCase{"ldmda r1, {r2, r3}", false, 0xE811000C, 0x2000 - 4, 8},
        DecodeCase{"vldr d0, [r1, #8]", false, 0xED910B02, 0x2008, 8},
        DecodeCase{"vstr s0, [r1, #-4]", false, 0xED010A01, 0x2000 - 4, 4},
        DecodeCase{"ldrex r0, [r1]", false, 0xE1910F9F, 0x2000, 4},
        DecodeCase{"add r0, r1, r2", false, 0xE0810002, 0, 0},
        DecodeCase{"mul r0, r1, r2", false, 0xE0000291, 0, 0},
        DecodeCase{"mcr p15, 0, r0, c7, c6, 1", false, 0xEE070F36, 0, 0},
        DecodeCase{"b .", false, 0xEAFFFFFE, 0, 0},
        DecodeCase{"pld [r1]", false, 0xF5D1F000, 0, 0},
        DecodeCase{"T ldr r2, [r1, #20]", true, 0x694A, 0x2014, 4},
        DecodeCase{"T strb r0, [r1, r2]", true, 0x5488, 0x5000, 1},
        DecodeCase{"T ldrh r0, [r1, #6]", true, 0x88C8, 0x2006, 2},
        DecodeCase{"T ldr r0, [sp, #8]", true, 0x9802, 0x8008, 4},
        DecodeCase{"T ldr r0, [pc, #8] at 0x100", true, 0x4802, 0x10C, 4},
        DecodeCase{"T push {r4-r7, lr}", true, 0xB5F0, 0x8000 - 20, 20},
        DecodeCase{"T pop {r4, pc}", true, 0xBD10, 0x8000, 8},
        DecodeCase{"T ldmia r1!, {r2, r3}", true, 0xC90C, 0x2000, 8},
        DecodeCase{"T ldr.w r0, [r1, #0x123]", true, 0x0123F8D1, 0x2123, 4},
        DecodeCase{"T ldr r0, [r1, #-4]!", true, 0x0D04F851, 0x2000 - 4, 4},
        DecodeCase{"T strb r0, [r1], #1", true, 0x0B01F801, 0x2000, 1},
        DecodeCase{"T ldr.w r0, [r1, r2, lsl #2]", true, 0x0022F851, 0x2000 + 0xC000, 4},
        DecodeCase{"T ldrd r2, r3, [r1, #8]", true, 0x2302E9D1, 0x2008, 8},
        DecodeCase{"T stmdb sp!, {r4, r5}", true, 0x0030E92D, 0x8000 - 8, 8},
        DecodeCase{"T vldr d0, [r1, #8]", true, 0x0B02ED91, 0x2008, 8},
        DecodeCase{"T adds r0, r1, r2", true, 0x1888, 0, 0},
        DecodeCase{"T bl", true, 0xF800F000, 0, 0}),
    [](const testing::TestParamInfo<DecodeCase> &info) {
        std::string name;
        for (const char *p = info.param.text; *p; ++p)
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name + "_" + std::to_string(info.index);
    });

} // namespace
