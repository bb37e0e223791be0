#include "sim/MemDecode.h"

#include <bit>

namespace sim {

namespace {

uint32_t bits(uint32_t v, int hi, int lo) { return (v >> lo) & ((1u << (hi - lo + 1)) - 1); }

// Value of a register as the instruction reads it (r15 reads as pc + 8 in
// ARM state, pc + 4 in Thumb state).
uint32_t readReg(const uint32_t *regs, uint32_t n, uint32_t pc, bool thumb)
{
    return n == 15 ? pc + (thumb ? 4 : 8) : regs[n];
}

uint32_t shifted(uint32_t value, uint32_t type, uint32_t amount)
{
    switch (type) {
    case 0: return amount >= 32 ? 0 : value << amount;
    case 1: return amount == 0 || amount >= 32 ? 0 : value >> amount;                  // LSR #32 when 0
    case 2: return amount == 0 || amount >= 32 ? (uint32_t)((int32_t)value >> 31)
                                                : (uint32_t)((int32_t)value >> amount); // ASR #32 when 0
    default: return amount == 0 ? value >> 1 : std::rotr(value, (int)amount);          // RRX ignores C
    }
}

// Block transfer: n words, increment/decrement, before/after.
MemRange multiple(uint32_t base, uint32_t count, bool up, bool before)
{
    if (count == 0)
        return {};
    uint32_t len = 4 * count;
    uint32_t start = up ? base + (before ? 4 : 0) : base - len + (before ? 0 : 4);
    return {start, len};
}

// Coprocessor load/store (VLDR/VSTR/VLDM/VSTM), the same in ARM and Thumb.
MemRange coprocessor(uint32_t insn, uint32_t rn, bool thumb, uint32_t pc, const uint32_t *regs)
{
    bool p = bits(insn, 24, 24), u = bits(insn, 23, 23), w = bits(insn, 21, 21);
    uint32_t imm = bits(insn, 7, 0) * 4;
    uint32_t base = readReg(regs, rn, pc, thumb);
    if (rn == 15)
        base &= ~3u;
    if (p && !w) { // VLDR/VSTR
        bool dbl = bits(insn, 8, 8);
        return {u ? base + imm : base - imm, dbl ? 8u : 4u};
    }
    if (imm == 0)
        return {};
    return u ? MemRange{base, imm} : MemRange{base - imm, imm};
}

bool armIsCoprocessorMem(uint32_t insn)
{
    // 110P UDWL with coprocessor 10/11; P=0,U=0 with W=0 is MCRR/MRRC
    return (insn & 0x0E000E00) == 0x0C000A00 && (bits(insn, 24, 23) != 0 || bits(insn, 21, 21));
}

} // namespace

bool armIsMemory(uint32_t insn)
{
    if (bits(insn, 31, 28) == 0xF)
        return false; // unconditional space: PLD, barriers, ...
    uint32_t op = bits(insn, 27, 25);
    if (op == 2)
        return true;                       // LDR/STR immediate
    if (op == 3)
        return bits(insn, 4, 4) == 0;      // LDR/STR register (bit 4 set: media)
    if (op == 4)
        return true;                       // LDM/STM
    if (op == 0 && bits(insn, 7, 7) && bits(insn, 4, 4)) {
        if (bits(insn, 6, 5) != 0)
            return true;                   // halfword, signed byte, doubleword
        return (insn & 0x0F8000F0) == 0x01800090 || (insn & 0x0FB00FF0) == 0x01000090; // LDREX/STREX, SWP
    }
    return armIsCoprocessorMem(insn);
}

MemRange armMemRange(uint32_t insn, uint32_t pc, const uint32_t *regs)
{
    if (!armIsMemory(insn))
        return {};
    uint32_t rn = bits(insn, 19, 16);
    uint32_t base = readReg(regs, rn, pc, false);
    bool p = bits(insn, 24, 24), u = bits(insn, 23, 23);
    uint32_t op = bits(insn, 27, 25);
    if (op == 2 || op == 3) {
        uint32_t off = op == 2 ? bits(insn, 11, 0)
                               : shifted(readReg(regs, bits(insn, 3, 0), pc, false), bits(insn, 6, 5), bits(insn, 11, 7));
        uint32_t addr = p ? (u ? base + off : base - off) : base;
        return {addr, bits(insn, 22, 22) ? 1u : 4u};
    }
    if (op == 4)
        return multiple(base, std::popcount(bits(insn, 15, 0)), u, p);
    if (op == 0) {
        if (bits(insn, 6, 5) == 0)
            return {base, (insn & 0x0FF00FF0) == 0x01400090 ? 1u : 4u}; // exclusive / swap
        uint32_t off = bits(insn, 22, 22) ? (bits(insn, 11, 8) << 4) | bits(insn, 3, 0)
                                          : readReg(regs, bits(insn, 3, 0), pc, false);
        uint32_t addr = p ? (u ? base + off : base - off) : base;
        bool load = bits(insn, 20, 20);
        switch (bits(insn, 6, 5)) {
        case 1: return {addr, 2};                  // STRH/LDRH
        case 2: return {addr, load ? 1u : 8u};     // LDRSB / LDRD
        default: return {addr, load ? 2u : 8u};    // LDRSH / STRD
        }
    }
    return coprocessor(insn, rn, false, pc, regs);
}

uint32_t armMemRegs(uint32_t insn)
{
    uint32_t mask = 1u << bits(insn, 19, 16);
    uint32_t op = bits(insn, 27, 25);
    if (op == 3 || (op == 0 && bits(insn, 6, 5) != 0 && !bits(insn, 22, 22)))
        mask |= 1u << bits(insn, 3, 0); // register offset
    return mask;
}

uint32_t thumbMemRegs(uint32_t insn)
{
    uint32_t hw = insn & 0xFFFF;
    if (thumbIs32(static_cast<uint16_t>(hw))) {
        uint32_t mask = 1u << bits(hw, 3, 0);
        if ((hw & 0xFE00) == 0xF800 && !bits(hw, 7, 7) && bits(insn, 27, 22) == 0)
            mask |= 1u << bits(insn, 19, 16); // register offset
        return mask;
    }
    switch (hw >> 12) {
    case 5: return (1u << bits(hw, 5, 3)) | (1u << bits(hw, 8, 6));
    case 6: case 7: case 8: return 1u << bits(hw, 5, 3);
    case 0xC: return 1u << bits(hw, 10, 8);
    case 4: return 0; // literal
    default: return 1u << 13; // SP-relative, PUSH, POP
    }
}

bool thumbIsMemory(uint32_t insn)
{
    uint32_t hw = insn & 0xFFFF;
    if (!thumbIs32(static_cast<uint16_t>(hw))) {
        uint32_t top = hw >> 12;
        if (top == 5 || top == 6 || top == 7 || top == 8 || top == 9 || top == 0xC)
            return true;
        if ((hw & 0xF800) == 0x4800)
            return true;                            // LDR literal
        return (hw & 0xF600) == 0xB400;             // PUSH/POP
    }
    if ((hw & 0xFE40) == 0xE800)
        return bits(hw, 8, 7) == 1 || bits(hw, 8, 7) == 2; // LDM/STM
    if ((hw & 0xFE40) == 0xE840)
        return true;                                // LDRD/STRD, exclusives
    if ((hw & 0xFE00) == 0xF800)
        return bits(hw, 6, 5) != 3 && !((hw & 0xFF70) == 0xF810 && bits(insn, 31, 28) == 0xF); // not PLD
    // Thumb coprocessor: the ARM encoding with cond 1110
    uint32_t arm = (hw << 16) | (insn >> 16);
    return (hw & 0xEE00) == 0xEC00 && armIsCoprocessorMem(arm);
}

MemRange thumbMemRange(uint32_t insn, uint32_t pc, const uint32_t *regs)
{
    if (!thumbIsMemory(insn))
        return {};
    uint32_t hw = insn & 0xFFFF;
    if (!thumbIs32(static_cast<uint16_t>(hw))) {
        uint32_t top = hw >> 12;
        uint32_t rn = bits(hw, 5, 3), imm5 = bits(hw, 10, 6);
        switch (top) {
        case 5: { // register offset
            static const uint8_t size[8] = {4, 2, 1, 1, 4, 2, 1, 2};
            return {regs[rn] + regs[bits(hw, 8, 6)], size[bits(hw, 11, 9)]};
        }
        case 6: return {regs[rn] + imm5 * 4, 4};
        case 7: return {regs[rn] + imm5, 1};
        case 8: return {regs[rn] + imm5 * 2, 2};
        case 9: return {regs[13] + bits(hw, 7, 0) * 4, 4};
        case 0xC: return multiple(regs[bits(hw, 10, 8)], std::popcount(bits(hw, 7, 0)), true, false);
        default: break;
        }
        if ((hw & 0xF800) == 0x4800)
            return {((pc + 4) & ~3u) + bits(hw, 7, 0) * 4, 4};
        uint32_t count = std::popcount(bits(hw, 7, 0)) + bits(hw, 8, 8);
        bool pop = bits(hw, 11, 11);
        return pop ? multiple(regs[13], count, true, false) : multiple(regs[13], count, false, true);
    }
    uint32_t hw2 = insn >> 16;
    uint32_t rn = bits(hw, 3, 0);
    uint32_t base = readReg(regs, rn, pc, true);
    if ((hw & 0xFE40) == 0xE800) {
        bool up = bits(hw, 8, 7) == 1;
        return multiple(base, std::popcount(hw2 & 0xFFFF), up, !up);
    }
    if ((hw & 0xFE40) == 0xE840) {
        bool p = bits(hw, 8, 8), u = bits(hw, 7, 7), w = bits(hw, 5, 5);
        if (!p && !w) { // exclusives and table branches
            if (bits(hw, 8, 7) == 0)
                return {base + bits(hw2, 7, 0) * 4, 4};
            return {base, 4};
        }
        if (rn == 15)
            base &= ~3u;
        uint32_t off = bits(hw2, 7, 0) * 4;
        return {p ? (u ? base + off : base - off) : base, 8};
    }
    if ((hw & 0xFE00) == 0xF800) {
        uint32_t size = 1u << bits(hw, 6, 5);
        if (rn == 15) {
            uint32_t off = bits(hw2, 11, 0);
            base &= ~3u;
            return {bits(hw, 7, 7) ? base + off : base - off, size};
        }
        if (bits(hw, 7, 7))
            return {base + bits(hw2, 11, 0), size};
        if (bits(hw2, 11, 11)) {
            bool p = bits(hw2, 10, 10), u = bits(hw2, 9, 9);
            uint32_t off = bits(hw2, 7, 0);
            return {p ? (u ? base + off : base - off) : base, size};
        }
        return {base + (regs[bits(hw2, 3, 0)] << bits(hw2, 5, 4)), size};
    }
    return coprocessor((hw << 16) | hw2, rn, true, pc, regs);
}

} // namespace sim
