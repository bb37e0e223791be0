// fwprog pack and fwprog info: the packed image file, checked byte by byte
// against zlib's CRC-32 and the header layout, and every refusal.
#include "FirmwareTables.h"
#include "ImageSetTestUtil.h"

#include <nlohmann/json.hpp>

#include <ctime>

using namespace imageset_test;

namespace {

// 131072 is 64 pages of 2048 bytes. It serves both the kernel limit, which gives up one block, and
// the device tree cases, which sit exactly at one block and one byte over it.
constexpr uint32_t kBlock = 131072;   // erase block of the board's device

struct SlotCase {
    const char *kind;
    // Bytes of data before packing, without the 256-byte header.
    uint32_t length;
    // Size of the whole packed file: header plus data rounded up to 2048, then 256 more. For 1792
    // bytes that is 2048 + 256 = 2304; one byte more spills into a second page and gives 4096 +
    // 256 = 4352.
    uint32_t slot;
};

// Data lengths of the production image set with the slot lengths it shipped
// with, and the page-boundary cases around a header plus data of 2048 bytes.
const SlotCase kSlotCases[] = {
    {"bst", 2048, 4352},       {"bld", 75580, 78080},       {"sys", 5733664, 5734656},
    {"dsp", 5074944, 5077248}, {"rom", 21305344, 21307648}, {"lnx", 5410616, 5413120},
    {"pba", 11744, 12544},     {"rfs", 25165824, 25168128}, {"bld", 0, 2304},
    {"bld", 1, 2304},          {"bld", 1792, 2304},         {"bld", 1793, 4352},
};

class ImagePackSlot : public ScratchTest, public ::testing::WithParamInterface<SlotCase> {};

TEST_P(ImagePackSlot, HeaderDataAndZeroFillFillTheSlot)
{
    const SlotCase c = GetParam();
    const fs::path in = randomFile("in.bin", c.length, c.length);
    // The date is given so that the result does not depend on the day the test runs.
    const RunResult r = tool({"pack", c.kind, in, "-o", file("out.fw"), "--date", "2024-02-29"});
    ASSERT_EQ(r.status, 0) << r.err;

    const std::vector<uint8_t> data = readBytes(in), fw = readBytes(file("out.fw"));
    // This has to stop the test on a mismatch, because the checks below index the header and
    // compare from offset 256 without bounds checks of their own.
    ASSERT_EQ(fw.size(), c.slot);
    // The checksum in word 0 covers the input data alone, neither the header nor the zero fill.
    EXPECT_EQ(le32(&fw[0]), zlibCrc(data.data(), data.size()));
    EXPECT_EQ(le32(&fw[12]), c.length);
    EXPECT_EQ(le32(&fw[24]), kImageMagic);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), fw.begin() + 256));
    // a page-granular reader from header + 256 stays inside the slot and
    // reads zeros after the data
    const size_t pages = (c.length + 2047) / 2048 * 2048;
    // The tightest case is 1792 bytes: the data round up to one page, and 256 + 2048 is exactly
    // the slot of 2304.
    ASSERT_LE(256 + pages, fw.size());
    // The fill is never shorter than 256 bytes, even when header plus data end on a page boundary:
    // 2304 - 256 - 1792 = 256.
    EXPECT_GE(fw.size() - 256 - c.length, 256u);
    EXPECT_TRUE(std::all_of(fw.begin() + 256 + c.length, fw.end(), [](uint8_t b) { return b == 0; }));

    const RunResult info = tool({"info", file("out.fw")});
    EXPECT_EQ(info.status, 0) << info.err;
}

// GoogleTest finds this overload through the namespace of SlotCase and uses it in failure
// messages; without it the struct would be shown as raw bytes.
void PrintTo(const SlotCase &c, std::ostream *os) { *os << c.kind << " " << c.length; }

// Test names must be unique within the suite, and bld occurs several times, so the length is part
// of the name, as in bld_1792 and bld_1793.
INSTANTIATE_TEST_SUITE_P(Lengths, ImagePackSlot, ::testing::ValuesIn(kSlotCases),
                         [](const auto &info) { return std::string(info.param.kind) + "_" + std::to_string(info.param.length); });

