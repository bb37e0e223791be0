// The device framework of the emulated SoC: every register block the firmware
// touches is a Device, mapped into the guest's address space by the Soc.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace sim {

// One register access, as the firmware made it (or, with kind Cache, one data
// cache maintenance instruction: offset holds the operation, value its operand).
struct Access {
    enum class Kind : uint8_t { Read, Write, Cache };
    const char *block;   // name of the device (static storage)
    uint32_t offset;     // offset within the block
    Kind kind;
    uint32_t value;
    uint32_t pc;
    uint64_t time_ns;    // simulated device time when it happened
};

// The name of one register of a block, as stop reports print it
// ("Interrupt" at 0x50 of the NAND controller). A block's names are a table
// in static storage, declared beside the model's register offsets.
struct RegisterName {
    uint32_t offset;
    const char *name;
};
using RegisterNames = std::span<const RegisterName>;

class Soc;

class Device {
public:
    Device(std::string name, uint32_t base, uint32_t size)
        : name_(std::move(name)), base_(base), size_(size) {}
    virtual ~Device() = default;
    Device(const Device &) = delete;
    Device &operator=(const Device &) = delete;

    const std::string &name() const { return name_; }
    uint32_t base() const { return base_; }
    uint32_t size() const { return size_; }
    bool contains(uint32_t addr) const { return addr >= base_ && addr - base_ < size_; }

    // offset is relative to base(); size is 1, 2 or 4 bytes.
    virtual uint32_t read(uint32_t offset, unsigned size) = 0;
    virtual void write(uint32_t offset, uint32_t value, unsigned size) = 0;

    // Called once when the device is added to a Soc.
    virtual void attach(Soc &soc) { soc_ = &soc; }

protected:
    Soc *soc_ = nullptr;

private:
    std::string name_;
    uint32_t base_;
    uint32_t size_;
};

// 32-bit registers kept in an array, every word starting from its reset
// value (0 unless given). Sub-word accesses merge into the word: extract and
// merge give the bytes an access of 1, 2 or 4 bytes at an offset reads or
// changes. Every register block model keeps its words here.
class RegisterStore {
public:
    explicit RegisterStore(uint32_t bytes, std::map<uint32_t, uint32_t> resetValues = {})
        : words_((bytes + 3) / 4, 0), reset_(std::move(resetValues))
    {
        reset();
    }

    uint32_t get(uint32_t offset) const { return words_.at(offset / 4); }
    void set(uint32_t offset, uint32_t value) { words_.at(offset / 4) = value; }
    void reset()
    {
        std::fill(words_.begin(), words_.end(), 0u);
        for (const auto &[offset, value] : reset_)
            set(offset, value);
    }

    static uint32_t extract(uint32_t word, uint32_t offset, unsigned size) {
        unsigned shift = (offset & 3u) * 8;
        uint32_t mask = size >= 4 ? 0xFFFFFFFFu : ((1u << (size * 8)) - 1);
        return (word >> shift) & mask;
    }
    static uint32_t merge(uint32_t word, uint32_t offset, uint32_t value, unsigned size) {
        if (size >= 4)
            return value;
        unsigned shift = (offset & 3u) * 8;
        uint32_t mask = ((1u << (size * 8)) - 1) << shift;
        return (word & ~mask) | ((value << shift) & mask);
    }

private:
    std::vector<uint32_t> words_;
    std::map<uint32_t, uint32_t> reset_;
};

// A block of plain registers: every word reads back what was last written,
// starting from the reset values given (0 elsewhere).
class RegisterFile : public Device {
public:
    RegisterFile(std::string name, uint32_t base, uint32_t size,
                 std::map<uint32_t, uint32_t> resetValues = {})
        : Device(std::move(name), base, size), regs_(size, std::move(resetValues)) {}

    uint32_t read(uint32_t offset, unsigned size) override {
        return extract(reg(offset & ~3u), offset, size);
    }
    void write(uint32_t offset, uint32_t value, unsigned size) override {
        const uint32_t off = offset & ~3u;
        regs_.set(off, merge(regs_.get(off), offset, value, size));
    }
    void reset() { regs_.reset(); }

    uint32_t reg(uint32_t offset) const { return regs_.get(offset); }
    void setReg(uint32_t offset, uint32_t value) { regs_.set(offset, value); }

    static uint32_t extract(uint32_t word, uint32_t offset, unsigned size) {
        return RegisterStore::extract(word, offset, size);
    }
    static uint32_t merge(uint32_t word, uint32_t offset, uint32_t value, unsigned size) {
        return RegisterStore::merge(word, offset, value, size);
    }

private:
    RegisterStore regs_;
};

// What a device can ask of the machine it sits in.
class Soc {
public:
    virtual ~Soc() = default;

    // Guest DRAM, 0 to dramSize(); false when the range is outside it.
    virtual bool dramRead(uint32_t addr, void *dst, uint32_t len) = 0;
    virtual bool dramWrite(uint32_t addr, const void *src, uint32_t len) = 0;
    virtual uint32_t dramSize() const = 0;

    // Simulated device time in nanoseconds; devices advance it for the work
    // they model (bytes on the console line, NAND array times, bus cycles).
    virtual uint64_t now_ns() const = 0;
    virtual void advance_ns(uint64_t ns) = 0;

    // A device found the firmware driving it in a way the hardware would not
    // accept: the run stops and reports the message.
    virtual void modelError(const std::string &message) = 0;

    // Program counter of the access being served (0 outside a run).
    virtual uint32_t currentPc() const = 0;

    // The flash DMA engine is about to read or write, or has just written, a range of
    // DRAM on behalf of the named buffer ("main buffer", "spare buffer",
    // "descriptor"...). With the coherence check on, the machine holds the
    // processor's cache maintenance against it (sim/Coherence.h) and reports
    // a violation as a model error; otherwise nothing happens.
    virtual void dmaWillRead(uint32_t addr, uint32_t len, const std::string &what)
    {
        (void)addr, (void)len, (void)what;
    }
    virtual void dmaWillWrite(uint32_t addr, uint32_t len, const std::string &what)
    {
        (void)addr, (void)len, (void)what;
    }
    virtual void dmaDidWrite(uint32_t addr, uint32_t len, const std::string &what)
    {
        (void)addr, (void)len, (void)what;
    }
};

} // namespace sim
