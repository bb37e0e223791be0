// Whole programming runs: image sets packed and linked by the host tool, run
// from the entry to the final jump by `fwprog sim` on an emulated NAND device
// saved to a file, then the device contents, the result mailbox and the
// console checked against what the images are.
#include "tools/ImageSetTestUtil.h"

#include "fwprog/ImageFormat.h"
#include "sim/board/Standard.h"
#include "sim/nand/NandDevice.h"

#include <array>
#include <cstdio>
#include <map>
#include <optional>
#include <set>

using namespace imageset_test;

namespace {

constexpr uint32_t kMain = 2048, kPages = 64, kBlockBytes = kMain * kPages;
constexpr uint32_t kPtbMagic = 0x8732DFE6, kMetaMagic = 0x33219FBD, kResultMagic = 0xB0329AC3;

// The board's firmware-partition layout on its 2048-block device.
constexpr uint32_t kStartBlk[10] = {0, 1, 3, 5, 21, 277, 333, 573, 653, 1133};
constexpr uint32_t kNumBlks[10] = {1, 2, 2, 16, 256, 56, 240, 80, 480, 240};
const char *const kName[15] = {"Bootstrap", "Partition Table", "Bootloader", "SD Firmware Update Code",
                               "System Software", "DSP uCode", "System ROM Data", "Linux Kernel", "Linux Root FS",
                               "Linux Hibernation Image", "Storage1", "Storage2", "Index for Video Recording",
                               "User Settings", "Calibration Data"};
// Partition of each image kind (the device tree has none of its own).
const std::map<std::string, int> kPartition = {{"bst", 0}, {"bld", 2}, {"pba", 3}, {"sys", 4}, {"dsp", 5},
                                               {"rom", 6}, {"lnx", 7}, {"rfs", 8}};

const std::string kBannerStart = "\x1b[4l\r\n\r\n" + std::string(64, '-') + "\r\n NAND Flash Programming Utility\r\n";
const std::string kLastLine = "\r\n\t- Re-enter USB Download Mode to Verify (addr 0x0) -\r\n";

struct PackedImage {
    std::vector<uint8_t> file; // the .fw file: header, data, zero fill
    uint32_t word(int i) const { return le32(&file[4 * i]); }
    uint32_t imgLen() const { return word(3); }
    std::vector<uint8_t> data() const { return {file.begin() + 256, file.begin() + 256 + imgLen()}; }
};

// What one run left behind.
struct RunOutcome {
    RunResult tool;
    std::string console;
    std::vector<uint8_t> result;
    sim::nand::NandDevice nand;

