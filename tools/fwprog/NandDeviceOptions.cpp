#include "fwprog/NandDeviceOptions.h"
#include "fwprog/Files.h"
#include "fwprog/Numbers.h"

#include <cstdio>

namespace fwprog {

namespace {

constexpr uint64_t kMaxArrayTimeUs = 1'000'000'000; // a thousand seconds; *1000 stays in 64 bits
constexpr uint64_t kMaxFaultsFile = 1 << 20;

// --nand-times tR,tPROG,tBERS in microseconds, into the chip's times.
void setArrayTimes(sim::nand::NandTimes &times, const std::vector<std::string> &us)
{
    uint64_t *const fields[3] = {&times.readNs, &times.programNs, &times.eraseNs};
    for (size_t i = 0; i < 3; ++i)
        *fields[i] = parseNumber("--nand-times", us.at(i), 0, kMaxArrayTimeUs) * 1000;
}

// The --fault lines, parsed once: each is command-line text, so a wrong one
// is a usage error, before the files of the run are looked at.
std::vector<sim::nand::FaultPlan::Fault> parseFaultLines(const sim::nand::FaultPlan &plan,
                                                        const std::vector<std::string> &lines)
{
    std::vector<sim::nand::FaultPlan::Fault> faults;
    for (const std::string &line : lines) {
        sim::nand::FaultPlan::Fault f;
        bool blank = false;
        std::string error;
        if (!plan.parseLine(line, &f, &blank, &error))
            throw UsageError("--fault " + sim::nand::quoteLine(line) + ": " + error);
        if (!blank)
            faults.push_back(std::move(f));
    }
    return faults;
}

} // namespace

void addNandOptions(CLI::App &cmd, sim::nand::NandOptions &o)
{
    cmd.add_option("--nand", o.image,
                   "NAND device contents (raw image, 2112 bytes a page); a missing FILE is a fresh, erased device. "
                   "Saved back at the end unless --nand-readonly. Default: an erased device in memory");
    cmd.add_flag("--nand-readonly", o.readOnly, "do not save the NAND contents back to --nand FILE");
    cmd.add_option("--faults", o.faultsFile,
                   "faults to inject into the flash path, one a line; the file holds at most " +
                       std::to_string(kMaxFaultsFile) + " bytes");
    cmd.add_option("--fault", o.faultLines, "one fault line, as in a --faults file (repeatable)")
        ->allow_extra_args(false);
    addNumberOption(cmd, "--seed", o.seed, 0, UINT64_MAX, "seed of the placement of injected bit errors (default 1)");
    cmd.add_flag("--nand-bad-erasable", o.factoryBadErasable,
                 "factory-bad blocks erase like any other (default: they refuse erase and program)");
    cmd.add_option_function<std::vector<std::string>>(
           "--nand-times", [&o](const std::vector<std::string> &us) { setArrayTimes(o.times, us); },
           "array times tR,tPROG,tBERS of the NAND chip in microseconds (default 25,200,2000)")
        ->delimiter(',')
        ->expected(3)
        ->type_name("US")
        ->allow_extra_args(false);
    cmd.add_flag("--nand-ecc-byte6-free", o.eccByte6Free,
                 "let byte 6 of a spare chunk fall as the BCH parity makes it (default: kept below 0xFF)");
}

void setupNand(sim::StandardMachine &machine, const sim::nand::NandOptions &options)
{
    sim::nand::NandSystem *sys = &machine.flash();
    sim::nand::FaultPlan &plan = sys->faults;
    plan.setGeometry(sys->device.geometry());
    std::vector<sim::nand::FaultPlan::Fault> lines = parseFaultLines(plan, options.faultLines);
    if (!options.faultsFile.empty()) {
        const std::vector<uint8_t> bytes = readInputFile(options.faultsFile, kMaxFaultsFile, [](uint64_t size) {
            return std::to_string(size) + " bytes are too many for a faults file (at most " +
                   std::to_string(kMaxFaultsFile) + ")";
        });
        std::string error;
        if (!plan.addText(std::string(bytes.begin(), bytes.end()), "faults file " + options.faultsFile, &error))
            throw UsageError(error);
    }
    for (sim::nand::FaultPlan::Fault &f : lines)
        plan.add(std::move(f));
    if (!options.image.empty() && !options.readOnly)
        checkOutputFile("--nand", options.image, {options.faultsFile});
    std::string error;
    if (!sys->configure(options, &error))
        throw RefusedError(error);
}

void finishNand(sim::StandardMachine &machine)
{
    const sim::Uart &uart = machine.uart0();
    const std::string line = machine.flash().report() + "; console " + std::to_string(uart.bytesSent()) + " bytes, " +
                             sim::nand::formatDuration(uint64_t(double(uart.bytesSent()) * uart.byteTimeNs()));
    std::fprintf(stderr, "fwprog: %s\n", line.c_str());
    std::string error;
    if (!machine.flash().finish(&error))
        throw RefusedError(error);
}

nlohmann::json nandFigures(const sim::StandardMachine &machine)
{
    const sim::nand::NandStats &s = machine.flash().stats;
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
            {"eccErasedSectors", s.eccErasedSectors},
            {"bitErrorsInjected", s.bitErrorsInjected}};
}

std::string nandOutputFile(const sim::nand::NandOptions &options)
{
    return options.readOnly ? std::string() : options.image;
}

} // namespace fwprog
