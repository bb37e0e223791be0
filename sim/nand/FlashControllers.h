// The controllers in front of the NAND chip: the NAND controller (commands,
// status, read ID), the flash I/O controller (page transfers with BCH ECC in
// the split main/spare mode) and the flash DMA engine (descriptors in DRAM,
// data through the flash FIFO), one file each. They act on what the firmware
// writes into their registers and on nothing else; an operation ends only
// once its simulated time has passed (NandSystem::startOperation). A way of
// driving them that the hardware would not accept stops the run with a model
// error.
#pragma once

#include "sim/nand/FlashDma.h"
#include "sim/nand/FlashIoController.h"
#include "sim/nand/NandController.h"
