// NAND flash manager: block and page operations with bad-block marking, the
// image writer, the partition table and meta record on flash, and the NAND
// start-up with the media partition layout.
#ifndef TOVU_NONOS_NAND_H
#define TOVU_NONOS_NAND_H

#include "TovuDataType.h"

// ==== page I/O and bad-block marking ====

// ==== image writer ====

// ==== partition table and meta record ====

// ==== start-up and media partition layout ====

#endif
