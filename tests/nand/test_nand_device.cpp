// The NAND chip on its own: array semantics, factory-bad blocks, contents file.
#include "ScratchDir.h"
#include "sim/nand/NandDevice.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace sim::nand;
namespace fs = std::filesystem;

namespace {

NandGeometry smallGeometry() { return {2048, 64, 64, 8}; }

struct Page {
    std::vector<uint8_t> main, spare;
    explicit Page(const NandGeometry &g, uint8_t fill = 0xFF) : main(g.mainBytes, fill), spare(g.spareBytes, fill) {}
};

Page readPage(const NandDevice &d, uint32_t page)
{
    Page p(d.geometry());
    d.read(page, p.main.data(), p.spare.data());
    return p;
}

} // namespace

TEST(NandDevice, FreshDeviceReadsErased)
{
    NandDevice d(smallGeometry());
    Page p = readPage(d, 77);
    EXPECT_EQ(p.main, std::vector<uint8_t>(2048, 0xFF));
    EXPECT_EQ(p.spare, std::vector<uint8_t>(64, 0xFF));
    EXPECT_EQ(d.status(), 0xE0);
}

TEST(NandDevice, ProgramAndsIntoStoredBytesAndEraseRestoresFF)
{
    NandDevice d(smallGeometry());
    Page a(d.geometry()), b(d.geometry());
    a.main[0] = 0xF0;
    a.main[100] = 0x0F;
    a.spare[5] = 0xAA;
    b.main[0] = 0x3C;
    b.main[100] = 0xFF;
    b.spare[5] = 0x55;
    const uint32_t page = 64 + 3; // block 1
    EXPECT_EQ(d.program(page, a.main.data(), a.spare.data(), false), 0xE0);
    EXPECT_EQ(d.program(page, b.main.data(), b.spare.data(), false), 0xE0);
    Page got = readPage(d, page);
    EXPECT_EQ(got.main[0], 0x30);
    EXPECT_EQ(got.main[100], 0x0F);
    EXPECT_EQ(got.spare[5], 0x00);
    EXPECT_EQ(got.main[1], 0xFF);
    EXPECT_EQ(d.programCount(page), 2u);
    EXPECT_EQ(d.programCount(page + 1), 0u);
    EXPECT_EQ(d.maxProgramCount(), 2u);
    // Neighbouring blocks untouched, erase restores 0xFF and the counts.
    EXPECT_EQ(readPage(d, 3).main[0], 0xFF);
    EXPECT_EQ(d.erase(1, false), 0xE0);
    EXPECT_EQ(readPage(d, page).main[0], 0xFF);
    EXPECT_EQ(d.programCount(page), 0u);
    EXPECT_EQ(d.eraseCount(1), 1u);
}

// Two programs of random data leave the AND of both in every byte, also in
// the bytes past the last whole eight of an odd-sized main or spare area.
TEST(NandDevice, EveryByteOfAPageKeepsTheAndOfItsPrograms)
{
    for (const NandGeometry g : {smallGeometry(), NandGeometry{517, 13, 4, 2}}) {
        NandDevice d(g);
        std::mt19937 rng(g.mainBytes);
        Page a(g), b(g);
        for (auto *v : {&a.main, &a.spare, &b.main, &b.spare})
            for (auto &byte : *v)
                byte = static_cast<uint8_t>(rng());
        d.program(1, a.main.data(), a.spare.data(), false);
        d.program(1, b.main.data(), b.spare.data(), false);
        Page got = readPage(d, 1);
        for (uint32_t i = 0; i < g.mainBytes; ++i)
            ASSERT_EQ(got.main[i], a.main[i] & b.main[i]) << g.mainBytes << " main byte " << i;
        for (uint32_t i = 0; i < g.spareBytes; ++i)
            ASSERT_EQ(got.spare[i], a.spare[i] & b.spare[i]) << g.mainBytes << " spare byte " << i;
    }
}

TEST(NandDevice, WriteProtectChangesNothingAndClearsBit7)
{
    NandDevice d(smallGeometry());
    Page zero(d.geometry(), 0x00);
    EXPECT_EQ(d.program(5, zero.main.data(), zero.spare.data(), true), 0x60);
    EXPECT_EQ(readPage(d, 5).main[0], 0xFF);
    ASSERT_EQ(d.program(5, zero.main.data(), zero.spare.data(), false), 0xE0);
    EXPECT_EQ(d.erase(0, true), 0x60);
    EXPECT_EQ(readPage(d, 5).main[0], 0x00);
}

