// The register-block models, driven from the host side of the machine.
#include "sim/board/Standard.h"
#include "sim/devices/Uart.h"
#include "sim/devices/Vic.h"

#include <gtest/gtest.h>

namespace {

struct Devices : testing::Test {
    sim::StandardMachine m;
};

TEST_F(Devices, UartDivisorLatchIsNoConsoleByte)
{
    sim::Uart &uart = m.uart0();
    uart.write(sim::Uart::kLineCtrl, 0x83, 4); // DLAB, 8 bits
    uart.write(0x00, 0x34, 4);
    uart.write(0x04, 0x12, 4);
    EXPECT_EQ(uart.read(0x00, 4), 0x34u);
    EXPECT_EQ(uart.read(0x04, 4), 0x12u);
    uart.write(sim::Uart::kLineCtrl, 0x03, 4);
    EXPECT_EQ(m.console(), "");
    EXPECT_EQ(uart.divisorLatch(), 0x1234u);
    EXPECT_EQ(uart.read(0x04, 4), 0u); // IrqEnable again
    uart.write(0x00, 0x1234567A, 4);   // only the low byte goes out
    EXPECT_EQ(m.console(), "z");
    EXPECT_EQ(uart.read(sim::Uart::kLineCtrl, 4), 0x03u);
}

TEST_F(Devices, UartLineStatusAlwaysEmpty)
{
    sim::Uart &uart = m.uart0();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(uart.read(sim::Uart::kLineStatus, 4) & 0x60, 0x60u);
        uart.write(0x00, 'a' + i, 4);
    }
    EXPECT_EQ(m.console(), "abc");
}

TEST_F(Devices, UartByteTimeFollowsDividerAndLatch)
{
    sim::Uart &uart = m.uart0();
    // no clock set up: bytes cost nothing
    uart.write(0x00, 'x', 4);
    EXPECT_EQ(m.now_ns(), 0u);

    m.rct().write(sim::Rct::kUartDivider, 0xAB00000D, 4); // reserved bits 31-24 ignored
    uart.write(sim::Uart::kLineCtrl, 0x80, 4);
    uart.write(0x00, 1, 4);
    uart.write(sim::Uart::kLineCtrl, 0x00, 4);
    EXPECT_NEAR(uart.baud(), 24e6 / 13 / 16, 1e-6);
    // ten bit times at 115385 baud: 86666.7 ns a byte, no drift over many bytes
    for (int i = 0; i < 300; ++i)
        uart.write(0x00, 'y', 4);
    EXPECT_EQ(m.now_ns(), 26000000u);

    uart.write(sim::Uart::kLineCtrl, 0x80, 4);
    uart.write(0x00, 4, 4); // latch 4: four times as long
    uart.write(sim::Uart::kLineCtrl, 0x00, 4);
    uart.write(0x00, 'z', 4);
    EXPECT_NEAR(double(m.now_ns() - 26000000u), 4 * 86666.67, 1.0);
}

struct VicCase {
    uint32_t setOffset, target;
};

class VicByNumber : public testing::TestWithParam<VicCase> {};

TEST_P(VicByNumber, SetAndClearActOnTheLineWritten)
{
    sim::StandardMachine m;
    for (unsigned i = 0; i < 3; ++i) {
        sim::Vic &vic = m.vic(i);
        const std::string name = "VIC" + std::to_string(i);
        const VicCase &c = GetParam();
        vic.write(c.target, 0x00010001, 4);
        vic.write(c.setOffset, 5, 4);
        EXPECT_EQ(vic.read(c.target, 4), 0x00010021u) << name;
        EXPECT_EQ(vic.read(c.setOffset, 4), 5u) << name; // reads back the last line written
        vic.write(c.setOffset, 31, 4);
        EXPECT_EQ(vic.read(c.target, 4), 0x80010021u) << name;
        vic.write(c.setOffset + 4, 16, 4); // the clear register
        EXPECT_EQ(vic.read(c.target, 4), 0x80000021u) << name;
        EXPECT_EQ(vic.read(c.setOffset + 4, 4), 16u) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Registers, VicByNumber,
                         testing::Values(VicCase{0x3C, sim::Vic::kIntSelect}, VicCase{0x44, sim::Vic::kIntEnable},
                                         VicCase{0x4C, sim::Vic::kSoftInt}, VicCase{0x54, sim::Vic::kSense},
                                         VicCase{0x5C, sim::Vic::kBothEdge}, VicCase{0x64, sim::Vic::kEvent}));

TEST_F(Devices, PlainBlocksReadBackWhatWasWritten)
{
    struct {
        sim::Device &block;
        uint32_t offset;
    } cases[] = {{m.rct(), 0x000}, {m.rct(), 0x314}, {m.gpio(1), 0x18}, {m.gpio(3), 0x2C},
                 {m.iomux(), 0xF0}, {m.rtc(), 0x60},  {m.vic(1), 0x74},  {m.vic(2), 0x90},
                 {m.i2s(), 0x50},   {m.l2cc(), 0x100}};
    for (auto &c : cases) {
        sim::Device &d = c.block;
        const std::string &name = d.name();
        EXPECT_EQ(d.read(c.offset, 4), 0u) << name; // reset value
        d.write(c.offset, 0xA5C3F00F, 4);
        d.write(c.offset + 1, 0x77, 1);
        EXPECT_EQ(d.read(c.offset, 4), 0xA5C3770Fu) << name;
    }
}

TEST_F(Devices, L2MaintenanceCompletesAtOnce)
{
    sim::Device &l2 = m.l2cc();
    EXPECT_EQ(l2.read(0x100, 4), 0u); // Control: not in use
    l2.write(0x77C, 0xFFFF, 4);       // Invalidate by Way
    EXPECT_EQ(l2.read(0x77C, 4), 0u);
}

} // namespace
