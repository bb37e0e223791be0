// fwprog build: link the firmware with an image set into a load image.
//
// The images are checked as `fwprog info` checks them, placed by a generated
// assembly file (one .incbin per image between its __BEGIN_<X>_IMAGE__ and
// __END_<X>_IMAGE__ labels, each header on a 2048-byte boundary, in section
// .fwdata), and linked with the firmware's archive and linker script by the
// cross toolchain the firmware build names in link.txt. Everything is built
// in a temporary directory and moved into place at the end, so a refused or
// failed build leaves no output behind.
#include "fwprog/Commands.h"
#include "fwprog/Files.h"
#include "fwprog/ImageFormat.h"
#include "fwprog/Subprocess.h"
#include "sim/Elf.h"
#include "sim/InterruptsHeld.h"
#include "sim/Number.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#ifndef FWPROG_FIRMWARE_DIR
#define FWPROG_FIRMWARE_DIR ""
#endif

namespace fwprog {
namespace {

namespace fs = std::filesystem;
using namespace image;

using sim::hex32;

struct BuildError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// What the firmware build tells the tool about its link (build-X/firmware/link.txt).
struct LinkRecipe {
    std::string cxx, assembler, objcopy, library;
    std::vector<std::string> flags;
    std::vector<std::string> cpuFlags;   // the -m options, for the assembler
};

std::vector<std::string> splitWords(const std::string &s)
{
    std::vector<std::string> out;
    std::istringstream in(s);
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

LinkRecipe readRecipe(const fs::path &firmwareDir)
{
    const fs::path file = firmwareDir / "link.txt";
    std::ifstream in(file);
    if (!in)
        throw BuildError(file.string() + ": cannot read the firmware's link recipe (is the firmware built, "
                         "and is --firmware-dir or FWPROG_FIRMWARE_DIR right?)");
    std::map<std::string, std::string> kv;
    for (std::string line; std::getline(in, line);) {
        const auto eq = line.find('=');
        if (eq != std::string::npos)
            kv[line.substr(0, eq)] = line.substr(eq + 1);
    }
    LinkRecipe r;
    for (const char *key : {"cxx", "asm", "objcopy", "flags", "library"})
        if (kv[key].empty())
            throw BuildError(file.string() + ": no '" + key + "=' line");
    r.cxx = kv["cxx"];
    r.assembler = kv["asm"];
    r.objcopy = kv["objcopy"];
    r.library = kv["library"];
    r.flags = splitWords(kv["flags"]);
    for (const auto &f : r.flags)
        if (f.rfind("-m", 0) == 0)
            r.cpuFlags.push_back(f);
    if (!fs::exists(r.library))
        throw BuildError(file.string() + ": the firmware archive " + r.library + " does not exist");
    return r;
}

// Runs a program in dir; returns its exit status and what it printed.
int run(const std::vector<std::string> &argv, const fs::path &dir, std::string &output)
{
    try {
        ProcessResult r = runProcess(argv, {dir.string(), true});
        output += r.out;
        return r.status;
    } catch (const std::runtime_error &e) {
        throw BuildError(e.what());
    }
}

std::unique_ptr<sim::ElfImage> readElf(const fs::path &path)
{
    try {
        return std::make_unique<sim::ElfImage>(path.string());
    } catch (const sim::Error &e) {
        throw BuildError(e.what());
    }
}

uint32_t symbol(const sim::ElfImage &elf, const std::string &name)
{
    const sim::ElfSymbol *s = elf.find(name);
    if (!s)
        throw BuildError("the linked program has no symbol " + name);
    return s->address;
}

uint64_t alignUp(uint64_t v, uint64_t a) { return (v + a - 1) / a * a; }

// A directory that is removed again unless released.
struct TempDir {
    fs::path path;
    explicit TempDir(const fs::path &parent)
    {
        std::string tmpl = (parent / ".fwprog-build-XXXXXX").string();
        if (!mkdtemp(tmpl.data()))
            throw BuildError(parent.string() + ": cannot create a work directory: " + std::strerror(errno));
        path = tmpl;
    }
    ~TempDir()
    {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

struct BuildOptions {
    std::map<Kind, std::string> files;
    std::string outDir;
    std::string firmwareDir = FWPROG_FIRMWARE_DIR;
    bool unchecked = false; // sets the programmer must refuse, for testing the device
};

using ImageSet = std::vector<std::pair<Kind, PackedImage>>;

// The images, in load-image order, each checked as `fwprog info` checks it
// and, unless unchecked, as `pack` checks its kind. Unchecked, only a file
// that is no packed image at all (magic, CRC, slot) is refused.
ImageSet readImages(const BuildOptions &o)
{
    ImageSet images;
    for (Kind kind : layoutOrder()) {
        auto it = o.files.find(kind);
        if (it == o.files.end() || it->second.empty())
            continue;
        const std::string what = it->second + " (--" + info(kind).name + ")";
        PackedImage img = inspect(it->second);
        std::string why;
        for (const auto &p : img.problems)
            if (!(o.unchecked && p.refusedValue))
                why += "\n  " + p.field + ": " + p.message;
        if (!why.empty())
            throw BuildError(what + ": not an image the programmer takes:" + why);
        // what pack refuses for this kind (an image packed as another kind)
        if (auto problem = o.unchecked ? std::nullopt : dataProblem(kind, img.data()))
            throw BuildError(what + ": " + *problem);
        images.emplace_back(kind, std::move(img));
    }
    return images;
}

// A set the programmer would take and yet leave a camera that does not
// boot: nothing at all, or a kernel without its device tree.
void checkSetBoots(const ImageSet &images)
{
    auto has = [&](Kind kind) {
        return std::any_of(images.begin(), images.end(), [&](const auto &image) { return image.first == kind; });
    };
    const char *unchecked = " (--unchecked links it all the same)";
    if (images.empty())
        throw BuildError(std::string("no image given: the programmer would erase the device and report success with "
                                     "nothing programmed") + unchecked);
    if (has(Kind::Lnx) && !has(Kind::Dtb))
        throw BuildError(std::string("--lnx without --dtb: the programmer writes the kernel, but without its device "
                                     "tree the camera cannot boot it") + unchecked);
}

uint64_t setBytesOf(const ImageSet &images)
{
    uint64_t bytes = 0;
    for (const auto &[kind, img] : images)
        bytes += alignUp(img.bytes.size(), kPageSize);
    return bytes;
}

std::string assemblyFor(const std::vector<std::pair<Kind, std::string>> &images)
{
    std::string s =
        "/* Image set of this load image, written by fwprog build. Each image\n"
        "   header starts on a 2048-byte boundary; absent kinds stay 0 in the\n"
        "   address table. */\n"
        "    .section .fwdata, \"a\"\n"
        "    .balign 2048\n";
    for (const auto &[kind, file] : images) {
        const std::string begin = beginSymbol(kind), end = endSymbol(kind), x = info(kind).name;
        s += "\n    .global " + begin + "\n    .global " + end + "\n";
        s += begin + ":\npiggy_" + x + ":\n";
        s += "    .incbin \"" + file + "\"\n";
        s += end + ":\n    .balign 2048\n";
    }
    return s;
}

// Room for an image set with this firmware: what lies between the program's
// initialised data and the mailboxes, less the no-init section, BSS and
// stacks, as the firmware's own link (with the empty set) lays them out.
std::string roomNote(const fs::path &firmwareDir)
{
    try {
        const auto elf = readElf(firmwareDir / "fwprog.elf");
        const sim::ElfSection *payload = elf->section(".fwdata");
        if (!payload)
            return "";
        const uint64_t tail = symbol(*elf, "end") - symbol(*elf, "__END_FIRMWARE_IMAGE__");
        const uint64_t firstImage = alignUp(payload->address, kPageSize);
        if (firstImage + tail > kMailboxAddress)
            return "";
        return " (this firmware leaves about " + std::to_string((kMailboxAddress - tail - firstImage) / 4096 * 4096)
               + " bytes for the image set)";
    } catch (const std::exception &) {
        return "";
    }
}

// Explains why the linker refused the set, in terms of the memory layout.
std::string linkFailure(const std::string &output, uint64_t setBytes, const std::string &room)
{
    const bool mailbox = output.find("mailbox") != std::string::npos
                         || output.find("overlaps section .skarnel") != std::string::npos;
    const bool noinit = output.find("no-init") != std::string::npos;
    if (mailbox || noinit)
        return "the image set of " + std::to_string(setBytes) + " bytes does not fit: the load image would "
               + (noinit ? std::string("overlap the no-init section")
                         : "push the no-init section, BSS and stacks into the mailboxes at " + hex32(kMailboxAddress))
               + room + "\nlinker said:\n" + output;
    return "linking failed:\n" + output;
}

// The output directory: an existing one, or a new one in an existing
// directory (nothing above it is created). Its outputs are checked as every
// output is, before any work.
struct OutputDir {
    fs::path path;
    bool existed;
};

OutputDir prepareOutputDir(const BuildOptions &o)
{
    fs::path given = o.outDir;
    if (!given.has_filename() && given.has_parent_path())
        given = given.parent_path();   // "out/" names out
    OutputDir out{fs::absolute(given), false};
    out.existed = fs::exists(out.path);
    if (out.existed && !fs::is_directory(out.path))
        throw BuildError(out.path.string() + ": not a directory");
    if (out.existed) {
        std::vector<fs::path> inputs;
        for (const auto &[kind, file] : o.files)
            inputs.push_back(file);
        for (const char *f : {"fwprog.elf", "fwprog.bin", "fwprog.map"})
            checkOutputFile("-o", out.path / f, inputs);
        return out;
    }
    const fs::path parent = given.has_parent_path() ? given.parent_path() : fs::path(".");
    if (!fs::is_directory(parent))
        throw RefusedError("-o " + o.outDir + ": directory " + parent.string() + " does not exist");
    std::error_code ec;
    fs::create_directory(out.path, ec);
    if (ec)
        throw BuildError("-o " + o.outDir + ": cannot create: " + ec.message());
    return out;
}

// Assembles the image set in work and links it with the firmware into
// fwprog.elf, .bin and .map there.
void linkSet(const LinkRecipe &recipe, const ImageSet &images, const fs::path &work, uint64_t setBytes,
             const fs::path &firmwareDir)
{
    std::vector<std::pair<Kind, std::string>> placed;
    for (const auto &[kind, img] : images) {
        const std::string name = std::string(info(kind).name) + ".fw";
        writeFileAtomic(work / name, img.bytes);
        placed.emplace_back(kind, name);
    }
    {
        std::ofstream s(work / "imageset.S");
        s << assemblyFor(placed);
        s.close();
        if (!s)
            throw BuildError((work / "imageset.S").string() + ": cannot write");
    }

    std::string out;
    std::vector<std::string> as = {recipe.assembler};
    as.insert(as.end(), recipe.cpuFlags.begin(), recipe.cpuFlags.end());
    as.insert(as.end(), {"-c", "imageset.S", "-o", "imageset.o"});
    if (run(as, work, out) != 0)
        throw BuildError("assembling the image set failed:\n" + out);

    out.clear();
    std::vector<std::string> ld = {recipe.cxx};
    ld.insert(ld.end(), recipe.flags.begin(), recipe.flags.end());
    ld.insert(ld.end(), {"imageset.o", "-Wl,--whole-archive", recipe.library, "-Wl,--no-whole-archive",
                         "-Wl,-Map=fwprog.map", "-o", "fwprog.elf"});
    if (run(ld, work, out) != 0)
        throw BuildError(linkFailure(out, setBytes, roomNote(firmwareDir)));

    out.clear();
    if (run({recipe.objcopy, "-O", "binary", "fwprog.elf", "fwprog.bin"}, work, out) != 0)
        throw BuildError("objcopy failed:\n" + out);
}

// The layout as linked: the load image, the end of the program's memory and
// each kind's slot (0, 0 when absent).
struct LinkedLayout {
    uint32_t begin, end, programEnd;
    std::vector<std::pair<uint32_t, uint32_t>> slots;   // in address-table order
};

LinkedLayout checkLinkedLayout(const fs::path &work, uint64_t setBytes, const fs::path &firmwareDir)
{
    const auto elf = readElf(work / "fwprog.elf");
    LinkedLayout l{symbol(*elf, "__BEGIN_FIRMWARE_IMAGE__"), symbol(*elf, "__END_FIRMWARE_IMAGE__"),
                   symbol(*elf, "end"), {}};
    const uint32_t noinit = symbol(*elf, "__noinit_start");
    if (l.end > noinit || l.programEnd > kMailboxAddress)
        throw BuildError("the image set of " + std::to_string(setBytes) + " bytes does not fit: the load image ends at "
                         + hex32(l.end) + ", the no-init section starts at " + hex32(noinit)
                         + " and the program's memory ends at " + hex32(l.programEnd) + ", above the mailboxes at "
                         + hex32(kMailboxAddress) + roomNote(firmwareDir));
    const uint64_t binSize = fs::file_size(work / "fwprog.bin");
    if (binSize != uint64_t(l.end) - l.begin)
        throw BuildError("fwprog.bin has " + std::to_string(binSize) + " bytes, the load image "
                         + std::to_string(l.end - l.begin));
    for (Kind kind : tableOrder())
        l.slots.emplace_back(symbol(*elf, beginSymbol(kind)), symbol(*elf, endSymbol(kind)));
    return l;
}

void printSummary(const fs::path &outDir, const LinkedLayout &l, size_t images, uint64_t setBytes)
{
    std::printf("%s: load image %s-%s (%llu bytes), %zu image(s) in %llu bytes, free up to the mailboxes %llu bytes\n",
                (outDir / "fwprog.elf").c_str(), hex32(l.begin).c_str(), hex32(l.end).c_str(),
                static_cast<unsigned long long>(l.end - l.begin), images, static_cast<unsigned long long>(setBytes),
                static_cast<unsigned long long>(kMailboxAddress - l.programEnd));
    for (size_t i = 0; i < tableOrder().size(); ++i) {
        const char *x = info(tableOrder()[i]).name;
        const auto [b, e] = l.slots[i];
        if (b == 0)
            std::printf("  %s  absent\n", x);
        else
            std::printf("  %s  %s  slot %8llu bytes\n", x, hex32(b).c_str(), static_cast<unsigned long long>(e - b));
    }
}

void runBuild(const BuildOptions &o)
{
    const ImageSet images = readImages(o);
    if (!o.unchecked)
        checkSetBoots(images);
    const uint64_t setBytes = setBytesOf(images);

    const fs::path firmwareDir = o.firmwareDir;
    if (firmwareDir.empty())
        throw BuildError("no firmware directory: give --firmware-dir or set FWPROG_FIRMWARE_DIR");
    const LinkRecipe recipe = readRecipe(firmwareDir);

    // A set that cannot fit even without the program is refused before any
    // work; the linker's checks decide the close cases.
    if (setBytes > kLoadRoom)
        throw BuildError("the image set of " + std::to_string(setBytes) + " bytes does not fit: the load image "
                         "would overlap the no-init section and the mailboxes at " + hex32(kMailboxAddress)
                         + roomNote(firmwareDir));

    const OutputDir out = prepareOutputDir(o);
    try {
        const sim::InterruptsHeld held; // the work directory goes, whatever ends the build
        TempDir work(out.path);
        linkSet(recipe, images, work.path, setBytes, firmwareDir);
        const LinkedLayout layout = checkLinkedLayout(work.path, setBytes, firmwareDir);
        for (const char *f : {"fwprog.elf", "fwprog.bin", "fwprog.map"})
            fs::rename(work.path / f, out.path / f);
        printSummary(out.path, layout, images.size(), setBytes);
    } catch (...) {
        std::error_code ec;
        if (!out.existed)
            fs::remove(out.path, ec);
        throw;
    }
}

} // namespace

void addBuildCommand(CLI::App &app)
{
    auto o = std::make_shared<BuildOptions>();
    CLI::App *cmd = app.add_subcommand("build", "Link the firmware with an image set into DIR/fwprog.elf, .bin and .map");
    for (Kind kind : tableOrder()) {
        const KindInfo &k = info(kind);
        cmd->add_option_function<std::string>(
            std::string("--") + k.name, [o, kind](const std::string &f) { o->files[kind] = f; },
            std::string("Packed ") + k.what + " image (.fw)");
    }
    cmd->add_option("-o,--output", o->outDir, "Directory for fwprog.elf, fwprog.bin and fwprog.map")->required();
    cmd->add_flag("--unchecked", o->unchecked,
                  "Link sets the programmer must refuse or that cannot boot (an image pack refuses for its kind, "
                  "a version or date of 0, a kernel without a device tree, no image); magic, CRC and slot are "
                  "still checked");
    cmd->add_option("--firmware-dir", o->firmwareDir,
                    "Firmware build directory with link.txt and the archive")
        ->envname("FWPROG_FIRMWARE_DIR")
        ->capture_default_str();
    cmd->callback([o] {
        try {
            runBuild(*o);
        } catch (const FormatError &e) {
            throw RefusedError(std::string("build: ") + e.what());
        } catch (const RefusedError &e) {
            throw RefusedError(std::string("build: ") + e.what());
        } catch (const BuildError &e) {
            throw RefusedError(std::string("build: ") + e.what());
        } catch (const fs::filesystem_error &e) {
            throw RefusedError(std::string("build: ") + e.what());
        }
    });
}
} // namespace fwprog
