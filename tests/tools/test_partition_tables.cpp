// The firmware's partition tables as linked into the program: the board's
// sizes, which become block counts of the 128 KiB erase blocks, and the
// names the console and the meta record show.
#include "FirmwareTables.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace imageset_test;

namespace {

TEST(PartitionTables, SizesGiveTheBoardsBlockCounts)
{
    const sim::ElfImage elf(firmwareElf());
    const std::vector<uint32_t> size = loadedWords(elf, "TovuFW_PartitionSize", 15);
    const uint32_t expectBlocks[15] = {1, 2, 2, 16, 256, 56, 240, 80, 480, 240, 0, 0, 96, 8, 8};
    for (int id = 0; id < 15; ++id) {
        EXPECT_GE(int32_t(size[id]), 0) << id;
        EXPECT_EQ((size[id] + 131071) / 131072, expectBlocks[id]) << "partition " << id;
    }
    EXPECT_EQ(size[0], 2048u);   // the bootstrap fills one page of its block
    EXPECT_EQ(size[7] / 80, 131072u);   // kernel block size the programmer derives
}

TEST(PartitionTables, NamesByIdEndWithAllForTheWholeDevice)
{
    const char *expect[16] = {
        "Bootstrap", "Partition Table", "Bootloader", "SD Firmware Update Code", "System Software",
        "DSP uCode", "System ROM Data", "Linux Kernel", "Linux Root FS", "Linux Hibernation Image",
        "Storage1", "Storage2", "Index for Video Recording", "User Settings", "Calibration Data", "ALL",
    };
    const sim::ElfImage elf(firmwareElf());
    const std::vector<uint32_t> ptr = loadedWords(elf, "TovuNAND_PartitionName", 16);
    for (int id = 0; id < 16; ++id) {
        const std::vector<uint8_t> bytes = loadedBytes(elf, ptr[id], 32);
        const std::string name(reinterpret_cast<const char *>(bytes.data()),
                               strnlen(reinterpret_cast<const char *>(bytes.data()), bytes.size()));
        EXPECT_EQ(name, expect[id]) << "partition " << id;
        EXPECT_LE(name.size(), 25u);
        EXPECT_EQ(name.find('%'), std::string::npos);
    }
}

} // namespace
