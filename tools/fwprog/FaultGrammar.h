// The grammar of a fault line (--fault, --faults FILE), for the help.
#pragma once

#include <string>

namespace fwprog {

std::string faultGrammar();

} // namespace fwprog
