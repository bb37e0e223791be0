// The NAND device of the emulator: its options on every subcommand that runs
// the firmware (contents file, faults, seed), the figures printed at the end
// of a run, and `fwprog nand-new`, which writes a fresh device image.
#include "fwprog/Files.h"
#include "fwprog/MachineOptions.h"
#include "fwprog/NandReport.h"
#include "fwprog/Numbers.h"

#include "sim/devices/Uart.h"
#include "sim/nand/FlashModels.h"

#include <cstdio>
#include <set>

namespace fwprog {

namespace {

// The options of the subcommand being run (only one runs per invocation).
sim::nand::NandOptions &nandOptions()
{
    static sim::nand::NandOptions options;
    return options;
}
bool byte6Free = false;
std::vector<std::string> arrayTimesUs;

constexpr uint64_t kMaxArrayTimeUs = 1'000'000'000; // a thousand seconds; *1000 stays in 64 bits
constexpr uint64_t kMaxFaultsFile = 1 << 20;

// A --fault line is command-line text: a wrong one is a usage error, before
// the files of the run are looked at.
void checkFaultLines(const sim::nand::NandGeometry &geometry)
{
    sim::nand::FaultPlan plan;
    plan.setGeometry(geometry);
    for (const std::string &line : nandOptions().faultLines) {
        std::string error;
        if (!plan.addLine(line, &error))
            throw UsageError("--fault '" + line + "': " + error);
    }
}

void addNandOptions(CLI::App &cmd)
{
    auto &o = nandOptions();
    cmd.add_option("--nand", o.image,
                   "NAND device contents (raw image, 2112 bytes a page); a missing FILE is a fresh, erased device. "
                   "Saved back at the end unless --nand-readonly. Default: an erased device in memory");
    cmd.add_flag("--nand-readonly", o.readOnly, "do not save the NAND contents back to --nand FILE");
    cmd.add_option("--faults", o.faultsFile, "faults to inject into the flash path, one a line");
    cmd.add_option("--fault", o.faultLines, "one fault line, as in a --faults file (repeatable)")
        ->allow_extra_args(false);
    addNumberOption(cmd, "--seed", o.seed, 0, UINT64_MAX, "seed of the placement of injected bit errors (default 1)");
    cmd.add_flag("--nand-bad-erasable", o.factoryBadErasable,
                 "factory-bad blocks erase like any other (default: they refuse erase and program)");
    cmd.add_option("--nand-times", arrayTimesUs,
                   "array times tR,tPROG,tBERS of the NAND chip in microseconds (default 25,200,2000)")
        ->delimiter(',')
        ->expected(3)
        ->type_name("US")
        ->allow_extra_args(false);
    cmd.add_flag("--nand-ecc-byte6-free", byte6Free,
                 "let byte 6 of a spare chunk fall as the BCH parity makes it (default: kept below 0xFF)");
}

void setupNand(sim::Machine &machine)
{
    sim::nand::NandSystem *sys = sim::nand::flashModels(machine);
    if (!sys)
        sys = &sim::nand::installFlashModels(machine);
    sim::nand::NandOptions &o = nandOptions();
    o.eccKeepByte6 = !byte6Free;
    if (!arrayTimesUs.empty()) {
        uint64_t *times[3] = {&o.times.readNs, &o.times.programNs, &o.times.eraseNs};
        for (size_t i = 0; i < 3; ++i)
            *times[i] = parseNumber("--nand-times", arrayTimesUs.at(i), 0, kMaxArrayTimeUs) * 1000;
    }
    checkFaultLines(sys->device.geometry());
    if (!o.faultsFile.empty())
        checkInputFile(o.faultsFile, kMaxFaultsFile, [](uint64_t size) {
            return std::to_string(size) + " bytes are too many for a faults file";
        });
    if (!o.image.empty() && !o.readOnly)
        checkOutputFile("--nand", o.image, {o.faultsFile});
    std::string error;
    if (!sys->configure(o, &error))
        throw RefusedError(error);
}

void finishNand(sim::Machine &machine)
{
    sim::nand::NandSystem *sys = sim::nand::flashModels(machine);
    if (!sys)
        return;
    std::string line = sys->report();
    if (auto *uart = machine.deviceAs<sim::Uart>("UART0"))
        line += "; console " + std::to_string(uart->bytesSent()) + " bytes, " +
                sim::nand::formatDuration(uint64_t(double(uart->bytesSent()) * uart->byteTimeNs()));
    std::fprintf(stderr, "fwprog: %s\n", line.c_str());
    std::string error;
    if (!sys->finish(&error))
        throw RefusedError(error);
}

const MachineExtensionRegistration extension({addNandOptions, setupNand, finishNand});

} // namespace

nlohmann::json nandFigures(sim::Machine &machine)
{
    const sim::nand::NandSystem *sys = sim::nand::flashModels(machine);
    if (!sys)
        return nullptr;
    const sim::nand::NandStats &s = sys->stats;
    return {{"erases", s.erases},
            {"pagePrograms", s.pagePrograms},
            {"pageReads", s.pageReads},
            {"resets", s.resets},
            {"readIds", s.readIds},
            {"transfers", s.transfers},
            {"bytesMoved", s.bytesMoved},
            {"busyNs", s.busyNs},
            {"eccCorrectedSectors", s.eccCorrectedSectors},
            {"eccFailedSectors", s.eccFailedSectors},
            {"bitErrorsInjected", s.bitErrorsInjected}};
}

std::string nandOutputFile() { return nandOptions().readOnly ? std::string() : nandOptions().image; }

namespace {

struct NandNewOptions {
    std::string file;
    std::vector<std::string> factoryBad;
};

void runNandNew(const NandNewOptions &o)
{
    sim::nand::NandDevice device;
    const uint32_t blocks = device.geometry().blocks;
    std::set<uint32_t> bad;
    for (const std::string &text : o.factoryBad)
        bad.insert(uint32_t(parseNumber("--factory-bad", text, 0, blocks - 1)));
    checkOutputFile("", o.file);
    for (uint32_t b : bad)
        device.markFactoryBad(b);
    std::string error;
    if (!device.save(o.file, &error))
        throw RefusedError(error);
    std::printf("%s: %llu bytes, %u blocks, %zu factory bad\n", o.file.c_str(),
                static_cast<unsigned long long>(device.geometry().fileBytes()), blocks, bad.size());
}

const CommandRegistration registration(CommandOrder::NandNew, [](CLI::App &app) {
    auto opts = std::make_shared<NandNewOptions>();
    CLI::App *cmd = app.add_subcommand(
        "nand-new", "Write a fresh, erased NAND device image (2048 blocks of 64 pages of 2048 + 64 bytes,\n"
                    "276,824,064 bytes), for --nand. Factory-bad blocks carry 0x00 in spare byte 0 of pages 0 and 1.");
    cmd->add_option("file", opts->file, "image to write (a regular file, replaced when it exists)")->required();
    cmd->add_option("--factory-bad", opts->factoryBad, "blocks to mark factory bad: B,B,...")
        ->delimiter(',')
        ->allow_extra_args(false);
    cmd->callback([opts] { runNandNew(*opts); });
});

} // namespace

} // namespace fwprog
