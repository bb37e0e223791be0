// Pin, interrupt-controller and console UART set-up inside the emulator:
// the register writes they make, in order, and what the blocks hold after.
#include "FirmwareFixture.h"

#include <array>

namespace {

using fwtest::FirmwareTest;
using fwtest::RegWrite;
using fwtest::regWrites;

// One write anywhere on the bus.
struct BusWrite {
    std::string block;
    uint32_t offset;
    uint32_t value;
    bool operator==(const BusWrite &o) const { return block == o.block && offset == o.offset && value == o.value; }
};

std::ostream &operator<<(std::ostream &os, const BusWrite &w)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s[0x%03X]=0x%08X", w.block.c_str(), w.offset, w.value);
    return os << buf;
}

constexpr uint32_t kUart0 = 0xE8005000;
const char *const kGpio[4] = {"GPIO0", "GPIO1", "GPIO2", "GPIO3"};
const char *const kVic[3] = {"VIC0", "VIC1", "VIC2"};

// GPIO group registers
constexpr uint32_t kPinLevel = 0x00, kPinDirection = 0x04, kReserved18 = 0x18, kIntClear = 0x24, kPinMask = 0x28,
                   kGpioEnable = 0x2C;
// IOMUX
constexpr uint32_t kIomuxCtrl = 0xF0;
// VIC
constexpr uint32_t kIntEnInt = 0x44, kSenseInt = 0x54, kSenseClrInt = 0x58, kBothEdgeInt = 0x5C,
                   kBothEdgeClrInt = 0x60, kEvtInt = 0x64, kEvtClrInt = 0x68, kRePrioritize = 0x70, kPriority = 0x74;
// UART
constexpr uint32_t kLineCtrl = 0x0C, kModemCtrl = 0x10;

class Setup : public FirmwareTest {
protected:
    std::vector<BusWrite> busWrites() const
    {
        std::vector<BusWrite> out;
        for (const sim::Access &a : m.accessLog())
            if (a.kind == sim::Access::Kind::Write)
                out.push_back({a.block, a.offset, a.value});
        return out;
    }

    // The board table as linked into the firmware: 4 groups x 10 words.
    std::array<std::array<uint32_t, 10>, 4> boardTable()
    {
        std::array<std::array<uint32_t, 10>, 4> t{};
        uint32_t base = m.symbol("GpioPinGrpConfig");
        for (int g = 0; g < 4; g++)
            for (int w = 0; w < 10; w++)
                t[g][w] = m.read32(base + 40 * g + 4 * w);
        return t;
    }
};

