// fwprog build: image sets linked into the load image, checked through the
// address table the firmware reads, the bytes of the load image and the ELF
// it came from; and the sets it must refuse.
#include "FirmwareTables.h"
#include "ImageSetTestUtil.h"
#include "ScratchDir.h"
#include "sim/board/Standard.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <map>
#include <memory>

using namespace imageset_test;

namespace {

constexpr uint32_t kLoadAddress = 0x00100000;

// Address table order of the firmware, and the order of the images in the load image.
const std::array<std::string, 9> kTableKinds = {"bst", "bld", "pba", "sys", "rom", "dsp", "lnx", "dtb", "rfs"};
const std::array<std::string, 9> kLayoutKinds = {"bst", "bld", "pba", "sys", "dsp", "rom", "lnx", "dtb", "rfs"};

// Data length of each kind in the sets below: a full bootstrap, the rest
// odd lengths so that the zero fill differs from image to image.
const std::map<std::string, uint32_t> kLength = {
    {"bst", 2048}, {"bld", 75580}, {"pba", 30001}, {"sys", 100003}, {"dsp", 2047},
    {"rom", 65536}, {"lnx", 50000}, {"rfs", 1793},
};

struct SetCase {
    const char *name;
    std::vector<std::string> kinds;
    bool unchecked;   // a set only an unchecked build links
};

const SetCase kSets[] = {
    {"every_kind", {"bst", "bld", "pba", "sys", "rom", "dsp", "lnx", "dtb", "rfs"}, false},
    {"without_pba", {"bst", "bld", "sys", "rom", "dsp", "lnx", "dtb", "rfs"}, false},
    {"bootstrap_only", {"bst"}, false},
    {"empty", {}, true},
};

// Packed images of every kind, made once for all the sets.
class ImageSetBuild : public ::testing::TestWithParam<SetCase> {
protected:
    static void SetUpTestSuite()
    {
        scratch = std::make_unique<testutil::ScratchDir>("fwprog-build");
        work = scratch->path();
        uint32_t seed = 100;
        for (const auto &[kind, len] : kLength) {
            std::mt19937 gen(seed++);
            std::vector<uint8_t> data(len);
            for (auto &b : data)
                b = uint8_t(gen());
            writeBytes(work / (kind + ".bin"), data);
        }
        RunResult r = runProgram({"dtc", "-q", "-I", "dts", "-O", "dtb", "-o", (work / "dtb.bin").string(),
                                  FWPROG_SOURCE_DIR "/scripts/sample/sample.dts"},
                                 work);
        ASSERT_EQ(r.status, 0) << r.err;
        for (const auto &kind : kTableKinds) {
            r = imageset_test::fwprog(
                {"pack", kind, (work / (kind + ".bin")).string(), "-o", (work / (kind + ".fw")).string()}, work);
            ASSERT_EQ(r.status, 0) << r.err;
        }
    }
    static void TearDownTestSuite() { scratch.reset(); }
    static std::unique_ptr<testutil::ScratchDir> scratch;
    static fs::path work;
};
std::unique_ptr<testutil::ScratchDir> ImageSetBuild::scratch;
fs::path ImageSetBuild::work;

TEST_P(ImageSetBuild, LoadImageHoldsTheSetWhereTheAddressTableSays)
{
    const SetCase &set = GetParam();
    const fs::path out = work / set.name;
    std::vector<std::string> args = {"build", "-o", out.string()};
    if (set.unchecked)
        args.push_back("--unchecked");
    for (const auto &kind : set.kinds)
        args.insert(args.end(), {"--" + kind, (work / (kind + ".fw")).string()});
    const RunResult r = imageset_test::fwprog(args, work);
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(fs::exists(out / "fwprog.map"));
    // nothing but the three outputs is left in the directory
    EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 3);

    const sim::ElfImage elf((out / "fwprog.elf").string());
    const std::vector<uint8_t> bin = readBytes(out / "fwprog.bin");

