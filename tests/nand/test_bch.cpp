// The BCH code of the flash I/O controller, on its own.
#include "sim/nand/Bch.h"

#include "BchOracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

using sim::nand::Bch;

namespace sim::nand {
// Runs either remainder of the coder, whatever the CPU would pick, and
// stores it as parity bytes.
struct BchRemainderPaths {
    static bool carryLessSupported() { return Bch::carryLessSupported(); }
    static std::vector<uint8_t> parity(const Bch &bch, const std::vector<uint8_t> &data, bool carryLess)
    {
        std::vector<uint8_t> p(bch.parityBytes());
        const Bch::Reg r = carryLess ? bch.carryLessRemainder(data.data()) : bch.tableRemainder(data.data());
        bch.storeParity(r, p.data(), false);
        return p;
    }
};
} // namespace sim::nand
using sim::nand::BchRemainderPaths;

namespace {

class BchTest : public ::testing::TestWithParam<unsigned> {
protected:
    BchTest() : bch(GetParam()) {}
    Bch bch;
    std::mt19937 rng{1234 + GetParam()};

    std::vector<uint8_t> randomSector()
    {
        std::vector<uint8_t> d(Bch::kDataBytes);
        for (auto &b : d)
            b = uint8_t(rng());
        return d;
    }
    // Flips n distinct bits among the data bits and the parity bits (never
    // the pad bits, which the code does not cover).
    void flip(std::vector<uint8_t> &data, std::vector<uint8_t> &parity, unsigned n)
    {
        const unsigned total = Bch::kDataBits + bch.parityBits();
        std::set<unsigned> bits;
        while (bits.size() < n)
            bits.insert(rng() % total);
        for (unsigned b : bits) {
            if (b < Bch::kDataBits)
                data[b / 8] ^= uint8_t(0x80 >> (b % 8));
            else {
                unsigned pos = 1 + (b - Bch::kDataBits);
                parity[pos / 8] ^= uint8_t(0x80 >> (pos % 8));
            }
        }
    }
};

// The codeword as a polynomial over GF(2): data bits high, parity bits low.
// Evaluated at alpha^j directly, bit by bit, independent of the encoder's
// division.
uint16_t evalCodeword(const Bch &bch, const std::vector<uint8_t> &data, const std::vector<uint8_t> &parity,
                      unsigned j)
{
    const unsigned R = bch.parityBits();
    const unsigned N = Bch::kDataBits + R;
    uint16_t acc = 0;
    for (unsigned i = 0; i < N; ++i) {
        bool bit;
        if (i < Bch::kDataBits)
            bit = (data[i / 8] >> (7 - i % 8)) & 1;
        else {
            unsigned pos = 1 + (i - Bch::kDataBits);
            bit = (parity[pos / 8] >> (7 - pos % 8)) & 1;
        }
        if (bit)
            acc ^= bch.alphaPow(int((uint64_t(N - 1 - i) * j) % Bch::kN));
    }
    return acc;
}

} // namespace

TEST_P(BchTest, GeneratorHasDegree13tAndTheDesignedRoots)
{
    const auto &g = bch.generator();
    ASSERT_EQ(g.size(), 13 * GetParam() + 1);
    EXPECT_EQ(g.front(), 1);
    EXPECT_EQ(g.back(), 1);
    for (unsigned j = 1; j <= 2 * GetParam(); ++j) {
        uint16_t v = 0;
        for (size_t k = 0; k < g.size(); ++k)
            if (g[k])
                v ^= bch.alphaPow(int((k * j) % Bch::kN));
        EXPECT_EQ(v, 0) << "alpha^" << j << " is not a root of g";
    }
    EXPECT_EQ(bch.parityBytes(), GetParam() == 6 ? 10u : 14u);
}

TEST_P(BchTest, EncoderProducesCodewordsWithTheRootsOfTheCode)
{
    for (int round = 0; round < 3; ++round) {
        auto data = randomSector();
        std::vector<uint8_t> parity(bch.parityBytes());
        bch.encode(data.data(), parity.data(), false);
        for (unsigned j = 1; j <= 2 * GetParam(); ++j)
            EXPECT_EQ(evalCodeword(bch, data, parity, j), 0) << "round " << round << " j " << j;
    }
}

