// Names of the NAND partitions, by partition ID (_TOVU_NAND_PARTITION_ID_e_).
#ifndef TOVU_NAND_PARTITION_TABLE_H
#define TOVU_NAND_PARTITION_TABLE_H

#include "TovuNAND_Def.h"

// One name per partition, and "ALL" at index TOVU_NUM_NAND_PARTITION for the
// whole device. The names reach the console as formats, so none holds a '%'.
extern "C" const char *TovuNAND_PartitionName[TOVU_NUM_NAND_PARTITION + 1];

#endif
