// The device record filled from a description, the six timing words derived
// from the core clock, and the firmware-partition block layout with the
// reserve arithmetic of the media layout.
#include "DriverFixture.h"

namespace {

using namespace drvtest;

class DeviceRecord : public DriverTest {};

// Cycles of the controller clock for the timing words, worked out here from
// the nanosecond values: rounded up, low 8 bits kept; TRhz rounded down;
// TRDelay the sum of the TRP and TReh fields.
std::array<uint32_t, 6> oracleWords(uint32_t corePll, const DevInfo &d)
{
    const uint32_t mhz = (corePll / 2) / 1000000;
    auto up = [&](int i) { return ((d.t[i] * mhz + 999) / 1000) & 0xFF; };
    auto pack = [](uint32_t b0, uint32_t b1, uint32_t b2, uint32_t b3) { return b0 | b1 << 8 | b2 << 16 | b3 << 24; };
    const uint32_t trp = up(tRP), treh = up(tREH);
    return {pack(up(tDS), up(tCS), up(tALS), up(tCLS)),
            pack(up(tDH), up(tCH), up(tALH), up(tCLH)),
            pack(up(tRR), up(tWB), up(tWH), up(tWP)),
            pack(up(tCEH), up(tRB), treh, trp),
            pack(up(tIR), up(tWHR), up(tCLR), (trp + treh) & 0xFF),
            pack(up(tAR), ((d.t[tRHZ] * mhz) / 1000) & 0xFF, up(tWW), 0)};
}

TEST_F(DeviceRecord, BoardDescriptionFillsTheRecord)
{
    EXPECT_EQ(call("TovuRTSL_NandGetDev"), host);
    // The core clock set to 216 MHz leaves 432 MHz in the clock-domain record.
    call("TovuRTSL_PllInit", {24000000, 0});
    call("TovuRTSL_PllSetCoreClk", {216000000});
    ASSERT_EQ(m.read32(sym("TovuClkDomainCtrl") + kCorePllOut), 432000000u);
    m.clearLog();

    EXPECT_EQ(call("TovuRTSL_NandSetDevInfo", {host, sym("TovuNAND_DevInfo")}), 0u);
    EXPECT_EQ(call("TovuRTSL_NandInit", {host, host}), 0u);

    EXPECT_EQ(dev(kDevCtrl), kBoardCtrl);
    EXPECT_EQ(m.read(host + kDevPresent, 1)[0], 1);
    const uint16_t logicExpected[kLogicFields] = {0xFFFC, 1, 1, 2048, 64, 2112, 512, 64, 4, 256, 1024, 2048, 2, 2};
    for (int f = 0; f < kLogicFields; f++)
        EXPECT_EQ(logic(LogicField(f)), logicExpected[f]) << "DevLogicInfo field " << f;

    std::string name = "ATO_AFND1G08U3_256MB_PG2K";
    std::vector<uint8_t> nameBytes(128, 0);
    std::copy(name.begin(), name.end(), nameBytes.begin());
    EXPECT_EQ(m.read(host + kDevName, 128), nameBytes);

    EXPECT_EQ(dev(kDevFormat), 0xFFFFFFFFu);
    EXPECT_EQ(dev(kDevFormat + 4), 0xFFFFFFFFu);
    EXPECT_EQ(dev(kDevDsmAddr), 0x0FFC8000u);
    EXPECT_EQ(dev(kDevDsmAddr + 4), 0u);
    // the dummy-write buffers: all 0xFF, each on a cache line of its own
    uint32_t dwMain = dev(kHostDWriteMain), dwSpare = dev(kHostDWriteSpare);
    EXPECT_EQ(m.read(dwMain, 2048), std::vector<uint8_t>(2048, 0xFF));
    EXPECT_EQ(m.read(dwSpare, 128), std::vector<uint8_t>(128, 0xFF));
    EXPECT_EQ(dwMain % 32, 0u);
    EXPECT_EQ(dwSpare % 32, 0u);
    // nothing fills the unused partition records
    EXPECT_EQ(m.read(host + kDevPartInfo, 220), std::vector<uint8_t>(220, 0));

    // the attached description reads as the board's
    uint32_t info = dev(kDevNandInfo);
    ASSERT_NE(info, 0u);
    EXPECT_EQ(m.read(info, kInfoBytes), m.read(sym("TovuNAND_DevInfo"), kInfoBytes));

    // timing: in the record and in the controller
    const uint32_t words[6] = {0x03030503, 0x020D0202, 0x03031605, 0x04031610, 0x07030D00, 0x00161503};
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(dev(kDevTiming + 4 * i), words[i]) << "Tim" << i;
        EXPECT_EQ(reg(m.nand(), NAND_TIMING0 + 4 * i), words[i]) << "Timing" << i;
    }
    EXPECT_EQ(call("TovuRTSL_NandGetDev"), host);
    EXPECT_EQ(call("TovuRTSL_NandGetHost"), host);
}