// From a fresh (all zero) state, the whole write sequence of the set-up:
// each group's multiplexer planes and latch pulse, direction, mask, level,
// pulls, drive strengths, interrupt clear, then the hook of its line
// (priority = line number, level-high) and the enable, and at the end the
// extra word of group 1.
TEST_F(Setup, GpioInitWritesTheBoardTableInOrder)
{
    const auto table = boardTable();
    call("TovuRTSL_GpioInit", {m.symbol("GpioPinGrpConfig")});

    const uint32_t lines[4] = {10, 11, 30, 29};
    uint32_t priority[3][6] = {};
    uint32_t enInt[3] = {};
    std::vector<BusWrite> expected;
    for (int g = 0; g < 4; g++) {
        const auto &c = table[g];
        expected.push_back({kGpio[g], kGpioEnable, 1});
        expected.push_back({"IOMUX", 12u * g + 0, c[0]});
        expected.push_back({"IOMUX", 12u * g + 4, c[1]});
        expected.push_back({"IOMUX", 12u * g + 8, c[2]});
        expected.push_back({"IOMUX", kIomuxCtrl, 1});
        expected.push_back({"IOMUX", kIomuxCtrl, 0});
        expected.push_back({kGpio[g], kPinDirection, c[3]});
        expected.push_back({kGpio[g], kPinMask, c[4]});
        expected.push_back({kGpio[g], kPinLevel, c[5]});
        expected.push_back({"RTC", 0x60 + 4u * g, c[6]});
        expected.push_back({"RTC", 0x74 + 4u * g, c[7]});
        expected.push_back({"RCT", 0x314 + 8u * g, c[8]});
        expected.push_back({"RCT", 0x318 + 8u * g, c[9]});
        expected.push_back({kGpio[g], kIntClear, 0xFFFFFFFF});

        const uint32_t line = lines[g], vic = line / 32, n = line % 32;
        priority[vic][n / 6] |= line << (5 * (n % 6));
        expected.push_back({kVic[vic], kPriority + 4 * (n / 6), priority[vic][n / 6]});
        expected.push_back({kVic[vic], kRePrioritize, 1});
        expected.push_back({kVic[vic], kRePrioritize, 0});
        expected.push_back({kVic[vic], kSenseInt, n});
        expected.push_back({kVic[vic], kEvtInt, n});
        enInt[vic] = (enInt[vic] & ~31u) | n;
        expected.push_back({kVic[vic], kIntEnInt, enInt[vic]});
    }
    expected.push_back({"GPIO1", kReserved18, 0x00002000});
    expected.push_back({"GPIO1", kGpioEnable, 1});
    EXPECT_EQ(busWrites(), expected);

    // the board's values, as the set-up leaves them
    EXPECT_EQ(reg(m.iomux(), 0), 0xF800001Eu);
    EXPECT_EQ(reg(m.iomux(), 4), 0x00858000u);
    EXPECT_EQ(reg(m.iomux(), 8), 0x07000000u);
    EXPECT_EQ(reg(m.gpio(0), kPinDirection), 0x003853E1u);
    EXPECT_EQ(reg(m.gpio(0), kPinMask), 0xFFFFFFFFu);
    EXPECT_EQ(reg(m.gpio(0), kPinLevel), 0x000851E0u);
    for (int g = 0; g < 4; g++) {
        EXPECT_EQ(reg(m.rct(), 0x314 + 8 * g), 0xFFFFFFFFu) << "DS0 of group " << g;
        EXPECT_EQ(reg(m.rct(), 0x318 + 8 * g), 0u) << "DS1 of group " << g;
        EXPECT_EQ(reg(m.rtc(), 0x60 + 4 * g), 0u);
        EXPECT_EQ(reg(m.rtc(), 0x74 + 4 * g), 0u);
    }
    EXPECT_EQ(reg(m.gpio(1), kReserved18), 0x00002000u);

    // priorities: 10 and 11 share word 1, 29 is in word 4 and 30 in word 5
    EXPECT_EQ(reg(m.vic(0), kPriority + 4) >> 20 & 31, 10u);
    EXPECT_EQ(reg(m.vic(0), kPriority + 4) >> 25 & 31, 11u);
    EXPECT_EQ(reg(m.vic(0), kPriority + 16) >> 25 & 31, 29u);
    EXPECT_EQ(reg(m.vic(0), kPriority + 20) & 31, 30u);
    EXPECT_EQ(reg(m.vic(0), 0x10), (1u << 10) | (1u << 11) | (1u << 29) | (1u << 30)) << "lines enabled";

    // the group handlers in the interrupt table, by line
    const char *isr[4] = {"GPIO_Group0Isr", "GPIO_Group1Isr", "GPIO_Group2Isr", "GPIO_Group3Isr"};
    for (int g = 0; g < 4; g++)
        EXPECT_EQ(read32("TovuVIC_IsrTable", 4 * lines[g]), m.symbol(isr[g])) << "line " << lines[g];
    EXPECT_EQ(read32("TovuRTSL_GpioIsrCallBack"), 0u);
}

// Groups 1 to 3 of the board table, word by word as the board's pin plan
// gives them (function planes, direction, mask, state, pulls, drive
// strengths), and the set-up leaving them in the registers.
TEST_F(Setup, BoardTableGroupsOneToThreeHoldTheBoardsWords)
{
    const std::array<uint32_t, 10> rows[3] = {
        {0x000BFFFF, 0xFF800000, 0, 0x00160000, 0xFFFFFFFF, 0x00100000, 0, 0, 0xFFFFFFFF, 0},
        {0xFE000000, 0x01FFFFFF, 0, 0, 0xFFFFFFFF, 0, 0, 0, 0xFFFFFFFF, 0},
        {0x0003FFFF, 0, 0, 0x00020000, 0xFFFFFFFF, 0, 0, 0, 0xFFFFFFFF, 0},
    };
    const auto table = boardTable();
    for (int g = 1; g < 4; g++)
        EXPECT_EQ(table[g], rows[g - 1]) << "group " << g;

    call("TovuRTSL_GpioInit", {m.symbol("GpioPinGrpConfig")});
    for (int g = 1; g < 4; g++) {
        const auto &w = rows[g - 1];
        for (uint32_t plane = 0; plane < 3; plane++)
            EXPECT_EQ(reg(m.iomux(), 12 * g + 4 * plane), w[plane]) << "group " << g << " plane " << plane;
        EXPECT_EQ(reg(m.gpio(g), kPinDirection), w[3]) << "group " << g;
        EXPECT_EQ(reg(m.gpio(g), kPinMask), w[4]) << "group " << g;
        EXPECT_EQ(reg(m.gpio(g), kPinLevel), w[5]) << "group " << g;
    }
}