    // the load image is the ELF's loadable bytes, from the load address on
    uint64_t loadedEnd = kLoadAddress;
    for (const auto &seg : elf.segments()) {
        if (seg.fileSize == 0)
            continue;
        ASSERT_GE(seg.address, kLoadAddress);
        ASSERT_LE(seg.address - kLoadAddress + seg.fileSize, bin.size());
        const std::vector<uint8_t> bytes = elf.segmentBytes(seg);
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), bin.begin() + (seg.address - kLoadAddress)));
        loadedEnd = std::max<uint64_t>(loadedEnd, seg.address + seg.fileSize);
    }
    EXPECT_EQ(loadedEnd - kLoadAddress, bin.size());
    EXPECT_EQ(symbolAddress(elf, "__END_FIRMWARE_IMAGE__") - kLoadAddress, bin.size());
    EXPECT_LE(symbolAddress(elf, "__END_FIRMWARE_IMAGE__"), symbolAddress(elf, "__noinit_start"));
    EXPECT_LE(symbolAddress(elf, "end"), 0x03DA0000u);

    // mailbox address words for the host tool
    ASSERT_GE(bin.size(), 0x60u);
    EXPECT_EQ(le32(&bin[0x40]), 0x03DA0000u);
    EXPECT_EQ(le32(&bin[0x50]), 0x03DB0000u);

    // The program as the emulator loads it, run through start-up into main:
    // DRAM holds the load image, and the address table, as the firmware
    // reads it, is nine begin words and then nine end words.
    sim::StandardMachine machine;
    machine.loadElf((out / "fwprog.elf").string());
    machine.startSession();
    EXPECT_EQ(machine.read(kLoadAddress, uint32_t(bin.size())), bin);
    std::map<std::string, std::pair<uint32_t, uint32_t>> table;
    for (const auto &kind : kTableKinds)
        table[kind] = {machine.read32(machine.symbol("begin_" + kind + "_image")),
                       machine.read32(machine.symbol("end_" + kind + "_image"))};
    const uint32_t words = machine.symbol("begin_bst_image");
    for (size_t i = 0; i < 9; ++i) {
        EXPECT_EQ(machine.read32(words + 4 * uint32_t(i)), table[kTableKinds[i]].first) << kTableKinds[i];
        EXPECT_EQ(machine.read32(words + 36 + 4 * uint32_t(i)), table[kTableKinds[i]].second) << kTableKinds[i];
    }

    // the payload section starts with zeros up to the first image
    const auto sections = elfSections((out / "fwprog.elf").string());
    ASSERT_TRUE(sections.count(".fwdata"));
    uint32_t cursor = sections.at(".fwdata").first;
    for (const auto &kind : kLayoutKinds) {
        SCOPED_TRACE(kind);
        const auto [begin, end] = table[kind];
        const bool present = std::find(set.kinds.begin(), set.kinds.end(), kind) != set.kinds.end();
        if (!present) {
            EXPECT_EQ(begin, 0u);
            EXPECT_EQ(end, 0u);
            continue;
        }
        const std::vector<uint8_t> fw = readBytes(work / (kind + ".fw"));
        ASSERT_EQ(begin % 2048, 0u);
        ASSERT_GE(begin, cursor);
        ASSERT_EQ(end - begin, fw.size());
        ASSERT_LE(end - kLoadAddress, bin.size());
        // zeros between the previous image (or the initialised data) and this one
        EXPECT_TRUE(std::all_of(bin.begin() + (cursor - kLoadAddress), bin.begin() + (begin - kLoadAddress),
                                [](uint8_t b) { return b == 0; }));
        // the packed file, byte for byte, at the begin word
        const auto at = bin.begin() + (begin - kLoadAddress);
        EXPECT_TRUE(std::equal(fw.begin(), fw.end(), at));
        EXPECT_EQ(le32(&*at + 24), kImageMagic);
        // zeros after the data reach the next page boundary, inside the slot
        const uint32_t len = le32(&*at + 12);
        const uint32_t pageEnd = begin + 256 + (len + 2047) / 2048 * 2048;
        EXPECT_LE(pageEnd, end);
        EXPECT_TRUE(std::all_of(at + 256 + len, bin.begin() + (pageEnd - kLoadAddress), [](uint8_t b) { return b == 0; }));
        cursor = end;
    }
    // zeros from the last image to the end of the load image
    EXPECT_TRUE(std::all_of(bin.begin() + (cursor - kLoadAddress), bin.end(), [](uint8_t b) { return b == 0; }));
}

