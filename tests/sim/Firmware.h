// The real firmware ELF of this build, for the emulator tests.
#pragma once

#include "sim/board/Standard.h"

#include <gtest/gtest.h>

namespace simtest {

constexpr uint32_t kPattern = 0x5AC3A55C;

// True when the ELF has the symbol; tests of optional routines skip otherwise.
inline bool hasSymbol(const sim::Machine &m, const char *name) { return m.elf().find(name) != nullptr; }

// Instructions a run of these tests may take: the start-up and a whole
// programming run of the sample image set take under 10^7.
constexpr uint64_t kRunBudget = 100'000'000;

inline sim::MachineConfig budgetedConfig()
{
    sim::MachineConfig config;
    config.budget = kRunBudget;
    return config;
}

// A machine with DRAM pre-filled with kPattern and the firmware loaded.
inline std::unique_ptr<sim::Machine> firmwareMachine(sim::MachineConfig config = budgetedConfig())
{
    auto m = std::make_unique<sim::StandardMachine>(config);
    m->fillDram(kPattern);
    m->loadElf(FWPROG_ELF);
    return m;
}

} // namespace simtest
