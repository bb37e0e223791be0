// Binary BCH code over GF(2^13) for 512-byte sectors, as the flash I/O
// controller applies it: t = 6 or t = 8 correctable bit errors per sector,
// 13 * t parity bits.
//
// Codeword order: the 4096 data bits (byte 0 first, most significant bit
// first) are the high coefficients, the parity bits (most significant first)
// the low ones. The parity is stored in parityBytes() bytes: bit 7 of the
// first byte is a pad bit outside the code (the controller uses it to keep
// that byte away from 0xFF), then the 13 * t parity bits, then pad bits set
// to 1.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace sim::nand {

class Bch {
public:
    static constexpr unsigned kM = 13;
    static constexpr unsigned kN = (1u << kM) - 1; // 8191
    static constexpr unsigned kDataBytes = 512;
    static constexpr unsigned kDataBits = kDataBytes * 8;
    static constexpr unsigned kMaxT = 8; // the parity fits the 128-bit register with the pad bits

    explicit Bch(unsigned t);

    unsigned t() const { return t_; }
    unsigned parityBits() const { return kM * t_; }
    // Stored parity bytes: the pad bit, the parity bits, rounded up.
    unsigned parityBytes() const { return (parityBits() + 1 + 7) / 8; }
    // Coefficients of the generator polynomial, degree parityBits()
    // (index i holds the coefficient of x^i).
    const std::vector<uint8_t> &generator() const { return generator_; }

    // Computes the parity of 512 data bytes into parityBytes() bytes;
    // padBit is the value of the leading pad bit.
    void encode(const uint8_t *data, uint8_t *parity, bool padBit) const;

    enum class Outcome { Clean, Corrected, Uncorrectable };
    struct Result {
        Outcome outcome;
        unsigned bitsCorrected;
    };
    // Checks and, when it can, corrects 512 data bytes and their parity in
    // place. Uncorrectable leaves both untouched.
    Result decode(uint8_t *data, uint8_t *parity) const;

    // Field arithmetic, exposed for tests.
    uint16_t alphaPow(int e) const;
    uint16_t mul(uint16_t a, uint16_t b) const;

private:
    friend struct BchRemainderPaths; // lets the tests run either remainder below

    using Reg = unsigned __int128; // remainder register, up to 104 bits
    static constexpr unsigned kSlices = 8; // data bytes the remainder takes per step
    static constexpr unsigned kWords = kDataBytes / 8; // 64-bit data words in a sector

    // (data * x^R) mod g: by carry-less multiplication where the CPU has it,
    // else by the table division. Both give the same bits.
    Reg remainder(const uint8_t *data) const;
    Reg tableRemainder(const uint8_t *data) const;
    Reg carryLessRemainder(const uint8_t *data) const;
    static bool carryLessSupported();
    Reg shiftInWord(Reg r, uint64_t word) const;
    void buildPlaceValues();
    Reg loadParity(const uint8_t *parity) const;
    void storeParity(Reg r, uint8_t *parity, bool padBit) const;
    uint16_t inv(uint16_t a) const;
    void syndromes(Reg s, uint16_t *S) const;
    bool locate(const std::vector<uint16_t> &lambda, unsigned L, std::vector<unsigned> &positions) const;
    void buildTables();

    unsigned t_;
    std::vector<uint8_t> generator_;
    Reg genLow_ = 0;   // generator without its x^R term
    Reg mask_ = 0;     // R one bits
    // table_[k][b]: remainder of b(x) * x^(R + 8k) by the generator, so that
    // kSlices data bytes go through the division in one step
    std::array<std::array<Reg, 256>, kSlices> table_{};
    // placeValue_[j]: x^(64 * (kWords - 1 - j) + R) mod g as two 64-bit halves
    // (low first), the weight of data word j in the carry-less remainder
    std::array<std::array<uint64_t, 2>, kWords> placeValue_{};
    bool carryLess_ = false;
    // syndTable_[i][c][b]: the byte b at bits 8c.. of a remainder, evaluated
    // at alpha^(2i + 1); the even syndromes are squares of the odd ones
    std::vector<std::array<std::array<uint16_t, 256>, (kMaxT * kM + 7) / 8>> syndTable_;
    std::array<uint16_t, kN + 1> log_{};
    std::array<uint16_t, 2 * kN> exp_{};
};

} // namespace sim::nand
