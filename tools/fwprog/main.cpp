// fwprog: run the programmer in the emulator, call its routines, and build
// and inspect what it programs.
#include "fwprog/Commands.h"

#include <cstdio>
#include <exception>

#ifndef FWPROG_VERSION
#define FWPROG_VERSION "unknown"
#endif

namespace {

// A parse error of CLI11 in the tool's own form: prefixed, on stderr, with
// where to find the usage, exit status 2.
int usageError(const CLI::App &app, const CLI::ParseError &e)
{
    std::string help = "fwprog --help";
    for (const CLI::App *sub : app.get_subcommands())
        help = "fwprog " + sub->get_name() + " --help";
    std::fprintf(stderr, "fwprog: %s\nfwprog: see '%s'\n", e.what(), help.c_str());
    return fwprog::kExitUsage;
}

} // namespace

int main(int argc, char **argv)
{
    CLI::App app{"fwprog: NAND flash programmer host tool and emulator.\n"
                 "Exit status: 0 success; 1 an input or output refused, or a step failed; 2 a wrong\n"
                 "command line; 3 sim: a partition failed; 4 sim, call, bench: the firmware stopped\n"
                 "before its end."};
    app.require_subcommand(1);
    app.set_version_flag("--version", std::string("fwprog ") + FWPROG_VERSION, "Print the tool's version and exit");
    for (auto &setup : fwprog::orderedCommandSetups())
        setup(app);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        if (e.get_exit_code() == 0)
            return app.exit(e); // --help, --version
        return usageError(app, e);
    } catch (const fwprog::UsageError &e) {
        std::fprintf(stderr, "fwprog: %s\n", e.what());
        return e.exitStatus;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "fwprog: %s\n", e.what());
        return fwprog::kExitRefused;
    }
    return fwprog::kExitOk;
}
