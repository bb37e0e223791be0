#include "fwprog/MachineOptions.h"

#include "fwprog/Numbers.h"
#include "sim/Number.h"

namespace fwprog {

bool parseUint64(const std::string &text, uint64_t &out) { return sim::parseUnsigned(text, out); }

bool parseInt32(const std::string &text, uint32_t &out)
{
    bool negative = !text.empty() && text[0] == '-';
    uint64_t v = 0;
    if (!parseUint64(negative ? text.substr(1) : text, v))
        return false;
    if (negative) {
        if (v > 0x80000000ull)
            return false;
        out = static_cast<uint32_t>(-static_cast<int64_t>(v));
    } else {
        if (v > 0xFFFFFFFFull)
            return false;
        out = static_cast<uint32_t>(v);
    }
    return true;
}

void addMachineOptions(CLI::App &cmd, MachineOptions &options)
{
    cmd.add_option("elf", options.elf, "firmware ELF (build/firmware/fwprog.elf)")->required();
    addNumberOption(cmd, "--budget", options.budget, 1, UINT64_MAX,
                    "guest instructions before a run stops (default " + std::to_string(sim::kDefaultBudget) + ")");
    addNumberOption(cmd, "--poll-limit", options.pollLimit, 1, UINT64_MAX,
                    "identical register reads in a row, with no other device access, that end a run as an endless "
                    "poll (default " + std::to_string(sim::kDefaultPollLimit) + "; at least 1: the check cannot "
                    "be turned off)");
    cmd.add_option("--fill-pattern", options.fillPattern,
                   "32-bit hex word written over all of DRAM before the load (default: DRAM starts zeroed)");
    cmd.add_flag("--check-coherence", options.checkCoherence,
                 "stop when the flash DMA reads a line the processor wrote and did not clean, or the processor "
                 "reads a line the DMA wrote before invalidating it (slows the run)");
    addNandOptions(cmd, options.nand);
}

std::unique_ptr<sim::StandardMachine> buildMachine(const MachineOptions &options)
{
    sim::MachineConfig config;
    config.budget = options.budget;
    config.pollLimit = options.pollLimit;
    auto machine = std::make_unique<sim::StandardMachine>(config);
    setupNand(*machine, options.nand);
    if (!options.fillPattern.empty()) {
        uint64_t pattern = 0;
        std::string text = options.fillPattern;
        if (text.size() < 2 || (text[1] != 'x' && text[1] != 'X'))
            text = "0x" + text;
        if (!parseUint64(text, pattern) || pattern > 0xFFFFFFFFull)
            throw UsageError("--fill-pattern: '" + options.fillPattern + "' is not a 32-bit hex word");
        machine->fillDram(static_cast<uint32_t>(pattern));
    }
    try {
        machine->loadElf(options.elf);
    } catch (const sim::Error &e) {
        throw RefusedError(e.what());
    }
    machine->setCoherenceCheck(options.checkCoherence);
    return machine;
}

void finishMachine(sim::StandardMachine &machine)
{
    finishNand(machine);
}

} // namespace fwprog
