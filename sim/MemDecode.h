// Decoding of ARM and Thumb load/store instructions, enough to compute the
// bytes an instruction accesses from the register values before it runs.
//
// Unicorn only keeps the guest PC exact at the start of a translation block,
// and a memory hook on every access costs a factor of six in speed. Device
// callbacks therefore know the block, not the instruction; the machine finds
// the instruction by decoding the block's loads and stores and matching the
// address of the access against the address each would use.
#pragma once

#include <cstdint>

namespace sim {

struct MemRange {
    uint32_t begin = 0;
    uint32_t length = 0; // 0: not a load or store
    bool contains(uint32_t addr) const { return length && addr - begin < length; }
};

// regs[0..14] are r0-r14; pc is the address of the instruction.
// insn is the ARM word, or for Thumb the first halfword in bits 15-0 and, for
// a 32-bit Thumb instruction, the second halfword in bits 31-16.
MemRange armMemRange(uint32_t insn, uint32_t pc, const uint32_t *regs);
MemRange thumbMemRange(uint32_t insn, uint32_t pc, const uint32_t *regs);

// Whether the instruction could access memory at all (register values not
// needed); used to build the candidate list of a block once.
bool armIsMemory(uint32_t insn);
bool thumbIsMemory(uint32_t insn);

// The registers (bit n for rn) the address of a load or store may read;
// it may name more than the instruction needs, never fewer.
uint32_t armMemRegs(uint32_t insn);
uint32_t thumbMemRegs(uint32_t insn);

// A Thumb halfword that starts a 32-bit instruction.
inline bool thumbIs32(uint16_t hw) { return (hw & 0xF800) >= 0xE800; }

} // namespace sim