TEST_P(BchTest, PadBitLeadsTheParityAndTrailingPadBitsAreOnes)
{
    auto data = randomSector();
    std::vector<uint8_t> p0(bch.parityBytes()), p1(bch.parityBytes());
    bch.encode(data.data(), p0.data(), false);
    bch.encode(data.data(), p1.data(), true);
    EXPECT_EQ(p0[0] & 0x80, 0);
    EXPECT_EQ(p1[0] & 0x80, 0x80);
    EXPECT_EQ(p0[0] & 0x7F, p1[0] & 0x7F);
    EXPECT_TRUE(std::equal(p0.begin() + 1, p0.end(), p1.begin() + 1));
    const unsigned trailing = bch.parityBytes() * 8 - 1 - bch.parityBits();
    const uint8_t mask = uint8_t((1u << trailing) - 1);
    EXPECT_EQ(p0.back() & mask, mask);
}

TEST_P(BchTest, CorrectsUpToTErrorsAndDetectsOneMore)
{
    const unsigned t = GetParam();
    for (unsigned errors = 0; errors <= t + 1; ++errors) {
        for (int round = 0; round < 20; ++round) {
            auto data = randomSector();
            std::vector<uint8_t> parity(bch.parityBytes());
            bch.encode(data.data(), parity.data(), false);
            auto goodData = data;
            auto goodParity = parity;
            flip(data, parity, errors);
            auto badData = data;
            auto r = bch.decode(data.data(), parity.data());
            if (errors == 0) {
                EXPECT_EQ(r.outcome, Bch::Outcome::Clean);
            } else if (errors <= t) {
                ASSERT_EQ(r.outcome, Bch::Outcome::Corrected) << errors << " errors, round " << round;
                EXPECT_EQ(r.bitsCorrected, errors);
                EXPECT_EQ(data, goodData);
                EXPECT_EQ(parity, goodParity);
            } else {
                ASSERT_EQ(r.outcome, Bch::Outcome::Uncorrectable) << errors << " errors, round " << round;
                EXPECT_EQ(data, badData) << "uncorrectable data must be left as read";
            }
        }
    }
}

TEST_P(BchTest, ErasedSectorIsUncorrectable)
{
    std::vector<uint8_t> data(Bch::kDataBytes, 0xFF), parity(bch.parityBytes(), 0xFF);
    EXPECT_EQ(bch.decode(data.data(), parity.data()).outcome, Bch::Outcome::Uncorrectable);
    // Also with a few bits dropped, as an erased page read with bit errors.
    for (unsigned n = 1; n <= 3; ++n) {
        flip(data, parity, 1);
        auto d = data;
        auto p = parity;
        EXPECT_EQ(bch.decode(d.data(), p.data()).outcome, Bch::Outcome::Uncorrectable) << n;
    }
}

