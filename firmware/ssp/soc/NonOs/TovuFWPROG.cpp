// Programming steps: one image into its partition, the partition erase, the
// progress output, and the meta record written beside the partition table.
#include "TovuFWPROG.h"

// ==== meta record ====

// ==== partition programming ====

// ==== partition erase and progress output ====
