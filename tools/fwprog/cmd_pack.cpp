// fwprog pack: wrap a raw image into a <x>.fw file (header, data, zero fill).
// fwprog info: show and check the header of a <x>.fw file.
#include "fwprog/Commands.h"
#include "fwprog/Files.h"
#include "fwprog/ImageFormat.h"
#include "fwprog/Numbers.h"
#include "sim/Number.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <memory>
#include <string>

namespace fwprog {
namespace {

using namespace image;

// "MAJOR.MINOR.PATCH", each part decimal and within its field of VerNum.
uint32_t parseVersion(const std::string &text)
{
    // The limits are the widths of the fields that versionText takes apart again: 8, 8 and 16
    // bits, so 255.255.65535 is the highest version.
    const unsigned long limits[3] = {0xFF, 0xFF, 0xFFFF};
    uint32_t parts[3] = {0, 0, 0};
    size_t pos = 0;
    for (int n = 0; n < 3; ++n) {
        const size_t stop = n < 2 ? text.find('.', pos) : text.size();
        const std::string part = text.substr(pos, stop == std::string::npos ? std::string::npos : stop - pos);
        // Five digits are enough for 65535 and keep std::stoul from overflowing; the digit test
        // keeps out the signs and blanks it would accept.
        if (stop == std::string::npos || part.empty() || part.size() > 5
            || part.find_first_not_of("0123456789") != std::string::npos)
            throw UsageError("--version " + text + ": expected MAJOR.MINOR.PATCH");
        const unsigned long v = std::stoul(part);
        if (v > limits[n])
            throw UsageError("--version " + text + ": " + part + " is above " + std::to_string(limits[n]));
        parts[n] = uint32_t(v);
        pos = stop + 1;
    }
    return versionWord(parts[0], parts[1], parts[2]);
}

bool leapYear(unsigned y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// "YYYY-MM-DD"; a calendar date unless unchecked (then any digits, so a test
// can store a zero date).
uint32_t parseDate(const std::string &text, bool unchecked)
{
    // Digits in every place but the two dashes: sscanf's %u alone would take
    // a sign or a blank ("-001-01-01" read as year 4294967295).
    bool shape = text.size() == 10;
    // The loop ends at the first wrong character. Once it has passed, the three std::stoul calls
    // below get only digits and cannot throw.
    for (size_t i = 0; shape && i < text.size(); ++i)
        shape = (i == 4 || i == 7) ? text[i] == '-' : (text[i] >= '0' && text[i] <= '9');
    if (!shape)
        throw UsageError("--date " + text + ": expected YYYY-MM-DD");
    const unsigned y = unsigned(std::stoul(text.substr(0, 4))), m = unsigned(std::stoul(text.substr(5, 2))),
                   d = unsigned(std::stoul(text.substr(8, 2)));
    if (!unchecked) {
        static const unsigned days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        // The month is tested before it indexes the table, so the order of these conditions
        // matters. For 2023-02-29 the limit is 28 + 0 and the date is refused; for 2024-02-29 it
        // is 28 + 1 and the date passes.
        if (y == 0 || m < 1 || m > 12 || d < 1 || d > days[m - 1] + (m == 2 && leapYear(y) ? 1 : 0))
            throw UsageError("--date " + text + ": not a calendar date");
    }
    return dateWord(y, m, d);
}

// Today (UTC), or the day of SOURCE_DATE_EPOCH for reproducible builds.
uint32_t today()
{
    std::time_t t = std::time(nullptr);
    if (const char *epoch = std::getenv("SOURCE_DATE_EPOCH"))
        t = std::time_t(std::strtoll(epoch, nullptr, 10));
    std::tm tm{};
    gmtime_r(&t, &tm);
    // struct tm counts years from 1900 and months from 0: February 2024 arrives as 124 and 1.
    return dateWord(uint32_t(tm.tm_year + 1900), uint32_t(tm.tm_mon + 1), uint32_t(tm.tm_mday));
}

uint32_t parseWord(const std::string &option, const std::string &text)
{
    // The upper bound is the largest 32-bit value, so the cast loses no bits.
    return uint32_t(parseNumber(option, text, 0, 0xFFFFFFFF));
}

// Major is in bits 31-24, minor in 23-16 and patch in 15-0: 0x01010000 gives "1.1.0".
std::string versionText(uint32_t v)
{
    return std::to_string(v >> 24) + "." + std::to_string((v >> 16) & 0xFF) + "." + std::to_string(v & 0xFFFF);
}

// Year is in bits 31-16, month in 15-8 and day in 7-0: 0x07E8021D gives "2024-02-29". The fields
// are not checked, so a zero word prints as "0000-00-00".
std::string dateText(uint32_t v)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04u-%02u-%02u", v >> 16, (v >> 8) & 0xFF, v & 0xFF);
    return buf;
}

// The words stay text until runPack parses them, so that an error can name its option. An empty
// date means today.
struct PackOptions {
    std::string kind;
    std::string input;
    std::string output;
    std::string version = "1.1.0";
    std::string date;
    std::string memAddr = "0";
    std::string flag = "0";
    bool unchecked = false;
};

// Options are parsed and the output path is checked before the input is read, and the file is
// written only after the data has passed its checks. A FormatError thrown here is turned into a
// RefusedError by the subcommand's callback.
void runPack(const PackOptions &o)
{
    const auto kind = kindFromName(o.kind);
    if (!kind)
        throw UsageError("pack: unknown image kind '" + o.kind + "' (kinds: " + kindNames() + ")");
    Header h;
    h.verNum = parseVersion(o.version);
    h.verDate = o.date.empty() ? today() : parseDate(o.date, o.unchecked);
    h.memAddr = parseWord("--mem-addr", o.memAddr);
    h.flag = parseWord("--flag", o.flag);
    // parseVersion accepts 0.0.0, since each part is within its field, so zero has to be refused
    // here.
    if (!o.unchecked && h.verNum == 0)
        throw UsageError("--version " + o.version + ": the programmer refuses version 0.0.0");

    checkOutputFile("-o", o.output, {o.input});
    // the size is checked before the data is read; unchecked, an image must
    // still fit a load image
    const uint64_t limit = o.unchecked ? kLoadRoom : info(*kind).maxDataLength;
    // The callback words the error for a refused size. Its checked branch dereferences
    // sizeProblem's result without a test, so sizeProblem must report a problem for every size
    // above maxDataLength.
    const std::vector<uint8_t> data = readInputFile(o.input, limit, [&](uint64_t size) {
        return o.unchecked ? std::to_string(size) + " bytes do not fit in a load image (at most " +
                                 std::to_string(kLoadRoom) + " bytes below the mailboxes)"
                           : *sizeProblem(*kind, size);
    });
    if (!o.unchecked)
        if (auto problem = dataProblem(*kind, data))
            throw FormatError(o.input + ": " + *problem);
    const std::vector<uint8_t> out = pack(h, data);
    writeFileAtomic(o.output, out);
    // The CRC is decoded from the packed bytes, because h was given only the version, date,
    // address and flag above.
    std::printf("%s: %s, %zu data bytes, slot %zu bytes, crc32 %s\n", o.output.c_str(), info(*kind).what,
                data.size(), out.size(), sim::hex32(Header::decode(out.data()).crc32).c_str());
}

// A file too short to hold a header, in the JSON form: what a station reads
// in place of the fields.
void printShortFileJson(const std::string &file, const std::string &message)
{
    // The keys "file", "ok" and "problems" match those of runInfo's full report, so a script can
    // test "ok" in either case.
    const nlohmann::json j = {
        {"file", file},
        {"ok", false},
        {"problems", nlohmann::json::array({{{"field", "header"}, {"message", message}}})},
    };
    std::cout << j.dump(2) << "\n";
}

// Returns 0 for a header without problems and 1 otherwise, after printing the fields in both
// cases. A file that inspect rejects with FormatError leaves by exception instead.
int runInfo(const std::string &file, bool json)
{
    PackedImage img;
    try {
        img = inspect(file);
    } catch (const FormatError &e) {
        if (json)
            printShortFileJson(file, e.what());
        // Rethrown so that the command still fails after the JSON is out; going on would report
        // the fields of an img that was never filled.
        throw;
    }
    const Header &h = img.header;
    if (json) {
        nlohmann::json j = {
            {"file", file},
            {"Crc32", h.crc32},
            {"computedCrc32", img.computedCrc},
            {"VerNum", h.verNum},
            {"version", versionText(h.verNum)},
            {"VerDate", h.verDate},
            {"date", dateText(h.verDate)},
            {"ImgLen", h.imgLen},
            {"MemAddr", h.memAddr},
            {"Flag", h.flag},
            {"Magic", h.magic},
            {"slotLength", img.bytes.size()},
            {"ok", img.problems.empty()},
        };
        nlohmann::json problems = nlohmann::json::array();
        for (const auto &p : img.problems)
            problems.push_back({{"field", p.field}, {"message", p.message}});
        j["problems"] = problems;
        std::cout << j.dump(2) << "\n";
    } else {
        std::printf("%s\n", file.c_str());
        std::printf("  Crc32   : %s (data: %s)\n", sim::hex32(h.crc32).c_str(), sim::hex32(img.computedCrc).c_str());
        std::printf("  VerNum  : %s (%s)\n", sim::hex32(h.verNum).c_str(), versionText(h.verNum).c_str());
        std::printf("  VerDate : %s (%s)\n", sim::hex32(h.verDate).c_str(), dateText(h.verDate).c_str());
        std::printf("  ImgLen  : %u\n", h.imgLen);
        std::printf("  MemAddr : %s\n", sim::hex32(h.memAddr).c_str());
        std::printf("  Flag    : %s\n", sim::hex32(h.flag).c_str());
        std::printf("  Magic   : %s\n", sim::hex32(h.magic).c_str());
        std::printf("  slot    : %zu bytes\n", img.bytes.size());
    }
    // The problems go to stderr in both forms, which leaves stdout a single JSON document under
    // --json.
    for (const auto &p : img.problems)
        std::fprintf(stderr, "fwprog: %s: %s: %s\n", file.c_str(), p.field.c_str(), p.message.c_str());
    return img.problems.empty() ? 0 : 1;
}

} // namespace

void addPackCommands(CLI::App &app)
{
    // The parser writes into these fields and the callback reads them after this function has
    // returned, so the callback's copy of the shared_ptr keeps them alive.
    auto o = std::make_shared<PackOptions>();
    CLI::App *pack = app.add_subcommand("pack", "Pack a raw image into a .fw file (header, data, zero fill)");
    pack->add_option("kind", o->kind, "Image kind: " + kindNames())->required();
    pack->add_option("input", o->input, "Raw image data")->required();
    pack->add_option("-o,--output", o->output, "Packed image to write")->required();
    pack->add_option("--version", o->version, "Version MAJOR.MINOR.PATCH (VerNum)")->capture_default_str();
    pack->add_option("--date", o->date, "Date YYYY-MM-DD (VerDate); default today");
    pack->add_option("--mem-addr", o->memAddr, "Memory address word (MemAddr)")->capture_default_str();
    pack->add_option("--flag", o->flag, "Flag word (Flag)")->capture_default_str();
    pack->add_flag("--unchecked", o->unchecked,
                   "Skip the size, device-tree, version and date checks (to build sets the programmer must refuse)");
    pack->callback([o] {
        try {
            runPack(*o);
        } catch (const FormatError &e) {
            throw RefusedError(std::string("pack: ") + e.what());
        }
    });

    auto file = std::make_shared<std::string>();
    auto json = std::make_shared<bool>(false);
    CLI::App *infoCmd = app.add_subcommand(
        "info", "Show a .fw file's header; fails when the programmer would refuse it (magic, a version or date of 0, "
                "CRC, slot)");
    infoCmd->add_option("file", *file, "Packed image")->required();
    infoCmd->add_flag("--json", *json, "Print the fields as JSON");
    infoCmd->callback([file, json] {
        int rc = 0;
        try {
            rc = runInfo(*file, *json);
        } catch (const FormatError &e) {
            throw RefusedError(std::string("info: ") + e.what());
        }
        // runInfo has already printed the report by now; the throw only makes the command fail.
        if (rc != 0)
            throw RefusedError("info: " + *file + " would be refused");
    });
}
} // namespace fwprog