TEST(NandDevice, ForcedFailureReportsFailAndKeepsTheArray)
{
    NandDevice d(smallGeometry());
    Page zero(d.geometry(), 0x00);
    EXPECT_EQ(d.program(70, zero.main.data(), zero.spare.data(), false, true), 0xE1);
    EXPECT_EQ(readPage(d, 70).main[0], 0xFF);
    ASSERT_EQ(d.program(70, zero.main.data(), zero.spare.data(), false), 0xE0);
    EXPECT_EQ(d.erase(1, false, true), 0xE1);
    EXPECT_EQ(readPage(d, 70).main[0], 0x00);
}

TEST(NandDevice, FactoryBadBlocksRefuseEraseAndProgramUnlessErasable)
{
    NandDevice d(smallGeometry());
    d.markFactoryBad(3);
    EXPECT_TRUE(d.isFactoryBad(3));
    EXPECT_FALSE(d.isFactoryBad(2));
    EXPECT_EQ(readPage(d, 3 * 64).spare[0], 0x00);
    EXPECT_EQ(readPage(d, 3 * 64 + 1).spare[0], 0x00);
    EXPECT_EQ(readPage(d, 3 * 64 + 2).spare[0], 0xFF);

    Page zero(d.geometry(), 0x00);
    EXPECT_EQ(d.erase(3, false), 0xE1);
    EXPECT_EQ(d.program(3 * 64 + 5, zero.main.data(), zero.spare.data(), false), 0xE1);
    EXPECT_EQ(readPage(d, 3 * 64).spare[0], 0x00) << "markers kept";
    EXPECT_EQ(readPage(d, 3 * 64 + 5).main[0], 0xFF);

    // A marker in page 1 alone is enough; a late mark in page 2 is not.
    Page marked(d.geometry());
    marked.spare[0] = 0x00;
    d.rawWrite(5 * 64 + 1, marked.main.data(), marked.spare.data());
    d.rawWrite(6 * 64 + 2, marked.main.data(), marked.spare.data());
    d.scanFactoryBad();
    EXPECT_TRUE(d.isFactoryBad(3));
    EXPECT_TRUE(d.isFactoryBad(5));
    EXPECT_FALSE(d.isFactoryBad(6));

    d.setFactoryBadErasable(true);
    EXPECT_EQ(d.erase(3, false), 0xE0);
    EXPECT_EQ(readPage(d, 3 * 64).spare[0], 0xFF);
    EXPECT_FALSE(d.isFactoryBad(3));
}

TEST(NandDevice, ContentsFileRoundTripAtFullSize)
{
    const testutil::ScratchDir dir("nandtest");
    const std::string path = dir.file("nand.img").string();
    std::mt19937 rng(7);
    NandDevice d; // the board's chip: 2048 blocks of 64 pages of 2048 + 64 bytes
    ASSERT_EQ(d.geometry().fileBytes(), 276824064u);
    std::string err;
    ASSERT_TRUE(d.load(path, &err)) << err; // missing: fresh device
    d.markFactoryBad(1234);
    Page p(d.geometry());
    for (auto &b : p.main)
        b = uint8_t(rng());
    for (auto &b : p.spare)
        b = uint8_t(rng()) | 1; // spare byte 0 non-zero, not a factory mark on page 2
    p.spare[0] = 0xFF;
    const uint32_t lastPage = d.geometry().pages() - 1;
    ASSERT_EQ(d.program(lastPage, p.main.data(), p.spare.data(), false), 0xE0);
    ASSERT_EQ(d.program(2, p.main.data(), p.spare.data(), false), 0xE0);
    ASSERT_TRUE(d.save(path, &err)) << err;
    EXPECT_EQ(fs::file_size(path), 276824064u);
    {
        // The layout: page n at n * 2112, main bytes then spare bytes.
        std::ifstream in(path, std::ios::binary);
        std::vector<char> buf(2112);
        in.seekg(std::streamoff(lastPage) * 2112);
        in.read(buf.data(), 2112);
        EXPECT_EQ(0, std::memcmp(buf.data(), p.main.data(), 2048));
        EXPECT_EQ(0, std::memcmp(buf.data() + 2048, p.spare.data(), 64));
        in.seekg(std::streamoff(1234) * 64 * 2112 + 2048);
        in.read(buf.data(), 1);
        EXPECT_EQ(buf[0], 0);
    }

    NandDevice e;
    ASSERT_TRUE(e.load(path, &err)) << err;
    EXPECT_TRUE(e.isFactoryBad(1234));
    EXPECT_FALSE(e.isFactoryBad(0));
    Page q = readPage(e, lastPage);
    EXPECT_EQ(q.main, p.main);
    EXPECT_EQ(q.spare, p.spare);
    EXPECT_EQ(readPage(e, 3).main[0], 0xFF);

    // Saving back after a change rewrites that block in place.
    ASSERT_EQ(e.erase(0, false), 0xE0);
    ASSERT_TRUE(e.save(path, &err)) << err;
    NandDevice f;
    ASSERT_TRUE(f.load(path, &err)) << err;
    EXPECT_EQ(readPage(f, 2).main[0], 0xFF);
    EXPECT_EQ(readPage(f, lastPage).main, p.main);
    EXPECT_TRUE(f.isFactoryBad(1234));
}

