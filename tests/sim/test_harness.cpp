// The call harness on the real firmware: functions by name, arguments in
// registers and on the stack, shared state across calls.
#include "Firmware.h"
#include "ScratchDir.h"
#include "fwprog/Subprocess.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <unicorn/unicorn.h>
#include <unistd.h>

namespace {

class Harness : public testing::Test {
protected:
    void SetUp() override
    {
        m = simtest::firmwareMachine();
        m->startSession();
    }
    uint32_t putString(uint32_t addr, const char *text)
    {
        m->write(addr, text, static_cast<uint32_t>(std::strlen(text) + 1));
        return addr;
    }
    std::unique_ptr<sim::Machine> m;
};

// A function of six arguments, written into scratch DRAM: returns their sum
// in r0 and its stack pointer in r1.
TEST_F(Harness, ArgumentsBeyondFourGoOnAnAlignedStack)
{
    const uint32_t code[] = {
        0xE0800001, 0xE0800002, 0xE0800003, // add r0, r0, r1 / r2 / r3
        0xE59DC000, 0xE080000C,             // ldr r12, [sp]; add r0, r0, r12
        0xE59DC004, 0xE080000C,             // ldr r12, [sp, #4]; add
        0xE1A0100D, 0xE12FFF1E,             // mov r1, sp; bx lr
    };
    const uint32_t fn = sim::kScratchBegin + 0x1000;
    m->write(fn, code, sizeof code);
    sim::CallResult r = m->callAddress(fn, false, {1, 2, 3, 4, 50, 600});
    ASSERT_TRUE(r.returned()) << r.stop.message;
    EXPECT_EQ(r.r0, 660u);
    EXPECT_EQ(r.r1, m->sessionSp() - 8);
    EXPECT_EQ(r.r1 % 8, 0u);
    // five arguments: one word on the stack, still 8-byte aligned
    r = m->callAddress(fn, false, {1, 2, 3, 4, 50});
    ASSERT_TRUE(r.returned());
    EXPECT_EQ(r.r1, m->sessionSp() - 8);
    // every call starts from main's stack pointer again
    EXPECT_EQ(m->sessionSp(), m->symbol("__svc_stack_end"));
}

TEST_F(Harness, ThumbLibraryRoutinesAndSharedState)
{
    const sim::ElfSymbol *strlenSym = m->elf().find("strlen");
    const sim::ElfSymbol *memcpySym = m->elf().find("memcpy");
    if (!strlenSym || !memcpySym)
        GTEST_SKIP() << "strlen/memcpy not linked";
    uint32_t src = putString(sim::kScratchBegin, "emulated");
    sim::CallResult r = m->call("strlen", {src});
    ASSERT_TRUE(r.returned()) << r.stop.message;
    EXPECT_EQ(r.r0, 8u);
    // one call writes into a file-static buffer, the next reads what it wrote
    const uint32_t dst = m->symbol("g_FioBuf");
    m->writeSymbol("g_FioBuf+4", "\0", 1);
    r = m->call("memcpy", {dst, src, 4});
    ASSERT_TRUE(r.returned()) << r.stop.message;
    EXPECT_EQ(r.r0, dst);
    r = m->call("strlen", {dst});
    EXPECT_EQ(r.r0, 4u);
    EXPECT_EQ(m->readSymbol("g_FioBuf", 5), (std::vector<uint8_t>{'e', 'm', 'u', 'l', 0}));
}

TEST_F(Harness, CallThatDoesNotReturnReportsWhy)
{
    sim::CallResult r = m->call("stop");
    EXPECT_FALSE(r.returned());
    EXPECT_EQ(r.stop.kind, sim::Stop::Kind::Exception);
    EXPECT_EQ(r.stop.pc, m->symbol("stop"));
    EXPECT_NE(r.stop.message.find("(stop)"), std::string::npos) << r.stop.message;
    // the session goes on
    EXPECT_TRUE(m->callAddress(m->symbol("init_vfpv3"), false).returned());
}

TEST_F(Harness, SymbolLookup)
{
    const sim::ElfImage &elf = m->elf();
    EXPECT_THROW(m->symbol("no_such_function"), sim::Error);
    try {
        m->call("no_such_function");
        FAIL();
    } catch (const sim::Error &e) {
        EXPECT_NE(std::string(e.what()).find("'no_such_function'"), std::string::npos);
    }
    // file-static C++ names are found by their demangled name
    for (const sim::ElfSymbol &s : elf.symbols()) {
        if (s.name.rfind("_ZL", 0) != 0 || s.demangled.empty())
            continue;
        const sim::ElfSymbol *found = elf.find(s.demangled);
        ASSERT_NE(found, nullptr) << s.demangled;
        EXPECT_EQ(found->address, s.address) << s.demangled;
    }
    // address to symbol: the containing function
    uint32_t mainAddr = m->symbol("main");
    EXPECT_EQ(elf.describe(mainAddr), "main");
    EXPECT_EQ(elf.describe(mainAddr + 8), "main+0x8");
    EXPECT_EQ(elf.describe(0x00100014), "__vector+0x14");
    EXPECT_EQ(m->resolve("main+0x10"), mainAddr + 16);
    EXPECT_EQ(m->resolve("0x1000+16"), 0x1010u);
    EXPECT_THROW(m->resolve("main+zz"), sim::Error);
    const sim::ElfSymbol *strlenSym = elf.find("strlen");
    if (strlenSym) {
        EXPECT_TRUE(strlenSym->thumb);
        EXPECT_EQ(strlenSym->address % 2, 0u);
    }
}

TEST(WholeRun, MainRunsToAddressZero)
{
    auto m = simtest::firmwareMachine();
    m->setLogging(false);
    sim::Stop s = m->run();
    EXPECT_EQ(s.kind, sim::Stop::Kind::End) << s.message;
    EXPECT_GT(m->instructions(), 0u);
}

TEST(ElfCheck, RefusesOtherFiles)
{
    EXPECT_THROW(sim::ElfImage("/no/such/file.elf"), sim::Error);
    try {
        sim::ElfImage("/bin/ls");
        FAIL();
    } catch (const sim::Error &e) {
        EXPECT_NE(std::string(e.what()).find("not for ARM"), std::string::npos) << e.what();
    }
    try {
        sim::ElfImage(FWPROG_SOURCE_DIR "/CMakeLists.txt");
        FAIL();
    } catch (const sim::Error &e) {
        EXPECT_NE(std::string(e.what()).find("not an ELF file"), std::string::npos) << e.what();
    }
}

// The segments are read from the file when they are loaded, not when the
// headers are: a file cut short in between is an error that says so.
TEST(ElfCheck, FileCutShortBeforeTheLoadIsRefused)
{
    const testutil::ScratchDir dir("elfcut");
    const std::string copy = dir.file("fwprog.elf").string();
    std::filesystem::copy_file(FWPROG_ELF, copy);
    sim::ElfImage elf(copy);
    const sim::ElfSegment &first = elf.segments().front();
    ASSERT_EQ(truncate(copy.c_str(), static_cast<off_t>(first.fileOffset + first.fileSize / 2)), 0);
    std::vector<uint8_t> buf(first.fileSize);
    try {
        elf.readSegment(first, buf.data());
        ADD_FAILURE() << "a short file was read";
    } catch (const sim::Error &e) {
        EXPECT_NE(std::string(e.what()).find("has become shorter"), std::string::npos) << e.what();
    }
}

// Copies of the firmware ELF without what the emulator finds the program by:
// each is refused with a message that names what is missing.
TEST(ElfCheck, RefusesAnElfWithoutSymbolsOrSectionHeaders)
{
    namespace fs = std::filesystem;
    const testutil::ScratchDir scratch("elfstrip");
    const std::string dir = scratch.path().string();
    const std::string stripped = dir + "/stripped.elf", noSections = dir + "/nosections.elf";
    const fwprog::ProcessResult strip =
        fwprog::runProcess({"arm-none-eabi-objcopy", "--strip-all", FWPROG_ELF, stripped}, {dir});
    ASSERT_EQ(strip.status, 0) << strip.err;

    // e_shoff, e_shnum and e_shstrndx cleared: the program headers alone remain
    fs::copy_file(FWPROG_ELF, noSections);
    {
        std::fstream f(noSections, std::ios::in | std::ios::out | std::ios::binary);
        const char zeros[4] = {};
        f.seekp(32);
        f.write(zeros, 4);
        f.seekp(48);
        f.write(zeros, 4);
        ASSERT_TRUE(f.good());
    }
    const struct {
        std::string path, missing;
    } cases[] = {{stripped, "no symbol table"}, {noSections, "no section headers"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        try {
            sim::ElfImage elf(c.path);
            ADD_FAILURE() << "loaded";
        } catch (const sim::Error &e) {
            EXPECT_EQ(std::string(e.what()).rfind(c.path + ": " + c.missing, 0), 0u) << e.what();
        }
    }
}

} // namespace
