// The NAND start-up: reset and ID reads around the device set-up, the
// bad-block table established, and the media partition layout from the end
// of the device downward with its messages.
#include "ManagerFixture.h"

#include <array>

namespace {

using namespace mgrtest;

// TOVU_NAND_NFTL_PART_s: five arrays of five words.
struct Layout {
    std::array<uint32_t, 5> start{}, num{}, rsv{}, zones{}, trl{};
    bool operator==(const Layout &) const = default;
};

std::ostream &operator<<(std::ostream &os, const Layout &l)
{
    for (int i = 0; i < 5; i++)
        os << "\n  idx " << i << ": start " << l.start[i] << ", blocks " << l.num[i] << ", rsv " << l.rsv[i]
           << ", zones " << l.zones[i] << ", trl " << l.trl[i];
    return os;
}

// One entry as a row: first block, blocks, reserve, zones, table blocks.
struct Row {
    uint32_t start, num, rsv, zones, trl;
};
Layout layoutOf(std::array<Row, 5> rows)
{
    Layout l;
    for (int i = 0; i < 5; i++) {
        l.start[i] = rows[i].start;
        l.num[i] = rows[i].num;
        l.rsv[i] = rows[i].rsv;
        l.zones[i] = rows[i].zones;
        l.trl[i] = rows[i].trl;
    }
    return l;
}

// The layout of the board's device with the board's partition sizes and no
// bad block.
const Layout kBoardLayout = layoutOf({Row{1373, 527, 24, 1, 16}, Row{1900, 0, 0, 0, 0}, Row{1900, 120, 24, 1, 16},
                                      Row{2020, 13, 5, 1, 0}, Row{2033, 13, 5, 1, 0}});

class NandInit : public ManagerTest {
protected:
    // No device attached yet: the start-up attaches it.
    void SetUp() override
    {
        DriverTest::SetUp();
        bringUp();
        setCorePll(432000000);
        m.clearLog();
        m.clearConsole();
    }

    int init(uint32_t info = 0) { return rc(call("TovuNonOS_NandInit", {info ? info : sym("TovuNAND_DevInfo")})); }

    Layout layout()
    {
        const uint32_t a = sym("TovuNAND_NftlPartInfo");
        Layout l;
        for (int i = 0; i < 5; i++) {
            l.start[i] = m.read32(a + 4 * i);
            l.num[i] = m.read32(a + 20 + 4 * i);
            l.rsv[i] = m.read32(a + 40 + 4 * i);
            l.zones[i] = m.read32(a + 60 + 4 * i);
            l.trl[i] = m.read32(a + 80 + 4 * i);
        }
        return l;
    }

