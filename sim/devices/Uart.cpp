#include "sim/devices/Uart.h"

namespace sim {

uint32_t Uart::rctDivider() const { return divider_ ? divider_() : 0; }

double Uart::baud() const
{
    uint64_t div = rctDivider(), latch = divisorLatch();
    if (!div || !latch)
        return 0;
    return double(kRefClockHz) / double(div) / double(16 * latch);
}

double Uart::byteTimeNs() const
{
    uint64_t div = rctDivider(), latch = divisorLatch();
    // ten bits of 16 x latch x div reference clocks: 160 x latch x div / 24 MHz
    return double(160 * latch * div) * 1e9 / double(kRefClockHz);
}

uint32_t Uart::read(uint32_t offset, unsigned size)
{
    uint32_t word;
    bool dlab = regs_[kLineCtrl / 4] & kDlab;
    switch (offset & ~3u) {
    case kDataBuf: word = dlab ? dll_ : 0; break; // nothing is ever received
    case kIrqEnable: word = dlab ? dlh_ : regs_[kIrqEnable / 4]; break;
    case kIrqId: word = 0x01 | ((fifoCtrl_ & 1) ? 0xC0 : 0); break; // no interrupt pending
    case kLineStatus: word = kLineStatusIdle; break;
    case kStatus: word = kStatusIdle; break;
    default: word = regs_[(offset & 0xFF) / 4]; break;
    }
    return RegisterFile::extract(word, offset, size);
}

void Uart::write(uint32_t offset, uint32_t value, unsigned size)
{
    uint32_t index = (offset & 0xFF) / 4;
    bool dlab = regs_[kLineCtrl / 4] & kDlab;
    switch (offset & ~3u) {
    case kDataBuf:
        if (dlab) {
            dll_ = RegisterFile::merge(dll_, offset, value, size);
            return;
        }
        if (offset & 3)
            return; // only the low byte lane carries the data
        if (line_)
            line_(static_cast<uint8_t>(value));
        if (soc_) {
            // ten bit times = 160 x latch x div / 24 MHz s = latch x div x 20000/3 ns
            uint64_t thirds = uint64_t(divisorLatch()) * rctDivider() * 20000 + timeRemainder_;
            soc_->advance_ns(thirds / 3);
            timeRemainder_ = thirds % 3;
        }
        ++sent_;
        return;
    case kIrqEnable:
        if (dlab)
            dlh_ = RegisterFile::merge(dlh_, offset, value, size);
        else
            regs_[index] = RegisterFile::merge(regs_[index], offset, value, size);
        return;
    case kIrqId:
        fifoCtrl_ = RegisterFile::merge(fifoCtrl_, offset, value, size);
        return;
    case kLineStatus:
    case kStatus:
        return; // read-only
    default:
        regs_[index] = RegisterFile::merge(regs_[index], offset, value, size);
        return;
    }
}

} // namespace sim
