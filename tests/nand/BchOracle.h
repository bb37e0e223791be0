// A bit-serial BCH coder over the same code as sim::nand::Bch: the parity by
// shifting one data bit at a time through the generator, the syndromes by
// evaluating the whole received word at each root, the error positions by
// evaluating the locator at every position. Slow and plain, it is what the
// table-driven coder is checked against.
#pragma once

#include "sim/nand/Bch.h"

#include <cstdint>
#include <vector>

namespace bch_oracle {

using sim::nand::Bch;

inline bool dataBit(const uint8_t *data, unsigned i) { return (data[i / 8] >> (7 - i % 8)) & 1; }
// Parity bit j (0 = most significant) sits after the leading pad bit.
inline bool parityBit(const uint8_t *parity, unsigned j) { return (parity[(j + 1) / 8] >> (7 - (j + 1) % 8)) & 1; }
inline void flipParityBit(uint8_t *parity, unsigned j) { parity[(j + 1) / 8] ^= uint8_t(0x80u >> ((j + 1) % 8)); }

inline void encode(const Bch &bch, const uint8_t *data, uint8_t *parity, bool padBit)
{
    const unsigned R = bch.parityBits();
    const std::vector<uint8_t> &g = bch.generator();
    std::vector<uint8_t> r(R, 0); // r[k]: coefficient of x^k
    for (unsigned i = 0; i < Bch::kDataBits; ++i) {
        bool fb = dataBit(data, i) ^ r[R - 1];
        for (unsigned k = R - 1; k > 0; --k)
            r[k] = r[k - 1] ^ (fb & g[k]);
        r[0] = fb & g[0];
    }
    for (unsigned i = 0; i < bch.parityBytes(); ++i)
        parity[i] = 0xFF;
    if (!padBit)
        parity[0] &= 0x7F;
    for (unsigned j = 0; j < R; ++j)
        if (!r[R - 1 - j])
            flipParityBit(parity, j);
}

// The received word at alpha^j: data bits are the high coefficients.
inline uint16_t syndrome(const Bch &bch, const uint8_t *data, const uint8_t *parity, unsigned j)
{
    const unsigned R = bch.parityBits(), N = Bch::kDataBits + R;
    uint16_t acc = 0;
    for (unsigned i = 0; i < N; ++i) {
        bool bit = i < Bch::kDataBits ? dataBit(data, i) : parityBit(parity, i - Bch::kDataBits);
        if (bit)
            acc ^= bch.alphaPow(int((uint64_t(N - 1 - i) * j) % Bch::kN));
    }
    return acc;
}

inline uint16_t inverse(const Bch &bch, uint16_t a)
{
    for (unsigned e = 0; e < Bch::kN; ++e)
        if (bch.alphaPow(int(e)) == a)
            return bch.alphaPow(-int(e));
    return 0;
}

inline Bch::Result decode(const Bch &bch, uint8_t *data, uint8_t *parity)
{
    const unsigned t = bch.t(), R = bch.parityBits(), N = Bch::kDataBits + R;
    std::vector<uint16_t> S(2 * t + 1, 0);
    bool clean = true;
    for (unsigned j = 1; j <= 2 * t; ++j) {
        S[j] = syndrome(bch, data, parity, j);
        clean = clean && S[j] == 0;
    }
    if (clean)
        return {Bch::Outcome::Clean, 0};

    // Berlekamp-Massey
    std::vector<uint16_t> lambda(2 * t + 2, 0), prev(2 * t + 2, 0);
    lambda[0] = prev[0] = 1;
    unsigned L = 0, m = 1;
    uint16_t b = 1;
    for (unsigned n = 0; n < 2 * t; ++n) {
        uint16_t d = S[n + 1];
        for (unsigned i = 1; i <= L; ++i)
            d ^= bch.mul(lambda[i], S[n + 1 - i]);
        if (d == 0) {
            ++m;
            continue;
        }
        uint16_t coef = bch.mul(d, inverse(bch, b));
        std::vector<uint16_t> before = lambda;
        for (unsigned i = 0; i + m < lambda.size(); ++i)
            lambda[i + m] ^= bch.mul(coef, prev[i]);
        if (2 * L <= n) {
            L = n + 1 - L;
            prev = before;
            b = d;
            m = 1;
        } else {
            ++m;
        }
    }
    unsigned deg = 0;
    for (unsigned i = 0; i < lambda.size(); ++i)
        if (lambda[i])
            deg = i;
    if (deg != L || L > t || L == 0)
        return {Bch::Outcome::Uncorrectable, 0};

    // Lambda(alpha^-p) == 0 for an error at degree p, by Horner at each p.
    std::vector<unsigned> positions;
    for (unsigned p = 0; p < N; ++p) {
        uint16_t x = bch.alphaPow(-int(p)), v = 0;
        for (unsigned i = L + 1; i-- > 0;)
            v = bch.mul(v, x) ^ lambda[i];
        if (v == 0)
            positions.push_back(p);
    }
    if (positions.size() != L)
        return {Bch::Outcome::Uncorrectable, 0};
    for (unsigned p : positions) {
        if (p >= R) {
            unsigned bit = N - 1 - p;
            data[bit / 8] ^= uint8_t(0x80u >> (bit % 8));
        } else {
            flipParityBit(parity, R - 1 - p);
        }
    }
    return {Bch::Outcome::Corrected, L};
}

} // namespace bch_oracle
