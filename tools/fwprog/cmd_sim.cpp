// fwprog sim: run the load image in the emulator from its entry to its end,
// and give the programmer's verdict from its result record in the exit
// status, so that a flashing station's script needs nothing else.
#include "fwprog/Files.h"
#include "fwprog/ImageFormat.h"
#include "fwprog/MachineOptions.h"
#include "sim/nand/NandFaults.h"
#include "sim/Number.h"

#include <nlohmann/json.hpp>

#include <cstdio>

namespace fwprog {

namespace {

constexpr uint32_t kResultMagic = 0xB0329AC3;
constexpr unsigned kPartitions = 15;      // status words of the record, by partition ID
constexpr unsigned kNameEntries = 16;     // the firmware's name table (15: the whole device)
constexpr uint32_t kLongestName = 64;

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
    unsigned code() const { return word >> 24; }
    uint32_t slotLength() const { return word & 0x00FFFFFF; }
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

ResultRecord decodeResult(const sim::Machine &m, const std::vector<uint8_t> &bytes)
{
    ResultRecord r;
    r.magic = le32(&bytes[0]);
    r.badBlockInfo = le32(&bytes[4]);
    for (unsigned id = 0; id < kPartitions; ++id)
        if (uint32_t word = le32(&bytes[8 + 4 * id]))
            r.programmed.push_back({id, partitionName(m, id), word});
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
    for (const PartitionStatus &p : r.programmed)
        std::fprintf(stderr, "fwprog:   %2u %-26s code %u  slot %u bytes%s\n", p.id, p.name.c_str(), p.code(),
                     p.slotLength(), p.code() ? "  FAILED" : "");
}

nlohmann::json resultJson(const ResultRecord &r)
{
    nlohmann::json parts = nlohmann::json::array();
    for (const PartitionStatus &p : r.programmed)
        parts.push_back({{"id", p.id}, {"name", p.name}, {"code", p.code()}, {"slotLength", p.slotLength()},
                         {"statusWord", p.word}});
    return {{"Magic", r.magic}, {"valid", r.valid()}, {"BadBlockInfo", r.badBlockInfo}, {"partitions", parts}};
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

void runSim(const SimOptions &o)
{
    checkOutputs(o);
    auto machine = buildMachine(o.machine);
    sim::StandardMachine &m = *machine;
    m.setLogging(false);
    if (!o.json) // with --json, stdout holds the summary alone
        m.setConsoleSink([](uint8_t byte) {
            std::fputc(byte, stdout);
            if (byte == '\n' || byte == '\r')
                std::fflush(stdout);
        });
    sim::Stop stop = m.run();
    std::fflush(stdout);
    if (!o.json && !m.console().empty() && m.console().back() != '\n')
        std::fputc('\n', stderr); // the report starts on a line of its own
    finishMachine(m);

    const std::vector<uint8_t> record = m.read(image::kMailboxAddress, image::kResultSize);
    if (!o.consoleFile.empty())
        writeFileAtomic(o.consoleFile, {reinterpret_cast<const uint8_t *>(m.console().data()), m.console().size()});
    if (!o.resultFile.empty())
        writeFileAtomic(o.resultFile, record);

    const bool ended = stop.kind == sim::Stop::Kind::End;
    std::fprintf(stderr, "fwprog: %s\n", summary(m, stop).c_str());
    ResultRecord result = decodeResult(m, record);
    int status = kExitOk;
    if (ended) {
        printResult(result);
        status = result.failed() ? kExitPartitionFailed : kExitOk;
    } else {
        printLastAccesses(m);
        std::fprintf(stderr, "fwprog: result: none: the run stopped before the record was written\n");
        status = kExitStopped;
    }
    if (o.json) {
        nlohmann::json j = {
            {"verdict", !ended ? "stopped" : result.failed() ? "fail" : "success"},
            {"exitStatus", status},
            {"stop", {{"kind", stop.kindName()}, {"message", stop.message}, {"pc", stop.pc},
                      {"instructions", m.instructions()}, {"time_ns", m.now_ns()}}},
            {"result", ended ? resultJson(result) : nlohmann::json(nullptr)},
            {"nand", nandFigures(m)},
            {"consoleBytes", m.console().size()},
        };
        std::printf("%s\n", j.dump(2).c_str());
        std::fflush(stdout);
    }
    if (status == kExitPartitionFailed)
        throw UsageError("the programmer reported a failure", status);
    if (status == kExitStopped)
        throw UsageError("the run stopped before its end", status);
}

const CommandRegistration registration(CommandOrder::Sim, [](CLI::App &app) {
    auto opts = std::make_shared<SimOptions>();
    CLI::App *cmd = app.add_subcommand(
        "sim", "Run the load image in the emulator from its entry until it jumps to address 0.\n"
               "The console bytes go to stdout unchanged as the UART sends them. At the end stderr\n"
               "says how the run stopped (instruction count, simulated time) and decodes the result\n"
               "record: the verdict, then each programmed partition's name, code and slot length.\n"
               "Exit status: 0 the run reached address 0 and every status word has code 0; 3 the\n"
               "record shows a failure (a partition's code, BadBlockInfo, no Magic); 4 the run\n"
               "stopped before its end; 1 an input or output refused; 2 a wrong command line.");
    addMachineOptions(*cmd, opts->machine);
    cmd->add_option("--console", opts->consoleFile, "also write the raw console bytes to FILE");
    cmd->add_option("--result", opts->resultFile,
                    "write the 68 bytes of the result mailbox (0x03DA0000) to FILE at the end");
    cmd->add_flag("--json", opts->json,
                  "print the verdict, the result record, the stop and the NAND figures as one JSON object on "
                  "stdout instead of the console bytes");
    cmd->footer("--fault LINE and --faults FILE take these lines.\n" + sim::nand::faultGrammar());
    cmd->callback([opts] { runSim(*opts); });
});

} // namespace

} // namespace fwprog
