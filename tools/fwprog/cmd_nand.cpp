// `fwprog nand-new`, which writes a fresh image of the emulator's NAND device
// (the device's options on the subcommands that run the firmware are in
// NandDeviceOptions.cpp).
#include "fwprog/Files.h"
#include "fwprog/MachineOptions.h"
#include "fwprog/Numbers.h"

#include "sim/nand/NandDevice.h"

#include <cstdio>
#include <set>

namespace fwprog {

namespace {

// Builds a fresh NAND device in memory, marks the requested blocks as factory bad and saves it as
// an image file. The command-line parser fills the options, and the subcommand's callback then
// hands them to the run. Block numbers and the output path are checked before a block is marked,
// so a bad argument ends the command ahead of the save.
struct NandNewOptions {
    std::string file;
    std::vector<std::string> factoryBad;
};

void runNandNew(const NandNewOptions &o)
{
    sim::nand::NandDevice device;
    const uint32_t blocks = device.geometry().blocks;
    std::set<uint32_t> bad;
    for (const std::string &text : o.factoryBad) {
        const uint32_t block = uint32_t(parseNumber("--factory-bad", text, 0, blocks - 1));
        // The insert reports false for a number already in the set, so "3,7,3" is refused at its
        // second 3.
        if (!bad.insert(block).second)
            throw UsageError("--factory-bad: block " + std::to_string(block) + " is given twice");
    }
    checkOutputFile("", o.file);
    for (uint32_t b : bad)
        device.markFactoryBad(b);
    std::string error;
    if (!device.save(o.file, &error))
        throw RefusedError(error);
    std::printf("%s: %llu bytes, %u blocks, %zu factory bad\n", o.file.c_str(),
                static_cast<unsigned long long>(device.geometry().fileBytes()), blocks, bad.size());
}

} // namespace

void addNandNewCommand(CLI::App &app)
{
    auto opts = std::make_shared<NandNewOptions>();
    CLI::App *cmd = app.add_subcommand(
        "nand-new", "Write a fresh, erased NAND device image (2048 blocks of 64 pages of 2048 + 64 bytes,\n"
                    "276,824,064 bytes), for --nand. Factory-bad blocks carry 0x00 in spare byte 0 of pages 0 and 1.");
    cmd->add_option("file", opts->file, "image to write (a regular file, replaced when it exists)")->required();
    // Each use takes one argument, split at commas: in "--factory-bad 3,7 out.img" the image name
    // stays a positional, and repeated uses add up.
    cmd->add_option("--factory-bad", opts->factoryBad,
                    "blocks to mark factory bad, each once (the option may be repeated)")
        ->type_name("B,B,...")
        ->delimiter(',')
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->allow_extra_args(false);
    cmd->callback([opts] { runNandNew(*opts); });
}

} // namespace fwprog