    // Position of the first access made from a routine, in the flash path
    // and pin log together; -1 when none.
    long firstFrom(const std::string &routine) const
    {
        const auto &log = m.accessLog();
        for (size_t i = 0; i < log.size(); i++) {
            std::string d = m.describe(log[i].pc);
            if (d.find("(" + routine + "+") != std::string::npos || d.find("(" + routine + ")") != std::string::npos)
                return long(i);
        }
        return -1;
    }
};

TEST_F(NandInit, FreshDeviceResetIdsTableAndBoardLayout)
{
    EXPECT_EQ(init(), 0);
    EXPECT_EQ(m.console(), "\r\nScanning device to create bad blocks table.\r\nNo bad block found.");
    EXPECT_EQ(flash->stats.resets, 1u);
    EXPECT_EQ(flash->stats.readIds, 2u);
    EXPECT_EQ(dev(kDevId), 0xA5DA9095u);
    EXPECT_NE(dev(kDevNandInfo), 0u) << "the description is attached";

    // reset, four-cycle ID, device set-up, write-protect pin, five-cycle ID,
    // then the table's first marker read
    const long reset = firstFrom("TovuCSL_NandReset"), id4 = firstFrom("TovuCSL_NandReadID4Cmd"),
               timing = firstFrom("TovuCSL_NandSetTiming"), pin = firstFrom("TovuRTSL_GpioConfigAltFunc"),
               id5 = firstFrom("TovuCSL_NandReadID5Cmd"), read = firstFrom("TovuCSL_NandReadDsm");
    EXPECT_EQ(reset, 0);
    EXPECT_LT(reset, id4);
    EXPECT_LT(id4, timing);
    EXPECT_LT(timing, pin);
    EXPECT_LT(pin, id5);
    EXPECT_LT(id5, read);

    expectCopy(kBlocks - 1, tableOf({}), "Bbt2");
    expectCopy(kBlocks - 2, tableOf({}), "3tbB");
    EXPECT_EQ(layout(), kBoardLayout);
    // the firmware partitions packed from block 0 end where the media begin
    const uint32_t fw = sym("TovuNAND_FwPartInfo");
    uint32_t sum = 0;
    for (int id = 0; id < 10; id++)
        sum += m.read32(fw + 40 + 4 * id);
    EXPECT_EQ(sum, 1373u);
}

TEST_F(NandInit, FourCycleDescriptionReadsTheIdOnce)
{
    DevInfo info;
    info.IdCycles = 4;
    EXPECT_EQ(init(placeInfo(info)), 0);
    EXPECT_EQ(flash->stats.readIds, 1u);
    EXPECT_EQ(firstFrom("TovuCSL_NandReadID5Cmd"), -1);
    EXPECT_EQ(layout(), kBoardLayout);
}

// ---- the layout with bad blocks on the board's device

struct BadCase {
    const char *name;
    std::vector<uint32_t> factory, late;
    Layout expected;
};
class BadBlocks : public NandInit, public ::testing::WithParamInterface<BadCase> {};

TEST_P(BadBlocks, LayoutAroundThem)
{
    const BadCase &c = GetParam();
    for (uint32_t b : c.factory)
        flash->device.markFactoryBad(b);
    for (uint32_t b : c.late)
        rawMarker(b, 2);
    EXPECT_EQ(init(), 0);
    EXPECT_EQ(layout(), c.expected);
}

Layout withRows(Row r0, Row r2, Row r3, Row r4, uint32_t stg2Start)
{
    return layoutOf({r0, Row{stg2Start, 0, 0, 0, 0}, r2, r3, r4});
}

INSTANTIATE_TEST_SUITE_P(
    Media, BadBlocks,
    ::testing::Values(
        BadCase{"None", {}, {}, kBoardLayout},
        // the table reserve widens past a bad top block
        BadCase{"TopFactoryBad", {2047}, {},
                withRows({1373, 526, 24, 1, 16}, {1899, 120, 24, 1, 16}, {2019, 13, 5, 1, 0}, {2032, 13, 5, 1, 0},
                         1899)},
        // a factory-bad block inside a walk lengthens that partition
        BadCase{"FactoryBadInsideCalibration", {2040}, {},
                withRows({1373, 526, 24, 1, 16}, {1899, 120, 24, 1, 16}, {2019, 13, 5, 1, 0}, {2032, 14, 5, 1, 0},
                         1899)},
        // each block added to a walk is itself tested
        BadCase{"FactoryBadAtTheEndOfALengthenedWalk", {2040, 2032}, {},
                withRows({1373, 525, 24, 1, 16}, {1898, 120, 24, 1, 16}, {2018, 13, 5, 1, 0}, {2031, 15, 5, 1, 0},
                         1898)},
        // late-bad: counted by the table reserve, not by a walk
        BadCase{"LateBadInTheReserveAndInsideCalibration", {}, {2046, 2040},
                withRows({1373, 526, 24, 1, 16}, {1899, 120, 24, 1, 16}, {2019, 13, 5, 1, 0}, {2032, 13, 5, 1, 0},
                         1899)},
        // the first storage partition is not walked
        BadCase{"FactoryBadInsideTheFirstStorage", {1500, 1600}, {}, kBoardLayout}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- the layout on devices of other sizes (the table established first)

struct SizeCase {
    uint32_t totalBlocks;
    Layout expected;
    const char *console;
};
class DeviceSize : public NandInit, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(DeviceSize, LayoutAndMessages)
{
    const SizeCase &c = GetParam();
    ASSERT_EQ(init(), 0);
    m.clearConsole();
    m.write(host + kDevLogic + 2 * TotalBlocks, &c.totalBlocks, 2);
    call("NandCalNftlPart", {host});
    EXPECT_EQ(layout(), c.expected);
    EXPECT_EQ(m.console(), c.console);
}

const Layout kZero{};

INSTANTIATE_TEST_SUITE_P(
    Media, DeviceSize,
    ::testing::Values(
        // the firmware partitions end at block 1372, the table takes two
        SizeCase{1375, kZero, "Exceed 0 blocks. No space for media partition!"},
        SizeCase{1300, kZero, "Exceed 75 blocks. No space for media partition!"},
        SizeCase{1380, layoutOf({Row{0, 0, 0, 0, 0}, Row{0, 0, 0, 0, 0}, Row{0, 0, 0, 0, 0}, Row{0, 0, 0, 0, 0},
                                 Row{1365, 13, 5, 1, 0}}),
                 "Need 8 blocks (1048576 bytes) for CAL partition.Warning: This partition overlaps the next partition."},
        SizeCase{1400, layoutOf({Row{0, 0, 0, 0, 0}, Row{0, 0, 0, 0, 0}, Row{0, 0, 0, 0, 0}, Row{1372, 13, 5, 1, 0},
                                 Row{1385, 13, 5, 1, 0}}),
                 "Need 1 blocks (131072 bytes) for PRF partition.Warning: This partition overlaps the next partition."},
        SizeCase{1450, layoutOf({Row{0, 0, 0, 0, 0}, Row{0, 0, 0, 0, 0}, Row{1302, 120, 24, 1, 16},
                                 Row{1422, 13, 5, 1, 0}, Row{1435, 13, 5, 1, 0}}),
                 "Need 71 blocks (9306112 bytes) for IDX partition.Warning: This partition overlaps the next "
                 "partition."},
        // nothing left for the first storage partition: no message
        SizeCase{1521, layoutOf({Row{0, 0, 0, 0, 0}, Row{1373, 0, 0, 0, 0}, Row{1373, 120, 24, 1, 16},
                                 Row{1493, 13, 5, 1, 0}, Row{1506, 13, 5, 1, 0}}),
                 ""},
        // one block, not more than its reserve
        SizeCase{1522, layoutOf({Row{0, 0, 0, 0, 0}, Row{1374, 0, 0, 0, 0}, Row{1374, 120, 24, 1, 16},
                                 Row{1494, 13, 5, 1, 0}, Row{1507, 13, 5, 1, 0}}),
                 ""},
        SizeCase{2048, kBoardLayout, ""},
        // three zones; 3948 is a multiple of 3
        SizeCase{4096, layoutOf({Row{1373, 2575, 24, 3, 16}, Row{3948, 0, 0, 0, 0}, Row{3948, 120, 24, 1, 16},
                                 Row{4068, 13, 5, 1, 0}, Row{4081, 13, 5, 1, 0}}),
                 ""},
        // 3949 leaves the remainder 1: block 3948 belongs to no partition
        SizeCase{4097, layoutOf({Row{1373, 2575, 24, 3, 16}, Row{3949, 0, 0, 0, 0}, Row{3949, 120, 24, 1, 16},
                                 Row{4069, 13, 5, 1, 0}, Row{4082, 13, 5, 1, 0}}),
                 ""}),
    [](const auto &info) { return "Blocks" + std::to_string(info.param.totalBlocks); });

} // namespace