class ImagePack : public ScratchTest {};

TEST_F(ImagePack, HeaderCarriesTheGivenWordsAndZeroReservedWords)
{
    struct Case {
        std::vector<std::string> args;
        // The version is packed as major in the top byte, minor in the next and patch in the low
        // 16 bits, so 1.2.3 is 0x01020003. The date is year, month, day in 16, 8 and 8 bits:
        // 2024-02-29 is 0x07E8, 0x02, 0x1D.
        uint32_t verNum, verDate, memAddr, flag;
    };
    // The rows cover hexadecimal and decimal numbers, the largest value of each version part, and
    // address and flag left out, which must then be 0. The last row needs --unchecked, since a
    // version of 0.0.0 is refused without it.
    const Case cases[] = {
        {{"--version", "1.2.3", "--date", "2024-02-29", "--mem-addr", "0x00C00000", "--flag", "0x0577D200"},
         0x01020003, 0x07E8021D, 0x00C00000, 0x0577D200},
        {{"--version", "255.255.65535", "--date", "1999-12-31", "--mem-addr", "4294967295", "--flag", "15"},
         0xFFFFFFFF, 0x07CF0C1F, 0xFFFFFFFF, 15},
        {{"--version", "1.1.0", "--date", "2000-01-01"}, 0x01010000, 0x07D00101, 0, 0},
        {{"--version", "0.0.0", "--date", "0000-00-00", "--unchecked"}, 0, 0, 0, 0},
    };
    const fs::path in = randomFile("in.bin", 75580, 7);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args[1]);
        std::vector<std::string> args = {"pack", "bld", in, "-o", file("out.fw")};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = tool(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<uint8_t> fw = readBytes(file("out.fw"));
        ASSERT_GE(fw.size(), 256u);
        EXPECT_EQ(le32(&fw[4]), c.verNum);
        EXPECT_EQ(le32(&fw[8]), c.verDate);
        EXPECT_EQ(le32(&fw[16]), c.memAddr);
        EXPECT_EQ(le32(&fw[20]), c.flag);
        // Offsets 28 to 252 are the 57 words after the magic; a non-zero one means something was
        // written outside the known fields.
        for (size_t off = 28; off < 256; off += 4)
            EXPECT_EQ(le32(&fw[off]), 0u) << "reserved word at " << off;

        // info shows the same words (and fails the header the programmer refuses)
        const RunResult info = tool({"info", "--json", file("out.fw")});
        // Only the row with version and date 0 expects status 1. Its JSON is still parsed and
        // compared below, so info has to print the words of a header it fails.
        ASSERT_EQ(info.status, c.verNum != 0 && c.verDate != 0 ? 0 : 1) << info.err;
        const auto j = nlohmann::json::parse(info.out);
        EXPECT_EQ(j["VerNum"], c.verNum);
        EXPECT_EQ(j["VerDate"], c.verDate);
        EXPECT_EQ(j["MemAddr"], c.memAddr);
        EXPECT_EQ(j["Flag"], c.flag);
        EXPECT_EQ(j["Crc32"], le32(&fw[0]));
        EXPECT_EQ(j["ImgLen"], 75580);
    }
}

TEST_F(ImagePack, DefaultsAreVersion110AndTodaysDate)
{
    // The clock is read on both sides of the run, so a run that crosses midnight UTC may carry
    // either day and still pass.
    const std::time_t before = std::time(nullptr);
    const RunResult r = tool({"pack", "bst", randomFile("in.bin", 100, 1), "-o", file("out.fw")});
    const std::time_t after = std::time(nullptr);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<uint8_t> fw = readBytes(file("out.fw"));
    EXPECT_EQ(le32(&fw[4]), 0x01010000u);
    // Builds the expected date word in UTC. tm_year counts from 1900 and tm_mon from 0, so 29
    // February 2024 arrives as 124, 1, 29 and becomes 0x07E8021D.
    auto word = [](std::time_t t) {
        std::tm tm{};
        gmtime_r(&t, &tm);
        return uint32_t(tm.tm_year + 1900) << 16 | uint32_t(tm.tm_mon + 1) << 8 | uint32_t(tm.tm_mday);
    };
    const uint32_t date = le32(&fw[8]);
    EXPECT_TRUE(date == word(before) || date == word(after)) << std::hex << date;
}

