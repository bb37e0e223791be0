// The console UART, transmit side: each byte written to the data register
// goes out on its line (to whoever the board ties it to) and costs ten bit
// times of simulated time.
#pragma once

#include "sim/Device.h"

#include <functional>

namespace sim {

class Uart : public Device {
public:
    static constexpr uint32_t kSize = 0x100;
    static constexpr uint32_t kDataBuf = 0x00;   // DividerLow with DLAB set
    static constexpr uint32_t kIrqEnable = 0x04; // DividerHigh with DLAB set
    static constexpr uint32_t kIrqId = 0x08;     // FifoCtrl when written
    static constexpr uint32_t kLineCtrl = 0x0C;
    static constexpr uint32_t kModemCtrl = 0x10;
    static constexpr uint32_t kLineStatus = 0x14;
    static constexpr uint32_t kStatus = 0x7C;
    static constexpr uint32_t kDlab = 1u << 7;
    // The transmitter is always empty: a byte leaves at once (its line time
    // is counted in simulated time instead).
    static constexpr uint32_t kLineStatusIdle = (1u << 6) | (1u << 5); // TxEmpty, TxFifoEmpty
    static constexpr uint32_t kStatusIdle = (1u << 2) | (1u << 1);      // TxFifoEmpty, TxFifoNotFull

    // Clock of the UART divider in the clock and reset controller.
    static constexpr uint64_t kRefClockHz = 24'000'000;

    Uart(std::string name, uint32_t base) : Device(std::move(name), base, kSize) {}

    // Where the bytes sent go; nowhere until set.
    void setLine(std::function<void(uint8_t)> line) { line_ = std::move(line); }
    // The clock controller's UART divider; 0 (no clock) until set.
    void setDividerSource(std::function<uint32_t()> divider) { divider_ = std::move(divider); }

    uint32_t read(uint32_t offset, unsigned size) override;
    void write(uint32_t offset, uint32_t value, unsigned size) override;

    uint32_t divisorLatch() const { return (dlh_ & 0xFF) << 8 | (dll_ & 0xFF); }
    uint32_t lineCtrl() const { return regs_[kLineCtrl / 4]; }
    uint32_t rctDivider() const;
    // 24 MHz / UartDivider / (16 x divisor latch); 0 when either is 0.
    double baud() const;
    // Simulated time of one byte on the line (ten bit times), in ns; 0 when
    // the clock is not set up.
    double byteTimeNs() const;
    uint64_t bytesSent() const { return sent_; }

private:
    std::function<void(uint8_t)> line_;
    std::function<uint32_t()> divider_;
    uint32_t regs_[64] = {};
    uint32_t dll_ = 0, dlh_ = 0, fifoCtrl_ = 0;
    uint64_t sent_ = 0;
    uint64_t timeRemainder_ = 0; // sub-ns carry of byte times, in 1/3 ns
};

} // namespace sim