void PrintTo(const SetCase &c, std::ostream *os) { *os << c.name; }

INSTANTIATE_TEST_SUITE_P(Sets, ImageSetBuild, ::testing::ValuesIn(kSets),
                         [](const auto &info) { return std::string(info.param.name); });

class ImageSetRefusal : public ScratchTest {
protected:
    fs::path packed(const std::string &kind, const fs::path &data, bool unchecked = false)
    {
        const fs::path fw = file(kind + ".fw");
        std::vector<std::string> args = {"pack", kind, data, "-o", fw};
        if (unchecked)
            args.push_back("--unchecked");
        const RunResult r = tool(args);
        EXPECT_EQ(r.status, 0) << r.err;
        return fw;
    }
    // The directory holds exactly the files given, with the contents given.
    void expectOnly(const fs::path &d, const std::map<std::string, std::vector<uint8_t>> &files)
    {
        size_t n = 0;
        for (const auto &e : fs::directory_iterator(d)) {
            ++n;
            auto it = files.find(e.path().filename());
            ASSERT_NE(it, files.end()) << "left behind: " << e.path();
            EXPECT_EQ(readBytes(e.path()), it->second) << e.path();
        }
        EXPECT_EQ(n, files.size());
    }
};

TEST_F(ImageSetRefusal, ImagesThatInfoRefusesAreRefusedWithNoOutput)
{
    const fs::path bst = packed("bst", randomFile("bst.bin", 2048, 1));
    const fs::path bld = packed("bld", randomFile("bld.bin", 3000, 2));
    std::vector<uint8_t> bytes = readBytes(bld);
    struct Case {
        const char *name, *field;
        void (*mutate)(std::vector<uint8_t> &);
    };
    const Case cases[] = {
        {"crc", "Crc32", [](std::vector<uint8_t> &b) { b[300] ^= 1; }},
        {"magic", "Magic", [](std::vector<uint8_t> &b) { b[27] = 0; }},
        {"slot", "slot length", [](std::vector<uint8_t> &b) { b.resize(b.size() - 256); }},
    };
    // an earlier build's outputs stay as they were
    const fs::path out = file("out");
    fs::create_directory(out);
    const std::map<std::string, std::vector<uint8_t>> old = {{"fwprog.elf", {1}}, {"fwprog.bin", {2}}, {"keep.txt", {3}}};
    for (const auto &[name, content] : old)
        writeBytes(out / name, content);

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bad = bytes;
        c.mutate(bad);
        writeBytes(file("bad.fw"), bad);
        RunResult r = tool({"build", "--bst", bst, "--bld", file("bad.fw"), "-o", file("fresh")});
        EXPECT_NE(r.status, 0);
        EXPECT_NE(r.err.find(file("bad.fw").string()), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.field), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(file("fresh")));

        r = tool({"build", "--bst", bst, "--bld", file("bad.fw"), "-o", out});
        EXPECT_NE(r.status, 0);
        expectOnly(out, old);
    }
    const RunResult r = tool({"build", "--bst", file("missing.fw"), "-o", file("fresh")});
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find(file("missing.fw").string()), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(file("fresh")));
}

