// The host tool as the tests run it: `fwprog` with the arguments given, in
// the working directory of the options (empty: the test's own), waited for.
// What it gives back is the subprocess runner's result: the exit status (128
// + the signal number when a signal ended it), stdout and stderr, or stderr
// merged into stdout in the order written when the options ask for it.
//
//   fwprog::ProcessResult r = testutil::runFwprog({"nand-new", path});
//   EXPECT_EQ(r.status, 0) << r.err;
#pragma once

#include "fwprog/Subprocess.h"

#include <string>
#include <utility>
#include <vector>

namespace testutil {

inline fwprog::ProcessResult runFwprog(std::vector<std::string> args, const fwprog::ProcessOptions &options = {})
{
    args.insert(args.begin(), FWPROG_TOOL);
    return fwprog::runProcess(args, options);
}

} // namespace testutil
