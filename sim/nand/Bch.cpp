#include "sim/nand/Bch.h"

#include <cstring>
#include <set>
#include <stdexcept>

#if defined(__x86_64__)
#include <smmintrin.h>
#include <wmmintrin.h>
#endif

namespace sim::nand {

namespace {
// x^13 + x^4 + x^3 + x + 1, primitive over GF(2).
constexpr unsigned kPrimitive = 0x201B;
} // namespace

Bch::Bch(unsigned t) : t_(t)
{
    if (t == 0 || t > kMaxT)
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

    buildTables();
    buildPlaceValues();
}

void Bch::buildTables()
{
    const unsigned R = parityBits();
    // One byte through the division, most significant bit first.
    for (unsigned b = 0; b < 256; ++b) {
        Reg r = 0;
        for (int bit = 7; bit >= 0; --bit) {
            bool fb = ((b >> bit) & 1) ^ static_cast<unsigned>((r >> (R - 1)) & 1);
            r = (r << 1) & mask_;
            if (fb)
                r ^= genLow_;
        }
        table_[0][b] = r;
    }
    // Each further slice is the one before followed by a zero byte.
    for (unsigned k = 1; k < kSlices; ++k)
        for (unsigned b = 0; b < 256; ++b) {
            Reg r = table_[k - 1][b];
            table_[k][b] = ((r << 8) & mask_) ^ table_[0][static_cast<unsigned>(r >> (R - 8)) & 0xFF];
        }

    syndTable_.assign(t_, {});
    for (unsigned i = 0; i < t_; ++i) {
        const unsigned j = 2 * i + 1;
        for (unsigned c = 0; c * 8 < R; ++c)
            for (unsigned b = 0; b < 256; ++b) {
                uint16_t acc = 0;
                for (unsigned bit = 0; bit < 8; ++bit)
                    if ((b >> bit) & 1)
                        acc ^= exp_[(static_cast<uint64_t>(8 * c + bit) * j) % kN];
                syndTable_[i][c][b] = acc;
            }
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

namespace {
uint64_t loadBigEndian(const uint8_t *bytes)
{
    uint64_t w;
    std::memcpy(&w, bytes, sizeof w);
    return __builtin_bswap64(w);
}
} // namespace

Bch::Reg Bch::remainder(const uint8_t *data) const
{
    return carryLess_ ? carryLessRemainder(data) : tableRemainder(data);
}

// (r * x^64 + word * x^R) mod g: the next 64 data bits through the division,
// most significant first, kSlices table look-ups at a time.
Bch::Reg Bch::shiftInWord(Reg r, uint64_t word) const
{
    constexpr unsigned kStepBits = 8 * kSlices;
    static_assert(kStepBits == 64);
    const unsigned R = parityBits();
    if (R < kStepBits) { // too short a register for a whole step
        for (int shift = kStepBits - 8; shift >= 0; shift -= 8)
            r = ((r << 8) & mask_) ^ table_[0][static_cast<unsigned>(r >> (R - 8) & 0xFF) ^ (word >> shift & 0xFF)];
        return r;
    }
    // the register's top bits meet the next data bits, and the rest moves up
    const uint64_t w = static_cast<uint64_t>(r >> (R - kStepBits)) ^ word;
    Reg next = (r << kStepBits) & mask_;
    for (unsigned k = 0; k < kSlices; ++k)
        next ^= table_[k][(w >> (8 * k)) & 0xFF];
    return next;
}

Bch::Reg Bch::tableRemainder(const uint8_t *data) const
{
    Reg r = 0;
    for (unsigned j = 0; j < kWords; ++j)
        r = shiftInWord(r, loadBigEndian(data + 8 * j));
    return r;
}

bool Bch::carryLessSupported()
{
#if defined(__x86_64__)
    __builtin_cpu_init(); // a Bch may be built by a static constructor, before the CPU is probed
    return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
#else
    return false;
#endif
}

// Data word j (big-endian, most significant bit first) holds the
// coefficients of x^(64 * (kWords - 1 - j) + 63) down to x^(64 * (kWords - 1 - j)), so
//   data(x) * x^R = sum c_j(x) * x^(64 * (kWords - 1 - j) + R)
//                 = sum c_j(x) * placeValue_j  (mod g).
// Each place value is under R bits, so the sum A is under 64 + R bits:
// A = H * x^R + L with H one 64-bit word, and H * x^R mod g is one step of
// the table division. The products do not depend on each other, so the
// multiplier runs at its full rate.
#if defined(__x86_64__)
__attribute__((target("pclmul,sse4.1"))) Bch::Reg Bch::carryLessRemainder(const uint8_t *data) const
{
    static_assert(sizeof placeValue_[0] == sizeof(__m128i), "a place value loads as one vector");
    __m128i low = _mm_setzero_si128(), high = _mm_setzero_si128(); // A = low + high * x^64
    for (unsigned j = 0; j < kWords; ++j) {
        const __m128i c = _mm_cvtsi64_si128(static_cast<long long>(loadBigEndian(data + 8 * j)));
        const __m128i place = _mm_loadu_si128(reinterpret_cast<const __m128i *>(placeValue_[j].data()));
        low = _mm_xor_si128(low, _mm_clmulepi64_si128(c, place, 0x00));   // c * low half
        high = _mm_xor_si128(high, _mm_clmulepi64_si128(c, place, 0x10)); // c * high half
    }
    // A's three words, a2 on top
    const uint64_t a0 = static_cast<uint64_t>(_mm_cvtsi128_si64(low));
    const uint64_t a1 = static_cast<uint64_t>(_mm_extract_epi64(low, 1) ^ _mm_cvtsi128_si64(high));
    const uint64_t a2 = static_cast<uint64_t>(_mm_extract_epi64(high, 1));
    const unsigned R = parityBits();
    const Reg lower = (Reg(a1) << 64) | a0, upper = (Reg(a2) << 64) | a1;
    const uint64_t h = static_cast<uint64_t>(R < 64 ? lower >> R : upper >> (R - 64)); // A's bits from x^R up
    return (lower & mask_) ^ shiftInWord(0, h); // L + (H * x^R mod g)
}
#else
Bch::Reg Bch::carryLessRemainder(const uint8_t *) const
{
    throw std::logic_error("BCH: no carry-less multiply on this CPU");
}
#endif

void Bch::buildPlaceValues()
{
    const unsigned R = parityBits();
    Reg place = 1;
    auto timesX = [&](unsigned n) {
        for (unsigned i = 0; i < n; ++i) {
            const bool carry = (place >> (R - 1)) & 1;
            place = (place << 1) & mask_;
            if (carry)
                place ^= genLow_;
        }
    };
    timesX(R); // x^R mod g, the weight of the last word
    for (unsigned j = kWords; j-- > 0; timesX(64))
        placeValue_[j] = {static_cast<uint64_t>(place), static_cast<uint64_t>(place >> 64)};

    carryLess_ = carryLessSupported();
    if (!carryLess_)
        return;
    // One sector whose words all differ, through both divisions.
    std::array<uint8_t, kDataBytes> probe;
    for (unsigned i = 0; i < kDataBytes; ++i)
        probe[i] = static_cast<uint8_t>(i * 151 + (i >> 3) * 7 + 1);
    if (carryLessRemainder(probe.data()) != tableRemainder(probe.data()))
        throw std::logic_error("BCH: carry-less remainder disagrees with the table division");
}

// The stored bytes read as one big-endian number of 8 * parityBytes() bits:
// the pad bit on top, then the R parity bits, then pad bits set to 1.
void Bch::storeParity(Reg r, uint8_t *parity, bool padBit) const
{
    const unsigned bits = 8 * parityBytes(), low = bits - 1 - parityBits();
    Reg v = (Reg(padBit) << (bits - 1)) | (r << low) | ((Reg(1) << low) - 1);
    for (unsigned i = parityBytes(); i-- > 0; v >>= 8)
        parity[i] = static_cast<uint8_t>(v);
}

Bch::Reg Bch::loadParity(const uint8_t *parity) const
{
    const unsigned bits = 8 * parityBytes(), low = bits - 1 - parityBits();
    Reg v = 0;
    for (unsigned i = 0; i < parityBytes(); ++i)
        v = (v << 8) | parity[i];
    return (v >> low) & mask_;
}

void Bch::encode(const uint8_t *data, uint8_t *parity, bool padBit) const
{
    storeParity(remainder(data), parity, padBit);
}

// S[1..2t] of a remainder s(x): s(alpha^j) byte by byte from the tables for
// odd j; over GF(2) S_2j = S_j^2.
void Bch::syndromes(Reg s, uint16_t *S) const
{
    const unsigned R = parityBits();
    for (unsigned i = 0; i < t_; ++i) {
        uint16_t acc = 0;
        for (unsigned c = 0; c * 8 < R; ++c)
            acc ^= syndTable_[i][c][static_cast<unsigned>(s >> (8 * c)) & 0xFF];
        S[2 * i + 1] = acc;
    }
    for (unsigned j = 2; j <= 2 * t_; j += 2)
        S[j] = mul(S[j / 2], S[j / 2]);
}

// Chien search over the positions of the shortened code: an error at degree
// p makes alpha^-p a root of Lambda. Each term is kept as its logarithm, so
// a step to the next position is one addition per term. False when Lambda
// does not have L distinct roots there.
bool Bch::locate(const std::vector<uint16_t> &lambda, unsigned L, std::vector<unsigned> &positions) const
{
    const unsigned N = kDataBits + parityBits();
    unsigned logTerm[2 * kMaxT + 2], step[2 * kMaxT + 2], terms = 0;
    for (unsigned i = 1; i <= L; ++i)
        if (lambda[i]) {
            logTerm[terms] = log_[lambda[i]];
            step[terms++] = kN - i % kN;
        }
    for (unsigned p = 0; p < N; ++p) {
        uint16_t sum = lambda[0];
        for (unsigned k = 0; k < terms; ++k) {
            sum ^= exp_[logTerm[k]];
            logTerm[k] += step[k];
            if (logTerm[k] >= kN)
                logTerm[k] -= kN;
        }
        if (sum == 0) {
            positions.push_back(p);
            if (positions.size() > L)
                return false;
        }
    }
    return positions.size() == L;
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
    syndromes(s, S.data());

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

    std::vector<unsigned> positions;
    if (!locate(lambda, L, positions))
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
