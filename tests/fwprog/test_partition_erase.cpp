// Partition erase by the meta record's block ranges, with its result, its
// messages and the partition-table entry it clears; the progress line of
// the image writer's callback.
#include "FwprogFixture.h"

#include <functional>

namespace {

using namespace fwptest;

// The table written before each erase: entry 2 and entry 11 carry values of
// their own, so a table rewrite shows. Entry 2 records an image this run
// did not program; entry 11 lacks the magic.
std::vector<uint8_t> markedTable()
{
    std::vector<uint8_t> t(kPtbBytes, 0);
    for (int id : {2, 11})
        for (uint32_t i = 0; i < 24; i += 4)
            put32(&t[kEntryBytes * id + i], 0x01020304u * uint32_t(id) + i);
    put32(&t[kEntryBytes * 2 + 24], kPtbMagic);
    return t;
}

struct EraseCase {
    const char *name;
    int id;
    std::vector<uint32_t> factoryBad;  // before the NAND start-up
    bool writeTable;                   // a table and meta record on flash first
    std::vector<std::string> faults;   // after the table is written
    int result;
    std::string console;               // after "\r\nerase <name> ..."
    std::vector<uint32_t> erased, kept; // blocks dirtied before, erased or not after
    enum { TableKept, EntryCleared, TableRebuilt, TableErased } table;
};
void PrintTo(const EraseCase &c, std::ostream *os) { *os << c.name; }

class PartitionErase : public StepTest, public ::testing::WithParamInterface<EraseCase> {};

TEST_P(PartitionErase, ResultMessagesBlocksAndTable)
{
    const EraseCase &c = GetParam();
    for (uint32_t b : c.factoryBad)
        flash->device.markFactoryBad(b);
    nandInit();
    if (c.writeTable)
        writeTable(markedTable());
    const std::vector<uint8_t> before = tableOnFlash();
    for (uint32_t b : c.erased)
        dirty(b, b % 64);
    for (uint32_t b : c.kept)
        dirty(b);
    for (const auto &f : c.faults)
        fault(f);

    EXPECT_EQ(int(call("TovuFWPROG_EraseNandPart", {uint32_t(c.id)})), c.result);
    EXPECT_EQ(m.console(), std::string("\r\nerase ") + kName[c.id] + " ..." + c.console);
    for (uint32_t b : c.erased)
        EXPECT_TRUE(flash->device.blockErased(b)) << "block " << b;
    for (uint32_t b : c.kept)
        EXPECT_FALSE(flash->device.blockErased(b)) << "block " << b;

    const std::vector<uint8_t> after = tableOnFlash();
    switch (c.table) {
    case EraseCase::TableKept:
        EXPECT_EQ(after, before);
        break;
    case EraseCase::EntryCleared:
        for (int id = 0; id < 15; id++) {
            if (id == c.id && id < 10) {
                EXPECT_EQ(entry(after, id), emptyEntry()) << "the all-ones entry is stored as an empty one";
            } else if (id == c.id) {
                EXPECT_EQ(entry(after, id), std::vector<uint8_t>(kEntryBytes, 0xFF)) << "media entries go as they are";
            } else if (id == 2) {
                // the table is not one this run wrote: the image it records
                // is not this run's, and goes
                EXPECT_EQ(entry(after, id), emptyEntry());
            } else if (c.writeTable) {
                EXPECT_EQ(entry(after, id), entry(before, id)) << id;
            }
        }
        EXPECT_EQ(le32(&metaOnFlash()[kMetaMagicOffset]), kMetaMagic);
        break;
    case EraseCase::TableRebuilt:
        // from the all-ones record: entries 0 to 9 empty, the media entries
        // and the reserved bytes as read, the boot parameters zero
        for (int id = 0; id < 15; id++)
            EXPECT_EQ(entry(after, id), id < 10 ? emptyEntry() : std::vector<uint8_t>(kEntryBytes, 0xFF)) << id;
        EXPECT_EQ(std::vector<uint8_t>(after.begin() + kParamOffset, after.begin() + kRsvOffset - 4),
                  std::vector<uint8_t>(kParamBytes - 4, 0));
        EXPECT_EQ(le32(&after[kRsvOffset - 4]), kPtbMagic);
        EXPECT_EQ(std::vector<uint8_t>(after.begin() + kRsvOffset, after.end()),
                  std::vector<uint8_t>(kPtbBytes - kRsvOffset, 0xFF));
        EXPECT_EQ(le32(&metaOnFlash()[kMetaMagicOffset]), kMetaMagic);
        break;
    case EraseCase::TableErased:
        EXPECT_TRUE(flash->device.blockErased(1));
        EXPECT_TRUE(flash->device.blockErased(2));
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Steps, PartitionErase,
    ::testing::Values(
        EraseCase{"Bootloader", 2, {}, true, {}, 0, "Done", {3, 4}, {}, EraseCase::EntryCleared},
        EraseCase{"Hibernation", 9, {}, true, {}, 0, "Done", {1133, 1200, 1372}, {1132, 1373},
                  EraseCase::EntryCleared},
        EraseCase{"LastBlockFactoryBad", 2, {4}, true, {}, 1, "\r\ninitial bad block found. <block 4>Done", {3}, {},
                  EraseCase::TableKept},
        EraseCase{"MiddleBlockRefusesItsErase", 8, {}, true, {"erase-fail block=700"}, 0, " failed! <block 700>Done",
                  {653, 701, 1132}, {700}, EraseCase::EntryCleared},
        EraseCase{"LastBlockRefusesItsErase", 2, {}, true, {"erase-fail block=4"}, -3, " failed! <block 4>", {3}, {4},
                  EraseCase::TableKept},
        EraseCase{"NoBlocksStillClearsTheEntry", 11, {}, true, {}, 0, "Done", {}, {}, EraseCase::EntryCleared},
        EraseCase{"ErasedMetaRecordGivesAnEmptyRange", 2, {}, false, {}, 0, "Done", {}, {3, 4},
                  EraseCase::EntryCleared},
        EraseCase{"UnreadableMetaRecordErasesNothing", 2, {1, 2}, false, {}, -5, "\r\nGet meta failed", {}, {3, 4},
                  EraseCase::TableKept},
        EraseCase{"TablePartitionIsNotRewritten", 1, {}, true, {}, 0, "Done", {}, {}, EraseCase::TableErased},
        // the blocks are erased, the table is not written: no "Done"
        EraseCase{"TableWriteFails", 2, {}, true, kUnwritableTablePartition, -3,
                  failedTableWrite() + "Unable to update PTB!", {3, 4}, {}, EraseCase::TableErased},
        EraseCase{"TableReadUncorrectable", 2, {}, true, {"bit-errors block=1 page=0 bits=40"}, 0,
                  "\r\nTovuNonOS_NandRead ECC error\r\nGet ptb failedCan't get ptb, erase itDone", {3, 4}, {},
                  EraseCase::TableRebuilt},
        EraseCase{"TableReadDmaError", 9, {}, true, {"fio-dma-error error=read block=1 page=0"}, 0,
                  "\r\nTovuNonOS_NandRead DMA error\r\nGet ptb failedCan't get ptb, erase itDone", {1133, 1372}, {},
                  EraseCase::TableRebuilt}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(StepTest, WholeDeviceEraseSkipsFactoryBadBlocksAndKeepsNoTable)
{
    flash->device.markFactoryBad(1500);
    nandInit();
    writeTable(markedTable());
    for (uint32_t b : {0u, 5u, 1499u, 1501u, 2047u})
        dirty(b);
    flash->stats = {};

    EXPECT_EQ(int(call("TovuFWPROG_EraseNandPart", {15})), 0);
    EXPECT_EQ(m.console(), "\r\nerase ALL ...\r\ninitial bad block found. <block 1500>Done");
    EXPECT_EQ(flash->stats.erases, 2047u) << "every block but the factory-bad one, once";
    for (uint32_t b : {0u, 1u, 5u, 1499u, 1501u, 2047u})
        EXPECT_TRUE(flash->device.blockErased(b)) << b;
    EXPECT_TRUE(flash->device.isFactoryBad(1500));
}

TEST_F(StepTest, PartitionEraseTakesALateBadBlockAndClearsItsMark)
{
    constexpr uint32_t kLate = kStartBlk[9] + 7; // inside the hibernation partition
    nandInit();
    writeTable(markedTable());
    // a late mark as the page layer leaves one: the table's answer and the
    // marker byte of page 2
    ASSERT_EQ(int(call("TovuNonOS_NandBbtUpdate", {kLate, 0, 2})), 0);
    ASSERT_EQ(int(call("TovuNonOS_NandBbtIsBadBlock", {kLate})), 2);
    std::vector<uint8_t> mainB(drvtest::kMain, 0x5A), spareB(drvtest::kSpare, 0xFF);
    spareB[0] = 0x00;
    flash->device.rawWrite(kLate * drvtest::kPages + 2, mainB.data(), spareB.data());
    m.clearConsole();

    EXPECT_EQ(int(call("TovuFWPROG_EraseNandPart", {9})), 0) << m.console();
    EXPECT_TRUE(flash->device.blockErased(kLate)) << "the late-bad block is erased with its range";
    EXPECT_EQ(int(call("TovuNonOS_NandBbtIsBadBlock", {kLate})), 0) << "and answers good again";
    // the copies on flash say so too: a table loaded from them agrees
    ASSERT_EQ(int(call("TovuNonOS_NandBbtExist")), 0) << m.console();
    EXPECT_EQ(int(call("TovuNonOS_NandBbtIsBadBlock", {kLate})), 0);
}

TEST_F(StepTest, ProgressLineRewritesItselfInPlace)
{
    const uint32_t progress = sym("NandOutputProgress");
    for (int pct : {37, 0, 100, -5}) {
        m.clearConsole();
        sim::CallResult res = m.callAddress(progress, false, {uint32_t(pct), 0xDEADBEEF});
        ASSERT_TRUE(res.returned()) << res.stop.message;
        EXPECT_EQ(res.r0, 0u);
        EXPECT_EQ(m.console(), "\rprogress: " + std::to_string(pct));
    }
}

} // namespace