TEST_F(ImagePack, RefusesMalformedHeaderValuesWithoutOutput)
{
    // Besides values just out of range, such as 256 for a byte or 0x100000000 for 32 bits, there
    // are dates of the right length with a sign or a space in place of a digit, which a lenient
    // number parser would let through. 2023-02-29 fails because 2023 is not a leap year.
    const std::vector<std::vector<std::string>> cases = {
        {"--version", "1.2"},        {"--version", "256.0.0"},    {"--version", "1.256.0"},
        {"--version", "1.1.65536"},  {"--version", "a.b.c"},      {"--version", "1.2.3.4"},
        {"--version", "0.0.0"},      {"--date", "2023-02-29"},    {"--date", "2024-13-01"},
        {"--date", "2024-00-10"},    {"--date", "2024-04-31"},    {"--date", "24-1-1"},
        {"--date", "-001-01-01"},    {"--date", "+202-01-01"},    {"--date", "2024-01- 1"},
        {"--mem-addr", "0x100000000"}, {"--mem-addr", "-1"},      {"--flag", "12abc"},
    };
    const fs::path in = randomFile("in.bin", 1000, 3);
    for (const auto &c : cases) {
        SCOPED_TRACE(c[0] + " " + c[1]);
        std::vector<std::string> args = {"pack", "bld", in, "-o", file("out.fw"), c[0], c[1]};
        const RunResult r = tool(args);
        EXPECT_NE(r.status, 0);
        EXPECT_NE(r.err.find(c[1]), std::string::npos) << r.err;
        // The cases share one output path, so a file left by one of them would make the later ones
        // fail as well.
        EXPECT_FALSE(fs::exists(file("out.fw")));
    }
}

// The largest image of each kind the programmer takes: the partition sizes
// come from the firmware's own table, so the tool and the program agree.
struct Limit {
    std::string kind;
    // Largest data length in bytes that pack takes without --unchecked; the header is not counted.
    uint64_t max;
};

std::vector<Limit> limitsFromFirmware()
{
    const sim::ElfImage elf(firmwareElf());
    // The index into this table is the partition number, so bld is 2 and rfs is 8. The bst limit
    // below is the one that does not come from it.
    const std::vector<uint32_t> size = loadedWords(elf, "TovuFW_PartitionSize", 15);
    // A partition size that is not a whole number of blocks is rounded up before one block is
    // given up: 1000000 bytes take 8 blocks, which leaves the kernel 7, or 917504 bytes.
    const uint64_t kernelBlocks = (size[7] + kBlock - 1) / kBlock;
    return {
        {"bst", 2048},
        {"bld", size[2]},
        {"pba", size[3]},
        {"sys", size[4]},
        {"dsp", size[5]},
        {"rom", size[6]},
        {"lnx", (kernelBlocks - 1) * kBlock},   // the last block is the device tree's
        {"rfs", size[8]},
    };
}

TEST_F(ImagePack, SizeLimitsFollowThePartitionsUnlessUnchecked)
{
    for (const Limit &l : limitsFromFirmware()) {
        SCOPED_TRACE(l.kind + " " + std::to_string(l.max));
        // One file exactly at the limit and one a single byte over, so an off-by-one in either
        // direction shows.
        const fs::path fits = sparseFile("fits.bin", l.max), over = sparseFile("over.bin", l.max + 1);

        RunResult r = tool({"pack", l.kind, fits, "-o", file("fits.fw")});
        EXPECT_EQ(r.status, 0) << r.err;

        r = tool({"pack", l.kind, over, "-o", file("over.fw")});
        EXPECT_NE(r.status, 0);
        EXPECT_NE(r.err.find(over.string()), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("too large"), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(file("over.fw")));

        r = tool({"pack", l.kind, over, "-o", file("over.fw"), "--unchecked"});
        EXPECT_EQ(r.status, 0) << r.err;
        // The slot formula again, for data of max + 1 bytes. For bst that is 256 + 2049 = 2305,
        // rounded up to 4096, plus 256: 4352.
        EXPECT_EQ(fs::file_size(file("over.fw")), (256 + l.max + 1 + 2047) / 2048 * 2048 + 256);
        fs::remove(file("fits.fw"));
        // The next kind expects over.fw to be absent after its refusal, so the unchecked one must
        // not survive this round.
        fs::remove(file("over.fw"));
    }
}