    std::vector<uint8_t> mainBytes(uint32_t block, uint32_t page, uint32_t len) const
    {
        std::vector<uint8_t> out, m(kMain), s(64);
        for (uint32_t p = block * kPages + page; out.size() < len; p++) {
            nand.read(p, m.data(), s.data());
            out.insert(out.end(), m.begin(), m.end());
        }
        out.resize(len);
        return out;
    }
    std::vector<uint8_t> spare(uint32_t block, uint32_t page) const
    {
        std::vector<uint8_t> m(kMain), s(64);
        nand.read(block * kPages + page, m.data(), s.data());
        return s;
    }
    uint32_t resultWord(int i) const { return le32(&result[4 * i]); }
};

class SystemRun : public ScratchTest {
protected:
    // Packs data of `len` bytes as `kind`; `unchecked` lets the packer
    // write headers the programmer must refuse.
    void pack(const std::string &kind, size_t len, const std::string &version = "1.1.0", bool unchecked = false)
    {
        fs::path raw = kind == "dtb" ? deviceTree() : randomFile(kind + ".bin", len, uint32_t(len) * 7 + 1);
        std::vector<std::string> args = {"pack", kind, raw.string(), "-o", file(kind + ".fw").string(),
                                         "--version", version, "--mem-addr", "0xA0001000", "--flag", "0x5"};
        if (unchecked)
            args.push_back("--unchecked");
        RunResult r = tool(args);
        ASSERT_EQ(r.status, 0) << r.err;
        images[kind] = PackedImage{readBytes(file(kind + ".fw"))};
    }
    fs::path deviceTree()
    {
        RunResult r = runProgram({"dtc", "-q", "-I", "dts", "-O", "dtb", "-o", file("dtb.bin").string(),
                                  FWPROG_SOURCE_DIR "/scripts/sample/sample.dts"},
                                 dir);
        EXPECT_EQ(r.status, 0) << r.err;
        return file("dtb.bin");
    }
    // Links the packed images into a load image; returns its ELF.
    // `unchecked` links headers the programmer must refuse.
    std::string build(bool unchecked = false)
    {
        std::vector<std::string> args = {"build", "-o", file("set").string()};
        if (unchecked)
            args.push_back("--unchecked");
        for (const auto &[kind, im] : images)
            args.insert(args.end(), {"--" + kind, file(kind + ".fw").string()});
        RunResult r = tool(args);
        EXPECT_EQ(r.status, 0) << r.err;
        return file("set/fwprog.elf").string();
    }
    // One run on a fresh device (with factory-bad blocks, if any), faults
    // given as fwprog --fault lines.
    std::unique_ptr<RunOutcome> run(const std::string &elf, const std::string &factoryBad = "",
                             const std::vector<std::string> &faults = {})
    {
        auto out = std::make_unique<RunOutcome>();
        const fs::path nand = file("nand.img");
        if (!factoryBad.empty()) {
            RunResult r = tool({"nand-new", nand.string(), "--factory-bad", factoryBad});
            EXPECT_EQ(r.status, 0) << r.err;
        }
        // every whole run also proves the data cache kept coherent around each transfer
        std::vector<std::string> args = {"sim", elf, "--nand", nand.string(), "--console", file("console").string(),
                                         "--result", file("result").string(), "--check-coherence"};
        for (const auto &f : faults)
            args.insert(args.end(), {"--fault", f});
        out->tool = tool(args);
        EXPECT_NE(out->tool.err.find("run ended: reached address 0"), std::string::npos) << out->tool.err;
        out->console = readText(file("console"));
        out->result = readBytes(file("result"));
        EXPECT_EQ(out->result.size(), 68u);
        // the verdict of the record is the tool's exit status
        bool failed = false;
        for (int i = 2; i < 17 && out->result.size() == 68u; ++i)
            failed = failed || (out->resultWord(i) >> 24) != 0;
        EXPECT_EQ(out->tool.status, failed ? 3 : 0) << out->tool.err;
        std::string error;
        EXPECT_TRUE(out->nand.load(nand.string(), &error, false)) << error;
        return out;
    }

    uint32_t slot(const std::string &kind) const { return uint32_t(images.at(kind).file.size()); }

    // The image's data and zero fill up to its last page, from its first block on.
    void expectProgrammed(const RunOutcome &r, const std::string &kind, uint32_t block)
    {
        const PackedImage &im = images.at(kind);
        const uint32_t len = (im.imgLen() + kMain - 1) / kMain * kMain;
        std::vector<uint8_t> expect = im.data();
        expect.resize(len, 0);
        EXPECT_EQ(r.mainBytes(block, 0, len), expect) << kind << " in block " << block;
    }

