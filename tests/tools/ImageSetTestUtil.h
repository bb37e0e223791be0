// Helpers of the image-set tests: running the host tool, scratch
// directories, files of random or sparse data, little-endian words.
#pragma once

#include "RunFwprog.h"
#include "ScratchDir.h"
#include "fwprog/Subprocess.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace imageset_test {

namespace fs = std::filesystem;

using RunResult = fwprog::ProcessResult;

inline std::string readText(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::vector<uint8_t> readBytes(const fs::path &p)
{
    const std::string s = readText(p);
    return {s.begin(), s.end()};
}

inline void writeBytes(const fs::path &p, const std::vector<uint8_t> &bytes)
{
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

// Runs a program with the arguments given in the work directory.
inline RunResult runProgram(const std::vector<std::string> &argv, const fs::path &work)
{
    return fwprog::runProcess(argv, {work.string()});
}

inline RunResult fwprog(std::vector<std::string> args, const fs::path &work)
{
    return testutil::runFwprog(std::move(args), {work.string()});
}

// A fresh directory per test, removed afterwards.
class ScratchTest : public ::testing::Test {
protected:
    fs::path file(const std::string &name) const { return dir / name; }

    fs::path randomFile(const std::string &name, size_t len, uint32_t seed)
    {
        std::mt19937 gen(seed);
        std::vector<uint8_t> bytes(len);
        for (auto &b : bytes)
            b = uint8_t(gen());
        writeBytes(file(name), bytes);
        return file(name);
    }
    // A file of len zero bytes without writing them (for the size limits).
    fs::path sparseFile(const std::string &name, uint64_t len)
    {
        { std::ofstream(file(name), std::ios::binary); }
        fs::resize_file(file(name), len);
        return file(name);
    }
    RunResult tool(std::vector<std::string> args) { return fwprog(std::move(args), dir); }

    const testutil::ScratchDir scratch_{"fwprog-imageset"};
    const fs::path dir = scratch_.path();
};

inline uint32_t le32(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline uint32_t zlibCrc(const uint8_t *p, size_t n)
{
    return uint32_t(crc32(crc32(0, Z_NULL, 0), p, uInt(n)));
}

constexpr uint32_t kImageMagic = 0xA324EB90;

} // namespace imageset_test
