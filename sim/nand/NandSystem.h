// The state of the whole flash path of the emulated SoC: the NAND chip, the
// faults to inject, the settings and the run's figures. The three controller
// models (FlashControllers.h) share one NandSystem and keep it alive; the
// board holds it and ties it to the clock controller (sim/board/Standard.h).
#pragma once

#include "sim/nand/Bch.h"
#include "sim/nand/NandDevice.h"
#include "sim/nand/NandFaults.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sim {
class Soc;
}

namespace sim::nand {

class NandController;
class FlashDma;
class FlashIoController;

// Array times of the chip.
struct NandTimes {
    uint64_t readNs = 25'000;     // tR
    uint64_t programNs = 200'000; // tPROG
    uint64_t eraseNs = 2'000'000; // tBERS
    uint64_t resetNs = 5'000;     // tRST
};

// What the flash path did during a run.
struct NandStats {
    uint64_t erases = 0;       // erase commands that reached the chip
    uint64_t pagePrograms = 0; // pages programmed (attempted)
    uint64_t pageReads = 0;
    uint64_t resets = 0;
    uint64_t readIds = 0;
    uint64_t transfers = 0;
    uint64_t bytesMoved = 0; // main and spare bytes through the DMA
    uint64_t busyNs = 0;     // simulated time the chip and its bus were busy
    uint64_t eccCorrectedSectors = 0;
    uint64_t eccFailedSectors = 0; // sectors BCH could not correct, erased ones apart
    uint64_t eccErasedSectors = 0; // sectors read erased (uncorrectable to BCH, parity all 0xFF)
    uint64_t bitErrorsInjected = 0;
};

// The settings of the flash path, as the command line gives them.
struct NandOptions {
    std::string image;          // contents file ("" keeps the device in memory only)
    bool readOnly = false;      // do not save the contents back
    // Fault lines (see NandFaults.h): the caller parses them into the plan
    // (NandSystem::faults), the file's before the single lines.
    std::string faultsFile;
    std::vector<std::string> faultLines;
    uint64_t seed = 1;          // placement of injected bit errors
    bool factoryBadErasable = false;
    // Programs with BCH keep byte 6 of each spare chunk below 0xFF (its top
    // bit, outside the code, written 0), so a programmed sector never looks
    // erased to the software; free, that bit stays 1 and the byte falls as
    // the parity makes it.
    bool eccByte6Free = false;
    NandTimes times;
};

class NandSystem {
public:
    explicit NandSystem(NandGeometry geometry = {}) : device(geometry) {}
    NandSystem(const NandSystem &) = delete;
    NandSystem &operator=(const NandSystem &) = delete;

    // Takes the options and loads the contents; false with a message. The
    // fault lines are the caller's to parse into faults, so that a malformed
    // line can be told from a file that cannot be read.
    bool configure(const NandOptions &newOptions, std::string *error);
    // Saves the contents unless read-only or in memory only.
    bool finish(std::string *error);

    // The figures of the run, one line:
    // "NAND: 3 erases, 10 page programs, 12 page reads, 21120 bytes moved, busy 8.123456 ms"
    std::string report() const;

    // The NAND controller's clock: half the core PLL output; 216 MHz until
    // the machine says otherwise.
    void setBusClock(std::function<uint64_t()> hz) { busClockHz_ = std::move(hz); }
    uint64_t busClockHz() const { return busClockHz_ ? busClockHz_() : kDefaultBusClockHz; }
    static constexpr uint64_t kDefaultBusClockHz = 216'000'000;

    // The clock controller's SoftReset1 word as last written (0 until then).
    uint32_t softReset1() const { return softReset1_; }
    // Told by the clock controller of each write to SoftReset1: the word
    // holds the controllers whose bits are set, and a reset pulse between
    // two accesses to the flash blocks is not missed: a controller whose bit
    // was set resets at its next access.
    void softResetWritten(uint32_t word)
    {
        softReset1_ = word;
        pulsed_ |= word;
    }
    // Whether this SoftReset1 bit was set since the controller last asked.
    bool takePulse(uint32_t bit)
    {
        bool pulsed = pulsed_ & bit;
        pulsed_ &= ~bit;
        return pulsed;
    }

    // The operation the controllers are busy with (one at a time): it ends
    // ns of simulated time after it starts, and only then does finish set
    // its done flags, status and report words (and store a read's data).
    // A page transfer also raises the flash DMA's Channel0; a command does not.
    enum class OpKind { Command, Transfer };
    void startOperation(Soc *soc, uint64_t ns, std::function<void()> finish, OpKind kind = OpKind::Command);
    // Ends the running operation once simulated time has reached its end;
    // every access to the three controllers calls it first.
    void settle(Soc *soc);
    // A read of a done flag the firmware polls: the firmware would spin
    // until the operation ends, so simulated time runs on to that end. A
    // poll of Channel0 waits only for a transfer (it never rises for a
    // command).
    void pollDone(Soc *soc, bool channel0 = false);
    bool busy() const { return static_cast<bool>(finish_); }
    // A controller reset drops the running operation unfinished.
    void dropOperation() { finish_ = nullptr; }

    NandDevice device;
    FaultPlan faults;
    NandOptions options; // the controllers read the times and the ECC byte 6 setting here
    NandStats stats;
    const Bch bch6{6};
    const Bch bch8{8};
    // The controllers of this flash path, while they exist (each sets and
    // clears its own): the flash I/O controller drives the other two.
    NandController *nandController = nullptr;
    FlashDma *flashDma = nullptr;
    FlashIoController *flashIo = nullptr;

private:
    std::function<uint64_t()> busClockHz_;
    uint32_t softReset1_ = 0;
    uint32_t pulsed_ = 0;
    uint64_t endNs_ = 0;
    OpKind running_ = OpKind::Command;
    std::function<void()> finish_;
};

// Time in ns as the run's figures print it: "8.123456 ms", "2.500000 s".
std::string formatDuration(uint64_t ns);

} // namespace sim::nand
