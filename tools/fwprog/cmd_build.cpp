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
#include "sim/InterruptsHeld.h"

#include <fcntl.h>
#include <gelf.h>
#include <libelf.h>
#include <unistd.h>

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


struct BuildError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::string hex(uint64_t v)
{
    char buf[24];
    std::snprintf(buf, sizeof buf, "0x%08llx", static_cast<unsigned long long>(v));
    return buf;
}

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

// Symbols and the load segments of a linked program.
struct ElfInfo {
    std::map<std::string, uint64_t> symbols;
    std::map<std::string, std::pair<uint64_t, uint64_t>> sections;   // name -> address, size
};

ElfInfo readElf(const fs::path &path)
{
    if (elf_version(EV_CURRENT) == EV_NONE)
        throw BuildError("libelf is unusable");
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0)
        throw BuildError(path.string() + ": cannot open: " + std::strerror(errno));
    ElfInfo info;
    Elf *elf = elf_begin(fd, ELF_C_READ, nullptr);
    size_t shstrndx = 0;
    if (!elf || elf_kind(elf) != ELF_K_ELF || elf_getshdrstrndx(elf, &shstrndx) != 0) {
        if (elf)
            elf_end(elf);
        close(fd);
        throw BuildError(path.string() + ": not an ELF file");
    }
    for (Elf_Scn *scn = nullptr; (scn = elf_nextscn(elf, scn));) {
        GElf_Shdr sh;
        if (!gelf_getshdr(scn, &sh))
            continue;
        if (const char *name = elf_strptr(elf, shstrndx, sh.sh_name))
            info.sections[name] = {sh.sh_addr, sh.sh_size};
        if (sh.sh_type != SHT_SYMTAB)
            continue;
        Elf_Data *data = elf_getdata(scn, nullptr);
        const size_t count = sh.sh_entsize ? sh.sh_size / sh.sh_entsize : 0;
        for (size_t i = 0; data && i < count; ++i) {
            GElf_Sym sym;
            if (!gelf_getsym(data, int(i), &sym))
                continue;
            const char *name = elf_strptr(elf, sh.sh_link, sym.st_name);
            if (name && *name)
                info.symbols.emplace(name, sym.st_value);
        }
    }
    elf_end(elf);
    close(fd);
    return info;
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
    bool unchecked = false; // images pack --unchecked made, for sets the programmer must refuse
};

std::string assemblyFor(const std::vector<std::pair<Kind, std::string>> &images)
{
    std::string s =
        "/* Image set of this load image, written by fwprog build. Each image\n"
        "   header starts on a 2048-byte boundary; absent kinds stay 0 in the\n"
        "   address table. */\n"
        "    .section .fwdata, \"a\"\n"
        "    .balign 2048\n";
    for (const auto &[kind, file] : images) {
        const std::string X = info(kind).label, x = info(kind).name;
        s += "\n    .global __BEGIN_" + X + "_IMAGE__\n    .global __END_" + X + "_IMAGE__\n";
        s += "__BEGIN_" + X + "_IMAGE__:\npiggy_" + x + ":\n";
        s += "    .incbin \"" + file + "\"\n";
        s += "__END_" + X + "_IMAGE__:\n    .balign 2048\n";
    }
    return s;
}

// Room for an image set with this firmware: what lies between the program's
// initialised data and the mailboxes, less the no-init section, BSS and
// stacks, as the firmware's own link (with the empty set) lays them out.
std::string roomNote(const fs::path &firmwareDir)
{
    try {
        const ElfInfo elf = readElf(firmwareDir / "fwprog.elf");
        const uint64_t start = elf.sections.at(".fwdata").first;
        const uint64_t tail = elf.symbols.at("end") - elf.symbols.at("__END_FIRMWARE_IMAGE__");
        const uint64_t firstImage = alignUp(start, kPageSize);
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
                         : "push the no-init section, BSS and stacks into the mailboxes at " + hex(kMailboxAddress))
               + room + "\nlinker said:\n" + output;
    return "linking failed:\n" + output;
}

