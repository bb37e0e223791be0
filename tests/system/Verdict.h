// The verdict of one whole run in the fault campaigns, from what the run
// reported and what the device reader (FlashCheck.h) found after it.
//
// A needless failure is a partition the run failed although a correct
// programmer would not have failed it. The reader finds everything a
// success of that partition would claim: the image byte for byte where a
// later boot stage reads it, the rest of its range erased or marked bad,
// the kernel's device tree whole, its entry in the table the table's reader
// takes, that table's boot parameters and meta record whole and no entry in
// it this run did not program. A correct programmer still fails what it
// could not confirm: when a fault line of the run names a block of the
// partition's range or of the table partition, the fault may have kept it
// from reading back or marking a block that the reader then finds sound by
// chance, so such a partition does not count. Only the run's own fault
// lines count: whatever an earlier run left on the device, this run could
// read it all.
#pragma once

#include "system/WholeRun.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace campaign {

enum class Verdict {
    Ok,              // SUCCESS and everything claimed holds
    ReportedFailure, // FAIL and everything claimed holds
    FalseSuccess,    // something reported success that the flash does not hold
    NeedlessFailure, // FAIL, everything claimed holds, and a failed partition is sound
    Stop,            // the run did not reach address 0
    Crash,           // the emulator or the tool died
};
const char *verdictName(Verdict v);

// The failed partitions of a run that count as needless failures (above),
// by name; `faults` are the run's --fault lines.
std::vector<std::string> needlessFailures(const wholerun::Outcome &o, const std::vector<std::string> &faults);

// The block a fault line names with block=, if any.
std::optional<uint32_t> namedBlock(const std::string &line);

Verdict judge(const wholerun::Outcome &o, const std::vector<std::string> &faults);

} // namespace campaign