TEST(NandDevice, WrongSizeFileIsRefusedWithAMessage)
{
    const testutil::ScratchDir dir("nandtest");
    for (int64_t delta : {int64_t(-1), int64_t(1), -int64_t(276824064)}) {
        const std::string path = dir.file("bad.img").string();
        {
            std::ofstream(path, std::ios::binary).close();
        }
        ASSERT_EQ(::truncate(path.c_str(), off_t(276824064 + delta)), 0);
        NandDevice d;
        std::string err;
        EXPECT_FALSE(d.load(path, &err));
        EXPECT_NE(err.find(path), std::string::npos) << err;
        EXPECT_NE(err.find(std::to_string(276824064 + delta) + " bytes"), std::string::npos) << err;
        EXPECT_NE(err.find("276824064"), std::string::npos) << err;
    }
}

namespace {

std::vector<uint8_t> fileBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A device file holding the old device, and the change a run makes to it:
// every other block erased, the others programmed again, so that a save
// alternates blocks copied from the old file and blocks written from memory.
class DeviceFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        NandDevice d(geometry);
        std::string err;
        ASSERT_TRUE(d.load(path, &err)) << err;
        fill(d, 0x3C);
        ASSERT_TRUE(d.save(path, &err)) << err;
        oldBytes = fileBytes(path);
        NandDevice e(geometry);
        ASSERT_TRUE(e.load(path, &err)) << err;
        change(e);
        ASSERT_TRUE(e.save(dir.file("new.img"), &err)) << err;
        newBytes = fileBytes(dir.file("new.img"));
        fs::remove(dir.file("new.img"));
        ASSERT_NE(oldBytes, newBytes);
        restoreOld();
    }
    // main bytes only: a spare byte 0 other than 0xFF would mark the block factory bad
    static void fill(NandDevice &d, uint8_t value)
    {
        Page p(d.geometry());
        std::fill(p.main.begin(), p.main.end(), value);
        for (uint32_t page = 0; page < d.geometry().pages(); ++page)
            ASSERT_EQ(d.program(page, p.main.data(), p.spare.data(), false), 0xE0);
    }
    static void change(NandDevice &d)
    {
        Page p(d.geometry());
        std::fill(p.main.begin(), p.main.end(), 0x00);
        for (uint32_t b = 0; b < d.geometry().blocks; ++b) {
            if (b % 3 == 0) {
                ASSERT_EQ(d.erase(b, false), 0xE0);
            } else if (b % 3 == 1) {
                ASSERT_EQ(d.program(b * d.geometry().pagesPerBlock, p.main.data(), p.spare.data(), false), 0xE0);
            }
        }
    }
    void restoreOld()
    {
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(oldBytes.data()),
                                                     std::streamsize(oldBytes.size()));
    }
    // Names in the directory other than the device file.
    std::vector<std::string> leftovers() const
    {
        std::vector<std::string> names;
        for (const auto &e : fs::directory_iterator(dir.path()))
            if (e.path().filename() != "nand.img")
                names.push_back(e.path().filename());
        return names;
    }
    // Steps of one save of the change.
    unsigned saveSteps()
    {
        NandDevice d(geometry);
        std::string err;
        EXPECT_TRUE(d.load(path, &err)) << err;
        change(d);
        unsigned steps = 0;
        d.setSaveFault([&](unsigned) {
            ++steps;
            return false;
        });
        EXPECT_TRUE(d.save(path, &err)) << err;
        restoreOld();
        return steps;
    }

    const NandGeometry geometry{512, 16, 4, 12};
    const testutil::ScratchDir dir{"nanddevice"};
    const std::string path = dir.file("nand.img").string();
    std::vector<uint8_t> oldBytes, newBytes;
};

} // namespace

