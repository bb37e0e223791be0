// The NAND flash chip: an array of blocks of pages, each page its main bytes
// followed by its spare bytes. It erases (to 0xFF), programs (bits only go
// from 1 to 0), reads, answers read ID and reports a status byte; it knows
// nothing of controllers, ECC or DMA.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace sim::nand {

struct NandGeometry {
    uint32_t mainBytes = 2048;
    uint32_t spareBytes = 64;
    uint32_t pagesPerBlock = 64;
    uint32_t blocks = 2048;

    uint32_t pageBytes() const { return mainBytes + spareBytes; }
    uint32_t blockBytes() const { return pageBytes() * pagesPerBlock; }
    uint32_t pages() const { return pagesPerBlock * blocks; }
    uint64_t fileBytes() const { return uint64_t(blockBytes()) * blocks; }
    uint64_t mainAreaBytes() const { return uint64_t(mainBytes) * pages(); }
};

// Status byte bits (ONFI status register).
namespace status {
constexpr uint8_t kFail = 0x01;
constexpr uint8_t kReady = 0x40;      // RDY
constexpr uint8_t kArrayReady = 0x20; // ARDY
constexpr uint8_t kWritable = 0x80;   // WP# high
constexpr uint8_t kOk = kWritable | kReady | kArrayReady; // 0xE0
} // namespace status

class NandDevice {
public:
    explicit NandDevice(NandGeometry geometry = {});
    ~NandDevice();
    NandDevice(const NandDevice &) = delete;
    NandDevice &operator=(const NandDevice &) = delete;

    const NandGeometry &geometry() const { return geometry_; }

    // Array operations. writeProtect is the state of the WP# line (asserted:
    // nothing changes). forceFail makes the operation fail as a worn-out
    // block does (the array is left as it was). Each returns the status byte,
    // which status() also gives until the next operation.
    uint8_t erase(uint32_t block, bool writeProtect, bool forceFail = false);
    uint8_t program(uint32_t page, const uint8_t *main, const uint8_t *spare,
                    bool writeProtect, bool forceFail = false);
    void read(uint32_t page, uint8_t *main, uint8_t *spare) const;
    void reset();
    uint8_t status() const { return status_; }

    // Read ID answer.
    const std::array<uint8_t, 5> &id() const { return id_; }
    void setId(const std::array<uint8_t, 5> &id) { id_ = id; }

    // Factory-bad blocks: those carrying a marker other than 0xFF in spare
    // byte 0 of page 0 or 1 when the contents were loaded or created. They
    // refuse erase and program, unless factoryBadErasable is set.
    bool isFactoryBad(uint32_t block) const { return factoryBad_.at(block) != 0; }
    void setFactoryBadErasable(bool on) { factoryBadErasable_ = on; }
    // Writes the markers (0x00 in spare byte 0 of pages 0 and 1) and records
    // the block as factory bad.
    void markFactoryBad(uint32_t block);
    // Recomputes the factory-bad set from the markers now stored.
    void scanFactoryBad();

    // Programs of a page since its block was last erased (or loaded).
    uint32_t programCount(uint32_t page) const { return programCount_.at(page); }
    // Erases of a block since the contents were loaded.
    uint32_t eraseCount(uint32_t block) const { return eraseCount_.at(block); }
    // Most programs any page received since its last erase.
    uint32_t maxProgramCount() const;

    // Contents file: the raw image, block after block, page after page, each
    // page its main bytes then its spare bytes. load() of a missing file
    // gives an erased device; a file of another size is refused. Both return
    // false with a message in *error.
    //
    // load() forWriting holds the file for this device alone (flock) until
    // it saves or goes away: a file another device holds is refused at
    // once, naming it, never waited for. A load for reading takes no hold
    // (a save never changes a file, it replaces it).
    //
    // save() writes a whole new file beside the old one (blocks unchanged
    // since load copied from the held file, the rest from memory), syncs it,
    // renames it over the old and syncs the directory: at every moment, a
    // power cut included, the name holds the old device or the new one.
    // A failure removes the new file and leaves the old. A file that was
    // missing when loaded is not put over one another run made meanwhile.
    bool load(const std::string &path, std::string *error, bool forWriting = true);
    bool save(const std::string &path, std::string *error);

    // Tests of interrupted saves: called before each step of a save (a write
    // or copy, the sync, the rename, the directory sync) with its number from
    // 0; true makes that step fail as a full disk would.
    using SaveFault = std::function<bool(unsigned step)>;
    void setSaveFault(SaveFault fault) { saveFault_ = std::move(fault); }

    // Direct access for tools and tests (no counting, no status).
    void rawWrite(uint32_t page, const uint8_t *main, const uint8_t *spare);
    bool blockErased(uint32_t block) const { return !blocks_.at(block); }

private:
    uint8_t *pageData(uint32_t page);       // allocates the block
    const uint8_t *pageDataOrNull(uint32_t page) const;
    bool markerSet(uint32_t block) const;
    bool readHeld(const std::string &path, std::string *error);
    void release();

    NandGeometry geometry_;
    // Blocks never written since the last erase are not allocated.
    std::vector<std::unique_ptr<uint8_t[]>> blocks_;
    std::vector<uint8_t> dirty_;       // block changed since load/save
    std::vector<uint8_t> factoryBad_;
    std::vector<uint32_t> programCount_;
    std::vector<uint32_t> eraseCount_;
    bool factoryBadErasable_ = false;
    uint8_t status_ = status::kOk;
    std::array<uint8_t, 5> id_{0xA5, 0xDA, 0x90, 0x95, 0x44};
    std::string loadedFrom_; // file loaded last ("" for none)
    int heldFd_ = -1;        // that file, open and locked, while it holds the blocks not dirty
    bool loadedMissing_ = false; // the file did not exist when loaded
    SaveFault saveFault_;
};

} // namespace sim::nand