// With a null table the set-up applies the control values it starts with.
TEST_F(Setup, GpioInitWithoutTableAppliesInitialValues)
{
    // something in the planes, so that a skipped write shows
    for (uint32_t off = 0; off < 48; off += 4)
        setReg(m.iomux(), off, 0xA5A5A5A5);
    call("TovuRTSL_GpioInit", {0});

    const uint32_t planes[4][3] = {
        {0, 0, 0x07FF0000}, {0x003FC07C, 0x60BFC000, 0}, {0x06000000, 0, 0}, {0, 0, 0}};
    for (int g = 0; g < 4; g++) {
        for (int p = 0; p < 3; p++)
            EXPECT_EQ(reg(m.iomux(), 12 * g + 4 * p), planes[g][p]) << "group " << g << " plane " << p;
        EXPECT_EQ(reg(m.gpio(g), kPinMask), 0xFFFFFFFFu);
        EXPECT_EQ(reg(m.gpio(g), kPinDirection), 0u);
        EXPECT_EQ(reg(m.gpio(g), kIntClear), 0xFFFFFFFFu);
    }
}

// A second set-up rewrites every group register but hooks nothing again:
// the lines stay hooked with the first handlers, only the enables repeat.
TEST_F(Setup, SecondGpioInitKeepsTheFirstHooks)
{
    call("TovuRTSL_GpioInit", {m.symbol("GpioPinGrpConfig")});
    const uint32_t priorities = reg(m.vic(0), kPriority + 4);
    m.clearLog();
    call("TovuRTSL_GpioInit", {m.symbol("GpioPinGrpConfig")});

    std::vector<RegWrite> vicWrites = regWrites(accesses("VIC0"));
    EXPECT_EQ(vicWrites, (std::vector<RegWrite>{{kIntEnInt, 10}, {kIntEnInt, 11}, {kIntEnInt, 30}, {kIntEnInt, 29}}));
    EXPECT_EQ(reg(m.vic(0), kPriority + 4), priorities);
    EXPECT_EQ(regWrites(accesses("GPIO2")).size(), 5u) << "enable, direction, mask, level, interrupt clear";
}

struct AltFuncCase {
    uint32_t pinId;
    int result;
};

class AltFunc : public Setup, public ::testing::WithParamInterface<AltFuncCase> {};

// The pin's mask bit is cleared and its three plane bits take the function
// bits; every other bit stays, and the change is latched with a 1-then-0
// pulse. Pin numbers from 114 on touch nothing.
TEST_P(AltFunc, SetsOnePinsFunction)
{
    const AltFuncCase c = GetParam();
    const uint32_t pin = c.pinId & 0xFFF, func = c.pinId >> 12;
    const uint32_t planeInit[3] = {0x5A5A5A5A, 0xA5A5A5A5, 0x0F0F0F0F};
    for (int g = 0; g < 4; g++) {
        setReg(m.gpio(g), kPinMask, 0xFFFFFFFF);
        for (int p = 0; p < 3; p++)
            setReg(m.iomux(), 12 * g + 4 * p, planeInit[p]);
    }

    EXPECT_EQ(static_cast<int32_t>(call("TovuRTSL_GpioConfigAltFunc", {c.pinId})), c.result);
    if (c.result != 0) {
        EXPECT_TRUE(busWrites().empty()) << "a refused pin writes nothing";
        return;
    }

    const uint32_t g = pin / 32, bit = 1u << (pin % 32);
    for (uint32_t gg = 0; gg < 4; gg++)
        EXPECT_EQ(reg(m.gpio(gg), kPinMask), gg == g ? ~bit : 0xFFFFFFFFu) << "mask of group " << gg;
    std::vector<RegWrite> expected;
    for (uint32_t p = 0; p < 3; p++) {
        uint32_t want = (planeInit[p] & ~bit) | ((func >> p & 1) ? bit : 0);
        EXPECT_EQ(reg(m.iomux(), 12 * g + 4 * p), want) << "plane " << p;
        expected.push_back({12 * g + 4 * p, want});
    }
    expected.push_back({kIomuxCtrl, 1});
    expected.push_back({kIomuxCtrl, 0});
    EXPECT_EQ(regWrites(accesses("IOMUX")), expected);
}

