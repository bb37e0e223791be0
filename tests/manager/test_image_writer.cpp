// The image writer on the real firmware: data placed page by page from the
// first usable block of a range, blocks that fail replaced by the next one,
// the rest of the range erased, progress reported by the callback contract.
#include "manager/WriterFixture.h"

#include <map>

using namespace writertest;

namespace {

class ImageWriter : public WriterTest {
protected:
    // Source bytes: rawSize bytes followed by a page of more bytes, which the
    // last page takes whole.
    uint32_t placeSource(uint32_t rawSize, uint32_t seed, uint32_t offset = 0)
    {
        src = randomBytes(rawSize + kMain, seed);
        return place(src.data(), src.size(), offset);
    }

    // The data lies in these blocks, in order, from page 0 of each, and every
    // page of them was programmed once; pages after the last data page were
    // not programmed.
    void expectDataIn(const std::vector<uint32_t> &blocks, uint32_t rawSize)
    {
        uint32_t pagesTotal = rawSize == 0 ? 1 : (rawSize + kMain - 1) / kMain;
        uint32_t page = 0;
        for (uint32_t b : blocks) {
            for (uint32_t p = 0; p < kPages; p++, page++) {
                if (page < pagesTotal) {
                    std::vector<uint8_t> want(src.begin() + page * kMain, src.begin() + (page + 1) * kMain);
                    ASSERT_EQ(chipMain(b, p), want) << "block " << b << " page " << p;
                    EXPECT_EQ(programs(b, p), 1u) << "block " << b << " page " << p;
                } else {
                    EXPECT_EQ(programs(b, p), 0u) << "block " << b << " page " << p;
                    EXPECT_TRUE(erasedPage(b, p)) << "block " << b << " page " << p;
                }
            }
        }
        EXPECT_GE(page, pagesTotal) << "the data needs more blocks than listed";
    }

    std::vector<uint8_t> src;
};

// One megabyte-sized image through a range with room to spare: the worked
// example of the progress contract, every page verified in place, and the
// blocks after the data erased whatever they held.
TEST_F(ImageWriter, DataAcrossBlocksProgressAndRestOfRangeErased)
{
    const uint32_t rawSize = 1000000, start = 100, num = 12;
    uint32_t pRaw = placeSource(rawSize, 7);
    for (uint32_t b = start; b < start + num; b++)
        fillOld(b, b * 1000);

    EXPECT_EQ(progBlock(pRaw, rawSize, start, num), 0);

    EXPECT_EQ(progress(), (std::vector<int>{13, 26, 39, 52, 65, 78, 91, 100}));
    expectDataIn({100, 101, 102, 103, 104, 105, 106, 107}, rawSize);
    for (uint32_t b = 108; b < start + num; b++) {
        EXPECT_TRUE(erasedBlock(b)) << "block " << b;
        EXPECT_EQ(flash->device.eraseCount(b), 1u) << "block " << b;
    }
    for (uint32_t b = start; b < start + num; b++)
        EXPECT_EQ(flash->device.eraseCount(b), 1u) << "block " << b;
    EXPECT_EQ(flash->device.eraseCount(start + num), 0u) << "the range ends before this block";
    EXPECT_EQ(flash->device.eraseCount(start - 1), 0u);
    EXPECT_EQ(m.console(), "");
}

// Sizes at the page and block boundaries, and a source that is not 8-byte
// aligned: how many pages are written and what the callback hears.
struct SizeCase {
    const char *name;
    uint32_t rawSize;
    uint32_t srcOffset;
    std::vector<int> progress;
};

class WriterSizes : public ImageWriter, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(WriterSizes, PagesWrittenAndProgress)
{
    const SizeCase &c = GetParam();
    uint32_t pRaw = placeSource(c.rawSize, 11, c.srcOffset);
    fillOld(301, 5);
    fillOld(302, 6);

    EXPECT_EQ(progBlock(pRaw, c.rawSize, 300, 3), 0);

