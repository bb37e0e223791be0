// CRC-32 of the firmware against zlib over lengths and alignments.
#include "FirmwareFixture.h"

#include <random>
#include <zlib.h>

namespace {

using fwtest::FirmwareTest;

using Crc32 = FirmwareTest;

TEST_F(Crc32, MatchesZlibForEveryLengthAndAlignment)
{
    std::mt19937 rng(1106);
    const uint32_t lengths[] = {0, 1, 2, 3, 4, 5, 7, 8, 31, 32, 33, 255, 256, 257, 1000, 4096 + 5, 65536 + 3};
    for (uint32_t len : lengths) {
        for (uint32_t align = 0; align < 8; align++) {
            std::vector<uint8_t> data(len);
            for (uint8_t &b : data)
                b = static_cast<uint8_t>(rng());
            uint32_t addr = place(data.data(), data.size(), align);
            uint32_t want = static_cast<uint32_t>(crc32(0, data.data(), static_cast<uInt>(data.size())));
            EXPECT_EQ(call("TovuUtility_Crc32", {addr, len}), want) << "length " << len << " at +" << align;
        }
    }
}

// Runs of one byte value, where a table or shift fault is easy to miss
// with random data.
TEST_F(Crc32, MatchesZlibForConstantRuns)
{
    for (int value : {0x00, 0xFF, 0x80, 0x01}) {
        std::vector<uint8_t> data(777, static_cast<uint8_t>(value));
        uint32_t addr = place(data.data(), data.size(), 1);
        EXPECT_EQ(call("TovuUtility_Crc32", {addr, 777}), static_cast<uint32_t>(crc32(0, data.data(), 777)))
            << "byte 0x" << std::hex << value;
    }
}

TEST_F(Crc32, EmptyRangeIsZeroAndReadsNothing)
{
    // a null pointer and an address outside DRAM: neither may be read
    EXPECT_EQ(call("TovuUtility_Crc32", {0, 0}), 0u);
    EXPECT_EQ(call("TovuUtility_Crc32", {0xFFFFFFF0u, 0}), 0u);
}

TEST_F(Crc32, TableIsTheStandardReflectedTable)
{
    const z_crc_t *zlibTable = get_crc_table();
    const uint32_t base = m.symbol("_TovuCrc32Table");
    for (uint32_t n = 0; n < 256; n++)
        ASSERT_EQ(m.read32(base + 4 * n), static_cast<uint32_t>(zlibTable[n])) << "entry " << n;
}

} // namespace
