// fwprog: run the programmer in the emulator, call its routines, and build
// and inspect what it programs.
#include "fwprog/Commands.h"

#include <cstdio>
#include <exception>

int main(int argc, char **argv)
{
    CLI::App app{"fwprog: NAND flash programmer host tool and emulator"};
    app.require_subcommand(1);
    for (auto &setup : fwprog::commandSetups())
        setup(app);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        return app.exit(e);
    } catch (const fwprog::UsageError &e) {
        std::fprintf(stderr, "fwprog: %s\n", e.what());
        return e.exitStatus;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "fwprog: %s\n", e.what());
        return 1;
    }
    return 0;
}
