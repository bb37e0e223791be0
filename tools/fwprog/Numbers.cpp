#include "fwprog/Numbers.h"

#include "sim/Number.h"

namespace fwprog {

uint64_t parseNumber(const std::string &option, const std::string &text, uint64_t min, uint64_t max)
{
    uint64_t v = 0;
    if (!sim::parseUnsigned(text, v) || v < min || v > max)
        throw UsageError(option + ": '" + text + "' is not a number from " + std::to_string(min) + " to " +
                         std::to_string(max) + " (decimal or 0x hex)");
    return v;
}

} // namespace fwprog