TEST_F(DeviceRecord, SetUpAccessSequenceOfTheBoard)
{
    setCorePll(432000000);
    m.clearLog();
    call("TovuRTSL_NandSetDevInfo", {host, sym("TovuNAND_DevInfo")});
    const std::vector<Acc> expected = {
        {"FIO", 'R', FIO_CTRL, 0},
        {"FIO", 'W', FIO_DSM, 0x80000094},
        {"FIO", 'W', FIO_CTRL, 0x56}, // the reset value 0x02 with EccEnable, SpareReadEnable, BchEnable
        {"FDMA", 'W', FDMA_DSM, 0x80000094},
        {"NAND", 'W', NAND_TIMING0 + 0x00, 0x03030503},
        {"NAND", 'W', NAND_TIMING0 + 0x04, 0x020D0202},
        {"NAND", 'W', NAND_TIMING0 + 0x08, 0x03031605},
        {"NAND", 'W', NAND_TIMING0 + 0x0C, 0x04031610},
        {"NAND", 'W', NAND_TIMING0 + 0x10, 0x07030D00},
        {"NAND", 'W', NAND_TIMING0 + 0x14, 0x00161503},
    };
    EXPECT_EQ(flashAccesses(), expected);
}

// Descriptions that differ from the board's in EccBits only.
struct EccCase {
    uint8_t eccBits;
    uint8_t attached; // EccBits seen through pNandInfo afterwards
    bool bch;         // a BCH set-up is made
};

class EccBitsCases : public DriverTest, public ::testing::WithParamInterface<EccCase> {};

TEST_P(EccBitsCases, RaiseBchSetUpAndDummyWriteAddress)
{
    const EccCase c = GetParam();
    DevInfo d;
    d.EccBits = c.eccBits;
    uint32_t info = placeInfo(d, "ECC_TEST");
    auto before = m.read(info, kInfoBytes);
    setCorePll(432000000);
    m.clearLog();

    EXPECT_EQ(call("TovuRTSL_NandSetDevInfo", {host, info}), 0u);
    EXPECT_EQ(call("TovuRTSL_NandInit", {host, host}), 0u);

    uint32_t attached = dev(kDevNandInfo);
    ASSERT_NE(attached, 0u);
    EXPECT_EQ(m.read(attached + kInfoEccBits, 1)[0], c.attached);
    // the caller's description is never written
    EXPECT_EQ(m.read(info, kInfoBytes), before);

    size_t dsmWrites = 0;
    for (const Acc &a : flashAccesses())
        if (a.kind == 'W' && ((a.block == "FIO" && a.offset == FIO_DSM) || (a.block == "FDMA" && a.offset == FDMA_DSM))) {
            EXPECT_EQ(a.value, 0x80000094u);
            dsmWrites++;
        }
    EXPECT_EQ(dsmWrites, c.bch ? 2u : 0u);
    EXPECT_EQ(reg(m.fio(), FIO_DSM), c.bch ? 0x80000094u : 0u);

    EXPECT_EQ(dev(kDevDsmAddr), c.bch ? 0x0FFC8000u : 0u);
    EXPECT_EQ(dev(kDevFormat), 0xFFFFFFFFu);
    EXPECT_EQ(dev(kDevFormat + 4), 0xFFFFFFFFu);
    EXPECT_EQ(m.read(dev(kHostDWriteMain), 2048), std::vector<uint8_t>(2048, 0xFF));
    EXPECT_EQ(m.read(dev(kHostDWriteSpare), 128), std::vector<uint8_t>(128, 0xFF));
    EXPECT_EQ(logic(TotalBlocks), 2048);
}

INSTANTIATE_TEST_SUITE_P(Driver, EccBitsCases,
                         ::testing::Values(EccCase{0, 0, false}, EccCase{3, 6, true}, EccCase{1, 6, true},
                                           EccCase{6, 6, true}));