    // Progress lines of the image writer for `size` bytes on clean blocks.
    static std::string progress(uint32_t size)
    {
        std::string out;
        for (uint32_t done = kBlockBytes; done < size; done += kBlockBytes)
            out += "\rprogress: " + std::to_string(done / (size / 100));
        return out + "\rprogress: 100";
    }
    std::string headerLines(const PackedImage &im) const
    {
        char buf[512];
        std::snprintf(buf, sizeof buf,
                      "\r\tCrc32  :\t0x%x\n\r\tVersion:\t%u.%u.%u\n\r\tVerDate:\t%u/%u/%u\n\r\tImgLen :\t%d\n"
                      "\r\tMemAddr:\t0x%x\n\r\tFlag   :\t0x%x\n\r\tMagic  :\t0x%x\n",
                      im.word(0), im.word(1) >> 24, (im.word(1) >> 16) & 0xFF, im.word(1) & 0xFFFF, im.word(2) >> 16,
                      (im.word(2) >> 8) & 0xFF, im.word(2) & 0xFF, int(im.word(3)), im.word(4), im.word(5) & 0xF,
                      im.word(6));
        return buf;
    }
    // Console output of one image that programs cleanly; `dtbWriter`, when
    // given, is what the device tree's writer prints in place of its progress.
    std::string imageOutput(const std::string &kind, bool firstTableUpdate, const char *dtbWriter = nullptr) const
    {
        const PackedImage &im = images.at(kind);
        const int id = kPartition.at(kind);
        std::string out = std::string(id == 0 ? "\r\n " : "\r ") + kName[id] + " code found in firmware!\n";
        out += headerLines(im);
        out += std::string("\r\nProgram ") + kName[id] + " to NAND flash ...\r\nverifying image crc ... Done\n";
        if (id == 7) {
            if (images.count("dtb"))
                out += "\r\nDTB found in firmware!\r\nProgram DTB to the last block of Linux partition!\r\n" +
                       (dtbWriter ? std::string(dtbWriter) : progress(images.at("dtb").imgLen()));
            else
                out += "\r\nDTB is not found in firmware!\r\nLinux can't be booted!\r\n";
        }
        out += progress(im.imgLen());
        if (firstTableUpdate)
            out += "\r\nPTB on flash is outdated, sanitizing ...";
        if (id == 4 || id == 7)
            out += "\r\nerase Linux Hibernation Image ...Done";
        return out + "\r\nprogram ok\n\n";
    }

    static std::string reportLine(int id, bool ok)
    {
        char buf[64];
        std::snprintf(buf, sizeof buf, "\r%-26s:\t%s\n", kName[id], ok ? "success" : "FAILED!");
        return buf;
    }

    // The part of the console after the whole-device erase.
    static std::string afterErase(const std::string &console)
    {
        const std::string mark = "\r\nErase done!!";
        const size_t at = console.find(mark);
        EXPECT_NE(at, std::string::npos) << console;
        return at == std::string::npos ? "" : console.substr(at + mark.size());
    }