// Device trees compiled by dtc from the sample source, with an output
// version and padding given.
fs::path compileDts(const fs::path &out, const std::vector<std::string> &extra, const fs::path &work)
{
    std::vector<std::string> args = {"dtc", "-q", "-I", "dts", "-O", "dtb", "-o", out.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(FWPROG_SOURCE_DIR "/scripts/sample/sample.dts");
    const RunResult r = runProgram(args, work);
    // An ASSERT macro cannot be used in a function that returns a value, so a failed compile is
    // thrown and GoogleTest reports it as a failure of the running test.
    if (r.status != 0)
        throw std::runtime_error("dtc failed: " + r.err);
    return out;
}

// Device tree headers are big-endian, unlike the image header that le32 reads. The caller must
// make sure that at + 3 lies inside the vector.
uint32_t be32At(const std::vector<uint8_t> &b, size_t at)
{
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | uint32_t(b[at + 3]);
}

// Overwrites four bytes in place, highest byte first, and does not grow the vector, so a case that
// also resizes must do that first.
void putBe32(std::vector<uint8_t> &b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = uint8_t(v >> (24 - 8 * i));
}

// Device trees the programmer takes, ones it ignores (too old, too large,
// not a tree at all) and broken ones that pass its magic and version test;
// dtc, reading each blob back, is the judge of which are whole and sound.
struct TreeCase {
    const char *name;
    std::vector<std::string> dtcArgs;                  // how the sample is compiled
    void (*damage)(std::vector<uint8_t> &);            // then changed, or nullptr
    // Whether pack takes the blob without --unchecked. It differs from sound for a tree that is
    // whole but of version 16 or larger than a block.
    bool accepted;
    bool sound;                                        // dtc reads it back
    const char *reason;                                // in the refusal, after the file name
};

// The -S option pads the blob to at least the given size, which puts two cases on either side of
// one block. The damaging functions patch header words: offset 4 is the total size, 8 the offset
// of the structure block and 12 that of the strings. The bad token replaces the first word of the
// structure block, found through offset 8.
const TreeCase kTreeCases[] = {
    {"v17", {}, nullptr, true, true, ""},
    {"v17_one_block", {"-S", std::to_string(kBlock)}, nullptr, true, true, ""},
    {"v17_over_a_block", {"-S", std::to_string(kBlock + 1)}, nullptr, false, true, "too large"},
    {"v16", {"-V", "16"}, nullptr, false, true, "version 16"},
    {"not_a_tree", {}, [](std::vector<uint8_t> &b) { std::fill(b.begin(), b.end(), 0x5A); }, false, false,
     "not a flattened device tree"},
    {"cut_short", {}, [](std::vector<uint8_t> &b) { b.resize(200); }, false, false, "the data hold 200"},
    {"total_size_past_the_file", {}, [](std::vector<uint8_t> &b) { b.resize(40); putBe32(b, 4, 0x7FFFFFFF); },
     false, false, "total size of 2147483647 bytes"},
    {"structure_past_the_end", {}, [](std::vector<uint8_t> &b) { putBe32(b, 8, uint32_t(b.size()) + 8); }, false,
     false, "not a whole and sound device tree"},
    {"strings_past_the_end", {}, [](std::vector<uint8_t> &b) { putBe32(b, 12, uint32_t(b.size())); }, false, false,
     "not a whole and sound device tree"},
    {"bad_structure_token", {}, [](std::vector<uint8_t> &b) { putBe32(b, be32At(b, 8), 0x0000000F); }, false,
     false, "not a whole and sound device tree"},
};

class DeviceTreePack : public ScratchTest, public ::testing::WithParamInterface<TreeCase> {};

TEST_P(DeviceTreePack, OnlyAWholeTreeOfVersion17ThatFitsOneBlockIsPackedAndBuilt)
{
    const TreeCase &c = GetParam();
    const fs::path in = compileDts(file("tree.dtb"), c.dtcArgs, dir);
    if (c.damage) {
        std::vector<uint8_t> bytes = readBytes(in);
        c.damage(bytes);
        writeBytes(in, bytes);
    }
    const RunResult dtc = runProgram({"dtc", "-q", "-I", "dtb", "-O", "dts", "-o", file("back.dts").string(), in}, dir);
    // Checks the table itself before the tool is judged: if dtc disagrees with sound, the case
    // does not test what it claims to.
    ASSERT_EQ(dtc.status == 0, c.sound) << "dtc on the blob: " << dtc.err;

    RunResult r = tool({"pack", "dtb", in, "-o", file("dtb.fw")});
    if (c.accepted) {
        EXPECT_EQ(r.status, 0) << r.err;
        return;
    }
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(in.string() + ": "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(file("dtb.fw")));

    // made all the same unchecked; then a checked build refuses it beside a
    // kernel, and an unchecked one links it
    r = tool({"pack", "dtb", in, "-o", file("dtb.fw"), "--unchecked"});
    ASSERT_EQ(r.status, 0) << r.err;
    r = tool({"pack", "lnx", randomFile("lnx.bin", 5000, 3), "-o", file("lnx.fw")});
    ASSERT_EQ(r.status, 0) << r.err;
    r = tool({"build", "--lnx", file("lnx.fw"), "--dtb", file("dtb.fw"), "-o", file("set")});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(file("dtb.fw").string() + " (--dtb): "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    // A refused build must not leave its output directory, and the unchecked build below uses the
    // same path.
    EXPECT_FALSE(fs::exists(file("set")));
    r = tool({"build", "--lnx", file("lnx.fw"), "--dtb", file("dtb.fw"), "-o", file("set"), "--unchecked"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(file("set/fwprog.elf")));
}

void PrintTo(const TreeCase &c, std::ostream *os) { *os << c.name; }

INSTANTIATE_TEST_SUITE_P(Trees, DeviceTreePack, ::testing::ValuesIn(kTreeCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(ImagePack, RefusesUnknownKindsAndUnreadableInputs)
{
    const fs::path good = randomFile("in.bin", 100, 5);
    fs::create_directory(file("adir"));
    struct Case {
        std::string kind, input, expect;
    };
    // Kinds are case-sensitive, so BST is as unknown as kernel. The last two rows have a valid
    // kind but an input that is missing or is a directory.
    const Case cases[] = {
        {"kernel", good, "kernel"},
        {"BST", good, "BST"},
        {"bst", file("missing.bin"), file("missing.bin")},
        {"bst", file("adir"), file("adir")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind + " " + c.input);
        // Passing --unchecked shows that it lifts the limits on the contents but not these
        // refusals.
        const RunResult r = tool({"pack", c.kind, c.input, "-o", file("out.fw"), "--unchecked"});
        EXPECT_NE(r.status, 0);
        EXPECT_NE(r.err.find(c.expect), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(file("out.fw")));
    }
}

TEST_F(ImagePack, RefusalKeepsAnExistingOutputAndLeavesNoTemporaryFile)
{
    writeBytes(file("out.fw"), {1, 2, 3});
    // 2049 bytes is one over the bst limit, so the refusal comes while an older out.fw is in
    // place.
    const RunResult r = tool({"pack", "bst", sparseFile("big.bin", 2049), "-o", file("out.fw")});
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(readBytes(file("out.fw")), (std::vector<uint8_t>{1, 2, 3}));
    size_t entries = 0;
    // Counting entries instead of looking for a name catches a temporary file whatever it is
    // called. The two .run files are left out of the count.
    for (const auto &e : fs::directory_iterator(dir))
        entries += e.path().filename() != ".run.out" && e.path().filename() != ".run.err";
    EXPECT_EQ(entries, 2u);   // big.bin and out.fw
}

class ImageInfo : public ScratchTest {
protected:
    void SetUp() override
    {
        ScratchTest::SetUp();
        const RunResult r = tool({"pack", "bld", randomFile("in.bin", 5000, 9), "-o", file("good.fw")});
        ASSERT_EQ(r.status, 0) << r.err;
        good = readBytes(file("good.fw"));
        // 256 + 5000 = 5256 rounds up to 6144, plus 256 is 6400. The damage cases below rely on
        // this layout: data up to offset 5255, zero fill from 5256 on.
        ASSERT_EQ(good.size(), 6400u);
    }
    std::vector<uint8_t> good;
};

TEST_F(ImageInfo, PrintsTheHeaderOfAGoodImage)
{
    const RunResult r = tool({"info", file("good.fw")});
    EXPECT_EQ(r.status, 0) << r.err;
    char crc[16];
    std::snprintf(crc, sizeof crc, "0x%08x", le32(&good[0]));
    // 1.1.0 is expected because the image was packed without --version.
    for (const char *text : {"Crc32", "VerNum", "1.1.0", "VerDate", "ImgLen  : 5000", "MemAddr", "Flag",
                             "Magic   : 0xa324eb90", "6400 bytes"})
        EXPECT_NE(r.out.find(text), std::string::npos) << text << "\n" << r.out;
    EXPECT_NE(r.out.find(crc), std::string::npos) << r.out;
}

// Each damage, or header value the programmer refuses, fails info in both
// forms, and the JSON names the field.
TEST_F(ImageInfo, RefusesWhatTheProgrammerWouldRefuse)
{
    struct Case {
        const char *name;
        const char *field;   // what the message must name
        void (*mutate)(std::vector<uint8_t> &);
    };
    // Each change is meant to trip one named check. Setting byte 13 turns the length 5000, 0x1388,
    // into 0x4088, or 16520, more than the 6400-byte file holds. Offset 5266 lies in the zero
    // fill. The long slot grows by a whole zeroed page, so only its length gives it away.
    const Case cases[] = {
        {"magic", "Magic", [](std::vector<uint8_t> &b) { b[24] ^= 1; }},
        {"version 0", "VerNum", [](std::vector<uint8_t> &b) { std::fill(b.begin() + 4, b.begin() + 8, 0); }},
        {"date 0", "VerDate", [](std::vector<uint8_t> &b) { std::fill(b.begin() + 8, b.begin() + 12, 0); }},
        {"data byte", "Crc32", [](std::vector<uint8_t> &b) { b[256 + 4999] ^= 0x80; }},
        {"stored crc", "Crc32", [](std::vector<uint8_t> &b) { b[3] ^= 0x10; }},
        {"short slot", "slot length", [](std::vector<uint8_t> &b) { b.pop_back(); }},
        {"long slot", "slot length", [](std::vector<uint8_t> &b) { b.resize(b.size() + 2048, 0); }},
        {"ImgLen past the end", "ImgLen", [](std::vector<uint8_t> &b) { b[13] = 0x40; }},
        {"fill", "fill", [](std::vector<uint8_t> &b) { b[256 + 5000 + 10] = 1; }},
        {"shorter than a header", "header", [](std::vector<uint8_t> &b) { b.resize(255); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case damages a fresh copy, so the changes do not add up.
        std::vector<uint8_t> bytes = good;
        c.mutate(bytes);
        writeBytes(file("bad.fw"), bytes);
        RunResult r = tool({"info", file("bad.fw")});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(file("bad.fw").string()), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.field), std::string::npos) << r.err;

        r = tool({"info", "--json", file("bad.fw")});
        EXPECT_EQ(r.status, 1);
        nlohmann::json j;
        // The JSON must stay parseable for every damage, even for a file too short to hold a
        // header.
        ASSERT_NO_THROW(j = nlohmann::json::parse(r.out)) << r.out;
        EXPECT_EQ(j["file"], file("bad.fw").string());
        EXPECT_EQ(j["ok"], false);
        ASSERT_TRUE(j["problems"].is_array()) << r.out;
        bool named = false;
        // One damage may raise several problems, so it is enough that one entry names the expected
        // field.
        for (const auto &p : j["problems"])
            named = named || p["field"] == c.field;
        EXPECT_TRUE(named) << r.out;
    }
}

} // namespace
