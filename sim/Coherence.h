// The DMA coherence check: no cache is modelled, but the processor's data
// cache maintenance is, and this check holds it against what the flash DMA
// engine does with DRAM.
//
//  - Before the engine reads a buffer, every byte of it that the processor
//    wrote since its line was last cleaned (DCCMVAC, DCCIMVAC, or by
//    set/way) is a violation: the data may still sit in the cache.
//  - After the engine wrote a buffer, a processor read of one of those bytes
//    before their line was invalidated (DCIMVAC, DCCIMVAC, or by set/way) is
//    a violation: the read may hit a stale line.
//  - When the engine writes a buffer, a line of it that still holds bytes the
//    processor wrote and did not clean is a violation: that dirty line,
//    evicted during or after the transfer, would overwrite what the engine
//    wrote (the whole line goes back, so any dirty byte of it counts).
//  - Invalidating a line by address (DCIMVAC) while the processor's writes to
//    it were not cleaned discards those writes: memory keeps its old bytes.
//    A read of such a byte, by the engine or by the processor, before the
//    processor wrote it again (or the engine replaced it) is a violation
//    too. Set/way invalidates are not followed for this: the whole-cache
//    invalidate at start-up runs before any buffer exists.
//
// Bytes are tracked one by one within their 32-byte line, so data that only
// shares a line with a buffer does not count against it (except for an
// engine write, as above). Only the L1 data
// cache's maintenance is followed. The check needs hooks on every processor
// load and store to DRAM, so the machine runs it only when asked
// (Machine::setCoherenceCheck).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sim {

class CoherenceCheck {
public:
    static constexpr uint32_t kLine = 32;

    // describe: "0x... (symbol+0x..)" for a PC, for the messages.
    CoherenceCheck(uint32_t dramSize, std::function<std::string(uint32_t)> describe);

    // Processor side. cpuRead returns a violation message, or "" when fine.
    void cpuWrite(uint32_t addr, uint32_t size, uint32_t pc);
    std::string cpuRead(uint32_t addr, uint32_t size, uint32_t pc) const;
    // A CP15 c7 operation as the machine logs it (0x700 | CRm << 4 | opc2).
    void cacheOp(uint32_t op, uint32_t operand);

    // DMA side. dmaWillRead and dmaWillWrite return a violation message, or "".
    std::string dmaWillRead(uint32_t addr, uint32_t len, const std::string &what) const;
    std::string dmaWillWrite(uint32_t addr, uint32_t len, const std::string &what) const;
    void dmaDidWrite(uint32_t addr, uint32_t len, const std::string &what);

    // Bytes of a line the processor wrote since its last clean / the DMA
    // wrote since its last invalidate (bit i = byte i of the line).
    uint32_t dirtyMask(uint32_t lineAddr) const;
    uint32_t staleMask(uint32_t lineAddr) const;
    // Bytes of a line whose processor writes an invalidate discarded.
    uint32_t discardedMask(uint32_t lineAddr) const;

    // CP15 operation numbers (the machine's access-log offsets).
    static constexpr uint32_t kDCIMVAC = 0x761, kDCISW = 0x762, kDCCMVAC = 0x7A1, kDCCSW = 0x7A2,
                              kDCCIMVAC = 0x7E1, kDCCISW = 0x7E2;

private:
    static uint32_t byteMask(uint32_t addr, uint32_t size); // within addr's line
    void forSet(uint32_t operand, bool clean, bool invalidate);

    uint32_t lines_;
    std::function<std::string(uint32_t)> describe_;
    std::vector<uint32_t> dirty_;     // per line: bytes written by the processor since the last clean
    std::vector<uint32_t> writePc_;   // per line: PC of the last of those writes
    std::vector<uint32_t> stale_;     // per line: bytes written by the DMA since the last invalidate
    std::vector<uint16_t> staleWhat_; // per line: which DMA buffer (index into names_)
    std::vector<std::string> names_;
    std::vector<uint32_t> discarded_;   // per line: processor writes dropped by an invalidate
    std::vector<uint32_t> discardPc_;   // per line: PC of the last write among them
};

} // namespace sim