    std::map<std::string, PackedImage> images;
};

TEST_F(SystemRun, NothingToProgram)
{
    auto r = run(FWPROG_ELF);
    EXPECT_EQ(r->console.rfind(kBannerStart, 0), 0u) << r->console;
    EXPECT_EQ(r->console.find("Erase failed"), std::string::npos);
    EXPECT_EQ(afterErase(r->console),
              "\r\n------ Report ------\r\n\r\n\t- Program Terminated: SUCCESS -\r\n" + kLastLine);
    std::vector<uint8_t> expect(68, 0);
    expect[0] = 0xC3, expect[1] = 0x9A, expect[2] = 0x32, expect[3] = 0xB0;
    EXPECT_EQ(r->result, expect) << "only the Magic";
    for (uint32_t b : {0u, 1u, 2u, 3u, 1000u, 2000u})
        EXPECT_TRUE(r->nand.blockErased(b)) << b;
}

TEST_F(SystemRun, SetOfEveryKind)
{
    const std::map<std::string, size_t> sizes = {{"bst", 2048}, {"bld", 5001}, {"pba", 3000}, {"sys", 140000},
                                                 {"dsp", 4097}, {"rom", 6000}, {"lnx", 10000}, {"dtb", 0},
                                                 {"rfs", 2047}};
    for (const auto &[kind, len] : sizes)
        pack(kind, len);
    auto r = run(build());

    // on flash: each image from its partition's first block, the device tree
    // in the kernel partition's last block
    for (const auto &[kind, id] : kPartition)
        expectProgrammed(*r, kind, kStartBlk[id]);
    expectProgrammed(*r, "dtb", kStartBlk[7] + kNumBlks[7] - 1);

    // the partition table: each programmed image's first six header words
    // and the entry magic; the partitions without one empty with the magic
    const std::vector<uint8_t> table = r->mainBytes(1, 0, 4096);
    for (int id = 0; id < 15; id++) {
        std::vector<uint8_t> expect(28, 0);
        for (const auto &[kind, pid] : kPartition)
            if (pid == id)
                std::copy(images[kind].file.begin(), images[kind].file.begin() + 24, expect.begin());
        if (id < 10)
            expect[24] = 0xE6, expect[25] = 0xDF, expect[26] = 0x32, expect[27] = 0x87;
        EXPECT_EQ(std::vector<uint8_t>(table.begin() + 28 * id, table.begin() + 28 * id + 28), expect) << id;
    }
    EXPECT_EQ(le32(&table[1524]), kPtbMagic);

    // the meta record beside it: block ranges, names, magic, CRC-32
    std::vector<uint8_t> meta = r->mainBytes(1, 2, 2048);
    EXPECT_EQ(le32(&meta[600]), kMetaMagic);
    for (int id = 0; id < 15; id++) {
        if (id < 10) {
            EXPECT_EQ(le32(&meta[40 * id]), kStartBlk[id]) << id;
            EXPECT_EQ(le32(&meta[40 * id + 4]), kNumBlks[id]) << id;
        }
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(&meta[40 * id + 8])), kName[id]);
    }
    const uint32_t storedCrc = le32(&meta[904]);
    std::fill(meta.begin() + 904, meta.begin() + 908, 0);
    EXPECT_EQ(storedCrc, zlibCrc(meta.data(), 948));

    // hibernation partition erased; the kernel blocks between image and device tree erased
    EXPECT_TRUE(r->nand.blockErased(kStartBlk[9]));
    EXPECT_TRUE(r->nand.blockErased(kStartBlk[7] + 1));

    // the result mailbox
    EXPECT_EQ(r->resultWord(0), kResultMagic);
    EXPECT_EQ(r->resultWord(1), 0u);
    for (int id = 0; id < 15; id++) {
        uint32_t expect = 0;
        for (const auto &[kind, pid] : kPartition)
            if (pid == id)
                expect = slot(kind) & 0x00FFFFFF;
        EXPECT_EQ(r->resultWord(2 + id), expect) << "status word of partition " << id;
    }

    // the console after the whole-device erase, byte for byte
    std::string expect;
    bool first = true;
    for (const char *kind : {"bst", "bld", "pba", "sys", "dsp", "rom", "lnx", "rfs"}) {
        expect += imageOutput(kind, first);
        first = false;
    }
    expect += "\r\n------ Report ------\r\n";
    for (int id : {0, 2, 3, 4, 5, 6, 7, 8})
        expect += reportLine(id, true);
    expect += "\r\n\t- Program Terminated: SUCCESS -\r\n" + kLastLine;
    EXPECT_EQ(afterErase(r->console), expect);
    EXPECT_EQ(r->console.rfind(kBannerStart, 0), 0u);
}

TEST_F(SystemRun, RefusedImageFailsTheRunAndTheOthersAreStillProgrammed)
{
    pack("bst", 1000);
    pack("bld", 3000, "0.0.0", true);
    pack("sys", 3000);
    pack("rfs", 5000);
    auto r = run(build(true));

    EXPECT_EQ(r->resultWord(2 + 2), (4u << 24) | (slot("bld") & 0x00FFFFFF));
    for (const char *kind : {"bst", "sys", "rfs"}) {
        EXPECT_EQ(r->resultWord(2 + kPartition.at(kind)), slot(kind) & 0x00FFFFFF) << kind;
        expectProgrammed(*r, kind, kStartBlk[kPartition.at(kind)]);
    }
    EXPECT_TRUE(r->nand.blockErased(kStartBlk[2])) << "the refused image is not written";

    const std::vector<uint8_t> table = r->mainBytes(1, 0, 4096);
    std::vector<uint8_t> empty(28, 0);
    empty[24] = 0xE6, empty[25] = 0xDF, empty[26] = 0x32, empty[27] = 0x87;
    EXPECT_EQ(std::vector<uint8_t>(table.begin() + 28 * 2, table.begin() + 28 * 3), empty);

    std::string expect = imageOutput("bst", true);
    expect += "\r Bootloader code found in firmware!\n" + headerLines(images["bld"]) +
              "\r\nProgram Bootloader to NAND flash ...\r\ninvalid version!\r\nfailed\n";
    expect += imageOutput("sys", false) + imageOutput("rfs", false);
    expect += "\r\n------ Report ------\r\n" + reportLine(0, true) + reportLine(2, false) + reportLine(4, true) +
              reportLine(8, true);
    expect += "\r\n\t- Program Terminated: FAIL -\r\n" + kLastLine;
    EXPECT_EQ(afterErase(r->console), expect);
}