// The table-driven coder against the bit-serial one: the same parity for
// random sectors with either pad bit, and the same outcome, count and
// corrected bytes for random errors up to the strength and past it, for
// bursts of adjacent bits, and for errors in the parity alone.
TEST_P(BchTest, AgreesWithTheBitSerialCoder)
{
    const unsigned t = GetParam(), R = bch.parityBits();
    for (int round = 0; round < 8; ++round) {
        auto data = randomSector();
        std::vector<uint8_t> fast(bch.parityBytes()), slow(bch.parityBytes());
        bch.encode(data.data(), fast.data(), round & 1);
        bch_oracle::encode(bch, data.data(), slow.data(), round & 1);
        ASSERT_EQ(fast, slow) << "round " << round;
    }

    auto check = [&](const std::vector<uint8_t> &data, const std::vector<uint8_t> &parity, const std::string &what) {
        auto d1 = data, p1 = parity, d2 = data, p2 = parity;
        Bch::Result fast = bch.decode(d1.data(), p1.data());
        Bch::Result slow = bch_oracle::decode(bch, d2.data(), p2.data());
        EXPECT_EQ(int(fast.outcome), int(slow.outcome)) << what;
        EXPECT_EQ(fast.bitsCorrected, slow.bitsCorrected) << what;
        EXPECT_EQ(d1, d2) << what;
        EXPECT_EQ(p1, p2) << what;
    };
    for (unsigned errors = 0; errors <= t + 3; ++errors) {
        for (int round = 0; round < 6; ++round) {
            auto data = randomSector();
            std::vector<uint8_t> parity(bch.parityBytes());
            bch.encode(data.data(), parity.data(), false);
            auto scattered = data;
            auto scatteredParity = parity;
            flip(scattered, scatteredParity, errors);
            check(scattered, scatteredParity, std::to_string(errors) + " scattered errors, round " + std::to_string(round));

            // a burst of adjacent bits, somewhere in the codeword
            auto burst = data;
            auto burstParity = parity;
            unsigned start = rng() % (Bch::kDataBits + R - errors + 1);
            for (unsigned b = start; b < start + errors; ++b) {
                if (b < Bch::kDataBits)
                    burst[b / 8] ^= uint8_t(0x80 >> (b % 8));
                else
                    bch_oracle::flipParityBit(burstParity.data(), b - Bch::kDataBits);
            }
            check(burst, burstParity, std::to_string(errors) + " bits in a burst at " + std::to_string(start));

            // the parity alone
            auto parityOnly = parity;
            std::set<unsigned> bits;
            while (bits.size() < std::min(errors, R))
                bits.insert(rng() % R);
            for (unsigned b : bits)
                bch_oracle::flipParityBit(parityOnly.data(), b);
            check(data, parityOnly, std::to_string(errors) + " errors in the parity");
        }
    }
    std::vector<uint8_t> erased(Bch::kDataBytes, 0xFF), erasedParity(bch.parityBytes(), 0xFF);
    check(erased, erasedParity, "erased sector");
}

INSTANTIATE_TEST_SUITE_P(Strengths, BchTest, ::testing::Values(6u, 8u),
                         [](const auto &info) { return "t" + std::to_string(info.param); });

// The carry-less remainder and the table division, each run on purpose,
// against the bit-serial coder: sectors of all zero and all ones, a lone set
// bit at either end of the first, a middle and the last 64-bit word (where
// a word's weight or its halves would go wrong), and random sectors.
class BchRemainderPathTest : public ::testing::TestWithParam<std::tuple<unsigned, bool>> {};

TEST_P(BchRemainderPathTest, AgreesWithTheBitSerialCoder)
{
    const auto [t, carryLess] = GetParam();
    if (carryLess && !BchRemainderPaths::carryLessSupported())
        GTEST_SKIP() << "this CPU has no carry-less multiply";
    const Bch bch(t);

    std::vector<std::pair<std::string, std::vector<uint8_t>>> sectors;
    sectors.push_back({"all zero", std::vector<uint8_t>(Bch::kDataBytes, 0x00)});
    sectors.push_back({"all 0xFF", std::vector<uint8_t>(Bch::kDataBytes, 0xFF)});
    for (unsigned word : {0u, 31u, 63u})
        for (unsigned bit : {0u, 63u}) {
            std::vector<uint8_t> d(Bch::kDataBytes, 0);
            const unsigned i = 64 * word + bit;
            d[i / 8] = uint8_t(0x80 >> (i % 8));
            sectors.push_back({std::string(bit ? "last" : "first") + " bit of word " + std::to_string(word), d});
        }
    std::mt19937 rng(99 + t);
    for (int round = 0; round < 16; ++round) {
        std::vector<uint8_t> d(Bch::kDataBytes);
        for (auto &b : d)
            b = uint8_t(rng());
        sectors.push_back({"random sector " + std::to_string(round), d});
    }

    for (const auto &[what, data] : sectors) {
        std::vector<uint8_t> expected(bch.parityBytes());
        bch_oracle::encode(bch, data.data(), expected.data(), false);
        EXPECT_EQ(BchRemainderPaths::parity(bch, data, carryLess), expected) << what;
    }
}

INSTANTIATE_TEST_SUITE_P(StrengthsAndPaths, BchRemainderPathTest,
                         ::testing::Combine(::testing::Values(6u, 8u), ::testing::Bool()), [](const auto &info) {
                             return "t" + std::to_string(std::get<0>(info.param)) +
                                    (std::get<1>(info.param) ? "CarryLess" : "Table");
                         });
