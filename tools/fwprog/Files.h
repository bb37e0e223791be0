// Files in and out of the tool. An input is looked at before it is read: a
// regular file, no larger than its kind allows, so that a device node, a
// FIFO or a huge file is refused by name instead of read without end. An
// output is checked before any work starts (nothing but a regular file is
// replaced, never an input of the same command, its directory must take
// it) and written through a unique temporary name beside it, so a failure
// leaves no partial file and clobbers nothing.
#pragma once

#include "fwprog/Commands.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace fwprog {

namespace fs = std::filesystem;

// What to say about a file of the given size that is over the limit.
using TooLarge = std::function<std::string(uint64_t size)>;

// The whole file; RefusedError naming it when it cannot be opened, is not a
// regular file or holds more than maxBytes.
std::vector<uint8_t> readInputFile(const fs::path &path, uint64_t maxBytes, const TooLarge &tooLarge);

// The same checks without reading.
void checkInputFile(const fs::path &path, uint64_t maxBytes, const TooLarge &tooLarge);

// RefusedError, naming the option and the file, when writing path would
// replace something that is not a regular file or one of the inputs, or when
// its directory is missing or not writable.
void checkOutputFile(const std::string &option, const fs::path &path, const std::vector<fs::path> &inputs = {});

// The outputs of one command must differ from each other too.
void checkDistinctOutputs(const std::vector<std::pair<std::string, fs::path>> &outputs);

// Writes through a temporary file beside path, syncs it and renames it into
// place (then syncs the directory): the name holds the old file or the new
// whatever ends the tool. A failure is a RefusedError naming the file.
void writeFileAtomic(const fs::path &path, std::span<const uint8_t> bytes);

} // namespace fwprog
