// Numbers as the emulator and its tools take them from text: decimal, or
// hex after 0x, nothing else (no sign, no blanks, no octal reading of a
// leading 0), refused when they do not fit 64 bits. And addresses as its
// messages write them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace sim {

inline bool parseUnsigned(const std::string &text, uint64_t &out)
{
    size_t pos = 0;
    unsigned base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        pos = 2;
    }
    if (pos >= text.size())
        return false;
    uint64_t v = 0;
    for (; pos < text.size(); ++pos) {
        const char c = text[pos];
        const unsigned d = c >= '0' && c <= '9'                ? unsigned(c - '0')
                           : base == 16 && c >= 'a' && c <= 'f' ? unsigned(c - 'a' + 10)
                           : base == 16 && c >= 'A' && c <= 'F' ? unsigned(c - 'A' + 10)
                                                                : 16u;
        if (d >= base || v > (UINT64_MAX - d) / base)
            return false;
        v = v * base + d;
    }
    out = v;
    return true;
}

// "0x0010abcd": an address or register value in a message, at least
// digits hex digits (a flash address past 32 bits takes what it needs).
inline std::string hex(uint64_t v, int digits = 8)
{
    char buf[24];
    std::snprintf(buf, sizeof buf, "0x%0*llx", digits, static_cast<unsigned long long>(v));
    return buf;
}

inline std::string hex32(uint32_t v) { return hex(v); }

} // namespace sim
