#include "fwprog/Files.h"

#include "sim/InterruptsHeld.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fwprog {

namespace {

std::string errnoText() { return std::strerror(errno); }

// An open descriptor of a regular file within the limit, and its size.
// O_NONBLOCK: opening a FIFO must not wait for a writer.
int openInput(const fs::path &path, uint64_t maxBytes, const TooLarge &tooLarge, uint64_t &size)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throw RefusedError(path.string() + ": cannot open: " + errnoText());
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const std::string why = errnoText();
        ::close(fd);
        throw RefusedError(path.string() + ": cannot read: " + why);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        throw RefusedError(path.string() + (S_ISDIR(st.st_mode) ? ": is a directory" : ": not a regular file"));
    }
    size = uint64_t(st.st_size);
    if (size > maxBytes) {
        ::close(fd);
        throw RefusedError(path.string() + ": " + tooLarge(size));
    }
    return fd;
}

bool sameFile(const fs::path &a, const fs::path &b)
{
    std::error_code ec;
    return fs::equivalent(a, b, ec) && !ec;
}

} // namespace

std::vector<uint8_t> readInputFile(const fs::path &path, uint64_t maxBytes, const TooLarge &tooLarge)
{
    uint64_t size = 0;
    const int fd = openInput(path, maxBytes, tooLarge, size);
    std::vector<uint8_t> bytes(size);
    size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, bytes.data() + got, size - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const std::string why = errnoText();
            ::close(fd);
            throw RefusedError(path.string() + ": cannot read: " + why);
        }
        if (n == 0)
            break; // shrank while we read: take what is there
        got += size_t(n);
    }
    ::close(fd);
    bytes.resize(got);
    return bytes;
}

void checkInputFile(const fs::path &path, uint64_t maxBytes, const TooLarge &tooLarge)
{
    uint64_t size = 0;
    ::close(openInput(path, maxBytes, tooLarge, size));
}

void checkOutputFile(const std::string &option, const fs::path &path, const std::vector<fs::path> &inputs)
{
    const std::string what = option.empty() ? path.string() : option + " " + path.string();
    struct stat st {};
    const bool exists = ::stat(path.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode))
        throw RefusedError(what + ": not a regular file; refusing to replace it");
    for (const fs::path &in : inputs)
        if (!in.empty() && exists && sameFile(path, in))
            throw RefusedError(what + ": is the input " + in.string() + "; refusing to replace it");
    const fs::path dir = path.has_parent_path() ? path.parent_path() : fs::path(".");
    struct stat ds {};
    if (::stat(dir.c_str(), &ds) != 0 || !S_ISDIR(ds.st_mode))
        throw RefusedError(what + ": directory " + dir.string() + " does not exist");
    if (::access(dir.c_str(), W_OK) != 0)
        throw RefusedError(what + ": cannot write in " + dir.string() + ": " + errnoText());
    if (exists && ::access(path.c_str(), W_OK) != 0)
        throw RefusedError(what + ": cannot write: " + errnoText());
}

void checkDistinctOutputs(const std::vector<std::pair<std::string, fs::path>> &outputs)
{
    for (size_t i = 0; i < outputs.size(); ++i)
        for (size_t j = i + 1; j < outputs.size(); ++j) {
            const auto &[a, pa] = outputs[i];
            const auto &[b, pb] = outputs[j];
            if (pa.empty() || pb.empty())
                continue;
            if (fs::weakly_canonical(pa) == fs::weakly_canonical(pb) || sameFile(pa, pb))
                throw RefusedError(a + " and " + b + " name the same file " + pa.string());
        }
}

void writeFileAtomic(const fs::path &path, std::span<const uint8_t> bytes)
{
    const sim::InterruptsHeld held; // an interrupt waits until the file is whole and the temporary gone
    const fs::path dir = path.has_parent_path() ? path.parent_path() : ".";
    std::string tmpl = (dir / ("." + path.filename().string() + ".XXXXXX")).string();
    const int fd = mkstemp(tmpl.data());
    if (fd < 0)
        throw RefusedError(path.string() + ": cannot create: " + errnoText());
    auto fail = [&](const char *what) {
        const int err = errno;
        ::close(fd);
        ::unlink(tmpl.c_str());
        throw RefusedError(path.string() + ": " + what + ": " + std::strerror(err));
    };
    const uint8_t *p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            fail("cannot write");
        p += n;
        left -= size_t(n);
    }
    // mkstemp makes the file 0600; an output gets the usual mode
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    // on the disk before it takes the name, so a power cut leaves the old file or the new
    if (::fsync(fd) != 0)
        fail("cannot write");
    if (::close(fd) != 0 || std::rename(tmpl.c_str(), path.c_str()) != 0) {
        const int err = errno;
        ::unlink(tmpl.c_str());
        throw RefusedError(path.string() + ": cannot write: " + std::strerror(err));
    }
    const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool synced = dirFd >= 0 && ::fsync(dirFd) == 0;
    const int err = errno;
    if (dirFd >= 0)
        ::close(dirFd);
    if (!synced)
        throw RefusedError(path.string() + ": written, but its directory could not be synced: " + std::strerror(err));
}

} // namespace fwprog
