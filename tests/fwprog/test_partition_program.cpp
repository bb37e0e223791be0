// One image into its partition: the header and CRC checks with their codes
// and messages, the size limits, the device tree in the kernel partition's
// last block, the partition-table entry and the hibernation erase.
#include "FwprogFixture.h"

#include "ScratchDir.h"
#include "tools/ImageSetTestUtil.h"

#include <cstdio>
#include <functional>

namespace {

using namespace fwptest;
using drvtest::kMain;

std::string programLine(int id)
{
    return std::string("\r\nProgram ") + kName[id] + " to NAND flash ...";
}
const std::string kCrcOk = "\r\nverifying image crc ... Done\n";

std::string crcFailure(uint32_t computed, uint32_t stored)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "\r\nverifying image crc ...0x%08x != 0x%08x failed!", computed, stored);
    return buf;
}

// ---- checks that end the image before anything touches the flash

struct CheckCase {
    const char *name;
    int id;
    uint32_t len;                         // data bytes
    std::function<void(Image &)> spoil;   // changes made to a sound header
    int code;
    std::function<std::string(const Image &)> console;
};

void PrintTo(const CheckCase &c, std::ostream *os) { *os << c.name; }

class ImageChecks : public StepTest, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(ImageChecks, CodeAndMessagesOfTheFirstFailure)
{
    const CheckCase &c = GetParam();
    nandInit();
    Image im = Image::of(randomBytes(c.len, c.len));
    if (c.spoil)
        c.spoil(im);
    const uint32_t at = placeImage(im);
    flash->stats = {};

    EXPECT_EQ(nandPart(c.id, at), c.code);
    EXPECT_EQ(m.console(), c.console(im));
    EXPECT_EQ(flash->stats.erases + flash->stats.pagePrograms + flash->stats.pageReads, 0u)
        << "a refused image leaves the flash alone";
}

const uint32_t kKernelRoom = (kNumBlks[7] - 1) * kBlockBytes; // blocks before the device tree's

INSTANTIATE_TEST_SUITE_P(
    Steps, ImageChecks,
    ::testing::Values(
        CheckCase{"WrongMagicComesBeforeZeroVersion", 2, 1000,
                  [](Image &im) { im.magic = 0xA324EB91; im.verNum = 0; im.verDate = 0; im.crc ^= 1; }, -1,
                  [](const Image &) { return programLine(2) + "\r\nwrong magic!"; }},
        CheckCase{"ZeroVersion", 2, 1000, [](Image &im) { im.verNum = 0; im.verDate = 0; }, -4,
                  [](const Image &) { return programLine(2) + "\r\ninvalid version!"; }},
        CheckCase{"ZeroDate", 4, 1000, [](Image &im) { im.verDate = 0; im.crc = 0; }, -5,
                  [](const Image &) { return programLine(4) + "\r\ninvalid date!"; }},
        CheckCase{"LengthPastTheSlotComesBeforeTheCrc", 3, 1000, [](Image &im) { im.imgLen = 0x10000000; }, -2,
                  [](const Image &) { return programLine(3) + "\r\nimage length is bigger than its slot!"; }},
        CheckCase{"CrcMismatchNamesComputedThenStored", 5, 5000, [](Image &im) { im.crc ^= 0x80000001; }, -3,
                  [](const Image &im) { return programLine(5) + crcFailure(zcrc(im.data.data(), 5000), im.crc); }},
        CheckCase{"CrcIsComparedBeforeTheSize", 2, 0x40001, [](Image &im) { im.crc += 1; }, -3,
                  [](const Image &im) { return programLine(2) + crcFailure(im.crc - 1, im.crc); }},
        CheckCase{"BootstrapOver2KiB", 0, 2049, nullptr, -2,
                  [](const Image &) { return programLine(0) + kCrcOk + "BST length is bigger than 2KB"; }},
        CheckCase{"BootloaderOverItsPartition", 2, 0x40001, nullptr, -2,
                  [](const Image &) {
                      return programLine(2) + kCrcOk + "Bootloader length is bigger than partition size";
                  }},
        CheckCase{"KernelLeavesNoBlockForTheDeviceTree", 7, kKernelRoom + 1, nullptr, -2,
                  [](const Image &) {
                      return programLine(7) + kCrcOk + "Please reserve 1 block for Linux DTB! Linux Kernel";
                  }}),
    [](const auto &info) { return std::string(info.param.name); });

