// NAND flash manager: the layer between the programming steps and the NAND
// controller driver.
#include "TovuNonOS_NAND.h"

// ==== page I/O and bad-block marking ====

// ==== image writer ====

// ==== partition table and meta record ====

// ==== start-up and media partition layout ====
