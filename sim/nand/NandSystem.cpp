/*
 * Times flash operations against simulated time and handles the contents file and the run's
 * figures. An operation is kept as an end time and a completion callback in a single slot; its
 * results appear only when settle runs that callback. Polling can move the clock forward to the
 * end time first.
 */
#include "sim/nand/NandSystem.h"

#include "sim/Device.h"

#include <cstdio>

namespace sim::nand {

bool NandSystem::configure(const NandOptions &newOptions, std::string *error)
{
    options = newOptions;
    device.setFactoryBadErasable(options.factoryBadErasable);
    faults.setSeed(options.seed);
    // Must come before any fault line is parsed, since the plan checks only later lines against
    // the geometry.
    faults.setGeometry(device.geometry());
    return options.image.empty() || device.load(options.image, error, !options.readOnly);
}

bool NandSystem::finish(std::string *error)
{
    if (options.image.empty() || options.readOnly)
        return true;
    return device.save(options.image, error);
}

void NandSystem::startOperation(Soc *soc, uint64_t ns, std::function<void()> finish, OpKind kind)
{
    stats.busyNs += ns;
    // The callback runs before this call returns, and nothing is left pending.
    if (!soc) { // no clock to wait on
        finish();
        return;
    }
    endNs_ = soc->now_ns() + ns;
    running_ = kind;
    finish_ = std::move(finish);
}

void NandSystem::settle(Soc *soc)
{
    if (!finish_ || (soc && soc->now_ns() < endNs_))
        return;
    // The slot is emptied before the call, so an operation started from within the callback is not
    // wiped afterwards.
    auto finish = std::move(finish_);
    finish_ = nullptr;
    finish();
}

void NandSystem::pollDone(Soc *soc, bool channel0)
{
    // A Channel0 poll during a command leaves the clock alone, but settle still ends a command
    // whose time has passed.
    if (finish_ && soc && soc->now_ns() < endNs_ && (!channel0 || running_ == OpKind::Transfer))
        soc->advance_ns(endNs_ - soc->now_ns());
    settle(soc);
}

std::string formatDuration(uint64_t ns)
{
    char buf[64];
    // Digits below the last place are cut, not rounded: 2'500'000'999 ns leaves 500'000'999 / 1000
    // = 500000 and prints "2.500000 s".
    if (ns >= 1'000'000'000ull)
        std::snprintf(buf, sizeof buf, "%llu.%06llu s", (unsigned long long)(ns / 1'000'000'000ull),
                      (unsigned long long)(ns % 1'000'000'000ull / 1000));
    else if (ns >= 1'000'000ull)
        std::snprintf(buf, sizeof buf, "%llu.%06llu ms", (unsigned long long)(ns / 1'000'000ull),
                      (unsigned long long)(ns % 1'000'000ull));
    else
        std::snprintf(buf, sizeof buf, "%llu.%03llu us", (unsigned long long)(ns / 1000),
                      (unsigned long long)(ns % 1000));
    return buf;
}

std::string NandSystem::report() const
{
    const NandStats &s = stats;
    std::string line = "NAND: " + std::to_string(s.erases) + " erases, " + std::to_string(s.pagePrograms) +
                       " page programs, " + std::to_string(s.pageReads) + " page reads, " +
                       std::to_string(s.bytesMoved) + " bytes moved, busy " + formatDuration(s.busyNs);
    if (s.eccCorrectedSectors || s.eccFailedSectors || s.eccErasedSectors)
        line += ", ECC " + std::to_string(s.eccCorrectedSectors) + " sectors corrected, " +
                std::to_string(s.eccFailedSectors) + " uncorrectable, " + std::to_string(s.eccErasedSectors) +
                " read erased";
    return line;
}

} // namespace sim::nand