// The slot main passes bounds the header's length: exactly the data fits,
// one byte more does not, and a slot without room for its header holds none.
TEST_F(StepTest, SlotLengthBoundsTheHeaderLength)
{
    nandInit();
    const uint32_t at = placeImage(Image::of(randomBytes(1000, 7)));
    const std::string refused = programLine(2) + "\r\nimage length is bigger than its slot!";
    const struct {
        uint32_t len;
        int code;
    } cases[] = {{256 + 999, -2}, {255, -2}, {0, -2}, {256 + 1000, 0}};
    for (const auto &c : cases) {
        m.clearConsole();
        EXPECT_EQ(nandPart(2, at, c.len), c.code) << c.len;
        if (c.code < 0) {
            EXPECT_EQ(m.console(), refused) << c.len;
        } else {
            EXPECT_EQ(m.console().substr(0, programLine(2).size() + kCrcOk.size()), programLine(2) + kCrcOk);
        }
    }
}

// The steps' own buffers that the flash DMA reads into (the table and the
// meta record on the stack) start on a cache line: the invalidate after a
// read drops whole lines, and a shared line would lose a neighbour's bytes.
TEST_F(StepTest, StackBuffersReadByTheDmaStartOnACacheLine)
{
    nandInit();
    const uint32_t at = placeImage(Image::of(randomBytes(3000, 3)));
    const uint32_t getTable = sym("TovuNonOS_NandGetPartTable"), getMeta = sym("TovuNonOS_NandGetMeta");
    struct {
        const char *step;
        std::vector<uint32_t> args;
        uint32_t stop;
    } cases[] = {
        {"TovuFWPROG_NandPart", {2, at, slotLen(at)}, getTable},
        {"TovuFWPROG_EraseNandPart", {9}, getMeta},
        {"TovuFWPROG_EraseNandPart", {9}, getTable},
    };
    for (const auto &c : cases) {
        ASSERT_EQ(runUntil(c.step, c.args, {c.stop}), c.stop) << c.step;
        EXPECT_EQ(r(0) % 32, 0u) << c.step << " buffer at 0x" << std::hex << r(0);
    }
}

TEST_F(StepTest, IdentifiersWithoutAnImagePartitionAreRefusedSilently)
{
    nandInit();
    const uint32_t at = placeImage(Image::of(randomBytes(100, 1)));
    for (int id : {-1, 1, 10, 15, 0x7FFFFFFF}) {
        EXPECT_EQ(nandPart(id, at), -1) << id;
        EXPECT_EQ(m.console(), "") << id;
    }
}

// ---- images that pass: where the writer is sent (stopped at its entry)