TEST_F(DeviceRecord, EightBitBchWithA64ByteSpareStopsInItsLoop)
{
    DevInfo d;
    d.EccBits = 8;
    uint32_t info = placeInfo(d, "BCH8_SMALL_SPARE");
    setCorePll(432000000);
    m.clearLog();

    sim::CallResult r = m.call("TovuRTSL_NandSetDevInfo", {host, info});
    ASSERT_EQ(r.stop.kind, sim::Stop::Kind::TightLoop) << r.stop.message;
    EXPECT_NE(r.stop.message.find("TovuRTSL_NandDBDevConfig"), std::string::npos) << r.stop.message;

    // written before the stop: the description, the name, the control word
    // and the early geometry fields; nothing of the BCH set-up or after it
    EXPECT_NE(dev(kDevNandInfo), 0u);
    EXPECT_EQ(m.read(host + kDevName, 17), std::vector<uint8_t>({'B', 'C', 'H', '8', '_', 'S', 'M', 'A', 'L', 'L',
                                                                  '_', 'S', 'P', 'A', 'R', 'E', 0}));
    EXPECT_EQ(dev(kDevCtrl), kBoardCtrl);
    EXPECT_EQ(logic(SectorsPerPage), 4);
    EXPECT_EQ(logic(SectorSize), 512);
    EXPECT_EQ(logic(SectorsPerBlock), 256);
    EXPECT_EQ(logic(Cap), 0xFFFC);
    EXPECT_EQ(logic(MainSize), 0);
    EXPECT_EQ(logic(TotalBlocks), 0);
    EXPECT_TRUE(flashAccesses().empty());
    EXPECT_EQ(dev(kDevTiming), 0u);
}

TEST_F(DeviceRecord, EightBitBchWithA128ByteSpareSetsTheDoubleSpareFirst)
{
    DevInfo d;
    d.EccBits = 8;
    d.PageSize = 2176;
    d.SpareSize = 128;
    uint32_t info = placeInfo(d);
    setCorePll(432000000);
    call("TovuRTSL_FioExitRandomMode");
    m.clearLog();

    EXPECT_EQ(call("TovuRTSL_NandSetDevInfo", {host, info}), 0u);
    std::vector<Acc> acc = flashAccesses();
    acc.resize(std::min<size_t>(acc.size(), 6));
    const std::vector<Acc> expected = {
        {"FIO", 'R', FIO_CTRL, 0},          {"NAND", 'R', NAND_EXT, 0},
        {"NAND", 'W', NAND_EXT, 0x1},       {"FIO", 'W', FIO_DSM, 0x80000095},
        {"FIO", 'W', FIO_CTRL, 0x74},       {"FDMA", 'W', FDMA_DSM, 0x80000095},
    };
    EXPECT_EQ(acc, expected);
    EXPECT_EQ(logic(SpareSize), 128);
    EXPECT_EQ(logic(MainSize), 2048);
}

TEST_F(DeviceRecord, MainAreaOtherThan2048StopsAfterTheRaise)
{
    DevInfo d;
    d.PageSize = 4224;
    d.SpareSize = 128;
    d.EccBits = 3;
    uint32_t info = placeInfo(d);
    setCorePll(432000000);
    m.clearLog();

    sim::CallResult r = m.call("TovuRTSL_NandSetDevInfo", {host, info});
    ASSERT_EQ(r.stop.kind, sim::Stop::Kind::TightLoop) << r.stop.message;
    EXPECT_NE(r.stop.message.find("TovuRTSL_NandDBDevConfig"), std::string::npos) << r.stop.message;
    EXPECT_EQ(m.read(dev(kDevNandInfo) + kInfoEccBits, 1)[0], 6);
    EXPECT_TRUE(flashAccesses().empty());
}

// The set-up called on a record that is not marked present, and the timing
// load without a record, stop before they touch anything.
TEST_F(DeviceRecord, RecordNotPresentOrMissingStops)
{
    setCorePll(432000000);
    m.clearLog();
    sim::CallResult r = m.call("TovuRTSL_NandDBDevConfig", {host, sym("TovuNAND_DevInfo")});
    ASSERT_EQ(r.stop.kind, sim::Stop::Kind::TightLoop) << r.stop.message;
    EXPECT_NE(r.stop.message.find("TovuRTSL_NandDBDevConfig"), std::string::npos) << r.stop.message;
    EXPECT_EQ(dev(kDevNandInfo), 0u);
    EXPECT_EQ(dev(kDevCtrl), 0u);

    r = m.call("TovuRTSL_NandSetTiming", {0});
    ASSERT_EQ(r.stop.kind, sim::Stop::Kind::TightLoop) << r.stop.message;
    EXPECT_TRUE(flashAccesses().empty());
}