TEST_F(SystemRun, FactoryBadBlockAndProgramFailureAreSkipped)
{
    pack("bld", 5000);
    pack("sys", 140000);
    // the bootloader's first block is factory bad; the second page program
    // of the system software's first block fails
    auto r = run(build(), "3", {"program-fail block=21 page=1"});

    EXPECT_EQ(r->console.find("\r\nErase failed!! (3)"), std::string::npos) << "factory-bad blocks are not erased";
    EXPECT_LT(r->console.find("\r\ninitial bad block found. <block 3>"), r->console.find("\r\nErase done!!"));
    expectProgrammed(*r, "bld", 4);
    expectProgrammed(*r, "sys", 22);
    EXPECT_EQ(r->spare(21, 2)[0], 0x00) << "late-bad marker in page 2";
    EXPECT_EQ(r->spare(21, 3)[0], 0x00) << "late-bad marker in page 3";
    EXPECT_EQ(r->resultWord(2 + 2), slot("bld") & 0x00FFFFFF);
    EXPECT_EQ(r->resultWord(2 + 4), slot("sys") & 0x00FFFFFF);

    const std::string out = afterErase(r->console);
    const size_t bad3 = out.find("\r\ninitial bad block found. <block 3>");
    const size_t fail21 = out.find("\r\nprogram failed. <block 21, page 1>");
    const size_t late21 = out.find("\r\nlate developed bad block found. <block 21>");
    EXPECT_NE(bad3, std::string::npos) << out;
    EXPECT_NE(fail21, std::string::npos) << out;
    EXPECT_NE(late21, std::string::npos) << out;
    EXPECT_LT(fail21, late21);
    EXPECT_EQ(out.find("FAILED!"), std::string::npos) << out;
    EXPECT_NE(out.find(reportLine(2, true) + reportLine(4, true) + "\r\n\t- Program Terminated: SUCCESS -\r\n"),
              std::string::npos)
        << out;

    const std::vector<uint8_t> table = r->mainBytes(1, 0, 4096);
    EXPECT_TRUE(std::equal(table.begin() + 28 * 4, table.begin() + 28 * 4 + 24, images["sys"].file.begin()));
}

// A block that takes no program at all cannot take its late-bad marker
// either: it still answers good in front of the image, so the image is not
// where a reader walking the partition looks, and the run must say so.
TEST_F(SystemRun, UnmarkableFailedBlockFailsItsImage)
{
    pack("bld", 5000);
    pack("sys", 140000);
    auto r = run(build(), "", {"program-fail block=21 sticky"});

    expectProgrammed(*r, "bld", 3);
    expectProgrammed(*r, "sys", 22);
    EXPECT_EQ(r->spare(21, 2)[0], 0xFF) << "no marker took";
    EXPECT_EQ(r->resultWord(2 + 2), slot("bld") & 0x00FFFFFF);
    EXPECT_EQ(r->resultWord(2 + 4), (1u << 24) | (slot("sys") & 0x00FFFFFF));

    const std::string out = afterErase(r->console);
    EXPECT_NE(out.find("\r\nmark bad block failed. <block 21>..."), std::string::npos) << out;
    EXPECT_NE(out.find("\r\nother bad block found. <block 21>"), std::string::npos) << out;
    EXPECT_NE(out.find(reportLine(2, true) + reportLine(4, false) + "\r\n\t- Program Terminated: FAIL -\r\n"),
              std::string::npos)
        << out;
}