INSTANTIATE_TEST_SUITE_P(Pins, AltFunc,
                         ::testing::Values(AltFuncCase{0x2036, 0},  // NAND write protect, pin 54 function 2
                                           AltFuncCase{0x1027, 0},  // console RX
                                           AltFuncCase{0x1028, 0},  // console TX
                                           AltFuncCase{0x7000, 0},  // pin 0, all three plane bits
                                           AltFuncCase{0x5071, 0},  // pin 113, the last one
                                           AltFuncCase{0x0020, 0},  // pin 32, function 0
                                           AltFuncCase{0x1072, -1}, // pin 114
                                           AltFuncCase{0x0FFF, -1}),
                         [](const auto &info) {
                             char buf[16];
                             std::snprintf(buf, sizeof buf, "id_%04X", info.param.pinId);
                             return std::string(buf);
                         });

// Trigger configurations: the local line number written whole to each
// register of the configuration, in order.
TEST_F(Setup, VicIntConfigWritesTheLineToEachTriggerRegister)
{
    const std::vector<std::pair<uint32_t, std::vector<uint32_t>>> cases = {
        {0, {kSenseInt, kEvtInt}},
        {1, {kSenseInt, kEvtClrInt}},
        {2, {kSenseClrInt, kBothEdgeClrInt, kEvtInt}},
        {3, {kSenseClrInt, kBothEdgeClrInt, kEvtClrInt}},
        {4, {kSenseClrInt, kBothEdgeInt}},
        {5, {}},
        {0xFF, {}},
    };
    for (const auto &[config, regs] : cases) {
        m.clearLog();
        EXPECT_EQ(call("TovuCSL_VicIntConfig", {70, config}), 0u);
        std::vector<RegWrite> expected;
        for (uint32_t r : regs)
            expected.push_back({r, 6}); // line 70 is line 6 of the third controller
        EXPECT_EQ(regWrites(accesses("VIC2")), expected) << "configuration " << config;
        EXPECT_TRUE(accesses("VIC0").empty() && accesses("VIC1").empty());
    }
}

TEST_F(Setup, VicIsrHookHooksALineOnce)
{
    const uint32_t handler = m.symbol("GPIO_Group0Isr");
    setReg(m.vic(1), kPriority + 4, 0x3FFFFFFF);
    // line 40: controller 1, local line 8 = word 1, bits 14-10
    EXPECT_EQ(call("TovuRTSL_VicIsrHook", {40, 17, 2, handler}), 0u);
    const uint32_t word = (0x3FFFFFFFu & ~(31u << 10)) | (17u << 10);
    EXPECT_EQ(regWrites(accesses("VIC1")),
              (std::vector<RegWrite>{{kPriority + 4, word}, {kRePrioritize, 1}, {kRePrioritize, 0},
                                     {kSenseClrInt, 8}, {kBothEdgeClrInt, 8}, {kEvtInt, 8}}));
    EXPECT_EQ(read32("TovuVIC_IsrTable", 4 * 40), handler);

    // a second hook, a line above 95 and a null handler are refused untouched
    m.clearLog();
    EXPECT_EQ(static_cast<int32_t>(call("TovuRTSL_VicIsrHook", {40, 3, 0, m.symbol("GPIO_Group1Isr")})), -1);
    EXPECT_EQ(static_cast<int32_t>(call("TovuRTSL_VicIsrHook", {96, 3, 0, handler})), -1);
    EXPECT_EQ(static_cast<int32_t>(call("TovuRTSL_VicIsrHook", {41, 3, 0, 0})), -1);
    EXPECT_TRUE(busWrites().empty());
    EXPECT_EQ(read32("TovuVIC_IsrTable", 4 * 40), handler);
    EXPECT_EQ(read32("TovuVIC_IsrTable", 4 * 41), 0u);
    EXPECT_EQ(reg(m.vic(1), kPriority + 4), word);
}