TEST_F(DeviceRecord, ChipSizeContributesItsLowThreeBits)
{
    DevInfo d;
    d.ChipSize = 0x0B; // 3 in the low bits
    uint32_t info = placeInfo(d);
    setCorePll(432000000);
    call("TovuRTSL_NandSetDevInfo", {host, info});
    EXPECT_EQ(dev(kDevCtrl), 0x03E00330u);
}

TEST_F(DeviceRecord, LongNameFillsTheFieldWithoutTerminator)
{
    std::string name(140, 'N');
    for (size_t i = 0; i < name.size(); i++)
        name[i] = char('A' + i % 26);
    uint32_t info = placeInfo(DevInfo{}, name);
    setCorePll(432000000);
    call("TovuRTSL_NandSetDevInfo", {host, info});
    auto field = m.read(host + kDevName, 128);
    EXPECT_EQ(std::string(field.begin(), field.end()), name.substr(0, 128));
    EXPECT_EQ(m.read(host + kDevPresent, 1)[0], 1); // the byte after the field is untouched
}

// ---------------------------------------------------------------- timing

// A row gives the six words it expects, or leaves them to the reference.
struct TimingCase {
    uint32_t corePll;
    bool fromReference = false;         // the words are oracleWords' for this clock
    std::array<uint32_t, 6> words = {}; // the words expected, when given
};
TimingCase given(uint32_t corePll, std::array<uint32_t, 6> words) { return {corePll, false, words}; }
TimingCase fromReference(uint32_t corePll) { return {corePll, true, {}}; }
void PrintTo(const TimingCase &c, std::ostream *os)
{
    *os << "core PLL " << c.corePll << " Hz" << (c.fromReference ? ", words from the reference" : "");
}

class Timing : public DriverTest, public ::testing::WithParamInterface<TimingCase> {};

TEST_P(Timing, SixWordsFromTheCorePllOutput)
{
    const TimingCase c = GetParam();
    const DevInfo board;
    std::array<uint32_t, 6> expected = c.words;
    if (c.fromReference)
        expected = oracleWords(c.corePll, board);
    else
        EXPECT_EQ(oracleWords(c.corePll, board), expected) << "the reference disagrees with the row's words";

    setCorePll(c.corePll);
    m.clearLog();
    call("TovuRTSL_NandSetDevInfo", {host, sym("TovuNAND_DevInfo")});

    std::vector<uint32_t> timingWrites;
    for (const Acc &a : flashAccesses())
        if (a.block == "NAND" && a.kind == 'W' && a.offset >= NAND_TIMING0 && a.offset < NAND_TIMING0 + 24) {
            EXPECT_EQ(a.offset, NAND_TIMING0 + 4 * timingWrites.size()) << "Timing0 .. Timing5 in order";
            timingWrites.push_back(a.value);
        }
    EXPECT_EQ(timingWrites, std::vector<uint32_t>(expected.begin(), expected.end()));
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(dev(kDevTiming + 4 * i), expected[i]) << "Tim" << i;
}

INSTANTIATE_TEST_SUITE_P(
    Driver, Timing,
    ::testing::Values(
        given(432000000, {0x03030503, 0x020D0202, 0x03031605, 0x04031610, 0x07030D00, 0x00161503}),
        given(0, {0, 0, 0, 0, 0, 0}),
        given(792000000, {0x05050805, 0x02170202, 0x05042808, 0x0604281C, 0x0A041800, 0x00282704}),
        given(300000000, {0x02020302, 0x01090101, 0x02020F03, 0x03020F0B, 0x05020900, 0x000F0F02}),
        // megahertz truncated before the conversion: 431999998 Hz is 215 MHz,
        // 399999998 Hz is 199 MHz (TRhz 19 where 200 MHz gives 20)
        fromReference(431999998), fromReference(399999998)));

// With no core clock set, the record and the timing registers as read back
// hold zero words, not only the writes the row above sees.
TEST_F(DeviceRecord, CoreClockNotSetGivesZeroWords)
{
    setCorePll(0);
    call("TovuRTSL_NandSetDevInfo", {host, sym("TovuNAND_DevInfo")});
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(dev(kDevTiming + 4 * i), 0u);
        EXPECT_EQ(reg(m.nand(), NAND_TIMING0 + 4 * i), 0u);
    }
}

