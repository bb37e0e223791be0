#include "sim/nand/NandSystem.h"

#include <cstdio>

namespace sim::nand {

NandSystem::NandSystem(NandGeometry geometry) : ctx_(geometry)
{
    nand_ = std::make_unique<NandController>(ctx_);
    fdma_ = std::make_unique<FlashDma>(ctx_);
    fio_ = std::make_unique<FlashIoController>(ctx_, *nand_, *fdma_);
    page_ = std::make_unique<FlashIoPage>(*fio_, *nand_);
}

bool NandSystem::configure(const NandOptions &options, std::string *error)
{
    options_ = options;
    ctx_.settings.times = options.times;
    ctx_.settings.factoryBadErasable = options.factoryBadErasable;
    ctx_.settings.eccKeepByte6 = options.eccKeepByte6;
    ctx_.device.setFactoryBadErasable(options.factoryBadErasable);
    ctx_.faults.setSeed(options.seed);
    if (!options.image.empty() && !ctx_.device.load(options.image, error))
        return false;
    if (!options.faultsFile.empty() && !ctx_.faults.loadFile(options.faultsFile, error))
        return false;
    for (const auto &line : options.faultLines) {
        std::string e;
        if (!ctx_.faults.addLine(line, &e)) {
            *error = "fault '" + line + "': " + e;
            return false;
        }
    }
    return true;
}

bool NandSystem::finish(std::string *error)
{
    if (options_.image.empty() || options_.readOnly)
        return true;
    return ctx_.device.save(options_.image, error);
}

std::string formatDuration(uint64_t ns)
{
    char buf[64];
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
    const NandStats &s = ctx_.stats;
    std::string line = "NAND: " + std::to_string(s.erases) + " erases, " + std::to_string(s.pagePrograms) +
                       " page programs, " + std::to_string(s.pageReads) + " page reads, " +
                       std::to_string(s.bytesMoved) + " bytes moved, busy " + formatDuration(s.busyNs);
    if (s.eccCorrectedSectors || s.eccFailedSectors)
        line += ", ECC " + std::to_string(s.eccCorrectedSectors) + " sectors corrected, " +
                std::to_string(s.eccFailedSectors) + " uncorrectable";
    return line;
}

} // namespace sim::nand