// A run that marks a block leaves the bad-block table on flash; the next run
// on the same device loads it, erases the marked block with all the others and,
// the fault gone, writes into it again.
TEST_F(SystemRun, ASecondRunOnTheSameDeviceStartsFromTheTableTheFirstLeft)
{
    pack("sys", 140000);
    const std::string elf = build();
    auto first = run(elf, "", {"program-fail block=21 page=1"});
    ASSERT_EQ(kStartBlk[4], 21u);
    expectProgrammed(*first, "sys", 22);
    EXPECT_NE(first->console.find("Scanning device to create bad blocks table."), std::string::npos);

    auto second = run(elf);
    EXPECT_EQ(second->console.find("Scanning device to create bad blocks table."), std::string::npos)
        << "the table of the first run is found: " << second->console;
    EXPECT_EQ(second->console.find("Erase failed"), std::string::npos) << second->console;
    expectProgrammed(*second, "sys", 21);
    EXPECT_EQ(second->spare(21, 2)[0], 0xFF) << "the late mark went with the erase";
    EXPECT_EQ(second->resultWord(2 + 4), slot("sys") & 0x00FFFFFF);
    EXPECT_NE(second->console.find("\r\n\t- Program Terminated: SUCCESS -\r\n"), std::string::npos);
}

TEST_F(SystemRun, SlotLengthAbove24BitsIsRecordedTruncated)
{
    // the system ROM data of the production set: 0x1452100 bytes of slot
    pack("rom", 21305344);
    ASSERT_EQ(slot("rom"), 0x1452100u);
    auto r = run(build());
    EXPECT_EQ(r->resultWord(2 + 6), 0x00452100u) << "success: code 0 over the low 24 bits";
    expectProgrammed(*r, "rom", kStartBlk[6]);
    EXPECT_EQ(afterErase(r->console), imageOutput("rom", true) + "\r\n------ Report ------\r\n" + reportLine(6, true) +
                                          "\r\n\t- Program Terminated: SUCCESS -\r\n" + kLastLine);
}

// What the writer prints for a block that takes no page program: the failed
// page, the marking it starts (whose marker write fails too), the writer's
// report, its own marking and the block still answering good.
std::string unwritableBlock(uint32_t block)
{
    const std::string b = std::to_string(block);
    const std::string failedProgram = "\r\nTovuNonOS_NandProgram failed (block " + b + ")!";
    const std::string failedMarking = failedProgram + "Program failed. <block " + b + ", page 2, pages 2>.";
    return failedProgram + failedMarking + "\r\nprogram failed. <block " + b + ", page 0>" + failedMarking +
           "\r\nmark bad block failed. <block " + b + ">..." + "\r\nother bad block found. <block " + b + ">";
}

// No block of the partition-table partition takes a page: every image is
// written, none can be recorded, and each one fails the run with code 3.
TEST_F(SystemRun, UnwritablePartitionTableFailsEveryImage)
{
    pack("bld", 5000);
    pack("sys", 3000);
    auto r = run(build(), "", {"program-fail block=1 sticky", "program-fail block=2 sticky"});

    for (const char *kind : {"bld", "sys"}) {
        const int id = kPartition.at(kind);
        EXPECT_EQ(r->resultWord(2 + id), (3u << 24) | (slot(kind) & 0x00FFFFFF)) << kind;
        expectProgrammed(*r, kind, kStartBlk[id]);
    }
    EXPECT_EQ(r->resultWord(1), 0u);

    const std::string tableWrite = unwritableBlock(1) + unwritableBlock(2) + "\r\nSet ptb failed";
    std::string expect;
    for (const char *kind : {"bld", "sys"}) {
        const PackedImage &im = images.at(kind);
        const int id = kPartition.at(kind);
        // the table never makes it; the first update clears it, the later
        // ones go on from the table the run tried to write
        expect += std::string("\r ") + kName[id] + " code found in firmware!\n" + headerLines(im) + "\r\nProgram " +
                  kName[id] + " to NAND flash ...\r\nverifying image crc ... Done\n" + progress(im.imgLen()) +
                  (id == 2 ? "\r\nPTB on flash is outdated, sanitizing ..." : "") + tableWrite;
        if (id == 4)
            expect += "\r\nerase Linux Hibernation Image ..." + tableWrite + "Unable to update PTB!";
        expect += "\r\nfailed\n";
    }
    expect += "\r\n------ Report ------\r\n" + reportLine(2, false) + reportLine(4, false) +
              "\r\n\t- Program Terminated: FAIL -\r\n" + kLastLine;
    EXPECT_EQ(afterErase(r->console), expect);
}

