#include "fwprog/NandDeviceOptions.h"
#include "fwprog/Files.h"
#include "fwprog/Numbers.h"

#include <cstdio>

namespace fwprog {

namespace {

constexpr uint64_t kMaxArrayTimeUs = 1'000'000'000; // a thousand seconds; *1000 stays in 64 bits
constexpr uint64_t kMaxFaultsFile = 1 << 20;

// A --fault line is command-line text: a wrong one is a usage error, before
// the files of the run are looked at.
void checkFaultLines(const std::vector<std::string> &lines, const sim::nand::NandGeometry &geometry)
{
    sim::nand::FaultPlan plan;
    plan.setGeometry(geometry);
    for (const std::string &line : lines) {
        std::string error;
        if (!plan.addLine(line, &error))
            throw UsageError("--fault '" + line + "': " + error);
    }
}

} // namespace

void addNandOptions(CLI::App &cmd, NandDeviceOptions &options)
{
    sim::nand::NandOptions &o = options.model;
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
    cmd.add_option("--nand-times", options.arrayTimesUs,
                   "array times tR,tPROG,tBERS of the NAND chip in microseconds (default 25,200,2000)")
        ->delimiter(',')
        ->expected(3)
        ->type_name("US")
        ->allow_extra_args(false);
    cmd.add_flag("--nand-ecc-byte6-free", options.byte6Free,
                 "let byte 6 of a spare chunk fall as the BCH parity makes it (default: kept below 0xFF)");
}

void setupNand(sim::StandardMachine &machine, const NandDeviceOptions &options)
{
    sim::nand::NandSystem *sys = &machine.flash();
    sim::nand::NandOptions model = options.model;
    model.eccKeepByte6 = !options.byte6Free;
    if (!options.arrayTimesUs.empty()) {
        uint64_t *times[3] = {&model.times.readNs, &model.times.programNs, &model.times.eraseNs};
        for (size_t i = 0; i < 3; ++i)
            *times[i] = parseNumber("--nand-times", options.arrayTimesUs.at(i), 0, kMaxArrayTimeUs) * 1000;
    }
    checkFaultLines(model.faultLines, sys->device.geometry());
    if (!model.faultsFile.empty())
        checkInputFile(model.faultsFile, kMaxFaultsFile, [](uint64_t size) {
            return std::to_string(size) + " bytes are too many for a faults file";
        });
    if (!model.image.empty() && !model.readOnly)
        checkOutputFile("--nand", model.image, {model.faultsFile});
    std::string error;
    if (!sys->configure(model, &error))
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

std::string nandOutputFile(const NandDeviceOptions &options)
{
    return options.model.readOnly ? std::string() : options.model.image;
}

} // namespace fwprog
