#include "sim/Elf.h"

#include "sim/Number.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <cstdio>
#include <fcntl.h>
#include <gelf.h>
#include <libelf.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace sim {

namespace {

struct ElfHandle {
    int fd = -1;
    Elf *elf = nullptr;
    ~ElfHandle()
    {
        if (elf)
            elf_end(elf);
        if (fd >= 0)
            close(fd);
    }
};

std::string demangleToParen(const char *name)
{
    if (std::strncmp(name, "_Z", 2) != 0)
        return {};
    int status = 0;
    std::unique_ptr<char, void (*)(void *)> out(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
    if (status != 0 || !out)
        return {};
    std::string text = out.get();
    size_t paren = text.find('(');
    if (paren != std::string::npos)
        text.resize(paren);
    return text;
}

bool isMappingSymbol(const char *name)
{
    return name[0] == '$' && (name[1] == 'a' || name[1] == 't' || name[1] == 'd') &&
           (name[2] == '\0' || name[2] == '.');
}

// One far beyond the machine's 64 MiB of DRAM and its symbols is not an
// ELF for it.
constexpr uint64_t kMaxElfBytes = 1ull << 30;

// A $a, $t or $d symbol: ARM code, Thumb code or data from its address on.
struct Mapping {
    uint32_t addr;
    char kind;
};

// Opens the file and starts libelf on it; returns the file's size.
uint64_t openElf(const std::string &path, ElfHandle &h)
{
    if (elf_version(EV_CURRENT) == EV_NONE)
        throw Error("libelf: " + std::string(elf_errmsg(-1)));
    // O_NONBLOCK: a FIFO is refused below instead of waiting for a writer
    h.fd = open(path.c_str(), O_RDONLY | O_NONBLOCK);
    if (h.fd < 0)
        throw Error(path + ": cannot open: " + std::strerror(errno));
    struct stat st {};
    if (fstat(h.fd, &st) != 0 || !S_ISREG(st.st_mode))
        throw Error(path + ": not a regular file");
    if (uint64_t(st.st_size) > kMaxElfBytes)
        throw Error(path + ": " + std::to_string(uint64_t(st.st_size)) + " bytes, more than an ELF for this machine (" +
                    std::to_string(kMaxElfBytes) + ")");
    // mapped, not read: the headers and symbols are all that is looked at here
    h.elf = elf_begin(h.fd, ELF_C_READ_MMAP, nullptr);
    if (!h.elf || elf_kind(h.elf) != ELF_K_ELF)
        throw Error(path + ": not an ELF file");
    return uint64_t(st.st_size);
}

// The ELF header of a 32-bit little-endian ARM executable; returns its entry.
uint32_t checkHeader(const std::string &path, Elf *elf)
{
    GElf_Ehdr eh;
    if (!gelf_getehdr(elf, &eh))
        throw Error(path + ": unreadable ELF header: " + elf_errmsg(-1));
    if (eh.e_machine != EM_ARM)
        throw Error(path + ": an ELF file for machine " + std::to_string(eh.e_machine) +
                    ", not for ARM (" + std::to_string(EM_ARM) + ")");
    if (eh.e_ident[EI_CLASS] != ELFCLASS32)
        throw Error(path + ": not a 32-bit ELF file");
    if (eh.e_ident[EI_DATA] != ELFDATA2LSB)
        throw Error(path + ": not a little-endian ELF file");
    if (eh.e_type != ET_EXEC)
        throw Error(path + ": not an executable ELF file");
    return static_cast<uint32_t>(eh.e_entry);
}

// The loadable segments that carry file bytes; the entry must lie in one.
std::vector<ElfSegment> readSegments(const std::string &path, Elf *elf, uint64_t fileSize, uint32_t entry)
{
    size_t phnum = 0;
    if (elf_getphdrnum(elf, &phnum) != 0)
        throw Error(path + ": unreadable program headers: " + elf_errmsg(-1));
    std::vector<ElfSegment> segments;
    for (size_t i = 0; i < phnum; ++i) {
        GElf_Phdr ph;
        if (!gelf_getphdr(elf, static_cast<int>(i), &ph))
            throw Error(path + ": unreadable program header " + std::to_string(i));
        if (ph.p_type != PT_LOAD || ph.p_filesz == 0)
            continue;
        if (ph.p_offset + ph.p_filesz > fileSize || ph.p_filesz > ph.p_memsz)
            throw Error(path + ": segment " + std::to_string(i) + " lies outside the file");
        ElfSegment seg;
        seg.address = static_cast<uint32_t>(ph.p_paddr);
        seg.memSize = static_cast<uint32_t>(ph.p_memsz);
        seg.fileSize = static_cast<uint32_t>(ph.p_filesz);
        seg.fileOffset = ph.p_offset;
        seg.executable = (ph.p_flags & PF_X) != 0;
        segments.push_back(seg);
    }
    if (segments.empty())
        throw Error(path + ": no loadable segment");
    const bool entryLoaded = std::any_of(segments.begin(), segments.end(), [&](const ElfSegment &seg) {
        return entry >= seg.address && entry - seg.address < seg.fileSize;
    });
    if (!entryLoaded)
        throw Error(path + ": entry " + hex32(entry) + " lies outside every loaded segment");
    return segments;
}

// Every section, by index. Without section headers there are no symbols
// and no code ranges, and the emulator would run the program blind (no
// routine or table by name, no cache maintenance sites): refused.
std::vector<ElfSection> readSections(const std::string &path, Elf *elf)
{
    size_t shnum = 0, shstrndx = 0;
    if (elf_getshdrnum(elf, &shnum) != 0 || shnum == 0)
        throw Error(path + ": no section headers: the emulator finds the program's code and symbols through them");
    if (elf_getshdrstrndx(elf, &shstrndx) != 0)
        throw Error(path + ": unreadable section names: " + elf_errmsg(-1));
    std::vector<ElfSection> sections(shnum);
    for (Elf_Scn *scn = nullptr; (scn = elf_nextscn(elf, scn)) != nullptr;) {
        GElf_Shdr sh;
        const size_t index = elf_ndxscn(scn);
        if (index >= shnum || !gelf_getshdr(scn, &sh))
            continue;
        ElfSection &s = sections[index];
        if (const char *name = elf_strptr(elf, shstrndx, sh.sh_name))
            s.name = name;
        s.address = static_cast<uint32_t>(sh.sh_addr);
        s.size = static_cast<uint32_t>(sh.sh_size);
        s.executable = (sh.sh_flags & SHF_EXECINSTR) != 0;
        s.allocated = (sh.sh_flags & SHF_ALLOC) != 0;
    }
    return sections;
}

// The allocated executable sections: the code, without the data an
// executable segment may also carry. Sorted.
std::vector<ElfImage::Range> codeRangesOf(const std::vector<ElfSection> &sections)
{
    std::vector<ElfImage::Range> ranges;
    for (const ElfSection &s : sections)
        if (s.executable && s.allocated && s.size && uint64_t(s.address) + s.size <= 0x100000000ull)
            ranges.push_back({s.address, s.address + s.size});
    std::sort(ranges.begin(), ranges.end(),
              [](const ElfImage::Range &a, const ElfImage::Range &b) { return a.begin < b.begin; });
    return ranges;
}

// The named symbols of the symbol table, and apart from them the mapping
// symbols. A file without a symbol table (stripped) is refused: partitions,
// routines and tables are all found by name.
void readSymbols(const std::string &path, Elf *elf, const std::vector<ElfSection> &sections,
                 std::vector<ElfSymbol> &symbols, std::vector<Mapping> &mappings)
{
    bool haveTable = false;
    for (Elf_Scn *scn = nullptr; (scn = elf_nextscn(elf, scn)) != nullptr;) {
        GElf_Shdr sh;
        if (!gelf_getshdr(scn, &sh) || sh.sh_type != SHT_SYMTAB)
            continue;
        haveTable = true;
        Elf_Data *data = elf_getdata(scn, nullptr);
        if (!data || sh.sh_entsize == 0)
            continue;
        const size_t count = sh.sh_size / sh.sh_entsize;
        for (size_t i = 1; i < count; ++i) {
            GElf_Sym s;
            if (!gelf_getsym(data, static_cast<int>(i), &s))
                continue;
            const char *name = elf_strptr(elf, sh.sh_link, s.st_name);
            if (!name || !*name)
                continue;
            const int type = GELF_ST_TYPE(s.st_info);
            if (type == STT_SECTION || type == STT_FILE)
                continue;
            if (isMappingSymbol(name)) {
                mappings.push_back({static_cast<uint32_t>(s.st_value), name[1]});
                continue;
            }
            const bool inExec = s.st_shndx < sections.size() && sections[s.st_shndx].executable;
            ElfSymbol sym;
            sym.name = name;
            sym.demangled = demangleToParen(name);
            sym.thumb = type == STT_FUNC && (s.st_value & 1);
            sym.address = static_cast<uint32_t>(s.st_value) & (sym.thumb ? ~1u : ~0u);
            sym.size = static_cast<uint32_t>(s.st_size);
            sym.function = type == STT_FUNC || (type == STT_NOTYPE && inExec);
            symbols.push_back(std::move(sym));
        }
    }
    if (!haveTable)
        throw Error(path + ": no symbol table (the file was stripped): the emulator finds the program's routines "
                           "and tables by their symbols");
}

// Indexes of the code symbols sorted by address; among symbols at one
// address a sized function first, then a label that is not a linker-script
// marker such as __BEGIN_FIRMWARE_IMAGE__.
std::vector<size_t> codeIndex(const std::vector<ElfSymbol> &symbols)
{
    std::vector<size_t> code;
    for (size_t i = 0; i < symbols.size(); ++i)
        if (symbols[i].function)
            code.push_back(i);
    auto rank = [](const ElfSymbol &s) {
        bool marker = s.name.size() > 4 && s.name.compare(s.name.size() - 2, 2, "__") == 0;
        return (s.size != 0 ? 2 : 0) + (marker ? 0 : 1);
    };
    std::stable_sort(code.begin(), code.end(), [&](size_t a, size_t b) {
        const ElfSymbol &x = symbols[a], &y = symbols[b];
        if (x.address != y.address)
            return x.address < y.address;
        return rank(x) > rank(y);
    });
    return code;
}

// Address ranges of Thumb code from the mapping symbols, or without them
// from the Thumb function symbols. Sorted, disjoint.
std::vector<ElfImage::Range> thumbRangesOf(std::vector<Mapping> mappings, const std::vector<ElfSymbol> &symbols)
{
    std::vector<ElfImage::Range> ranges;
    auto byBegin = [](const ElfImage::Range &a, const ElfImage::Range &b) { return a.begin < b.begin; };
    if (mappings.empty()) {
        for (const ElfSymbol &s : symbols)
            if (s.thumb && s.size)
                ranges.push_back({s.address, s.address + s.size});
        std::sort(ranges.begin(), ranges.end(), byBegin);
        return ranges;
    }
    std::sort(mappings.begin(), mappings.end(), [](const Mapping &a, const Mapping &b) { return a.addr < b.addr; });
    for (size_t i = 0; i < mappings.size(); ++i) {
        if (mappings[i].kind != 't')
            continue;
        uint32_t end = i + 1 < mappings.size() ? mappings[i + 1].addr : mappings[i].addr;
        if (i + 1 == mappings.size()) {
            // last mapping symbol: Thumb up to the end of its function
            for (const ElfSymbol &s : symbols)
                if (s.thumb && s.address == mappings[i].addr)
                    end = s.address + s.size;
        }
        if (end > mappings[i].addr) {
            if (!ranges.empty() && ranges.back().end == mappings[i].addr)
                ranges.back().end = end;
            else
                ranges.push_back({mappings[i].addr, end});
        }
    }
    return ranges;
}

} // namespace

ElfImage::ElfImage(const std::string &path) : path_(path)
{
    ElfHandle h;
    const uint64_t fileSize = openElf(path, h);
    entry_ = checkHeader(path, h.elf);
    segments_ = readSegments(path, h.elf, fileSize, entry_);
    for (const ElfSegment &seg : segments_)
        if (seg.executable)
            execRanges_.push_back({seg.address, seg.address + seg.fileSize});
    sections_ = readSections(path, h.elf);
    codeRanges_ = codeRangesOf(sections_);
    std::vector<Mapping> mappings;
    readSymbols(path, h.elf, sections_, symbols_, mappings);
    code_ = codeIndex(symbols_);
    thumbRanges_ = thumbRangesOf(std::move(mappings), symbols_);
    fd_ = h.fd;
    h.fd = -1;
}

ElfImage::~ElfImage()
{
    if (fd_ >= 0)
        close(fd_);
}

void ElfImage::readSegment(const ElfSegment &seg, uint8_t *dst) const
{
    uint64_t done = 0;
    while (done < seg.fileSize) {
        ssize_t n = pread(fd_, dst + done, seg.fileSize - done, static_cast<off_t>(seg.fileOffset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw Error(path_ + ": cannot read the segment at " + hex32(seg.address) + ": " +
                        (n < 0 ? std::strerror(errno) : "the file has become shorter"));
        done += uint64_t(n);
    }
}

std::vector<uint8_t> ElfImage::segmentBytes(const ElfSegment &seg) const
{
    std::vector<uint8_t> bytes(seg.fileSize);
    readSegment(seg, bytes.data());
    return bytes;
}

const ElfSection *ElfImage::section(const std::string &name) const
{
    for (const ElfSection &s : sections_)
        if (s.name == name)
            return &s;
    return nullptr;
}

const ElfSymbol *ElfImage::find(const std::string &name) const
{
    for (const ElfSymbol &s : symbols_)
        if (s.name == name)
            return &s;
    const ElfSymbol *found = nullptr;
    for (const ElfSymbol &s : symbols_) {
        if (s.demangled != name)
            continue;
        if (found && found->address != s.address)
            throw Error("symbol '" + name + "' is ambiguous: " + found->name + " and " + s.name);
        found = &s;
    }
    return found;
}

const ElfSymbol *ElfImage::containing(uint32_t addr) const
{
    auto it = std::upper_bound(code_.begin(), code_.end(), addr,
                               [this](uint32_t a, size_t i) { return a < symbols_[i].address; });
    // Walk back over the symbols at or below addr: the nearest one that
    // covers it (a label without size covers up to the next symbol).
    const ElfSymbol *label = nullptr;
    for (int steps = 0; it != code_.begin() && steps < 64; ++steps) {
        --it;
        const ElfSymbol &s = symbols_[*it];
        if (s.size != 0) {
            if (addr - s.address < s.size)
                return &s;
        } else if (!label || s.address == label->address) {
            label = &s; // the best-ranked of the labels at one address comes last
        }
        if (label && s.address < label->address)
            break;
    }
    // a label covers nothing beyond the code it lies in
    if (label) {
        for (const Range &r : execRanges_)
            if (label->address >= r.begin && label->address < r.end && addr < r.end)
                return label;
    }
    return nullptr;
}

std::string ElfImage::describe(uint32_t addr) const
{
    const ElfSymbol *s = containing(addr);
    if (!s)
        return {};
    const std::string &name = s->demangled.empty() ? s->name : s->demangled;
    if (addr == s->address)
        return name;
    char off[16];
    std::snprintf(off, sizeof off, "+0x%x", addr - s->address);
    return name + off;
}

} // namespace sim