    EXPECT_EQ(progress(), c.progress);
    if (c.rawSize > kBlockBytes)
        expectDataIn({300, 301}, c.rawSize);
    else
        expectDataIn({300}, c.rawSize);
    EXPECT_TRUE(erasedBlock(302));
    if (c.rawSize <= kBlockBytes) {
        EXPECT_TRUE(erasedBlock(301));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Boundaries, WriterSizes,
    ::testing::Values(SizeCase{"Empty", 0, 0, {100}},                  // one page all the same
                      SizeCase{"OneByte", 1, 0, {100}},
                      SizeCase{"TwoPagesAndOneByte", 4097, 0, {100}},  // the third page takes bytes past the end
                      SizeCase{"UnalignedSource", 10000, 3, {100}},    // staged through the bounce buffer
                      SizeCase{"ExactlyOneBlock", kBlockBytes, 0, {100}},
                      // 131073 / 100 = 1310; 131072 / 1310 = 100, then the final 100
                      SizeCase{"OneBlockAndOneByte", kBlockBytes + 1, 0, {100, 100}},
                      SizeCase{"TwoBlocksMinusAPage", 2 * kBlockBytes - kMain, 5, {50, 100}}),
    [](const auto &info) { return std::string(info.param.name); });

// Blocks that are passed over or fail on the way: where the data ends up, what
// is printed, which blocks carry late marks, what the callback hears.
struct BlockCase {
    const char *name;
    std::vector<uint32_t> factoryBad, lateBad;
    std::vector<std::string> faults;
    unsigned corruptCompare; // the writer's Nth comparison sees a changed byte
    std::vector<uint32_t> dataBlocks;
    std::vector<uint32_t> marked; // blocks left with the late marks
    std::vector<std::string> console;
    std::vector<uint32_t> partial; // failed block: pages 0..n-1 kept its share of the data
    uint32_t partialPages;
};

class WriterBlocks : public ImageWriter, public ::testing::WithParamInterface<BlockCase> {};

// 300000 bytes: two full blocks and 19 pages of a third; divisor 3000.
constexpr uint32_t kThreeBlockImage = 300000;

TEST_P(WriterBlocks, DataRestartsInTheNextUsableBlock)
{
    const BlockCase &c = GetParam();
    uint32_t pRaw = placeSource(kThreeBlockImage, 21);
    for (uint32_t b : c.factoryBad)
        factoryBad(b);
    for (uint32_t b : c.lateBad)
        lateBad(b);
    for (const std::string &f : c.faults)
        fault(f);

    EXPECT_EQ(progBlock(pRaw, kThreeBlockImage, 200, 6, true, c.corruptCompare), 0);

    EXPECT_EQ(progress(), (std::vector<int>{43, 87, 100})) << "no report for a block passed over or failed";
    expectDataIn(c.dataBlocks, kThreeBlockImage);
    expectInOrder(c.console);
    for (uint32_t b = 200; b < 206; b++) {
        bool wantMark = std::find(c.marked.begin(), c.marked.end(), b) != c.marked.end();
        EXPECT_EQ(lateMarked(b), wantMark) << "block " << b;
        bool used = std::find(c.dataBlocks.begin(), c.dataBlocks.end(), b) != c.dataBlocks.end();
        bool bad = std::find(c.factoryBad.begin(), c.factoryBad.end(), b) != c.factoryBad.end();
        if (bad) {
            EXPECT_EQ(flash->device.eraseCount(b), 0u) << "factory-bad block " << b << " erased";
        } else if (!used && !wantMark) {
            EXPECT_TRUE(erasedBlock(b)) << "block " << b;
        }
    }
    if (!c.partial.empty()) {
        // the failed block keeps the pages it took, with the data of the
        // block position it was meant to fill
        uint32_t fb = c.partial[0], dataPage = c.partial[1];
        for (uint32_t p = 0; p < c.partialPages; p++) {
            std::vector<uint8_t> want(src.begin() + (dataPage + p) * kMain, src.begin() + (dataPage + p + 1) * kMain);
            EXPECT_EQ(chipMain(fb, p), want) << "failed block page " << p;
        }
    }
    EXPECT_FALSE(printed("mark bad block failed"));
}

INSTANTIATE_TEST_SUITE_P(
    Failures, WriterBlocks,
    ::testing::Values(
        BlockCase{"FactoryBadPassedOver", {201}, {}, {}, 0, {200, 202, 203}, {},
                  {"\r\ninitial bad block found. <block 201>"}, {}, 0},
        BlockCase{"LateBadErasedAndUsed", {}, {201}, {}, 0, {200, 201, 202}, {}, {}, {}, 0},
        BlockCase{"EraseFails", {}, {}, {"erase-fail block=201"}, 0, {200, 202, 203}, {201},
                  {"\r\nerase failed. <block 201>", "\r\nTry next block..."}, {}, 0},
        BlockCase{"ProgramFailsAtPage3", {}, {}, {"program-fail block=202 page=3"}, 0, {200, 201, 203}, {202},
                  {"\r\nprogram failed. <block 202, page 3>", "\r\nlate developed bad block found. <block 202>"},
                  {202, 2 * kPages}, 3},
        BlockCase{"ReadBackUncorrectable", {}, {}, {"bit-errors block=201 page=5 bits=40 sticky"}, 0,
                  {200, 202, 203}, {201},
                  {"\r\nread failed. <block 201, page 5>", "\r\nlate developed bad block found. <block 201>"},
                  {201, kPages}, 5},
        // comparison 64 + 10 + 1 is page 10 of the second block
        BlockCase{"ReadBackDiffers", {}, {}, {}, kPages + 11, {200, 202, 203}, {201},
                  {"\r\ncheck failed. <block 201, page 10>", "\r\nlate developed bad block found. <block 201>"},
                  {201, kPages}, 10},
        BlockCase{"FirstBlockBadSecondFails", {200}, {}, {"program-fail block=201 page=0"}, 0, {202, 203, 204},
                  {201},
                  {"\r\ninitial bad block found. <block 200>", "\r\nprogram failed. <block 201, page 0>"}, {}, 0}),
    [](const auto &info) { return std::string(info.param.name); });

// The result follows the data, and whether every block the walk passed by
// is erased, holds the data or is bad on flash.
struct ResultCase {
    const char *name;
    uint32_t rawSize, num;
    std::vector<uint32_t> factoryBad;
    std::vector<std::string> faults;
    int result;
    std::vector<int> progress;
    std::vector<std::string> console;
};

void PrintTo(const ResultCase &c, std::ostream *os) { *os << c.name; }

class WriterResult : public ImageWriter, public ::testing::WithParamInterface<ResultCase> {};

TEST_P(WriterResult, ResultAndReports)
{
    const ResultCase &c = GetParam();
    uint32_t pRaw = placeSource(c.rawSize, 31);
    for (uint32_t b : c.factoryBad)
        factoryBad(b);
    for (const std::string &f : c.faults)
        fault(f);
    EXPECT_EQ(progBlock(pRaw, c.rawSize, 400, c.num), c.result);
    EXPECT_EQ(progress(), c.progress);
    expectInOrder(c.console);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, WriterResult,
    ::testing::Values(
        ResultCase{"DoesNotFit", kThreeBlockImage, 2, {}, {}, -1, {43, 87}, {}},
        // 133120 / 100 = 1331: the one fill report is 131072 / 1331
        ResultCase{"DoesNotFitOneBlock", kBlockBytes + kMain, 1, {}, {}, -1, {98}, {}},
        ResultCase{"BadBlockLeavesTooFew", kThreeBlockImage, 3, {401}, {}, -1, {43, 87}, {}},
        ResultCase{"LastBlockFactoryBad", 5000, 3, {402}, {}, 0, {100},
                   {"\r\ninitial bad block found. <block 402>"}},
        // the block that refused its erase is marked: bad for any reader
        ResultCase{"LastBlockEraseFailsAfterData", 5000, 3, {}, {"erase-fail block=402"}, 0, {100},
                   {"\r\nerase failed. <block 402>", "\r\nTry next block..."}},
        ResultCase{"EarlierEraseFailureForgotten", 5000, 3, {}, {"erase-fail block=401"}, 0, {100},
                   {"\r\nerase failed. <block 401>", "\r\nTry next block..."}},
        ResultCase{"AllFactoryBad", 5000, 3, {400, 401, 402}, {}, -1, {},
                   {"\r\ninitial bad block found. <block 400>", "\r\ninitial bad block found. <block 401>",
                    "\r\ninitial bad block found. <block 402>"}},
        // The erase fails and the marker cannot be programmed either: the
        // block still answers good ahead of the data, so a reader walking the
        // range would take it for the data's first block.
        ResultCase{"MarkingFails", 5000, 3, {}, {"erase-fail block=400", "program-fail block=400 sticky"}, -1, {100},
                   {"\r\nerase failed. <block 400>", "\r\nmark bad block failed. <block 400>...",
                    "\r\nTry next block..."}},
        // the same for a block whose page program failed
        ResultCase{"MarkingFailsAfterAProgramFailure", 5000, 3, {}, {"program-fail block=400 sticky"}, -1, {100},
                   {"\r\nprogram failed. <block 400, page 0>", "\r\nmark bad block failed. <block 400>...",
                    "\r\nother bad block found. <block 400>"}},
        // behind the complete data the unmarked block is neither erased nor
        // bad: the range holds more than the data
        ResultCase{"MarkingFailsBehindTheData", 5000, 3, {}, {"erase-fail block=401", "program-fail block=401 sticky"},
                   -1, {100},
                   {"\r\nerase failed. <block 401>", "\r\nmark bad block failed. <block 401>...",
                    "\r\nTry next block..."}}),
    [](const auto &info) { return std::string(info.param.name); });

// With the bad-block table established: a late-bad block that erases is
// cleared in the table and used, a block that fails is recorded late bad,
// and every change reaches both table copies on flash.
TEST_F(ImageWriter, WithTheBadBlockTable)
{
    lateBad(201);
    establishTable();
    ASSERT_EQ(answer(201), 2);
    const uint32_t mainCopy = 2047, mirror = 2046;
    uint32_t erasesMain = flash->device.eraseCount(mainCopy), erasesMirror = flash->device.eraseCount(mirror);
    fault("program-fail block=202 page=7");
    uint32_t pRaw = placeSource(kThreeBlockImage, 61);
    m.clearConsole();

    EXPECT_EQ(progBlock(pRaw, kThreeBlockImage, 200, 6), 0) << m.console();

    expectDataIn({200, 201, 203}, kThreeBlockImage);
    EXPECT_EQ(answer(201), 0) << "the erase cleared the late mark";
    EXPECT_EQ(answer(202), 2) << "the failed block is recorded late bad";
    EXPECT_TRUE(lateMarked(202));
    // both copies were written again for the clearing and for the marking
    EXPECT_GE(flash->device.eraseCount(mainCopy), erasesMain + 2);
    EXPECT_GE(flash->device.eraseCount(mirror), erasesMirror + 2);
    // the copy on flash holds the table: block 202 late bad (flash bits 10),
    // block 201 good (11)
    uint8_t onFlash = chipMain(mainCopy, 0)[200 / 4];
    EXPECT_EQ((onFlash >> 2 * (202 % 4)) & 3, 2) << "byte 0x" << std::hex << int(onFlash);
    EXPECT_EQ((onFlash >> 2 * (201 % 4)) & 3, 3) << "byte 0x" << std::hex << int(onFlash);
    EXPECT_EQ(progress(), (std::vector<int>{43, 87, 100}));
    expectInOrder({"\r\nprogram failed. <block 202, page 7>", "\r\nlate developed bad block found. <block 202>"});
}

// With the table established, what the writer counts a failed block by is
// what its markers on flash say now, not what a marking returned or what
// was on flash before the block's last erase.
struct AfterFailureCase {
    const char *name;
    std::vector<std::string> earlier; // faults of an earlier write of the range; empty: none
    std::vector<std::string> faults;  // then these, for the write judged
    int result;
    bool markedOnFlash; // block 401, the range's first, afterwards
    std::vector<std::string> console;
};
void PrintTo(const AfterFailureCase &c, std::ostream *os) { *os << c.name; }

class WriterAfterFailure : public ImageWriter, public ::testing::WithParamInterface<AfterFailureCase> {};

TEST_P(WriterAfterFailure, BlockCountsByItsMarkersOnFlash)
{
    const AfterFailureCase &c = GetParam();
    establishTable();
    uint32_t pRaw = placeSource(5000, 71);
    if (!c.earlier.empty()) {
        for (const std::string &f : c.earlier)
            fault(f);
        ASSERT_EQ(progBlock(pRaw, 5000, 401, 3), 0) << m.console();
        ASSERT_TRUE(lateMarked(401));
    }
    for (const std::string &f : c.faults)
        fault(f);
    m.clearConsole();
    EXPECT_EQ(progBlock(pRaw, 5000, 401, 3), c.result) << m.console();
    EXPECT_EQ(lateMarked(401), c.markedOnFlash);
    expectInOrder(c.console);
}

INSTANTIATE_TEST_SUITE_P(
    Writes, WriterAfterFailure,
    ::testing::Values(
        // marked by an earlier write, erased clean by this one, failing
        // again with its marking failing too: the marks went with the erase
        AfterFailureCase{"MarkedErasedThenUnmarkable",
                         {"program-fail block=401 page=1 once"},
                         {"program-fail block=401 sticky"},
                         -1,
                         false,
                         {"\r\nprogram failed. <block 401, page 0>", "\r\nmark bad block failed. <block 401>..."}},
        // refuses its erase, takes its markers, and the table copy write of
        // the marking fails: the block is bad for any reader all the same
        AfterFailureCase{"MarkedWhileTheTableCopyFails",
                         {},
                         {"erase-fail block=401 sticky", "erase-fail block=2047 sticky"},
                         0,
                         true,
                         {"\r\nerase failed. <block 401>", "Update BBT failed!",
                          "\r\nmark bad block failed. <block 401>...", "\r\nTry next block..."}}),
    [](const auto &info) { return std::string(info.param.name); });

// An empty or wrapped range touches nothing at all.
TEST_F(ImageWriter, EmptyRangeTouchesNothing)
{
    uint32_t pRaw = placeSource(5000, 41);
    const std::pair<uint32_t, uint32_t> ranges[] = {{300, 0}, {0xFFFFFFF0u, 0x20}, {5, 0xFFFFFFFFu}};
    for (auto [start, num] : ranges) {
        m.clearLog();
        EXPECT_EQ(progBlock(pRaw, 5000, start, num), -1) << start << "+" << num;
        EXPECT_TRUE(flashAccesses().empty()) << start << "+" << num;
    }
    EXPECT_EQ(flash->stats.erases, 0u);
    EXPECT_EQ(m.console(), "");
    EXPECT_TRUE(progress().empty());
}

// Without a callback the flash ends up the same.
TEST_F(ImageWriter, NullCallbackSameFlash)
{
    uint32_t pRaw = placeSource(kThreeBlockImage, 51);
    factoryBad(501);
    EXPECT_EQ(progBlock(pRaw, kThreeBlockImage, 500, 5, false), 0);
    EXPECT_TRUE(progress().empty());
    expectDataIn({500, 502, 503}, kThreeBlockImage);
    EXPECT_TRUE(erasedBlock(504));
}

} // namespace
