// Reading the firmware's own constant tables and the linked layout out of a
// firmware ELF, for tests that hold the host tool to the program it feeds.
#pragma once

#include "sim/Elf.h"

#include <gelf.h>
#include <libelf.h>

#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace imageset_test {

// The firmware build directory: FWPROG_FIRMWARE_DIR from the environment
// (as the tool takes it), else the one this test was built against.
inline std::string firmwareDir()
{
    const char *env = std::getenv("FWPROG_FIRMWARE_DIR");
    return env && *env ? env : FWPROG_FIRMWARE_DIR;
}

inline std::string firmwareElf() { return firmwareDir() + "/fwprog.elf"; }

// Bytes of the loaded image at an address, from the ELF's segments.
inline std::vector<uint8_t> loadedBytes(const sim::ElfImage &elf, uint32_t addr, uint32_t len)
{
    for (const auto &seg : elf.segments())
        if (addr >= seg.address && uint64_t(addr) + len <= uint64_t(seg.address) + seg.fileSize) {
            const std::vector<uint8_t> bytes = elf.segmentBytes(seg);
            return {bytes.begin() + (addr - seg.address), bytes.begin() + (addr - seg.address) + len};
        }
    throw std::runtime_error(elf.path() + ": no loaded bytes at " + std::to_string(addr));
}

inline uint32_t symbolAddress(const sim::ElfImage &elf, const std::string &name)
{
    const sim::ElfSymbol *s = elf.find(name);
    if (!s)
        throw std::runtime_error(elf.path() + ": no symbol " + name);
    return s->address;
}

inline std::vector<uint32_t> loadedWords(const sim::ElfImage &elf, const std::string &symbol, size_t count)
{
    const std::vector<uint8_t> b = loadedBytes(elf, symbolAddress(elf, symbol), uint32_t(4 * count));
    std::vector<uint32_t> w(count);
    for (size_t i = 0; i < count; ++i)
        w[i] = uint32_t(b[4 * i]) | uint32_t(b[4 * i + 1]) << 8 | uint32_t(b[4 * i + 2]) << 16
               | uint32_t(b[4 * i + 3]) << 24;
    return w;
}

// Section name -> address and size.
inline std::map<std::string, std::pair<uint32_t, uint32_t>> elfSections(const std::string &path)
{
    std::map<std::string, std::pair<uint32_t, uint32_t>> out;
    elf_version(EV_CURRENT);
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0)
        throw std::runtime_error(path + ": cannot open");
    Elf *elf = elf_begin(fd, ELF_C_READ, nullptr);
    size_t shstrndx = 0;
    if (elf && elf_getshdrstrndx(elf, &shstrndx) == 0)
        for (Elf_Scn *scn = nullptr; (scn = elf_nextscn(elf, scn));) {
            GElf_Shdr sh;
            if (gelf_getshdr(scn, &sh))
                if (const char *name = elf_strptr(elf, shstrndx, sh.sh_name))
                    out[name] = {uint32_t(sh.sh_addr), uint32_t(sh.sh_size)};
        }
    if (elf)
        elf_end(elf);
    close(fd);
    return out;
}

} // namespace imageset_test
