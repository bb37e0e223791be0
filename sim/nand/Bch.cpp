#include "sim/nand/Bch.h"

#include <set>
#include <stdexcept>

namespace sim::nand {

namespace {
// x^13 + x^4 + x^3 + x + 1, primitive over GF(2).
constexpr unsigned kPrimitive = 0x201B;
} // namespace

Bch::Bch(unsigned t) : t_(t)
{
    if (t == 0 || kM * t > 112)
        throw std::invalid_argument("BCH: unsupported correction strength");

    // Field tables.
    unsigned x = 1;
    for (unsigned i = 0; i < kN; ++i) {
        exp_[i] = static_cast<uint16_t>(x);
        log_[x] = static_cast<uint16_t>(i);
        x <<= 1;
        if (x & (1u << kM))
            x ^= kPrimitive;
    }
    for (unsigned i = kN; i < 2 * kN; ++i)
        exp_[i] = exp_[i - kN];

    // Generator: product of the minimal polynomials of alpha^1 .. alpha^2t.
    // Over GF(2) the even powers share the cosets of the odd ones, so the
    // roots are the union of the cyclotomic cosets of 1, 3, .., 2t - 1.
    std::set<unsigned> roots;
    for (unsigned i = 1; i < 2 * t; i += 2) {
        unsigned e = i;
        do {
            roots.insert(e);
            e = (e * 2) % kN;
        } while (e != i);
    }
    // Multiply out prod (x - alpha^e) with coefficients in GF(2^13).
    std::vector<uint16_t> g{1};
    for (unsigned e : roots) {
        std::vector<uint16_t> next(g.size() + 1, 0);
        uint16_t r = exp_[e];
        for (size_t k = 0; k < g.size(); ++k) {
            next[k + 1] ^= g[k];      // x * g
            next[k] ^= mul(g[k], r);  // r * g
        }
        g = std::move(next);
    }
    if (g.size() != parityBits() + 1)
        throw std::logic_error("BCH: generator of unexpected degree");
    generator_.resize(g.size());
    for (size_t k = 0; k < g.size(); ++k) {
        if (g[k] > 1)
            throw std::logic_error("BCH: generator not binary");
        generator_[k] = static_cast<uint8_t>(g[k]);
    }

    const unsigned R = parityBits();
    mask_ = (Reg(1) << R) - 1;
    for (unsigned k = 0; k < R; ++k)
        if (generator_[k])
            genLow_ |= Reg(1) << k;

    // Byte-wise division table: remainder of b(x) * x^R for each byte b.
    for (unsigned b = 0; b < 256; ++b) {
        Reg r = 0;
        for (int bit = 7; bit >= 0; --bit) {
            bool fb = ((b >> bit) & 1) ^ static_cast<unsigned>((r >> (R - 1)) & 1);
            r = (r << 1) & mask_;
            if (fb)
                r ^= genLow_;
        }
        table_[b] = r;
    }
}

uint16_t Bch::alphaPow(int e) const
{
    int m = e % static_cast<int>(kN);
    if (m < 0)
        m += kN;
    return exp_[m];
}

uint16_t Bch::mul(uint16_t a, uint16_t b) const
{
    if (a == 0 || b == 0)
        return 0;
    return exp_[log_[a] + log_[b]];
}

uint16_t Bch::inv(uint16_t a) const { return exp_[(kN - log_[a]) % kN]; }

Bch::Reg Bch::remainder(const uint8_t *data) const
{
    const unsigned R = parityBits();
    Reg r = 0;
    for (unsigned i = 0; i < kDataBytes; ++i) {
        unsigned top = static_cast<unsigned>((r >> (R - 8)) & 0xFF) ^ data[i];
        r = ((r << 8) & mask_) ^ table_[top];
    }
    return r;
}

// Parity bit j (0 = most significant) sits at bit offset 1 + j of the stored
// bytes, counted from bit 7 of byte 0.
void Bch::storeParity(Reg r, uint8_t *parity, bool padBit) const
{
    const unsigned R = parityBits();
    const unsigned bytes = parityBytes();
    for (unsigned i = 0; i < bytes; ++i)
        parity[i] = 0xFF;
    auto put = [&](unsigned pos, bool v) {
        uint8_t m = static_cast<uint8_t>(0x80u >> (pos % 8));
        if (v)
            parity[pos / 8] |= m;
        else
            parity[pos / 8] &= static_cast<uint8_t>(~m);
    };
    put(0, padBit);
    for (unsigned j = 0; j < R; ++j)
        put(1 + j, static_cast<unsigned>((r >> (R - 1 - j)) & 1));
}

Bch::Reg Bch::loadParity(const uint8_t *parity) const
{
    const unsigned R = parityBits();
    Reg r = 0;
    for (unsigned j = 0; j < R; ++j) {
        unsigned pos = 1 + j;
        r = (r << 1) | ((parity[pos / 8] >> (7 - pos % 8)) & 1);
    }
    return r;
}

void Bch::encode(const uint8_t *data, uint8_t *parity, bool padBit) const
{
    storeParity(remainder(data), parity, padBit);
}

// s(alpha^j) for a polynomial of degree < R held as bits.
uint16_t Bch::evalAt(Reg poly, unsigned j) const
{
    uint16_t acc = 0;
    const unsigned R = parityBits();
    for (unsigned d = 0; d < R; ++d)
        if ((poly >> d) & 1)
            acc ^= exp_[(static_cast<uint64_t>(d) * j) % kN];
    return acc;
}

Bch::Result Bch::decode(uint8_t *data, uint8_t *parity) const
{
    const unsigned R = parityBits();
    const unsigned N = kDataBits + R; // length of the shortened code
    // The remainder of the received word by g(x): zero for a codeword, and
    // equal to the received word at every root of g otherwise.
    Reg s = remainder(data) ^ loadParity(parity);
    if (s == 0)
        return {Outcome::Clean, 0};

    const unsigned twoT = 2 * t_;
    std::vector<uint16_t> S(twoT + 1, 0);
    for (unsigned j = 1; j <= twoT; ++j)
        S[j] = evalAt(s, j);

    // Berlekamp-Massey: the error locator Lambda(x) from S_1 .. S_2t.
    std::vector<uint16_t> lambda(twoT + 2, 0), prev(twoT + 2, 0), tmp;
    lambda[0] = prev[0] = 1;
    unsigned L = 0, m = 1;
    uint16_t b = 1;
    for (unsigned n = 0; n < twoT; ++n) {
        uint16_t d = S[n + 1];
        for (unsigned i = 1; i <= L; ++i)
            d ^= mul(lambda[i], S[n + 1 - i]);
        if (d == 0) {
            ++m;
            continue;
        }
        uint16_t coef = mul(d, inv(b));
        if (2 * L <= n) {
            tmp = lambda;
            for (unsigned i = 0; i + m < lambda.size(); ++i)
                lambda[i + m] ^= mul(coef, prev[i]);
            L = n + 1 - L;
            prev = tmp;
            b = d;
            m = 1;
        } else {
            for (unsigned i = 0; i + m < lambda.size(); ++i)
                lambda[i + m] ^= mul(coef, prev[i]);
            ++m;
        }
    }
    unsigned deg = 0;
    for (unsigned i = 0; i < lambda.size(); ++i)
        if (lambda[i])
            deg = i;
    if (deg != L || L > t_ || L == 0)
        return {Outcome::Uncorrectable, 0};

    // Chien search over the positions of the shortened code: an error at
    // degree p makes alpha^-p a root of Lambda.
    std::vector<unsigned> positions;
    std::vector<uint16_t> term(lambda.begin(), lambda.begin() + L + 1);
    std::vector<uint16_t> step(L + 1);
    for (unsigned i = 0; i <= L; ++i)
        step[i] = alphaPow(-static_cast<int>(i));
    for (unsigned p = 0; p < N; ++p) {
        uint16_t sum = 0;
        for (unsigned i = 0; i <= L; ++i)
            sum ^= term[i];
        if (sum == 0) {
            positions.push_back(p);
            if (positions.size() > L)
                break;
        }
        for (unsigned i = 1; i <= L; ++i)
            term[i] = mul(term[i], step[i]);
    }
    if (positions.size() != L)
        return {Outcome::Uncorrectable, 0};

    for (unsigned p : positions) {
        if (p >= R) {
            unsigned bit = N - 1 - p; // data bit, 0 = bit 7 of byte 0
            data[bit / 8] ^= static_cast<uint8_t>(0x80u >> (bit % 8));
        } else {
            unsigned pos = 1 + (R - 1 - p);
            parity[pos / 8] ^= static_cast<uint8_t>(0x80u >> (pos % 8));
        }
    }
    return {Outcome::Corrected, L};
}

} // namespace sim::nand
