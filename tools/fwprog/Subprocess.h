// Running another program and collecting what it printed: the cross
// toolchain for `fwprog build`, and the tool itself in the tests. Header only,
// so that the tests share it without linking the tool.
#pragma once

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace fwprog {

struct ProcessResult {
    int status = -1;  // exit status; 128 + signal number when a signal ended it
    std::string out;  // stdout (and stderr too when merged)
    std::string err;
};

struct ProcessOptions {
    std::string dir;           // working directory of the program; empty: ours
    bool mergeStderr = false;  // stderr into out, in the order written
};

// Runs argv[0] (searched on PATH) with the arguments given and waits for it.
// Throws std::runtime_error when it cannot be started at all; a program that
// is not found exits 127 with the reason on its stderr.
inline ProcessResult runProcess(const std::vector<std::string> &argv, const ProcessOptions &options = {})
{
    if (argv.empty())
        throw std::runtime_error("runProcess: no program");
    int outPipe[2], errPipe[2];
    if (pipe(outPipe) != 0)
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    if (pipe(errPipe) != 0) {
        close(outPipe[0]);
        close(outPipe[1]);
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    }
    std::vector<char *> args;
    for (const auto &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);

    const pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    if (pid == 0) {
        dup2(outPipe[1], 1);
        dup2(options.mergeStderr ? outPipe[1] : errPipe[1], 2);
        for (int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1]})
            close(fd);
        if (!options.dir.empty() && chdir(options.dir.c_str()) != 0) {
            std::fprintf(stderr, "cannot enter %s: %s\n", options.dir.c_str(), std::strerror(errno));
            _exit(126);
        }
        execvp(args[0], args.data());
        std::fprintf(stderr, "cannot run %s: %s\n", args[0], std::strerror(errno));
        _exit(127);
    }
    close(outPipe[1]);
    close(errPipe[1]);

    // Both pipes drained together: a child that fills one while we wait on
    // the other would never finish.
    ProcessResult r;
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string *sinks[2] = {&r.out, &r.err};
    int open = 2;
    char buf[65536];
    while (open > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            } else {
                sinks[i]->append(buf, size_t(n));
            }
        }
    }
    for (const pollfd &p : fds)
        if (p.fd >= 0)
            close(p.fd);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

} // namespace fwprog