TEST_F(DeviceRecord, CycleCountsAbove255KeepTheirLowBitsOnly)
{
    DevInfo d;
    d.t[tWB] = 255;   // 255 ns at 2000 MHz: 510 cycles, 0xFE kept
    d.t[tRR] = 1;     // the neighbours keep their own values
    d.t[tWH] = 2;
    uint32_t info = placeInfo(d);
    setCorePll(4000000000u);
    call("TovuRTSL_NandSetDevInfo", {host, info});
    auto expected = oracleWords(4000000000u, d);
    EXPECT_EQ((expected[2] >> 8) & 0xFF, 0xFEu);
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(dev(kDevTiming + 4 * i), expected[i]) << "Tim" << i;
}

// ---------------------------------------------------------------- layout

TEST_F(DeviceRecord, FirmwarePartitionLayoutOfTheBoard)
{
    attachBoard();
    call("TovuRTSL_NandCalFWPartInfo", {host});
    const uint32_t numBlks[15] = {1, 2, 2, 16, 256, 56, 240, 80, 480, 240, 0, 0, 96, 8, 8};
    const uint32_t startBlk[15] = {0, 1, 3, 5, 21, 277, 333, 573, 653, 1133, 0, 0, 1373, 1469, 1477};
    uint32_t fw = sym("TovuNAND_FwPartInfo"), nftl = sym("TovuNAND_NftlPartInfo");
    for (int id = 0; id < 10; id++) {
        EXPECT_EQ(m.read32(fw + 4 * id), startBlk[id]) << "StartBlk of " << id;
        EXPECT_EQ(m.read32(fw + 40 + 4 * id), numBlks[id]) << "NumBlks of " << id;
    }
    for (int id = 10; id < 15; id++) {
        EXPECT_EQ(m.read32(nftl + 4 * (id - 10)), startBlk[id]) << "StartBlk of " << id;
        EXPECT_EQ(m.read32(nftl + 20 + 4 * (id - 10)), numBlks[id]) << "NumBlks of " << id;
    }
    // the rest of the media record is left alone
    EXPECT_EQ(m.read(nftl + 40, 60), std::vector<uint8_t>(60, 0));
}

TEST_F(DeviceRecord, LayoutRoundsUpAndSkipsEmptyPartitions)
{
    attachBoard();
    // sizes written over the board's table for this run
    const int32_t sizes[15] = {131072, 131073, 0, 2048, 1, 0, 0, 0, 0, 0, 0, 262144, 0, 0, 131072};
    m.write(sym("TovuFW_PartitionSize"), sizes, sizeof sizes);
    call("TovuRTSL_NandCalFWPartInfo", {host});
    const uint32_t numBlks[15] = {1, 2, 0, 1, 1, 0, 0, 0, 0, 0, 0, 2, 0, 0, 1};
    const uint32_t startBlk[15] = {0, 1, 0, 3, 4, 0, 0, 0, 0, 0, 0, 5, 0, 0, 7};
    uint32_t fw = sym("TovuNAND_FwPartInfo"), nftl = sym("TovuNAND_NftlPartInfo");
    for (int id = 0; id < 15; id++) {
        uint32_t base = id < 10 ? fw : nftl, idx = id < 10 ? id : id - 10, n = id < 10 ? 10 : 5;
        EXPECT_EQ(m.read32(base + 4 * idx), startBlk[id]) << "StartBlk of " << id;
        EXPECT_EQ(m.read32(base + 4 * (n + idx)), numBlks[id]) << "NumBlks of " << id;
    }
}

struct RsvCase {
    int numBlk, minRsv, zones, rsv;
};

class Reserve : public DriverTest, public ::testing::WithParamInterface<RsvCase> {};

TEST_P(Reserve, ZonesAndReservePerZone)
{
    const RsvCase c = GetParam();
    uint32_t out = reserve(8, 0xEE);
    call("TovuRTSL_NandGetRsvBlks", {uint32_t(c.numBlk), 1000, 24, uint32_t(c.minRsv), out, out + 4});
    EXPECT_EQ(int32_t(m.read32(out)), c.zones);
    EXPECT_EQ(int32_t(m.read32(out + 4)), c.rsv);
}

INSTANTIATE_TEST_SUITE_P(Driver, Reserve,
                         ::testing::Values(RsvCase{96, 24, 1, 24}, RsvCase{8, 5, 1, 5}, RsvCase{300, 5, 1, 8},
                                           RsvCase{1000, 24, 1, 24}, RsvCase{1001, 24, 2, 24},
                                           RsvCase{1500, 5, 2, 18}, RsvCase{2500, 24, 3, 24}));

} // namespace
