// The meta record on the real firmware: its layout byte for byte, its CRC-32
// against zlib, its place beside the partition table, the read back and the
// failures.
#include "manager/WriterFixture.h"

#include <zlib.h>

using namespace writertest;

namespace {

constexpr uint32_t kMeta = 2048, kMetaPage = 2; // 4096 / 2048
constexpr uint32_t kPartInfo = 0, kMagic = 600, kPartDev = 604, kModelName = 664, kPload = 792, kCrc = 904,
                   kFwProgStatus = 908, kFwProgMagic = 948, kRsv = 952;

class MetaRecord : public WriterTest {
protected:
    int setMeta() { return int(call("TovuNonOS_NandSetMeta")); }
    std::vector<uint8_t> getMeta(int *rc, uint32_t offset = 0)
    {
        uint32_t a = reserve(kMeta, 0xA5, offset);
        *rc = int(call("TovuNonOS_NandGetMeta", {a}));
        return m.read(a, kMeta);
    }
    std::string partitionName(int id)
    {
        uint32_t p = m.read32(sym("TovuNAND_PartitionName") + 4 * id);
        std::string s;
        for (uint8_t ch; (ch = m.read(p + uint32_t(s.size()), 1)[0]) != 0;)
            s.push_back(char(ch));
        return s;
    }
    static bool zeros(const std::vector<uint8_t> &b, size_t from, size_t len)
    {
        return std::all_of(b.begin() + from, b.begin() + from + len, [](uint8_t v) { return v == 0; });
    }
};

// The record built from the board's firmware layout and a media layout set
// for this run: every field at its offset, the CRC-32 over bytes 0..947
// taken with the CRC field zero, written into page 2 of the first block once.
TEST_F(MetaRecord, LayoutAndCrcOnFlash)
{
    // media layout: distinct values, so the ID-10 indexing shows
    const uint32_t media[5][2] = {{1400, 11}, {1411, 12}, {1423, 13}, {1436, 14}, {1450, 15}};
    uint32_t nftl = sym("TovuNAND_NftlPartInfo");
    for (int i = 0; i < 5; i++) {
        m.write32(nftl + 4 * i, media[i][0]);
        m.write32(nftl + 20 + 4 * i, media[i][1]);
    }

    ASSERT_EQ(setMeta(), 0) << m.console();
    const std::vector<uint8_t> rec = chipMain(kPtbFirst, kMetaPage);

    const uint32_t fw[10][2] = {{0, 1},   {1, 2},     {3, 2},   {5, 16},  {21, 256},
                                {277, 56}, {333, 240}, {573, 80}, {653, 480}, {1133, 240}};
    for (int id = 0; id < 15; id++) {
        const uint32_t *range = id < 10 ? fw[id] : media[id - 10];
        size_t e = kPartInfo + 40 * id;
        EXPECT_EQ(le32(rec, e), range[0]) << "StartBlk of " << id;
        EXPECT_EQ(le32(rec, e + 4), range[1]) << "NumBlks of " << id;
        std::string name = partitionName(id);
        std::vector<uint8_t> want(32, 0);
        std::copy(name.begin(), name.end(), want.begin());
        EXPECT_EQ(std::vector<uint8_t>(rec.begin() + e + 8, rec.begin() + e + 40), want) << "Name of " << id;
    }
    const char video[] = "Index for Video Recording";
    EXPECT_EQ(std::string(rec.begin() + 40 * 12 + 8, rec.begin() + 40 * 12 + 8 + 25), video);
    EXPECT_TRUE(zeros(rec, 40 * 12 + 8 + 25, 7));

    EXPECT_EQ(std::vector<uint8_t>(rec.begin() + kMagic, rec.begin() + kMagic + 4),
              (std::vector<uint8_t>{0xBD, 0x9F, 0x21, 0x33}));
    EXPECT_TRUE(zeros(rec, kPartDev, 60));
    EXPECT_TRUE(zeros(rec, kModelName, 128));

    // load regions: record offset and value
    const std::pair<uint32_t, uint32_t> regions[] = {
        {792, 0xa0001000}, {812, 0xa04e0e00}, {816, 0xa0506000}, {836, 0xa0578920},
        {840, 0x4dfdf0},   {860, 0},          {864, 0x72914},    {884, 0},
        {888, 0xa03ddf20}, {892, 0x78},       {896, 0xa04e1000}, {900, 0x24a78}};
    for (auto [off, v] : regions)
        EXPECT_EQ(le32(rec, off), v) << "offset " << off;
    for (uint32_t arr = 0; arr < 4; arr++) // regions 1 to 4 of the four arrays
        EXPECT_TRUE(zeros(rec, kPload + 24 * arr + 4, 16)) << "array " << arr;

    std::vector<uint8_t> crcInput(rec.begin(), rec.begin() + 948);
    std::fill(crcInput.begin() + kCrc, crcInput.begin() + kCrc + 4, 0);
    EXPECT_EQ(le32(rec, kCrc), uint32_t(crc32(0L, crcInput.data(), 948)));
    EXPECT_NE(le32(rec, kCrc), 0u);
    EXPECT_TRUE(zeros(rec, kFwProgStatus, 40));
    EXPECT_TRUE(zeros(rec, kFwProgMagic, 4));
    EXPECT_TRUE(zeros(rec, kRsv, kMeta - kRsv));

    EXPECT_EQ(programs(kPtbFirst, kMetaPage), 1u);
    for (uint32_t p = 0; p < kPages; p++) {
        if (p != kMetaPage) {
            EXPECT_EQ(programs(kPtbFirst, p), 0u) << "page " << p;
        }
    }

    // read back, also into a record that the DMA cannot use in place
    for (uint32_t offset : {0u, 4u}) {
        int rc = -99;
        EXPECT_EQ(getMeta(&rc, offset), rec) << "offset " << offset;
        EXPECT_EQ(rc, 0);
    }
    EXPECT_EQ(m.console(), "");
}

TEST_F(MetaRecord, FirstBlockFactoryBad)
{
    factoryBad(kPtbFirst);
    ASSERT_EQ(setMeta(), 0);
    std::vector<uint8_t> rec = chipMain(kPtbFirst + 1, kMetaPage);
    EXPECT_EQ(le32(rec, kMagic), 0x33219FBDu);
    int rc = -99;
    EXPECT_EQ(getMeta(&rc), rec);
    EXPECT_EQ(rc, 0);
}

TEST_F(MetaRecord, EveryBlockBad)
{
    factoryBad(kPtbFirst);
    factoryBad(kPtbFirst + 1);
    EXPECT_EQ(setMeta(), -4);
    EXPECT_EQ(m.console(), "set meta failed");
    EXPECT_EQ(flash->stats.pagePrograms, 0u);

    m.clearConsole();
    int rc = 0;
    EXPECT_EQ(getMeta(&rc), std::vector<uint8_t>(kMeta, 0xFF));
    EXPECT_EQ(rc, -5);
    EXPECT_EQ(m.console(), "\r\nGet meta failed");
}

// The program of the record's page fails: what reads back differs.
TEST_F(MetaRecord, ReadBackDiffers)
{
    fault("program-fail block=1 page=2");
    EXPECT_EQ(setMeta(), -4);
    expectInOrder({"\r\nTovuNonOS_NandProgram failed (block 1)!", "set meta failed"});
}

TEST_F(MetaRecord, ErasedPageReadsAllOnes)
{
    int rc = -99;
    EXPECT_EQ(getMeta(&rc), std::vector<uint8_t>(kMeta, 0xFF));
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(m.console(), "");
}

TEST_F(MetaRecord, ReadFailureGivesAllOnes)
{
    ASSERT_EQ(setMeta(), 0);
    fault("bit-errors block=1 page=2 bits=40 sticky");
    int rc = 0;
    EXPECT_EQ(getMeta(&rc), std::vector<uint8_t>(kMeta, 0xFF));
    EXPECT_EQ(rc, -5);
    expectInOrder({"\r\nTovuNonOS_NandRead ECC error", "\r\nGet meta failed"});
}

} // namespace