// Sets the programmer refuses, or that leave a camera that cannot boot: a
// checked build refuses each with the reason and leaves nothing; an
// unchecked one links it, so that the device's refusal can be tested.
TEST_F(ImageSetRefusal, SetsTheProgrammerRefusesAreBuiltOnlyUnchecked)
{
    const fs::path bst = packed("bst", randomFile("bst.bin", 2048, 1));
    const fs::path lnx = packed("lnx", randomFile("lnx.bin", 9000, 2));
    RunResult r = runProgram({"dtc", "-q", "-I", "dts", "-O", "dtb", "-o", file("tree.dtb").string(),
                              FWPROG_SOURCE_DIR "/scripts/sample/sample.dts"},
                             dir);
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<uint8_t> tree = readBytes(file("tree.dtb"));
    tree.resize(200);
    writeBytes(file("short.dtb"), tree);
    fs::rename(packed("dtb", file("short.dtb"), true), file("short-dtb.fw"));
    const fs::path dtb = packed("dtb", file("tree.dtb"));

    auto packWith = [&](const std::string &name, const std::vector<std::string> &options) {
        std::vector<std::string> args = {"pack", "bld", randomFile("bld.bin", 3000, 3), "-o", file(name),
                                         "--unchecked"};
        args.insert(args.end(), options.begin(), options.end());
        const RunResult p = tool(args);
        EXPECT_EQ(p.status, 0) << p.err;
        return file(name);
    };
    const fs::path version0 = packWith("v0.fw", {"--version", "0.0.0"});
    const fs::path date0 = packWith("d0.fw", {"--date", "0000-00-00"});

    struct Case {
        const char *name;
        std::vector<std::string> images;
        std::string reason;
    };
    const std::string refused = "not an image the programmer takes:\n  ";
    const Case cases[] = {
        {"version 0", {"--bst", bst, "--bld", version0}, version0.string() + " (--bld): " + refused + "VerNum"},
        {"date 0", {"--bst", bst, "--bld", date0}, date0.string() + " (--bld): " + refused + "VerDate"},
        {"device tree cut short", {"--lnx", lnx, "--dtb", file("short-dtb.fw")}, "the data hold 200"},
        {"kernel without device tree", {"--bst", bst, "--lnx", lnx}, "--lnx without --dtb"},
        {"no image", {}, "no image"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"build", "-o", file("set")};
        args.insert(args.end(), c.images.begin(), c.images.end());
        r = tool(args);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find("fwprog: build: "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(file("set")));

        args.push_back("--unchecked");
        r = tool(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(fs::exists(file("set/fwprog.elf")));
        fs::remove_all(file("set"));
    }
    // the kernel with its device tree is a set that boots
    r = tool({"build", "--lnx", lnx, "--dtb", dtb, "-o", file("set")});
    EXPECT_EQ(r.status, 0) << r.err;
}

TEST_F(ImageSetRefusal, SetsThatReachTheMailboxesAreRefusedWithNoOutput)
{
    // Far too large for memory at all, and small enough to fit below the
    // mailboxes on its own but not with the 512 KiB no-init section, BSS and
    // stacks that follow the load image.
    const fs::path rfs = packed("rfs", sparseFile("rfs.bin", 0x3C00000));
    const fs::path rom = packed("rom", sparseFile("rom.bin", 0x1E00000));
    const fs::path sys = packed("sys", sparseFile("sys.bin", 0x70000));
    const std::vector<std::vector<std::string>> sets = {
        {"--rfs", rfs, "--rom", rom},
        {"--rfs", rfs, "--sys", sys},
    };
    const fs::path out = file("out");
    fs::create_directory(out);
    writeBytes(out / "fwprog.elf", {7});
    for (const auto &set : sets) {
        SCOPED_TRACE(set.size());
        std::vector<std::string> args = {"build", "-o", out};
        args.insert(args.end(), set.begin(), set.end());
        const RunResult r = tool(args);
        EXPECT_NE(r.status, 0);
        EXPECT_NE(r.err.find("does not fit"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("mailboxes"), std::string::npos) << r.err;
        expectOnly(out, {{"fwprog.elf", {7}}});
    }
}

TEST_F(ImageSetRefusal, FirmwareDirectoryComesFromTheOptionOrTheEnvironment)
{
    const fs::path bst = packed("bst", randomFile("bst.bin", 100, 1));
    RunResult r = tool({"build", "--bst", bst, "-o", file("out"), "--firmware-dir", file("nofw")});
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find(file("nofw").string() + "/link.txt"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(file("out")));

    const std::string saved = firmwareDir();
    setenv("FWPROG_FIRMWARE_DIR", file("envfw").c_str(), 1);
    r = tool({"build", "--bst", bst, "-o", file("out")});
    setenv("FWPROG_FIRMWARE_DIR", saved.c_str(), 1);
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find(file("envfw").string() + "/link.txt"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(file("out")));

    r = tool({"build", "--bst", bst, "-o", file("out"), "--firmware-dir", saved});
    EXPECT_EQ(r.status, 0) << r.err;
}

} // namespace