// The device tree's block is factory bad: the tree is not written, so the
// kernel cannot boot. It is written all the same, gets no entry and fails.
TEST_F(SystemRun, DeviceTreeThatCannotBeWrittenFailsTheKernel)
{
    pack("lnx", 10000);
    pack("dtb", 0);
    const uint32_t dtbBlock = kStartBlk[7] + kNumBlks[7] - 1;
    auto r = run(build(), std::to_string(dtbBlock));

    expectProgrammed(*r, "lnx", kStartBlk[7]);
    EXPECT_EQ(r->resultWord(2 + 7), (1u << 24) | (slot("lnx") & 0x00FFFFFF));
    const std::vector<uint8_t> table = r->mainBytes(1, 0, 4096);
    EXPECT_EQ(le32(&table[28 * 7 + 24]), kPtbMagic);
    EXPECT_EQ(std::vector<uint8_t>(table.begin() + 28 * 7, table.begin() + 28 * 7 + 24), std::vector<uint8_t>(24, 0))
        << "no entry records the kernel";
    std::string expect = imageOutput("lnx", false, "\r\ninitial bad block found. <block 652>\r\nLinux can't be booted!\r\n");
    expect.replace(expect.rfind("\r\nprogram ok\n\n"), std::string::npos, "\r\nfailed\n");
    EXPECT_EQ(afterErase(r->console), expect + "\r\n------ Report ------\r\n" + reportLine(7, false) +
                                          "\r\n\t- Program Terminated: FAIL -\r\n" + kLastLine);
}

// The same run inside the test: DRAM filled with a pattern first, so that
// every byte the program writes outside its own sections shows.
TEST(SystemRunInMemory, ResultMailboxGetsExactlyTheRecordAndTheCommandMailboxNothing)
{
    constexpr uint32_t kPattern = 0x5AC3A55C, kCommandMailbox = 0x03DB0000, kMailboxEnd = 0x03DC0000;
    sim::StandardMachine m;
    m.fillDram(kPattern);
    m.loadElf(FWPROG_ELF);
    m.setLogging(false);
    const sim::Stop stop = m.run();
    ASSERT_EQ(stop.kind, sim::Stop::Kind::End) << stop.message;

    // the host tool reads the record at its own constant: the firmware's mailbox
    const uint32_t result = m.symbol("__skarnel_result");
    EXPECT_EQ(result, fwprog::image::kMailboxAddress);
    EXPECT_EQ(m.read32(result), kResultMagic);
    for (uint32_t off = 4; off < 68; off += 4)
        EXPECT_EQ(m.read32(result + off), 0u) << off;
    for (uint32_t a = result + 68; a < kCommandMailbox; a += 4)
        ASSERT_EQ(m.read32(a), kPattern) << std::hex << a;
    for (uint32_t a = kCommandMailbox; a < kMailboxEnd; a += 4)
        ASSERT_EQ(m.read32(a), kPattern) << std::hex << a;
}

} // namespace

// A stop report names every register by its block's name for it: every
// register a programming run touches has one.
TEST(SystemRunInMemory, EveryRegisterTheRunTouchesHasAName)
{
    sim::StandardMachine m;
    m.loadElf(FWPROG_ELF);
    const sim::Stop stop = m.run();
    ASSERT_EQ(stop.kind, sim::Stop::Kind::End) << stop.message;
    ASSERT_EQ(m.logDropped(), 0u);
    std::set<std::string> blocks, unnamed;
    for (const sim::Access &a : m.accessLog()) {
        blocks.insert(a.block);
        const std::string label = m.registerLabel(a.block, a.offset);
        if (label.find("+0x") != std::string::npos)
            unnamed.insert(label);
    }
    for (const char *block : {"NAND", "FIO", "FDMA", "RCT", "UART0", "GPIO1", "IOMUX", "RTC", "VIC0", "CP15"})
        EXPECT_TRUE(blocks.count(block)) << "the run touched no " << block;
    std::string list;
    for (const std::string &label : unnamed)
        list += " " + label;
    EXPECT_TRUE(unnamed.empty()) << "registers with no name:" << list;
}