// Every step of a save fails in turn, as a full disk or a write error would:
// the save says so, the name holds the old device (the new one only once it
// was renamed into place) and no temporary is left.
TEST_F(DeviceFile, ASaveThatFailsAtAnyStepLeavesTheOldDeviceAndNoTemporary)
{
    const unsigned steps = saveSteps();
    ASSERT_GE(steps, 10u); // copies, writes, the sync, the rename, the directory sync
    unsigned whole = 0;
    for (unsigned failAt = 0; failAt < steps; ++failAt) {
        NandDevice d(geometry);
        std::string err;
        ASSERT_TRUE(d.load(path, &err)) << err;
        change(d);
        d.setSaveFault([failAt](unsigned step) { return step == failAt; });
        EXPECT_FALSE(d.save(path, &err)) << "step " << failAt;
        EXPECT_NE(err.find(path), std::string::npos) << err;
        const std::vector<uint8_t> now = fileBytes(path);
        const bool renamed = failAt == steps - 1; // only the directory sync comes after the rename
        EXPECT_EQ(now, renamed ? newBytes : oldBytes) << "step " << failAt;
        whole += now == oldBytes || now == newBytes;
        EXPECT_TRUE(leftovers().empty()) << "step " << failAt << " left " << leftovers().front();
        restoreOld();
    }
    EXPECT_EQ(whole, steps);
}

// A process killed at any step of its save (SIGKILL: no clean-up at all)
// leaves the old device or the new one under the name, never a mix, and its
// hold on the file goes with it.
TEST_F(DeviceFile, AProcessKilledAtAnyStepOfItsSaveLeavesTheOldDeviceOrTheNew)
{
    const unsigned steps = saveSteps();
    unsigned whole = 0, sawNew = 0;
    for (unsigned killAt = 0; killAt <= steps; ++killAt) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            NandDevice d(geometry);
            std::string err;
            if (!d.load(path, &err))
                _exit(2);
            change(d);
            d.setSaveFault([killAt](unsigned step) {
                if (step == killAt)
                    raise(SIGKILL);
                return false;
            });
            _exit(d.save(path, &err) ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_EQ(killAt < steps, WIFSIGNALED(status)) << "step " << killAt;
        const std::vector<uint8_t> now = fileBytes(path);
        EXPECT_TRUE(now == oldBytes || now == newBytes) << "step " << killAt;
        whole += now == oldBytes || now == newBytes;
        sawNew += now == newBytes;
        NandDevice next(geometry);
        std::string err;
        EXPECT_TRUE(next.load(path, &err)) << err; // no hold outlives its process
        for (const std::string &name : leftovers())
            fs::remove(dir.file(name)); // a killed save leaves its temporary beside the file
        restoreOld();
    }
    EXPECT_EQ(whole, steps + 1);
    EXPECT_GE(sawNew, 2u); // killed during the directory sync, and not killed
}

// One device at a time holds a file it will save: a second is refused at
// once, naming the file; a reader takes no hold; the hold ends with the save.
TEST_F(DeviceFile, ASecondWriterIsRefusedAtOnceUntilTheFirstHasSaved)
{
    NandDevice first(geometry), second(geometry), reader(geometry);
    std::string err;
    ASSERT_TRUE(first.load(path, &err)) << err;
    EXPECT_FALSE(second.load(path, &err));
    EXPECT_EQ(err, "NAND image " + path + ": in use by another run");
    EXPECT_TRUE(reader.load(path, &err, false)) << err;
    NandDevice fresh(geometry); // nor is a held file replaced by a device made in memory
    EXPECT_FALSE(fresh.save(path, &err));
    EXPECT_EQ(err, "NAND image " + path + ": in use by another run");
    change(first);
    ASSERT_TRUE(first.save(path, &err)) << err;
    EXPECT_TRUE(second.load(path, &err)) << err;
    EXPECT_EQ(fileBytes(path), newBytes);
}

// Two runs that both found no file: the one that saves second does not put
// its device over the first one's.
TEST_F(DeviceFile, ADeviceLoadedFromAMissingFileDoesNotReplaceOneMadeMeanwhile)
{
    const std::string missing = dir.file("later.img").string();
    NandDevice a(geometry), b(geometry);
    std::string err;
    ASSERT_TRUE(a.load(missing, &err)) << err;
    ASSERT_TRUE(b.load(missing, &err)) << err;
    fill(a, 0x11);
    ASSERT_TRUE(a.save(missing, &err)) << err;
    const std::vector<uint8_t> saved = fileBytes(missing);
    fill(b, 0x22);
    EXPECT_FALSE(b.save(missing, &err));
    EXPECT_NE(err.find("made by another run while this one ran"), std::string::npos) << err;
    EXPECT_EQ(fileBytes(missing), saved);
}
