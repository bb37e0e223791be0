#include "fwprog/NandDeviceOptions.h"

#include "sim/board/FlashModels.h"
#include "sim/devices/Uart.h"

#include <cstdio>

namespace fwprog {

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
    cmd.add_option("--seed", o.seed, "seed of the placement of injected bit errors (default 1)");
    cmd.add_flag("--nand-bad-erasable", o.factoryBadErasable,
                 "factory-bad blocks erase like any other (default: they refuse erase and program)");
    cmd.add_option("--nand-times", options.arrayTimesUs,
                   "array times tR,tPROG,tBERS of the NAND chip in microseconds (default 25,200,2000)")
        ->delimiter(',')
        ->expected(3)
        ->allow_extra_args(false);
    cmd.add_flag("--nand-ecc-byte6-free", options.byte6Free,
                 "let byte 6 of a spare chunk fall as the BCH parity makes it (default: kept below 0xFF)");
}

void setupNand(sim::Machine &machine, const NandDeviceOptions &options)
{
    sim::nand::NandSystem *sys = sim::nand::flashModels(machine);
    if (!sys)
        sys = &sim::nand::installFlashModels(machine);
    sim::nand::NandOptions model = options.model;
    model.eccKeepByte6 = !options.byte6Free;
    if (!options.arrayTimesUs.empty()) {
        model.times.readNs = options.arrayTimesUs.at(0) * 1000;
        model.times.programNs = options.arrayTimesUs.at(1) * 1000;
        model.times.eraseNs = options.arrayTimesUs.at(2) * 1000;
    }
    std::string error;
    if (!sys->configure(model, &error))
        throw UsageError(error);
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
        throw UsageError(error, 1);
}

} // namespace fwprog