// A real device tree: the sample source compiled by dtc in blob version `version`.
std::vector<uint8_t> deviceTree(int version = 17)
{
    const testutil::ScratchDir dir("fwprog-dtb");
    const std::string out = dir.file("t.dtb").string();
    auto r = imageset_test::runProgram({"dtc", "-q", "-I", "dts", "-O", "dtb", "-V", std::to_string(version), "-o",
                                        out, FWPROG_SOURCE_DIR "/scripts/sample/sample.dts"},
                                       dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    auto bytes = imageset_test::readBytes(out);
    EXPECT_GE(bytes.size(), 40u);
    return bytes;
}

struct WriterCall {
    uint32_t pRaw, size, startBlk, numBlks;
};

class StopAtWriter : public StepTest {
protected:
    // Runs the programming step until the image writer is entered and
    // returns the writer's first four arguments.
    WriterCall firstWriterCall(int id, uint32_t image)
    {
        const uint32_t writer = sym("TovuNonOS_NandProgBlock");
        EXPECT_EQ(runUntil("TovuFWPROG_NandPart", {uint32_t(id), image, slotLen(image)}, {writer}), writer);
        // the progress callback and its null context
        EXPECT_NE(r(0), 0u);
        return {r(0), r(1), r(2), r(3)};
    }
    uint32_t placeDtb(const std::vector<uint8_t> &dtb) { return placeDeviceTree(Image::of(dtb)); }
};

TEST_F(StopAtWriter, ImagesAtTheirSizeLimitReachTheWriterWithTheirPartition)
{
    nandInit();
    struct Limit {
        int id;
        uint32_t len;
    } limits[] = {{0, 2048}, {2, 0x40000}, {7, kKernelRoom}};
    for (const Limit &l : limits) {
        m.clearConsole();
        const uint32_t at = placeImage(Image::of(randomBytes(l.len, l.id)));
        WriterCall w = firstWriterCall(l.id, at);
        EXPECT_EQ(w.pRaw, at + 256) << l.id;
        EXPECT_EQ(w.size, l.len) << l.id;
        EXPECT_EQ(w.startBlk, kStartBlk[l.id]) << l.id;
        EXPECT_EQ(w.numBlks, kNumBlks[l.id]) << "no device tree in the set: the kernel may use every block";
        std::string expect = programLine(l.id) + kCrcOk;
        if (l.id == 7)
            expect += "\r\nDTB is not found in firmware!\r\nLinux can't be booted!\r\n";
        EXPECT_EQ(m.console(), expect);
    }
}

TEST_F(StopAtWriter, DeviceTreeGoesFirstIntoTheKernelPartitionsLastBlock)
{
    nandInit();
    const std::vector<uint8_t> dtb = deviceTree(17);
    const uint32_t d = placeDtb(dtb);
    const uint32_t at = placeImage(Image::of(randomBytes(300000, 7)));

    WriterCall w = firstWriterCall(7, at);
    EXPECT_EQ(w.pRaw, d + 256);
    EXPECT_EQ(w.size, dtb.size());
    EXPECT_EQ(w.startBlk, kStartBlk[7] + kNumBlks[7] - 1);
    EXPECT_EQ(w.numBlks, 1u);
    EXPECT_EQ(m.console(), programLine(7) + kCrcOk +
                               "\r\nDTB found in firmware!\r\nProgram DTB to the last block of Linux partition!\r\n");
}

struct NoDtbCase {
    const char *name;
    std::function<void(std::vector<uint8_t> &)> spoil; // null: no device tree in the set at all
    int version;
};
void PrintTo(const NoDtbCase &c, std::ostream *os) { *os << c.name; }

class UnusableDeviceTree : public StopAtWriter, public ::testing::WithParamInterface<NoDtbCase> {};

TEST_P(UnusableDeviceTree, KernelKeepsEveryBlock)
{
    const NoDtbCase &c = GetParam();
    nandInit();
    if (c.version) {
        std::vector<uint8_t> dtb = deviceTree(c.version);
        if (c.spoil)
            c.spoil(dtb);
        placeDtb(dtb);
    }
    const uint32_t at = placeImage(Image::of(randomBytes(300000, 7)));
    WriterCall w = firstWriterCall(7, at);
    EXPECT_EQ(w.pRaw, at + 256);
    EXPECT_EQ(w.startBlk, kStartBlk[7]);
    EXPECT_EQ(w.numBlks, kNumBlks[7]);
    EXPECT_EQ(m.console(), programLine(7) + kCrcOk + "\r\nDTB is not found in firmware!\r\nLinux can't be booted!\r\n");
}

INSTANTIATE_TEST_SUITE_P(Steps, UnusableDeviceTree,
                         ::testing::Values(NoDtbCase{"NoneInTheSet", nullptr, 0},
                                           NoDtbCase{"Version16", nullptr, 16},
                                           NoDtbCase{"WrongMagic", [](std::vector<uint8_t> &d) { d[3] ^= 1; }, 17}),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- whole programming steps on the emulated flash

class ProgramStep : public StepTest {};

TEST_F(ProgramStep, FirstImageClearsTheTableLaterImagesKeepIt)
{
    nandInit();
    const Image bld = Image::of(randomBytes(75580, 2));
    EXPECT_EQ(nandPart(2, placeImage(bld)), 0) << m.console();
    EXPECT_EQ(m.console(), programLine(2) + kCrcOk + "\rprogress: 100" + "\r\nPTB on flash is outdated, sanitizing ...");
    EXPECT_EQ(chipMainBytes(kStartBlk[2], 0, bld.imgLen), bld.data);

    std::vector<uint8_t> table = tableOnFlash();
    for (int id = 0; id < 15; id++) {
        if (id == 2)
            EXPECT_EQ(entry(table, id), entryOf(bld));
        else if (id < 10)
            EXPECT_EQ(entry(table, id), emptyEntry()) << id;
        else
            EXPECT_EQ(entry(table, id), std::vector<uint8_t>(kEntryBytes, 0)) << id;
    }
    EXPECT_EQ(le32(&table[kParamOffset + kParamBytes - 4]), kPtbMagic);
    EXPECT_EQ(le32(&metaOnFlash()[kMetaMagicOffset]), kMetaMagic) << "the meta record follows the table";

    m.clearConsole();
    Image bst = Image::of(randomBytes(2048, 0));
    bst.memAddr = 0xFFFFFFFF;
    bst.flag = 0x12345678;
    EXPECT_EQ(nandPart(0, placeImage(bst)), 0) << m.console();
    EXPECT_EQ(m.console(), programLine(0) + kCrcOk + "\rprogress: 100") << "the table found is kept";
    EXPECT_EQ(chipMainBytes(0, 0, 2048), bst.data);
    table = tableOnFlash();
    EXPECT_EQ(entry(table, 0), entryOf(bst));
    EXPECT_EQ(entry(table, 2), entryOf(bld));
    EXPECT_EQ(entry(table, 4), emptyEntry());
}

TEST_F(ProgramStep, OutdatedTableKeepsValidBootParametersAndReservedBytes)
{
    nandInit();
    // a table from elsewhere: entry 3 without its magic, boot parameters valid
    std::vector<uint8_t> old(kPtbBytes + kMain, 0);
    for (uint32_t i = 0; i < kPtbBytes; i++)
        old[i] = uint8_t(i * 7 + 3);
    for (int id = 0; id < 10; id++)
        put32(&old[kEntryBytes * id + 24], id == 3 ? 0x12345678 : kPtbMagic);
    put32(&old[kParamOffset + kParamBytes - 4], kPtbMagic);
    const uint32_t at = place(old.data(), old.size());
    ASSERT_EQ(int(call("TovuNonOS_NandProgBlock", {at, kPtbBytes, kStartBlk[1], kNumBlks[1], 0, 0})), 0);
    m.clearConsole();

    const Image bld = Image::of(randomBytes(4000, 2));
    EXPECT_EQ(nandPart(2, placeImage(bld)), 0) << m.console();
    EXPECT_EQ(m.console(), programLine(2) + kCrcOk + "\rprogress: 100" +
                               "\r\nPTB on flash is outdated, sanitizing ...\r\nKeep net device info ...");
    const std::vector<uint8_t> table = tableOnFlash();
    EXPECT_TRUE(std::equal(table.begin() + kParamOffset, table.end(), old.begin() + kParamOffset))
        << "boot parameters and reserved bytes byte for byte";
    for (int id = 0; id < 15; id++) {
        if (id == 2)
            EXPECT_EQ(entry(table, id), entryOf(bld));
        else
            EXPECT_EQ(entry(table, id), id < 10 ? emptyEntry() : std::vector<uint8_t>(kEntryBytes, 0)) << id;
    }
}

TEST_F(ProgramStep, UnreadableTableIsRebuiltFromZero)
{
    nandInit();
    writeTable(std::vector<uint8_t>(kPtbBytes, 0xFF));
    // the next read of the table's first page is uncorrectable
    fault("bit-errors block=1 page=0 bits=40");
    const Image bld = Image::of(randomBytes(4000, 2));
    EXPECT_EQ(nandPart(2, placeImage(bld)), 0) << m.console();
    EXPECT_EQ(m.console(), programLine(2) + kCrcOk + "\rprogress: 100" +
                               "\r\nTovuNonOS_NandRead ECC error\r\nGet ptb failed\r\nCan't get ptb, erase it"
                               "\r\nPTB on flash is outdated, sanitizing ...");
    const std::vector<uint8_t> table = tableOnFlash();
    EXPECT_EQ(entry(table, 2), entryOf(bld));
    EXPECT_EQ(std::vector<uint8_t>(table.begin() + kParamOffset, table.begin() + kParamOffset + kParamBytes - 4),
              std::vector<uint8_t>(kParamBytes - 4, 0));
}

// Once the run has written a table, an update whose read fails starts from
// that table, not from zero: the earlier image keeps its entry.
TEST_F(ProgramStep, UnreadableTableLaterInTheRunKeepsTheEntriesWritten)
{
    nandInit();
    const Image bld = Image::of(randomBytes(4000, 2));
    ASSERT_EQ(nandPart(2, placeImage(bld)), 0) << m.console();
    m.clearConsole();
    fault("bit-errors block=1 page=0 bits=40");
    const Image bst = Image::of(randomBytes(2048, 0));
    EXPECT_EQ(nandPart(0, placeImage(bst, kImageArea + 0x100000)), 0) << m.console();
    EXPECT_EQ(m.console(), programLine(0) + kCrcOk + "\rprogress: 100" +
                               "\r\nTovuNonOS_NandRead ECC error\r\nGet ptb failed");
    const std::vector<uint8_t> table = tableOnFlash();
    EXPECT_EQ(entry(table, 0), entryOf(bst));
    EXPECT_EQ(entry(table, 2), entryOf(bld));
}

TEST_F(ProgramStep, KernelWithDeviceTreeThenHibernationErase)
{
    nandInit();
    writeTable(std::vector<uint8_t>(kPtbBytes, 0xFF));
    dirty(kStartBlk[9]);
    dirty(kStartBlk[9] + kNumBlks[9] - 1, 63);

    const std::vector<uint8_t> dtb = deviceTree();
    placeDeviceTree(Image::of(dtb));

    const Image lnx = Image::of(randomBytes(140000, 7)); // two blocks
    EXPECT_EQ(nandPart(7, placeImage(lnx)), 0) << m.console();
    const uint32_t dtbBlock = kStartBlk[7] + kNumBlks[7] - 1;
    EXPECT_EQ(chipMainBytes(dtbBlock, 0, uint32_t(dtb.size())), dtb);
    EXPECT_EQ(chipMainBytes(kStartBlk[7], 0, lnx.imgLen), lnx.data);
    EXPECT_TRUE(flash->device.blockErased(kStartBlk[9]));
    EXPECT_TRUE(flash->device.blockErased(kStartBlk[9] + kNumBlks[9] - 1));

    char progress[32];
    std::snprintf(progress, sizeof progress, "\rprogress: %u", 131072u / (140000u / 100u));
    EXPECT_EQ(m.console(), programLine(7) + kCrcOk +
                               "\r\nDTB found in firmware!\r\nProgram DTB to the last block of Linux partition!\r\n" +
                               "\rprogress: 100" + progress + "\rprogress: 100" +
                               "\r\nerase Linux Hibernation Image ...Done");
    const std::vector<uint8_t> table = tableOnFlash();
    EXPECT_EQ(entry(table, 7), entryOf(lnx));
    EXPECT_EQ(entry(table, 9), emptyEntry()) << "the erase leaves the hibernation entry empty";
}

TEST_F(ProgramStep, WriterFailureOnSystemSoftwareStillErasesHibernation)
{
    nandInit();
    writeTable(std::vector<uint8_t>(kPtbBytes, 0xFF));
    dirty(kStartBlk[9]);
    const std::vector<uint8_t> before = tableOnFlash();
    // every page program of the system software's blocks fails
    for (uint32_t b = kStartBlk[4]; b < kStartBlk[4] + kNumBlks[4]; b++)
        fault("program-fail block=" + std::to_string(b) + " sticky");

    const Image sys = Image::of(randomBytes(5000, 4));
    EXPECT_EQ(nandPart(4, placeImage(sys)), -1);
    const std::string &out = m.console();
    EXPECT_EQ(out.rfind(programLine(4) + kCrcOk, 0), 0u) << out;
    EXPECT_NE(out.find("\r\nprogram failed. <block 21, page 0>"), std::string::npos) << out;
    EXPECT_EQ(out.find("progress"), std::string::npos) << out;
    const std::string tail = "\r\nerase Linux Hibernation Image ...Done";
    ASSERT_GE(out.size(), tail.size());
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
    EXPECT_TRUE(flash->device.blockErased(kStartBlk[9]));
    const std::vector<uint8_t> after = tableOnFlash();
    EXPECT_EQ(entry(after, 4), entry(before, 4)) << "no entry records the failed image";
}

// A readable table of other content than the run wrote (another writer, a
// misdirected program): the run's entries stay and the other ones go.
TEST_F(ProgramStep, TableReadOfOtherContentKeepsTheRunsEntries)
{
    nandInit();
    const Image bld = Image::of(randomBytes(4000, 2));
    ASSERT_EQ(nandPart(2, placeImage(bld)), 0) << m.console();
    std::vector<uint8_t> other(kPtbBytes, 0);
    for (int id = 0; id < 10; id++) {
        for (int w = 0; w < 6; w++)
            put32(&other[kEntryBytes * id + 4 * w], 0x1000 * id + w + 1);
        put32(&other[kEntryBytes * id + 24], kPtbMagic);
    }
    writeTable(other);

    const Image bst = Image::of(randomBytes(2048, 0));
    EXPECT_EQ(nandPart(0, placeImage(bst, kImageArea + 0x100000)), 0) << m.console();
    const std::vector<uint8_t> table = tableOnFlash();
    EXPECT_EQ(entry(table, 0), entryOf(bst));
    EXPECT_EQ(entry(table, 2), entryOf(bld));
    for (int id : {3, 4, 5, 9})
        EXPECT_EQ(entry(table, id), emptyEntry()) << id;
}

// An earlier run's table whose only entry is the hibernation image's, and a
// set without the system software and the kernel, whose hibernation erase
// would clear it: the first update clears it all the same.
TEST_F(ProgramStep, EarlierTableWithOnlyAHibernationEntryIsCleared)
{
    nandInit();
    std::vector<uint8_t> old(kPtbBytes, 0);
    for (int id = 0; id < 10; id++)
        put32(&old[kEntryBytes * id + 24], kPtbMagic);
    const Image hib = Image::of(randomBytes(3000, 9));
    const std::vector<uint8_t> hibEntry = entryOf(hib);
    std::copy(hibEntry.begin(), hibEntry.end(), old.begin() + kEntryBytes * 9);
    writeTable(old);

    const Image bld = Image::of(randomBytes(4000, 2));
    EXPECT_EQ(nandPart(2, placeImage(bld)), 0) << m.console();
    EXPECT_NE(m.console().find("\r\nPTB on flash is outdated, sanitizing ..."), std::string::npos) << m.console();
    const std::vector<uint8_t> table = tableOnFlash();
    EXPECT_EQ(entry(table, 9), emptyEntry());
    EXPECT_EQ(entry(table, 2), entryOf(bld));
}

// The meta record fails beside the table and the marking of its block fails
// too: a reader still takes that block, so the table does not go once more
// into the next one; the write fails. The image's entry is in the run's
// table, which the next write that takes puts whole into that block.
TEST_F(ProgramStep, MetaAndItsMarkingFailThenALaterWriteTakes)
{
    nandInit();
    // the meta record's program, the marking it starts, the table writer's own
    for (int i = 0; i < 3; i++)
        fault("program-fail block=1 page=2 once");
    const Image bld = Image::of(randomBytes(4000, 2));
    EXPECT_EQ(nandPart(2, placeImage(bld)), -4) << m.console();
    EXPECT_NE(m.console().find("set meta failed"), std::string::npos) << m.console();
    EXPECT_EQ(m.console().find("Try next block..."), std::string::npos) << m.console();
    EXPECT_TRUE(flash->device.blockErased(2)) << "nothing written into the next block";
    EXPECT_EQ(chipSpare(1, 2)[0], 0xFF) << "block 1 unmarked";
    EXPECT_EQ(entry(tableOnFlash(1), 2), entryOf(bld));
    EXPECT_NE(le32(&metaOnFlash(1)[kMetaMagicOffset]), kMetaMagic);
    EXPECT_EQ(call("TovuFWPROG_NandPartTableOnFlash"), 0u);
    EXPECT_EQ(call("TovuFWPROG_NandPartRecorded", {2}), 1u);

    m.clearConsole();
    const Image bst = Image::of(randomBytes(2048, 0));
    EXPECT_EQ(nandPart(0, placeImage(bst, kImageArea + 0x100000)), 0) << m.console();
    const std::vector<uint8_t> table = tableOnFlash(1);
    EXPECT_EQ(entry(table, 0), entryOf(bst));
    EXPECT_EQ(entry(table, 2), entryOf(bld));
    EXPECT_EQ(le32(&metaOnFlash(1)[kMetaMagicOffset]), kMetaMagic);
    EXPECT_EQ(call("TovuFWPROG_NandPartTableOnFlash"), 1u);
    EXPECT_EQ(call("TovuFWPROG_NandPartRecorded", {0}), 1u);
    EXPECT_EQ(call("TovuFWPROG_NandPartRecorded", {4}), 0u) << "no image of it";
}

// ---- the image is written, recording it is not

struct RecordCase {
    const char *name;
    int id;
    std::vector<std::string> faults; // once the image set's first table is on flash
    int code;
    std::string record;      // what the table update prints
    std::string hibernation; // what the hibernation erase prints after its first line
    uint32_t tableBlock;     // where the table with the image's entry is; 0: none
    bool hibernationErased;  // the erase found its range in the meta record
};
void PrintTo(const RecordCase &c, std::ostream *os) { *os << c.name; }

class RecordFailure : public StepTest, public ::testing::WithParamInterface<RecordCase> {};

TEST_P(RecordFailure, CodeComesBackAndTheHibernationEraseStillRuns)
{
    const RecordCase &c = GetParam();
    nandInit();
    writeTable(std::vector<uint8_t>(kPtbBytes, 0xFF));
    dirty(kStartBlk[9] + 7);
    for (const auto &f : c.faults)
        fault(f);

    const Image im = Image::of(randomBytes(6000, uint32_t(c.id)));
    EXPECT_EQ(nandPart(c.id, placeImage(im)), c.code);
    std::string expect = programLine(c.id) + kCrcOk;
    if (c.id == 7)
        expect += "\r\nDTB is not found in firmware!\r\nLinux can't be booted!\r\n";
    expect += "\rprogress: 100" + c.record;
    const bool hibernation = c.id == 4 || c.id == 7;
    if (hibernation)
        expect += "\r\nerase Linux Hibernation Image ..." + c.hibernation;
    EXPECT_EQ(m.console(), expect);
    EXPECT_EQ(chipMainBytes(kStartBlk[c.id], 0, im.imgLen), im.data) << "the image itself is on flash";
    if (c.tableBlock != 0) {
        EXPECT_EQ(entry(tableOnFlash(c.tableBlock), c.id), entryOf(im));
        EXPECT_EQ(le32(&metaOnFlash(c.tableBlock)[kMetaMagicOffset]), kMetaMagic) << "beside the table";
        for (uint32_t b = kStartBlk[1]; b < c.tableBlock; b++)
            EXPECT_EQ(chipSpare(b, 2)[0], 0x00) << "block " << b << " ahead of the table is marked bad";
    }
    EXPECT_EQ(flash->device.blockErased(kStartBlk[9] + 7), hibernation && c.hibernationErased);
}

const std::string kMetaReadBackFails = "\r\nTovuNonOS_NandRead ECC errorset meta failed";

INSTANTIATE_TEST_SUITE_P(
    Steps, RecordFailure,
    ::testing::Values(
        // the erase then finds no meta record (an empty range) and fails the
        // same table write
        RecordCase{"TableWriteOnSystemSoftware", 4, kUnwritableTablePartition, -3, failedTableWrite(),
                   failedTableWrite() + "Unable to update PTB!", 0, false},
        // the meta record's read-back is uncorrectable once: its block is
        // marked and the table and the record go once more into the next
        RecordCase{"MetaReadBackFailsOnce", 2, {"bit-errors block=1 page=2 bits=40"}, 0,
                   kMetaReadBackFails + "\r\nTry next block...", "", 2, false},
        // the hibernation erase rewrites the table, into the first block
        // again (its erase clears the mark)
        RecordCase{"MetaReadBackFailsOnceOnKernel", 7, {"bit-errors block=1 page=2 bits=40"}, 0,
                   kMetaReadBackFails + "\r\nTry next block...", "Done", 1, true},
        // and in the next block too: the image fails; the erase finds the
        // record there and writes a table of its own without the image
        RecordCase{"MetaReadBackFailsInBothBlocks", 4,
                   {"bit-errors block=1 page=2 bits=40", "bit-errors block=2 page=2 bits=40"}, -4,
                   kMetaReadBackFails + "\r\nTry next block..." + kMetaReadBackFails, "Done", 0, true}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- the device tree does not make it into its block, the kernel does

// A tree header the programmer accepts (magic, version 17) over other bytes.
std::vector<uint8_t> withTreeHeader(std::vector<uint8_t> t)
{
    const uint8_t header[24] = {0xD0, 0x0D, 0xFE, 0xED, 0, 0, 0, 0, 0, 0, 0, 0,
                                0,    0,    0,    0,    0, 0, 0, 0, 0, 0, 0, 17};
    std::copy(std::begin(header), std::end(header), t.begin());
    return t;
}

struct DtbFailCase {
    const char *name;
    bool factoryBad;                 // the tree's block, before the NAND start-up
    std::vector<std::string> faults; // after it
    uint32_t treeLen;                // 0: the sample tree
    bool slotShort;                  // the slot ends one byte before the header's length
    std::string writer;              // what the tree's writer prints
};
void PrintTo(const DtbFailCase &c, std::ostream *os) { *os << c.name; }

class DeviceTreeFailure : public StepTest, public ::testing::WithParamInterface<DtbFailCase> {};

constexpr uint32_t kDtbBlock = kStartBlk[7] + kNumBlks[7] - 1; // 652

// A kernel whose device tree did not get whole into its block cannot boot:
// it is written, gets no entry and fails with the writer's code; the
// hibernation erase still runs.
TEST_P(DeviceTreeFailure, KernelFailsWithoutAnEntry)
{
    const DtbFailCase &c = GetParam();
    if (c.factoryBad)
        flash->device.markFactoryBad(kDtbBlock);
    nandInit();
    writeTable(std::vector<uint8_t>(kPtbBytes, 0xFF));
    for (const auto &f : c.faults)
        fault(f);
    const Image dtb = Image::of(c.treeLen ? withTreeHeader(randomBytes(c.treeLen, 17)) : deviceTree());
    const uint32_t d = placeDeviceTree(dtb);
    if (c.slotShort)
        m.writeWord("DtbImageEnd", d + 256 + dtb.imgLen - 1);

    const Image lnx = Image::of(randomBytes(6000, 7));
    EXPECT_EQ(nandPart(7, placeImage(lnx)), -1) << m.console();
    EXPECT_EQ(m.console(), programLine(7) + kCrcOk +
                               "\r\nDTB found in firmware!\r\nProgram DTB to the last block of Linux partition!\r\n" +
                               c.writer + "\r\nLinux can't be booted!\r\n" + "\rprogress: 100" +
                               "\r\nerase Linux Hibernation Image ...Done");
    EXPECT_EQ(chipMainBytes(kStartBlk[7], 0, lnx.imgLen), lnx.data);
    EXPECT_EQ(entry(tableOnFlash(), 7), emptyEntry());
    if (c.slotShort) {
        EXPECT_TRUE(flash->device.blockErased(kDtbBlock)) << "nothing of the tree written";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Steps, DeviceTreeFailure,
    ::testing::Values(
        DtbFailCase{"BlockFactoryBad", true, {}, 0, false, "\r\ninitial bad block found. <block 652>"},
        DtbFailCase{"BlockTakesNoProgram", false, {"program-fail block=652 sticky"}, 0, false, unwritableBlock(652)},
        // one block's worth goes in, with its fill report, and the range ends
        DtbFailCase{"TreeBiggerThanTheBlock", false, {}, kBlockBytes + 8000, false,
                    "\rprogress: " + std::to_string(kBlockBytes / ((kBlockBytes + 8000) / 100))},
        // the header's length runs one byte past the slot: nothing is read
        // beyond it, nothing written
        DtbFailCase{"LengthPastItsSlot", false, {}, 4000, true, "\r\nimage length is bigger than its slot!"}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
