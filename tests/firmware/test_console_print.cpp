// The console's formatted print, run inside the emulator: what reaches the
// UART for each format, and how each byte is handed to the transmitter.
#include "FirmwareFixture.h"
#include "sim/devices/Uart.h"

#include <variant>

namespace {

using fwtest::FirmwareTest;

// An argument word: a number, a string placed in DRAM, or a null pointer.
struct Str {
    std::string text;
};
struct Null {};
using Arg = std::variant<int64_t, Str, Null>;

struct PrintCase {
    const char *name;
    std::string format;
    std::vector<Arg> args;
    std::string expected;
};

std::ostream &operator<<(std::ostream &os, const PrintCase &c)
{
    return os << c.name;
}

const std::vector<PrintCase> kCases = {
    // conversions
    {"empty", "", {}, ""},
    {"d_zero", "%d", {0}, "0"},
    {"d_width", "%5d", {-42}, "  -42"},
    {"d_zero_pad_before_sign", "%05d", {-42}, "00-42"},
    {"d_left", "%-5d", {-42}, "-42  "},
    {"d_most_negative", "%d", {-2147483648LL}, "-2147483648"},
    {"dot_is_zero_flag", "%.3d", {7}, "007"},
    {"zero_flag", "%03d", {7}, "007"},
    {"left_pads_with_spaces", "%-05d", {7}, "7    "},
    {"x", "%x", {255}, "ff"},
    {"X_folds_to_lower", "%X", {255}, "ff"},
    {"x_negative", "%x", {-1}, "ffffffff"},
    {"x_alt_zero", "%#x", {0}, "0x0"},
    {"p", "%p", {0x1000}, "0x1000"},
    {"x_zero_pad", "%06x", {0xBEEF}, "00beef"},
    {"x_zero_pad_before_prefix", "%08#x", {0x1234}, "000x1234"},
    {"o", "%o", {8}, "10"},
    {"o_alt", "%#o", {8}, "010"},
    {"o_alt_zero", "%#o", {0}, "00"},
    {"o_all_ones", "%o", {-1}, "37777777777"},
    {"o_alt_all_ones", "%#o", {-1}, "037777777777"},
    {"u_max", "%u", {4294967295LL}, "4294967295"},
    {"u_width", "%5u", {7}, "    7"},
    {"D_folds_to_lower", "%D", {-3}, "-3"},
    {"s_null", "%s", {Null{}}, "(nil)"},
    {"s_null_width", "%8s", {Null{}}, "   (nil)"},
    {"s_dot_is_zero_flag", "%.5s", {Str{"ab"}}, "000ab"},
    {"s_zero_flag", "%05s", {Str{"ab"}}, "000ab"},
    {"s_precision_negative_pad", "%5.2s", {Str{"abcdef"}}, "ab"},
    {"s_precision_pad_counts_full_length", "%8.2s", {Str{"abcdef"}}, "  ab"},
    {"s_precision_width_10", "%10.3s", {Str{"abcdef"}}, "    abc"},
    {"s_left_precision", "%-8.2s", {Str{"abcdef"}}, "ab  "},
    {"s_report_column", "%-26s", {Str{"Bootstrap"}}, "Bootstrap                 "},
    {"S_folds_to_lower", "%S", {Str{"Ok"}}, "Ok"},
    {"s_clears_bit7", "%s", {Str{"x\xC1y"}}, "xAy"},
    {"c_low_byte", "%c", {0x141}, "A"},
    {"c_ignores_width", "%5c", {'A'}, "A"},
    {"c_keeps_bit7", "%c", {0xC1}, "\xC1"},
    {"percent", "%%", {}, "%"},
    {"percent_ignores_width", "%5%", {}, "%"},
    {"ld", "%ld", {-5}, "-5"},
    {"star_width", "%*d", {6, 42}, "    42"},
    {"star_width_negative", "%*d", {-6, 42}, "42"},
    {"star_precision", "%5.*s", {2, Str{"abcdef"}}, "ab"},
    {"star_precision_negative_keeps_pad", "%8.*s", {-1, Str{"abc"}}, "     "},
    {"star_precision_zero_left", "%-4.*s|", {0, Str{"abc"}}, " |"},

    // unknown conversions print nothing and fetch nothing: the next
    // conversion takes the argument
    {"i_fetches_nothing", "%i%d", {3}, "3"},
    {"f_fetches_nothing", "<%f>%d", {4}, "<>4"},
    {"lld_second_l_is_conversion", "%lld|%d", {5}, "d|5"},
    {"alt_before_width_is_out_of_order", "%#08x|%d", {7}, "8x|7"},
    {"star_consumed_by_unknown", "%*q%d", {9, 8}, "8"},

    // end of the format inside a specification
    {"trailing_percent", "ab%", {1}, "ab"},
    {"trailing_unfinished", "ab%-5", {1}, "ab"},
    {"trailing_after_dot", "ab%3.", {1}, "ab"},

    // literal text and mixed
    {"line_endings_unchanged", "a\r\nb\n\tc", {}, "a\r\nb\n\tc"},
    {"mixed", "\r\nErase failed!! (%d)", {17}, "\r\nErase failed!! (17)"},
    {"several", "%s=%08x:%-3d!", {Str{"reg"}, 0xEC170038, 9}, "reg=ec170038:9  !"},
};

class ConsolePrint : public FirmwareTest, public ::testing::WithParamInterface<PrintCase> {};

TEST_P(ConsolePrint, SendsExactlyTheFormattedBytes)
{
    const PrintCase &c = GetParam();
    std::vector<uint32_t> words{placeString(c.format)};
    for (const Arg &a : c.args) {
        if (auto *n = std::get_if<int64_t>(&a))
            words.push_back(static_cast<uint32_t>(*n));
        else if (auto *s = std::get_if<Str>(&a))
            words.push_back(placeString(s->text));
        else
            words.push_back(0);
    }
    EXPECT_EQ(call("TovuNonOS_UartPrintf", words), 0u);
    EXPECT_EQ(m.console(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Formats, ConsolePrint, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

using ConsoleBytes = FirmwareTest;

// Literal format bytes go out unchanged, bit 7 included; only 's' masks it.
TEST_F(ConsoleBytes, EveryLiteralByteValuePassesUnchanged)
{
    std::string format;
    for (int b = 1; b < 256; b++)
        if (b != '%')
            format.push_back(static_cast<char>(b));
    EXPECT_EQ(call("TovuNonOS_UartPrintf", {placeString(format)}), 0u);
    EXPECT_EQ(m.console(), format);
}

// A text built elsewhere and passed as the format: a '%' in it is a
// specification again, and an argument after it is never fetched.
TEST_F(ConsoleBytes, PercentInsidePassedTextIsInterpretedAgain)
{
    call("TovuNonOS_UartPrintf", {placeString("\r\n 100%d done"), 55});
    EXPECT_EQ(m.console(), "\r\n 10055 done");
}

// Each byte is written to the data register only after a LineStatus read
// that found TxEmpty (bit 6) set, and only into an empty transmitter: never
// two data writes without such a read between them.
TEST_F(ConsoleBytes, EachByteWaitsForAnEmptyTransmitter)
{
    call("TovuNonOS_UartPrintf", {placeString("%s|%5d"), placeString("hello"), 12});
    ASSERT_EQ(m.console(), "hello|   12");

    bool emptySeen = false;
    int dataWrites = 0;
    for (const sim::Access &a : accesses("UART0")) {
        if (a.kind == sim::Access::Kind::Read && a.offset == 0x14) {
            emptySeen = emptySeen || (a.value & 0x40) != 0;
        } else if (a.kind == sim::Access::Kind::Write) {
            ASSERT_EQ(a.offset, 0u) << "the print writes only the data register";
            EXPECT_TRUE(emptySeen) << "byte " << dataWrites << " written without TxEmpty";
            emptySeen = false;
            dataWrites++;
        }
    }
    EXPECT_EQ(dataWrites, 11);
}

// UART 0 whose shift register stays busy for three LineStatus reads after
// each byte: the FIFO-empty bit 5 is set at once, TxEmpty (bit 6) only when
// the byte has left.
class SlowShiftUart : public sim::Uart {
public:
    using Uart::Uart;
    uint32_t read(uint32_t offset, unsigned size) override
    {
        if ((offset & ~3u) != kLineStatus)
            return Uart::read(offset, size);
        uint32_t word = busyReads_ ? 1u << 5 : kLineStatusIdle;
        if (busyReads_)
            busyReads_--;
        return sim::RegisterFile::extract(word, offset, size);
    }
    void write(uint32_t offset, uint32_t value, unsigned size) override
    {
        Uart::write(offset, value, size);
        if ((offset & ~3u) == kDataBuf && !(lineCtrl() & kDlab))
            busyReads_ = 3;
    }

private:
    unsigned busyReads_ = 0;
};

// The wait is for the whole transmitter, not for the FIFO: with the shift
// register still busy the next byte is held back until TxEmpty reads 1.
TEST_F(ConsoleBytes, NextByteWaitsForTheShiftRegisterNotTheFifo)
{
    m.replaceUart0<SlowShiftUart>();
    call("TovuNonOS_UartPrintf", {placeString("abc")});
    ASSERT_EQ(m.console(), "abc");

    std::vector<int> pollsBeforeByte;
    int polls = 0;
    uint32_t lastStatus = 0;
    for (const sim::Access &a : accesses("UART0")) {
        if (a.kind == sim::Access::Kind::Read && a.offset == 0x14) {
            polls++;
            lastStatus = a.value;
        } else if (a.kind == sim::Access::Kind::Write && a.offset == 0) {
            EXPECT_NE(lastStatus & 0x40, 0u) << "byte " << pollsBeforeByte.size() << " written before TxEmpty";
            pollsBeforeByte.push_back(polls);
            polls = 0;
        }
    }
    EXPECT_EQ(pollsBeforeByte, (std::vector<int>{1, 4, 4}));
}

} // namespace
