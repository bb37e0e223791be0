// The firmware ELF as the emulator needs it: the load image (segments) and
// the symbol table, read with libelf.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace sim {

// A file or state the emulator cannot work with; the message says what and where.
struct Error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct ElfSegment {
    uint32_t address;    // physical load address
    uint32_t memSize;    // bytes the segment spans in memory
    uint32_t fileSize;   // the file bytes (p_filesz): all the loader writes
    uint64_t fileOffset; // where they lie in the file
    bool executable;
};

struct ElfSymbol {
    std::string name;       // as in the ELF
    std::string demangled;  // C++ name up to '(' (empty for C names)
    uint32_t address;       // st_value with the Thumb bit cleared
    uint32_t size;
    bool thumb;             // a function entered in Thumb state (st_value bit 0)
    bool function;          // STT_FUNC, or a label in an executable section
};

struct ElfSection {
    std::string name;
    uint32_t address = 0;
    uint32_t size = 0;
    bool executable = false;  // holds instructions (SHF_EXECINSTR)
    bool allocated = false;   // takes memory in the running program (SHF_ALLOC)
};

class ElfImage {
public:
    // Throws sim::Error naming the file for anything that is not a 32-bit
    // little-endian ARM executable with its section headers and symbol
    // table (a stripped file is refused). Only the headers and symbols are read
    // here; the segments' bytes are read on demand from the file, which is
    // kept open (a load image with its firmware images is tens of MB).
    explicit ElfImage(const std::string &path);
    ~ElfImage();
    ElfImage(const ElfImage &) = delete;
    ElfImage &operator=(const ElfImage &) = delete;

    const std::string &path() const { return path_; }
    uint32_t entry() const { return entry_; }
    const std::vector<ElfSegment> &segments() const { return segments_; }
    // Reads the segment's file bytes to dst (fileSize bytes); throws
    // sim::Error when the file no longer holds them.
    void readSegment(const ElfSegment &seg, uint8_t *dst) const;
    std::vector<uint8_t> segmentBytes(const ElfSegment &seg) const;
    const std::vector<ElfSymbol> &symbols() const { return symbols_; }
    // The section of that name (nullptr when absent).
    const ElfSection *section(const std::string &name) const;

    // Exact ELF name first, else a C++ symbol whose demangled name (up to the
    // '(') equals the text. nullptr when absent; throws when the C++ name is
    // ambiguous.
    const ElfSymbol *find(const std::string &name) const;

    // The code symbol that contains addr (nullptr when none does).
    const ElfSymbol *containing(uint32_t addr) const;

    // "name+0x1c", "name", or "" when no symbol covers addr.
    std::string describe(uint32_t addr) const;

    // Address ranges holding Thumb code, from the $t/$a/$d mapping symbols
    // (or, without them, from the Thumb function symbols). Sorted, disjoint.
    struct Range {
        uint32_t begin, end;
    };
    const std::vector<Range> &thumbRanges() const { return thumbRanges_; }
    // Address ranges of the executable sections: the code, without the data
    // an executable segment may also carry. Sorted.
    const std::vector<Range> &codeRanges() const { return codeRanges_; }

private:
    std::string path_;
    int fd_ = -1;
    uint32_t entry_ = 0;
    std::vector<ElfSegment> segments_;
    std::vector<ElfSection> sections_;  // by section index
    std::vector<ElfSymbol> symbols_;
    std::vector<size_t> code_;       // indexes of code symbols sorted by address
    std::vector<Range> thumbRanges_;
    std::vector<Range> execRanges_;  // file bytes of the executable segments
    std::vector<Range> codeRanges_;
};

} // namespace sim
