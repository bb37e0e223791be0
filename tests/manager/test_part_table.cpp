// The partition table on flash on the real firmware: the repair of a record
// before it is written, the block it goes into, the read back, and the
// failures of both directions.
#include "manager/WriterFixture.h"

#include <functional>
#include <random>

using namespace writertest;

namespace {

constexpr uint32_t kTable = 4096, kEntry = 28, kParam = 420, kParamSize = 1108, kRsv = 1528;
constexpr uint32_t kPtbMagic = 0x8732DFE6;

class PartTable : public WriterTest {
protected:
    // Writes a record through TovuNonOS_NandSetPartTable; rec becomes what
    // the caller's record holds afterwards.
    int setTable(std::vector<uint8_t> &rec, uint32_t offset = 0)
    {
        uint32_t a = place(rec.data(), rec.size(), offset);
        int rc = int(call("TovuNonOS_NandSetPartTable", {a}));
        rec = m.read(a, kTable);
        return rc;
    }
    std::vector<uint8_t> getTable(int *rc)
    {
        uint32_t a = reserve(kTable, 0xA5);
        *rc = int(call("TovuNonOS_NandGetPartTable", {a}));
        return m.read(a, kTable);
    }
    std::vector<uint8_t> tableOnChip(uint32_t block)
    {
        std::vector<uint8_t> t = chipMain(block, 0), p1 = chipMain(block, 1);
        t.insert(t.end(), p1.begin(), p1.end());
        return t;
    }
};

// ---- repair rules

struct RepairCase {
    const char *name;
    std::function<std::vector<uint8_t>()> input;
    std::function<std::vector<uint8_t>(std::vector<uint8_t>)> expected; // from the input
    uint32_t offset;                                                     // of the caller's record
};

// Random bytes with every magic valid.
std::vector<uint8_t> validRecord(uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<uint8_t> r(kTable);
    for (auto &b : r)
        b = uint8_t(rng());
    for (int id = 0; id < 15; id++)
        put32(r, kEntry * id + 24, kPtbMagic);
    put32(r, kParam + 1104, kPtbMagic);
    return r;
}
void clearEntry(std::vector<uint8_t> &r, int id)
{
    std::fill(r.begin() + kEntry * id, r.begin() + kEntry * id + 24, 0);
    put32(r, kEntry * id + 24, kPtbMagic);
}

const RepairCase kRepairs[] = {
    {"WrongEntryMagics3And12",
     [] {
         auto r = validRecord(1);
         put32(r, kEntry * 3 + 24, 0x8732DFE7);
         put32(r, kEntry * 12 + 24, 0x12345678);
         return r;
     },
     [](std::vector<uint8_t> r) {
         clearEntry(r, 3); // entry 12, a media partition, is written as it is
         return r;
     },
     0},
    {"AllOnes", [] { return std::vector<uint8_t>(kTable, 0xFF); },
     [](std::vector<uint8_t> r) {
         std::fill(r.begin() + kParam, r.begin() + kParam + kParamSize, 0);
         put32(r, kParam + 1104, kPtbMagic);
         for (int id = 0; id < 10; id++)
             clearEntry(r, id);
         return r; // entries 10 to 14 and Rsv stay 0xFF
     },
     0},
    {"WrongParamMagicOnly",
     [] {
         auto r = validRecord(2);
         r[kParam + 1107] ^= 0x80;
         return r;
     },
     [](std::vector<uint8_t> r) {
         std::fill(r.begin() + kParam, r.begin() + kParam + kParamSize, 0);
         put32(r, kParam + 1104, kPtbMagic);
         return r;
     },
     0},
    {"AllValidUnalignedRecord", [] { return validRecord(3); }, [](std::vector<uint8_t> r) { return r; }, 4},
};

class TableRepair : public PartTable, public ::testing::WithParamInterface<RepairCase> {};

TEST_P(TableRepair, RepairedRecordWrittenAndReadBack)
{
    const RepairCase &c = GetParam();
    std::vector<uint8_t> rec = c.input();
    const std::vector<uint8_t> want = c.expected(rec);
    fillOld(kPtbFirst + 1, 77);

    EXPECT_EQ(setTable(rec, c.offset), 0) << m.console();
    EXPECT_EQ(rec, want) << "the caller sees the repaired record";
    EXPECT_EQ(tableOnChip(kPtbFirst), want);
    int rc = 0;
    EXPECT_EQ(getTable(&rc), want);
    EXPECT_EQ(rc, 0);

    // table pages and the meta record's page each programmed once, the rest
    // of the partition erased
    EXPECT_EQ(programs(kPtbFirst, 0), 1u);
    EXPECT_EQ(programs(kPtbFirst, 1), 1u);
    EXPECT_EQ(programs(kPtbFirst, 2), 1u);
    for (uint32_t p = 3; p < kPages; p++)
        EXPECT_EQ(programs(kPtbFirst, p), 0u) << "page " << p;
    EXPECT_EQ(le32(chipMain(kPtbFirst, 2), 600), 0x33219FBDu) << "meta record beside the table";
    EXPECT_TRUE(erasedBlock(kPtbFirst + 1));
    EXPECT_EQ(m.console(), "");
}

INSTANTIATE_TEST_SUITE_P(Records, TableRepair, ::testing::ValuesIn(kRepairs),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- which block takes the table

struct PlaceCase {
    const char *name;
    std::vector<uint32_t> factoryBad, lateBad;
    uint32_t tableBlock;
    std::string console;
    bool table = false; // answers from the established bad-block table
};

class TablePlace : public PartTable, public ::testing::WithParamInterface<PlaceCase> {};

TEST_P(TablePlace, WriterAndReaderAgree)
{
    const PlaceCase &c = GetParam();
    for (uint32_t b : c.factoryBad)
        factoryBad(b);
    for (uint32_t b : c.lateBad)
        lateBad(b);
    if (c.table) {
        establishTable();
        m.clearConsole();
    }
    std::vector<uint8_t> rec = validRecord(9);

    EXPECT_EQ(setTable(rec), 0) << m.console();
    EXPECT_EQ(tableOnChip(c.tableBlock), rec);
    EXPECT_EQ(le32(chipMain(c.tableBlock, 2), 600), 0x33219FBDu) << "meta record in the table's block";
    int rc = 0;
    EXPECT_EQ(getTable(&rc), rec);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(m.console(), c.console);
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, TablePlace,
    ::testing::Values(PlaceCase{"NoBadBlock", {}, {}, kPtbFirst, ""},
                      PlaceCase{"FirstFactoryBad", {kPtbFirst}, {}, kPtbFirst + 1,
                                "\r\ninitial bad block found. <block 1>"},
                      // the erase clears the late mark, so the reader takes it too
                      PlaceCase{"FirstLateBad", {}, {kPtbFirst}, kPtbFirst, ""},
                      PlaceCase{"FirstFactoryBadInTheTable", {kPtbFirst}, {}, kPtbFirst + 1,
                                "\r\ninitial bad block found. <block 1>", true},
                      PlaceCase{"FirstLateBadInTheTable", {}, {kPtbFirst}, kPtbFirst, "", true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(PartTable, ErasedPartitionReadsAllOnes)
{
    int rc = -99;
    EXPECT_EQ(getTable(&rc), std::vector<uint8_t>(kTable, 0xFF));
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(m.console(), "");
}

TEST_F(PartTable, EveryBlockBad)
{
    factoryBad(kPtbFirst);
    factoryBad(kPtbFirst + 1);
    int rc = 0;
    EXPECT_EQ(getTable(&rc), std::vector<uint8_t>(kTable, 0xFF));
    EXPECT_EQ(rc, -2);
    EXPECT_EQ(m.console(), "\r\nGet ptb failed");

    m.clearConsole();
    uint64_t programsBefore = flash->stats.pagePrograms;
    std::vector<uint8_t> rec = validRecord(4);
    EXPECT_EQ(setTable(rec), -3);
    expectInOrder({"\r\ninitial bad block found. <block 1>", "\r\ninitial bad block found. <block 2>",
                   "\r\nSet ptb failed"});
    EXPECT_FALSE(printed("set meta failed")) << "no meta record after a failed table";
    EXPECT_EQ(flash->stats.pagePrograms, programsBefore);
}

TEST_F(PartTable, ReadFailureGivesAllOnes)
{
    std::vector<uint8_t> rec = validRecord(5);
    ASSERT_EQ(setTable(rec), 0);
    fault("bit-errors block=1 page=1 bits=40 sticky");
    m.clearConsole();
    int rc = 0;
    EXPECT_EQ(getTable(&rc), std::vector<uint8_t>(kTable, 0xFF));
    EXPECT_EQ(rc, -2);
    expectInOrder({"\r\nTovuNonOS_NandRead ECC error", "\r\nGet ptb failed"});
}

// A first block that refuses its erase and cannot be marked still answers
// good: the new table goes into the next block, while any later read takes
// the first block and gets the previous table. The write reports the
// failure, and no meta record is written.
TEST_F(PartTable, UnmarkableFirstBlock)
{
    std::vector<uint8_t> old = validRecord(6);
    ASSERT_EQ(setTable(old), 0);
    fault("erase-fail block=1 sticky");
    fault("program-fail block=1 sticky");
    m.clearConsole();
    const uint32_t metaPrograms = programs(kPtbFirst, 2);
    std::vector<uint8_t> rec = validRecord(7);

    EXPECT_EQ(setTable(rec), -3);
    expectInOrder({"\r\nerase failed. <block 1>", "\r\nmark bad block failed. <block 1>...", "\r\nTry next block...",
                   "\r\nSet ptb failed"});
    EXPECT_TRUE(m.console().ends_with("\r\nSet ptb failed")) << m.console();
    EXPECT_EQ(tableOnChip(kPtbFirst + 1), rec);
    EXPECT_EQ(programs(kPtbFirst, 2), metaPrograms + 1) << "the failed marker only, no meta record";
    EXPECT_EQ(programs(kPtbFirst + 1, 2), 0u) << "no meta record beside the new table";
    int rc = 0;
    EXPECT_EQ(getTable(&rc), old);
    EXPECT_EQ(rc, 0);
}

TEST_F(PartTable, DevParamHookLeavesTheRecord)
{
    auto rec = validRecord(8);
    uint32_t a = place(rec.data(), rec.size());
    call("TovuNonOS_NandGetDevParam", {a});
    EXPECT_EQ(m.read(a, kTable), rec);
    EXPECT_TRUE(flashAccesses().empty());
}

} // namespace