void runBuild(const BuildOptions &o)
{
    // the images, in load-image order, each checked as `fwprog info` checks it
    std::vector<std::pair<Kind, PackedImage>> images;
    uint64_t setBytes = 0;
    for (Kind kind : layoutOrder()) {
        auto it = o.files.find(kind);
        if (it == o.files.end() || it->second.empty())
            continue;
        PackedImage img = inspect(it->second);
        if (!img.problems.empty()) {
            std::string why;
            for (const auto &p : img.problems)
                why += "\n  " + p.field + ": " + p.message;
            throw BuildError(it->second + " (--" + info(kind).name + "): not a valid packed image:" + why);
        }
        // what pack refuses for this kind (an image packed as another kind)
        if (auto problem = o.unchecked ? std::nullopt : dataProblem(kind, img.data()))
            throw BuildError(it->second + " (--" + info(kind).name + "): " + *problem);
        setBytes += alignUp(img.bytes.size(), kPageSize);
        images.emplace_back(kind, std::move(img));
    }

    const fs::path firmwareDir = o.firmwareDir;
    if (firmwareDir.empty())
        throw BuildError("no firmware directory: give --firmware-dir or set FWPROG_FIRMWARE_DIR");
    const LinkRecipe recipe = readRecipe(firmwareDir);

    // A set that cannot fit even without the program is refused before any
    // work; the linker's checks decide the close cases.
    if (setBytes > kLoadRoom)
        throw BuildError("the image set of " + std::to_string(setBytes) + " bytes does not fit: the load image "
                         "would overlap the no-init section and the mailboxes at " + hex(kMailboxAddress)
                         + roomNote(firmwareDir));

    const fs::path outDir = fs::absolute(o.outDir);
    const bool existed = fs::exists(outDir);
    if (existed && !fs::is_directory(outDir))
        throw BuildError(outDir.string() + ": not a directory");
    if (existed) {
        std::vector<fs::path> inputs;
        for (const auto &[kind, file] : o.files)
            inputs.push_back(file);
        for (const char *f : {"fwprog.elf", "fwprog.bin", "fwprog.map"})
            checkOutputFile("-o", outDir / f, inputs);
    }
    std::error_code ec;
    fs::create_directories(outDir, ec);
    if (ec)
        throw BuildError(outDir.string() + ": cannot create: " + ec.message());
    try {
        const sim::InterruptsHeld held; // the work directory goes, whatever ends the build
        TempDir work(outDir);

        std::vector<std::pair<Kind, std::string>> placed;
        for (const auto &[kind, img] : images) {
            const std::string name = std::string(info(kind).name) + ".fw";
            writeFileAtomic(work.path / name, img.bytes);
            placed.emplace_back(kind, name);
        }
        {
            std::ofstream s(work.path / "imageset.S");
            s << assemblyFor(placed);
            s.close();
            if (!s)
                throw BuildError((work.path / "imageset.S").string() + ": cannot write");
        }

        std::string out;
        std::vector<std::string> as = {recipe.assembler};
        as.insert(as.end(), recipe.cpuFlags.begin(), recipe.cpuFlags.end());
        as.insert(as.end(), {"-c", "imageset.S", "-o", "imageset.o"});
        if (run(as, work.path, out) != 0)
            throw BuildError("assembling the image set failed:\n" + out);

        out.clear();
        std::vector<std::string> ld = {recipe.cxx};
        ld.insert(ld.end(), recipe.flags.begin(), recipe.flags.end());
        ld.insert(ld.end(), {"imageset.o", "-Wl,--whole-archive", recipe.library, "-Wl,--no-whole-archive",
                             "-Wl,-Map=fwprog.map", "-o", "fwprog.elf"});
        if (run(ld, work.path, out) != 0)
            throw BuildError(linkFailure(out, setBytes, roomNote(firmwareDir)));

        out.clear();
        if (run({recipe.objcopy, "-O", "binary", "fwprog.elf", "fwprog.bin"}, work.path, out) != 0)
            throw BuildError("objcopy failed:\n" + out);

        // the layout as linked
        const ElfInfo elf = readElf(work.path / "fwprog.elf");
        auto sym = [&](const std::string &name) -> uint64_t {
            auto it = elf.symbols.find(name);
            if (it == elf.symbols.end())
                throw BuildError("the linked program has no symbol " + name);
            return it->second;
        };
        const uint64_t begin = sym("__BEGIN_FIRMWARE_IMAGE__"), end = sym("__END_FIRMWARE_IMAGE__");
        if (end > sym("__noinit_start") || sym("end") > kMailboxAddress)
            throw BuildError("the image set of " + std::to_string(setBytes) + " bytes does not fit: the load image ends at "
                             + hex(end) + ", the no-init section starts at " + hex(sym("__noinit_start"))
                             + " and the program's memory ends at " + hex(sym("end")) + ", above the mailboxes at "
                             + hex(kMailboxAddress) + roomNote(firmwareDir));
        const uint64_t binSize = fs::file_size(work.path / "fwprog.bin");
        if (binSize != end - begin)
            throw BuildError("fwprog.bin has " + std::to_string(binSize) + " bytes, the load image "
                             + std::to_string(end - begin));

        for (const char *f : {"fwprog.elf", "fwprog.bin", "fwprog.map"})
            fs::rename(work.path / f, outDir / f);

        std::printf("%s: load image %s-%s (%llu bytes), %zu image(s) in %llu bytes, free up to the mailboxes %llu bytes\n",
                    (outDir / "fwprog.elf").c_str(), hex(begin).c_str(), hex(end).c_str(),
                    static_cast<unsigned long long>(end - begin), images.size(),
                    static_cast<unsigned long long>(setBytes),
                    static_cast<unsigned long long>(kMailboxAddress - sym("end")));
        for (Kind kind : tableOrder()) {
            const std::string x = info(kind).name;
            const uint64_t b = sym("__BEGIN_" + std::string(info(kind).label) + "_IMAGE__");
            const uint64_t e = sym("__END_" + std::string(info(kind).label) + "_IMAGE__");
            if (b == 0)
                std::printf("  %s  absent\n", x.c_str());
            else
                std::printf("  %s  %s  slot %8llu bytes\n", x.c_str(), hex(b).c_str(),
                            static_cast<unsigned long long>(e - b));
        }
    } catch (...) {
        if (!existed)
            fs::remove(outDir, ec);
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
                  "Take images pack would refuse for their kind (too large, a device tree that is not one), to "
                  "build sets the programmer must refuse; magic, CRC and slot are still checked");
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
