// fwprog sim: run the load image in the emulator from its entry to its end.
#include "fwprog/MachineOptions.h"

#include <cstdio>
#include <fstream>

namespace fwprog {

namespace {

struct SimOptions {
    MachineOptions machine;
    std::string consoleFile;
    std::string resultFile;
};

void writeFile(const std::string &path, const void *data, size_t len)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char *>(data), static_cast<std::streamsize>(len));
    out.close();
    if (!out)
        throw UsageError("cannot write " + path);
}

std::string summary(const sim::Machine &m, const sim::Stop &stop)
{
    char tail[128];
    std::snprintf(tail, sizeof tail, "; %llu instructions, simulated time %.6f s",
                  static_cast<unsigned long long>(m.instructions()), m.now_ns() / 1e9);
    return "run " + std::string(stop.kind == sim::Stop::Kind::End ? "ended: " : "stopped: ") + stop.message + tail;
}

void runSim(const SimOptions &o)
{
    auto machine = buildMachine(o.machine);
    sim::Machine &m = *machine;
    m.setLogging(false);
    m.setConsoleSink([](uint8_t byte) {
        std::fputc(byte, stdout);
        if (byte == '\n' || byte == '\r')
            std::fflush(stdout);
    });
    sim::Stop stop = m.run();
    std::fflush(stdout);
    if (!m.console().empty() && m.console().back() != '\n')
        std::fputc('\n', stderr); // the report starts on a line of its own
    finishMachine(m);

    if (!o.consoleFile.empty())
        writeFile(o.consoleFile, m.console().data(), m.console().size());
    if (!o.resultFile.empty()) {
        auto bytes = m.read(sim::kResultMailbox, sim::kResultSize);
        writeFile(o.resultFile, bytes.data(), bytes.size());
    }
    if (stop.kind == sim::Stop::Kind::End) {
        std::fprintf(stderr, "fwprog: %s\n", summary(m, stop).c_str());
        return;
    }
    auto recent = m.recentAccesses();
    if (!recent.empty()) {
        std::fprintf(stderr, "fwprog: last register accesses:\n");
        for (const sim::Access &a : recent)
            std::fprintf(stderr, "  %s\n", m.formatAccess(a).c_str());
    }
    throw UsageError(summary(m, stop), 1);
}

const CommandRegistration registration([](CLI::App &app) {
    auto opts = std::make_shared<SimOptions>();
    CLI::App *cmd = app.add_subcommand(
        "sim", "Run the load image in the emulator from its entry until it jumps to address 0.\n"
               "The console bytes go to stdout unchanged as the UART sends them. At the end one line\n"
               "on stderr says how the run stopped, with its instruction count and simulated time.\n"
               "Exit status 0 only when the run reached address 0.");
    addMachineOptions(*cmd, opts->machine);
    cmd->add_option("--console", opts->consoleFile, "also write the raw console bytes to FILE");
    cmd->add_option("--result", opts->resultFile,
                    "write the 68 bytes of the result mailbox (0x03DA0000) to FILE at the end");
    cmd->callback([opts] { runSim(*opts); });
});

} // namespace

} // namespace fwprog