TEST_F(Setup, VicIntEnableTakesLinesUpTo95)
{
    EXPECT_EQ(call("TovuRTSL_VicIntEnable", {95}), 0u);
    EXPECT_EQ(regWrites(accesses("VIC2")), (std::vector<RegWrite>{{kIntEnInt, 31}}));
    EXPECT_EQ(reg(m.vic(2), 0x10), 1u << 31);
    m.clearLog();
    EXPECT_EQ(static_cast<int32_t>(call("TovuRTSL_VicIntEnable", {96})), -1);
    EXPECT_TRUE(busWrites().empty());
}

// A group handler serves one pin per call, the lowest one pending: it calls
// that pin's handler (when set) with the pin identifier, then sets the pin's
// bit in IntClear by read-modify-write. The console's byte routine stands in
// for a pin handler, so the pin identifier arrives as one console byte.
TEST_F(Setup, GroupInterruptServesTheLowestPendingPin)
{
    constexpr uint32_t kIntStatus = 0x20;
    constexpr uint32_t kCtrlSize = 176, kPIsr = 44, kIsrTable = 48; // TOVU_RTSL_GPIO_CTRL_s
    const uint32_t ctrl = m.symbol("TovuRTSL_GpioCtrl");
    ASSERT_EQ(m.read32(ctrl + kCtrlSize + kPIsr), m.symbol("GPIO_Group1Isr")) << "group control layout";
    ASSERT_EQ(m.read32(ctrl + 2 * kCtrlSize + kPIsr), m.symbol("GPIO_Group2Isr")) << "group control layout";
    const uint32_t putChar = m.symbol("TovuNonOS_UartPutChar");

    // group 1, pins 35 and 41 pending (bits 3 and 9), both with a handler
    m.write32(ctrl + kCtrlSize + kIsrTable + 4 * 3, putChar);
    m.write32(ctrl + kCtrlSize + kIsrTable + 4 * 9, putChar);
    setReg(m.gpio(1), kIntStatus, (1u << 3) | (1u << 9));
    setReg(m.gpio(1), kIntClear, 0x80000000u);
    call("GPIO_Group1Isr", {11});
    EXPECT_EQ(m.console(), std::string(1, char(32 + 3)));
    EXPECT_EQ(regWrites(writes("GPIO1")), (std::vector<RegWrite>{{kIntClear, 0x80000008u}}));

    // group 2, pin 65 pending without a handler: only its clear bit is set
    m.clearLog();
    m.clearConsole();
    setReg(m.gpio(2), kIntStatus, 1u << 1);
    call("GPIO_Group2Isr", {30});
    EXPECT_EQ(m.console(), "");
    EXPECT_EQ(regWrites(writes("GPIO2")), (std::vector<RegWrite>{{kIntClear, 1u << 1}}));

    // nothing pending: nothing called, nothing written
    m.clearLog();
    call("GPIO_Group3Isr", {29});
    EXPECT_EQ(m.console(), "");
    EXPECT_TRUE(writes("GPIO3").empty());
}

