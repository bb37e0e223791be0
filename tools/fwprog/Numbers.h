// The one way the tool reads an integer from its command line: decimal, or
// hex after 0x (sim/Number.h: no sign, no octal reading of a leading 0,
// nothing past 64 bits), within the range the option allows. Every integer
// option goes through here, so "010" is ten wherever it is typed.
#pragma once

#include "fwprog/Commands.h"

#include <cstdint>
#include <string>

namespace fwprog {

// The value of text, or a UsageError naming the option, the text and the
// range.
uint64_t parseNumber(const std::string &option, const std::string &text, uint64_t min, uint64_t max);

// An option NAME taking one number from min to max into target.
template <class T>
CLI::Option *addNumberOption(CLI::App &cmd, const std::string &name, T &target, uint64_t min, uint64_t max,
                             const std::string &help)
{
    const std::string option = name.substr(name.rfind(',') + 1);
    return cmd.add_option_function<std::string>(
        name, [&target, option, min, max](const std::string &text) { target = T(parseNumber(option, text, min, max)); },
        help)->type_name("N");
}

} // namespace fwprog
