// The whole flash path of the emulated SoC: the NAND chip, its three
// controllers, the faults and the run's figures. The machine creates one,
// configures it from the run's options, maps its devices, and calls finish()
// at the end of the run to save the chip's contents.
#pragma once

#include "sim/nand/FlashControllers.h"

#include <memory>
#include <string>
#include <vector>

namespace sim::nand {

struct NandOptions {
    std::string image;          // contents file ("" keeps the device in memory only)
    bool readOnly = false;      // do not save the contents back
    std::string faultsFile;     // fault lines, see NandFaults.h
    std::vector<std::string> faultLines;
    uint64_t seed = 1;          // placement of injected bit errors
    bool factoryBadErasable = false;
    bool eccKeepByte6 = true;
    NandTimes times;
};

class NandSystem {
public:
    explicit NandSystem(NandGeometry geometry = {});

    // Loads the contents and the faults; false with a message.
    bool configure(const NandOptions &options, std::string *error);
    // Saves the contents unless read-only or in memory only.
    bool finish(std::string *error);

    NandDevice &device() { return ctx_.device; }
    FaultPlan &faults() { return ctx_.faults; }
    NandSettings &settings() { return ctx_.settings; }
    const NandStats &stats() const { return ctx_.stats; }
    FlashContext &context() { return ctx_; }

    NandController &nand() { return *nand_; }
    FlashIoController &fio() { return *fio_; }
    FlashDma &fdma() { return *fdma_; }
    // One device for the 4 KiB page that the flash I/O and NAND controllers
    // share, for a machine that maps one device a page.
    FlashIoPage &fioPage() { return *page_; }

    // The NAND controller's clock, and the clock controller's SoftReset1.
    void setBusClock(std::function<uint64_t()> hz) { ctx_.busClockHz = std::move(hz); }
    void setSoftResetSource(std::function<uint32_t()> word) { ctx_.softReset1 = std::move(word); }

    // The figures of the run, one line:
    // "NAND: 3 erases, 10 page programs, 12 page reads, 46464 bytes moved, busy 8.123456 ms"
    std::string report() const;

private:
    FlashContext ctx_;
    std::unique_ptr<NandController> nand_;
    std::unique_ptr<FlashDma> fdma_;
    std::unique_ptr<FlashIoController> fio_;
    std::unique_ptr<FlashIoPage> page_;
    NandOptions options_;
};

// Time in ns as the run's figures print it: "8.123456 ms", "2.500000 s".
std::string formatDuration(uint64_t ns);

} // namespace sim::nand