// The console set-up: pins first, then the UART clock divider as a whole
// word, then one read-modify-write per field of the line and modem control
// registers, then the divisor latch behind DLAB. Bits it has no business
// with keep what the boot stages left.
TEST_F(Setup, UartInitSetsTheConsoleLine)
{
    const uint32_t lineInit = 0x7C; // stop bits, parity, even, bit 5, break
    const uint32_t modemInit = 0x3F;
    setReg(m.uart0(), kLineCtrl, lineInit);
    setReg(m.uart0(), kModemCtrl, modemInit);
    setReg(m.gpio(1), kPinMask, 0xFFFFFFFF);

    call("TovuNonOS_UartInit");

    const uint32_t l1 = (lineInit & ~3u) | 3, l2 = l1 & ~8u, l3 = l2 & ~4u;
    const uint32_t m1 = modemInit & ~0x20u, m2 = m1 & ~2u;
    EXPECT_EQ(regWrites(accesses("UART0")),
              (std::vector<RegWrite>{{kLineCtrl, l1}, {kLineCtrl, l2}, {kLineCtrl, l3}, {kModemCtrl, m1},
                                     {kModemCtrl, m2}, {kLineCtrl, l3 | 0x80}, {0x00, 1}, {0x04, 0},
                                     {kLineCtrl, l3}}));
    EXPECT_EQ(reg(m.uart0(), kLineCtrl), (lineInit & ~0x8Fu) | 3);
    EXPECT_EQ(reg(m.uart0(), kModemCtrl), modemInit & ~0x22u);

    // the divider goes in whole, with no read before it
    std::vector<sim::Access> rct = accesses("RCT");
    ASSERT_EQ(rct.size(), 1u);
    EXPECT_EQ(rct[0].kind, sim::Access::Kind::Write);
    EXPECT_EQ(rct[0].offset, 0x38u);
    EXPECT_EQ(rct[0].value, 13u);

    // pins 39 and 40 (group 1 bits 7 and 8) carry function 1, masks cleared
    EXPECT_EQ(reg(m.gpio(1), kPinMask), ~((1u << 7) | (1u << 8)));
    EXPECT_EQ(reg(m.iomux(), 12) & 0x180, 0x180u);
    EXPECT_EQ(reg(m.iomux(), 16) & 0x180, 0u);
    EXPECT_EQ(reg(m.iomux(), 20) & 0x180, 0u);

    // order on the bus: the pins, then the divider, then the UART
    size_t lastIomux = 0, rctAt = 0, firstUart = SIZE_MAX, i = 0;
    for (const sim::Access &a : m.accessLog()) {
        if (a.kind == sim::Access::Kind::Write) {
            if (std::string(a.block) == "IOMUX")
                lastIomux = i;
            else if (std::string(a.block) == "RCT")
                rctAt = i;
            else if (std::string(a.block) == "UART0")
                firstUart = std::min(firstUart, i);
        }
        i++;
    }
    EXPECT_LT(lastIomux, rctAt);
    EXPECT_LT(rctAt, firstUart);
}

TEST_F(Setup, UartSetDividerLoadsTheLatchBehindDlab)
{
    // bits above the latch byte in both registers, to show they stay
    setReg(m.uart0(), kLineCtrl, 0x80);
    setReg(m.uart0(), 0x00, 0xFFFFFF00);
    setReg(m.uart0(), 0x04, 0xFFFFFF00);
    setReg(m.uart0(), kLineCtrl, 0x03);

    // both latch bytes with bit 7 set, so that every bit of each byte counts
    call("TovuCSL_UartSetDivider", {kUart0, 0x00ABC3D4});
    EXPECT_EQ(regWrites(accesses("UART0")),
              (std::vector<RegWrite>{{kLineCtrl, 0x83}, {0x00, 0xFFFFFFD4}, {0x04, 0xFFFFFFC3}, {kLineCtrl, 0x03}}));
}

TEST_F(Setup, UartParityAndFlowControlFieldWrites)
{
    struct Step {
        const char *routine;
        uint32_t value;
        uint32_t reg;
        std::vector<uint32_t> writes; // register values written, in order
    };
    // starting from LineCtrl 0x03 and ModemCtrl 0x01
    const std::vector<Step> steps = {
        {"TovuCSL_UartSetParity", 1, kLineCtrl, {0x0B, 0x1B}},         // even
        {"TovuCSL_UartSetParity", 3, kLineCtrl, {0x13}},               // unknown acts as none
        {"TovuCSL_UartSetParity", 2, kLineCtrl, {0x1B, 0x0B}},         // odd
        {"TovuCSL_UartSetParity", 0, kLineCtrl, {0x03}},               // none: EvenParity stays 0
        {"TovuCSL_UartSetFlowCtrl", 1, kModemCtrl, {0x21, 0x23}},      // hardware
        {"TovuCSL_UartSetFlowCtrl", 2, kModemCtrl, {0x03, 0x03}},      // software: RTS on, no auto flow
        {"TovuCSL_UartSetFlowCtrl", 7, kModemCtrl, {0x03, 0x01}},      // unknown acts as none
    };
    setReg(m.uart0(), kLineCtrl, 0x03);
    setReg(m.uart0(), kModemCtrl, 0x01);
    for (const Step &s : steps) {
        m.clearLog();
        call(s.routine, {kUart0, s.value});
        std::vector<RegWrite> expected;
        for (uint32_t v : s.writes)
            expected.push_back({s.reg, v});
        EXPECT_EQ(regWrites(accesses("UART0")), expected) << s.routine << "(" << s.value << ")";
    }
}

} // namespace
