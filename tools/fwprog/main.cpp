// fwprog: run the programmer in the emulator, call its routines, and build
// and inspect what it programs.
#include "fwprog/Commands.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <unistd.h>

#ifndef FWPROG_VERSION
#define FWPROG_VERSION "unknown"
#endif

namespace {

using fwprog::ExitStatus;
using fwprog::exitCode;

// A parse error of CLI11 in the tool's own form: prefixed, on stderr, with
// where to find the usage, exit status 2.
int usageError(const CLI::App &app, const CLI::ParseError &e)
{
    std::string help = "fwprog --help";
    for (const CLI::App *sub : app.get_subcommands())
        help = "fwprog " + sub->get_name() + " --help";
    std::fprintf(stderr, "fwprog: %s\nfwprog: see '%s'\n", e.what(), help.c_str());
    return exitCode(ExitStatus::Usage);
}

// SIGINT and SIGTERM end the tool at once: every file it replaces is
// written under sim::InterruptsHeld, so none is half written and no
// temporary is left when this runs.
extern "C" void onInterrupt(int signal)
{
    const char *text = signal == SIGINT ? "fwprog: stopped by SIGINT\n" : "fwprog: stopped by SIGTERM\n";
    [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, text, std::strlen(text));
    ::_exit(128 + signal);
}

void installSignalHandlers()
{
    struct sigaction sa {};
    sa.sa_handler = onInterrupt;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    // A reader of stdout that goes away, or a file size limit, is a failed
    // write to report, not the end of the run.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

// stdout and stderr are outputs like any other: one that could not be
// written fails a command that would have succeeded.
int checkStandardOutputs(int status)
{
    const int failed = status == 0 ? exitCode(ExitStatus::Refused) : status;
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0;
    if (!flushed || std::ferror(stdout)) {
        const int err = flushed ? 0 : errno;
        std::fprintf(stderr, "fwprog: cannot write stdout%s%s\n", err ? ": " : "", err ? std::strerror(err) : "");
        status = failed;
    }
    if (std::ferror(stderr))
        status = failed;
    return status;
}

int runTool(int argc, char **argv)
{
    CLI::App app{"fwprog: NAND flash programmer host tool and emulator.\n"
                 "Exit status: 0 success; 1 an input or output refused or not written, or a step failed;\n"
                 "2 a wrong command line; 3 sim: a partition failed; 4 sim, call, bench: the firmware\n"
                 "stopped before its end; 130 SIGINT, 143 SIGTERM."};
    app.require_subcommand(1);
    app.set_version_flag("--version", std::string("fwprog ") + FWPROG_VERSION, "Print the tool's version and exit");
    fwprog::addPackCommands(app);
    fwprog::addBuildCommand(app);
    fwprog::addNandNewCommand(app);
    fwprog::addSimCommand(app);
    fwprog::addCallCommand(app);
    fwprog::addBenchCommand(app);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        if (e.get_exit_code() == 0)
            return app.exit(e); // --help, --version
        return usageError(app, e);
    } catch (const fwprog::CommandFailure &e) {
        std::fprintf(stderr, "fwprog: %s\n", e.what());
        return exitCode(e.status);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "fwprog: %s\n", e.what());
        return exitCode(ExitStatus::Refused);
    }
    return exitCode(ExitStatus::Ok);
}

} // namespace

int main(int argc, char **argv)
{
    installSignalHandlers();
    return checkStandardOutputs(runTool(argc, argv));
}
