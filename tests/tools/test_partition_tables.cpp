// The firmware's partition tables as the program holds them in memory once
// loaded: the board's sizes, which become block counts of the 128 KiB erase
// blocks, and the names the console and the meta record show.
#include "FirmwareTables.h"
#include "sim/board/Standard.h"

#include <gtest/gtest.h>

using namespace imageset_test;

namespace {

class PartitionTables : public ::testing::Test {
protected:
    void SetUp() override { machine.loadElf(firmwareElf()); }
    sim::StandardMachine machine;
};

TEST_F(PartitionTables, SizesGiveTheBoardsBlockCounts)
{
    const uint32_t table = machine.symbol("TovuFW_PartitionSize");
    const uint32_t expectBlocks[15] = {1, 2, 2, 16, 256, 56, 240, 80, 480, 240, 0, 0, 96, 8, 8};
    for (uint32_t id = 0; id < 15; ++id) {
        const int32_t size = int32_t(machine.read32(table + 4 * id));
        EXPECT_GE(size, 0) << id;
        EXPECT_EQ((uint32_t(size) + 131071) / 131072, expectBlocks[id]) << "partition " << id;
    }
    EXPECT_EQ(machine.read32(table), 2048u);            // the bootstrap: one page of its block
    EXPECT_EQ(machine.read32(table + 28) / 80, 131072u); // the kernel's block size as the programmer derives it
}

TEST_F(PartitionTables, NamesByIdEndWithAllForTheWholeDevice)
{
    const char *expect[16] = {
        "Bootstrap", "Partition Table", "Bootloader", "SD Firmware Update Code", "System Software",
        "DSP uCode", "System ROM Data", "Linux Kernel", "Linux Root FS", "Linux Hibernation Image",
        "Storage1", "Storage2", "Index for Video Recording", "User Settings", "Calibration Data", "ALL",
    };
    const uint32_t table = machine.symbol("TovuNAND_PartitionName");
    for (uint32_t id = 0; id < 16; ++id) {
        uint32_t p = machine.read32(table + 4 * id);
        std::string name;
        for (uint8_t c; (c = machine.read(p, 1)[0]) != 0 && name.size() < 64; ++p)
            name += char(c);
        EXPECT_EQ(name, expect[id]) << "partition " << id;
        EXPECT_LE(name.size(), 25u);
        EXPECT_EQ(name.find('%'), std::string::npos);
    }
}

// The image pointer globals of the programming run hold 0 when main starts,
// whatever DRAM held before: they lie in the part of the BSS start-up clears.
TEST(ImagePointerGlobals, AreZeroWhenMainIsEntered)
{
    sim::StandardMachine machine;
    machine.fillDram(0xA5A5A5A5);
    machine.loadElf(firmwareElf());
    machine.startSession();
    for (const char *kind : {"Bst", "Bld", "Pba", "Sys", "Dsp", "Rom", "Lnx", "Dtb", "Rfs"})
        for (const char *edge : {"Begin", "End"}) {
            const std::string name = std::string(kind) + "Image" + edge;
            EXPECT_EQ(machine.read32(machine.symbol(name)), 0u) << name;
        }
}

} // namespace
