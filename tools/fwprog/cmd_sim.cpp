// fwprog sim: run the load image in the emulator from its entry to its end,
// and give the programmer's verdict from its result record in the exit
// status, so that a flashing station's script needs nothing else.
#include "fwprog/Files.h"
#include "fwprog/ImageFormat.h"
#include "fwprog/MachineOptions.h"
#include "sim/nand/NandFaults.h"
#include "sim/Number.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <stdio_ext.h>

namespace fwprog {

namespace {

constexpr uint32_t kResultMagic = 0xB0329AC3;
constexpr unsigned kPartitions = 15;      // status words of the record, by partition ID
constexpr unsigned kNameEntries = 16;     // the firmware's name table (15: the whole device)
constexpr uint32_t kLongestName = 64;
constexpr uint32_t kSlotLengthMask = 0x00FFFFFF; // the status word keeps the low 24 bits of a slot length

// What each code of a status word means, for the help and the report.
const char *const kCodeLegend =
    "Codes of a partition's status word (the programmer's return value, negated):\n"
    "  0  programmed, its table entry and the meta record written\n"
    "  1  wrong image magic, or the image writer failed (the image did not fit the good blocks\n"
    "     of its partition, or the partition's last block failed its erase)\n"
    "  2  the image is longer than its slot or its partition (a bootstrap over 2 KiB, a kernel\n"
    "     that leaves no block for the device tree)\n"
    "  3  CRC-32 mismatch, or the partition-table write failed; an image that printed\n"
    "     \"program ok\" and ends with 3 lost its table entry to a later table write that failed\n"
    "  4  version 0, or the meta record write failed\n"
    "  5  date 0\n"
    "  6, 7  not produced by this programmer (6 would be a device not ready or write-protected,\n"
    "     which also sets BadBlockInfo)";

struct SimOptions {
    MachineOptions machine;
    std::string consoleFile;
    std::string resultFile;
    bool json = false;
};

// One nonzero status word: bits 31-24 the code's absolute value, 23-0 the
// low bits of the image's slot length.
struct PartitionStatus {
    unsigned id;
    std::string name;
    uint32_t word;
    std::optional<uint32_t> trueSlotLength; // from the load image's image set, when it has this partition
    bool writtenThenLost = false; // "program ok" on the console, code 3 in the record
    unsigned code() const { return word >> 24; }
    uint32_t slotLength() const { return word & kSlotLengthMask; }
    bool slotTruncated() const { return trueSlotLength && *trueSlotLength > kSlotLengthMask; }
};

// One image of the set the load image carries, as its headers say.
struct CarriedImage {
    image::Kind kind;
    uint32_t slotLength;
    image::Header header;
};

// The 68-byte record the programmer leaves in the result mailbox.
struct ResultRecord {
    uint32_t magic = 0;
    uint32_t badBlockInfo = 0;
    std::vector<PartitionStatus> programmed; // partitions whose word is not 0
    bool valid() const { return magic == kResultMagic; }
    bool failed() const
    {
        if (!valid() || badBlockInfo != 0)
            return true;
        for (const PartitionStatus &p : programmed)
            if (p.code() != 0)
                return true;
        return false;
    }
};

uint32_t le32(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The partition's name as the firmware spells it, from its own table.
std::string partitionName(const sim::Machine &m, unsigned id)
{
    const std::string fallback = "partition " + std::to_string(id);
    const sim::ElfSymbol *table = m.elf().find("TovuNAND_PartitionName");
    if (!table || id >= kNameEntries)
        return fallback;
    try {
        const uint32_t at = m.read32(table->address + 4 * id);
        const std::vector<uint8_t> bytes = m.read(at, kLongestName);
        std::string name;
        for (uint8_t b : bytes) {
            if (b == 0)
                return name.empty() ? fallback : name;
            if (b < 0x20 || b > 0x7E)
                break;
            name.push_back(char(b));
        }
    } catch (const sim::Error &) {
    }
    return fallback;
}

// The image set of the load image, from the begin and end symbols of each
// image and the header at its begin, read before the run: what the station
// meant to program, to set beside what the record reports.
std::vector<CarriedImage> carriedImages(const sim::Machine &m)
{
    std::vector<CarriedImage> set;
    for (image::Kind kind : image::tableOrder()) {
        const sim::ElfSymbol *begin = m.elf().find(image::beginSymbol(kind));
        const sim::ElfSymbol *end = m.elf().find(image::endSymbol(kind));
        if (!begin || !end || end->address < begin->address + image::kHeaderSize)
            continue;
        const std::vector<uint8_t> header = m.read(begin->address, image::kHeaderSize);
        set.push_back({kind, end->address - begin->address, image::Header::decode(header.data())});
    }
    return set;
}

// The partitions whose image printed "program ok": each image's part of the
// console runs from its "code found" line to the next one or the report.
std::set<std::string> namesProgrammedOk(const std::string &console)
{
    static const std::string kFound = " code found in firmware!\n";
    static const std::string kOk = "\r\nprogram ok\n\n";
    std::set<std::string> ok;
    size_t at = console.find(kFound);
    while (at != std::string::npos) {
        const size_t lineStart = console.find_last_of('\r', at);
        const size_t nameStart = lineStart == std::string::npos ? 0 : console.find_first_not_of("\r\n ", lineStart);
        const std::string name = console.substr(nameStart, at - nameStart);
        const size_t next = console.find(kFound, at + kFound.size());
        const std::string part = console.substr(at, next == std::string::npos ? std::string::npos : next - at);
        if (part.find(kOk) != std::string::npos)
            ok.insert(name);
        at = next;
    }
    return ok;
}

ResultRecord decodeResult(const sim::Machine &m, const std::vector<uint8_t> &bytes,
                          const std::vector<CarriedImage> &carried)
{
    std::map<unsigned, uint32_t> slotByPartition;
    for (const CarriedImage &c : carried)
        if (image::info(c.kind).partition >= 0)
            slotByPartition[unsigned(image::info(c.kind).partition)] = c.slotLength;
    const std::set<std::string> programmedOk = namesProgrammedOk(m.console());
    ResultRecord r;
    r.magic = le32(&bytes[0]);
    r.badBlockInfo = le32(&bytes[4]);
    for (unsigned id = 0; id < kPartitions; ++id)
        if (uint32_t word = le32(&bytes[8 + 4 * id])) {
            PartitionStatus p{id, partitionName(m, id), word, std::nullopt};
            if (auto it = slotByPartition.find(id); it != slotByPartition.end())
                p.trueSlotLength = it->second;
            p.writtenThenLost = p.code() == 3 && programmedOk.count(p.name);
            r.programmed.push_back(p);
        }
    return r;
}

void printResult(const ResultRecord &r)
{
    if (!r.valid()) {
        std::fprintf(stderr, "fwprog: result: FAIL: no result record (Magic %s, not %s)\n", sim::hex32(r.magic).c_str(),
                     sim::hex32(kResultMagic).c_str());
        return;
    }
    std::fprintf(stderr, "fwprog: result: %s, BadBlockInfo %s, %zu partition(s) programmed\n",
                 r.failed() ? "FAIL" : "SUCCESS", sim::hex32(r.badBlockInfo).c_str(), r.programmed.size());
    for (const PartitionStatus &p : r.programmed) {
        const std::string truncated =
            p.slotTruncated() ? " (cut to 24 bits: the slot is " + std::to_string(*p.trueSlotLength) + " bytes)" : "";
        std::fprintf(stderr, "fwprog:   %2u %-26s code %u  slot %u bytes%s%s\n", p.id, p.name.c_str(), p.code(),
                     p.slotLength(), truncated.c_str(), p.code() ? "  FAILED" : "");
        if (p.writtenThenLost)
            std::fprintf(stderr, "fwprog:      written (\"program ok\"), but a later partition-table write failed: "
                                 "its table entry is not on flash\n");
    }
}

nlohmann::json resultJson(const ResultRecord &r)
{
    nlohmann::json parts = nlohmann::json::array();
    for (const PartitionStatus &p : r.programmed) {
        nlohmann::json j = {{"id", p.id},       {"name", p.name},
                            {"code", p.code()}, {"slotLength", p.slotLength()},
                            {"statusWord", p.word}, {"slotLengthTruncated", p.slotTruncated()}};
        if (p.trueSlotLength)
            j["trueSlotLength"] = *p.trueSlotLength;
        if (p.writtenThenLost)
            j["note"] = "written, but a later partition-table write failed: its table entry is not on flash";
        parts.push_back(std::move(j));
    }
    return {{"Magic", r.magic}, {"valid", r.valid()}, {"BadBlockInfo", r.badBlockInfo}, {"partitions", parts}};
}

nlohmann::json imageSetJson(const std::vector<CarriedImage> &carried)
{
    nlohmann::json set = nlohmann::json::array();
    for (const CarriedImage &c : carried) {
        const image::KindInfo &k = image::info(c.kind);
        set.push_back({{"kind", k.name},
                       {"partition", k.partition >= 0 ? nlohmann::json(k.partition) : nlohmann::json(nullptr)},
                       {"slotLength", c.slotLength},
                       {"imgLen", c.header.imgLen},
                       {"crc32", c.header.crc32},
                       {"verNum", c.header.verNum},
                       {"verDate", c.header.verDate}});
    }
    return set;
}

std::string summary(const sim::Machine &m, const sim::Stop &stop)
{
    char tail[128];
    std::snprintf(tail, sizeof tail, "; %llu instructions, simulated time %.6f s",
                  static_cast<unsigned long long>(m.instructions()), m.now_ns() / 1e9);
    return "run " + std::string(stop.kind == sim::Stop::Kind::End ? "ended: " : "stopped: ") + stop.message + tail;
}

// Every output is checked before the run, so that a long run is not lost
// to a path that cannot be written at its end.
void checkOutputs(const SimOptions &o)
{
    const std::vector<fs::path> inputs = {o.machine.elf};
    if (!o.consoleFile.empty())
        checkOutputFile("--console", o.consoleFile, inputs);
    if (!o.resultFile.empty())
        checkOutputFile("--result", o.resultFile, inputs);
    checkDistinctOutputs({{"--console", o.consoleFile}, {"--result", o.resultFile}, {"--nand", nandOutputFile(o.machine.nand)}});
}

void printLastAccesses(const sim::Machine &m)
{
    auto recent = m.recentAccesses();
    if (recent.empty())
        return;
    std::fprintf(stderr, "fwprog: last register accesses:\n");
    for (const sim::AccessRun &a : recent)
        std::fprintf(stderr, "  %s\n", m.formatAccess(a).c_str());
}

// The console on stdout, byte by byte as the UART sends it. A reader that
// goes away does not end the run: the bytes after the first failed write
// are dropped and the failure is reported at the end.
struct ConsoleOut {
    int error = 0; // errno of the first failed write
    void put(uint8_t byte)
    {
        if (error)
            return;
        if (std::fputc(byte, stdout) == EOF || ((byte == '\n' || byte == '\r') && std::fflush(stdout) != 0))
            error = errno ? errno : EIO;
    }
};

struct RunOutcome {
    sim::Stop stop;
    std::vector<CarriedImage> carried;
    std::vector<uint8_t> record;
};

RunOutcome runToEnd(const SimOptions &o, sim::StandardMachine &m, ConsoleOut &console)
{
    RunOutcome out;
    out.carried = carriedImages(m);
    if (!o.json) // with --json, stdout holds the summary alone
        m.setConsoleSink([&console](uint8_t byte) { console.put(byte); });
    out.stop = m.run();
    if (!o.json && !console.error && std::fflush(stdout) != 0)
        console.error = errno ? errno : EIO;
    if (!o.json && !m.console().empty() && m.console().back() != '\n')
        std::fputc('\n', stderr); // the report starts on a line of its own
    finishMachine(m); // saves the device
    out.record = m.read(image::kMailboxAddress, image::kResultSize);
    if (!o.consoleFile.empty())
        writeFileAtomic(o.consoleFile, {reinterpret_cast<const uint8_t *>(m.console().data()), m.console().size()});
    if (!o.resultFile.empty())
        writeFileAtomic(o.resultFile, out.record);
    return out;
}

void runSim(const SimOptions &o)
{
    checkOutputs(o);
    auto machine = buildMachine(o.machine);
    sim::StandardMachine &m = *machine;
    m.setLogging(false);
    ConsoleOut console;
    const RunOutcome run = runToEnd(o, m, console);

    const bool ended = run.stop.kind == sim::Stop::Kind::End;
    std::fprintf(stderr, "fwprog: %s\n", summary(m, run.stop).c_str());
    const ResultRecord result = decodeResult(m, run.record, run.carried);
    ExitStatus status = ExitStatus::Ok;
    if (ended) {
        printResult(result);
        status = result.failed() ? ExitStatus::PartitionFailed : ExitStatus::Ok;
    } else {
        printLastAccesses(m);
        std::fprintf(stderr, "fwprog: result: none: the run stopped before the record was written\n");
        status = ExitStatus::Stopped;
    }
    if (o.json) {
        nlohmann::json j = {
            {"verdict", !ended ? "stopped" : result.failed() ? "fail" : "success"},
            {"exitStatus", exitCode(status)},
            {"stop", {{"kind", run.stop.kindName()}, {"message", run.stop.message}, {"pc", run.stop.pc},
                      {"instructions", m.instructions()}, {"time_ns", m.now_ns()}}},
            {"result", ended ? resultJson(result) : nlohmann::json(nullptr)},
            {"imageSet", imageSetJson(run.carried)},
            {"nand", nandFigures(m)},
            {"consoleBytes", m.console().size()},
        };
        std::printf("%s\n", j.dump(2).c_str());
    }
    if (console.error) {
        // what is left in the buffer cannot be written either
        __fpurge(stdout);
        std::clearerr(stdout);
    }
    const std::string consoleLost = console.error ? std::string("stdout: the console could not be written: ") +
                                                        std::strerror(console.error) +
                                                        " (the run went on to its end and saved its outputs)"
                                                  : "";
    if (status != ExitStatus::Ok && console.error)
        std::fprintf(stderr, "fwprog: %s\n", consoleLost.c_str());
    if (status == ExitStatus::PartitionFailed)
        throw PartitionFailure("the programmer reported a failure");
    if (status == ExitStatus::Stopped)
        throw RunStopped("the run stopped before its end");
    if (console.error)
        throw RefusedError(consoleLost);
}

} // namespace

void addSimCommand(CLI::App &app)
{
    auto opts = std::make_shared<SimOptions>();
    CLI::App *cmd = app.add_subcommand(
        "sim", "Run the load image in the emulator from its entry until it jumps to address 0.\n"
               "The console bytes go to stdout unchanged as the UART sends them. At the end stderr\n"
               "says how the run stopped (instruction count, simulated time) and decodes the result\n"
               "record: the verdict, then each programmed partition's name, code and slot length.\n"
               "Exit status: 0 the run reached address 0 and every status word has code 0; 3 the\n"
               "record shows a failure (a partition's code, BadBlockInfo, no Magic); 4 the run\n"
               "stopped before its end; 1 an input or output refused or not written (the console\n"
               "included: a reader that goes away does not end the run); 2 a wrong command line;\n"
               "130, 143 stopped by SIGINT, SIGTERM (the --nand file then holds the old device or the new).\n"
               "One run at a time on a --nand FILE: a second run on it is refused (exit 1).");
    addMachineOptions(*cmd, opts->machine);
    cmd->add_option("--console", opts->consoleFile, "also write the raw console bytes to FILE");
    cmd->add_option("--result", opts->resultFile,
                    "write the 68 bytes of the result mailbox (0x03DA0000) to FILE at the end");
    cmd->add_flag("--json", opts->json,
                  "print the verdict, the result record, the stop and the NAND figures as one JSON object on "
                  "stdout instead of the console bytes");
    cmd->footer(std::string(kCodeLegend) + "\n\n--fault LINE and --faults FILE take these lines.\n" +
                sim::nand::faultGrammar());
    cmd->callback([opts] { runSim(*opts); });
}

} // namespace fwprog
