// Scratch space of the tests: a fresh directory under the temporary
// directory (TMPDIR), removed with everything in it when the object goes, so
// a test that fails half-way leaves no device image or image set behind.
//
//   testutil::ScratchDir dir("fwprog-dtb");
//   run({"dtc", ..., "-o", dir.file("t.dtb").string()});
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace testutil {

class ScratchDir {
public:
    explicit ScratchDir(const std::string &prefix)
    {
        const std::filesystem::path parent = std::filesystem::temp_directory_path();
        std::string tmpl = (parent / (prefix + "-XXXXXX")).string();
        if (!mkdtemp(tmpl.data()))
            throw std::runtime_error("cannot make a scratch directory under " + parent.string());
        path_ = tmpl;
    }
    ~ScratchDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;

    const std::filesystem::path &path() const { return path_; }
    std::filesystem::path file(const std::string &name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

} // namespace testutil
