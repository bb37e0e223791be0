// Bad-block table: one two-bit entry per erase block, kept in memory and in
// two copies (main and mirror) on flash near the end of the device.
#ifndef TOVU_NONOS_NANDBBT_H
#define TOVU_NONOS_NANDBBT_H

#include <stddef.h>
#include "TovuDataType.h"

// Answers of TovuNonOS_NandBbtIsBadBlock.
enum : int {
    NAND_BBT_GOOD = 0,
    NAND_BBT_FACTORY_BAD = 1,
    NAND_BBT_LATE_BAD = 2,
};

// The whole 16-byte spare of a small-page device; only its bad-block marker
// is used here (large-page spares use NAND_SPARE_LAYOUT_LARGE_s).
typedef struct __attribute__((packed)) {
    UINT8 Lsn[3];
    UINT16 Rsv1;
    UINT8 BI;        // bad-block marker
    UINT8 Ecc[3];
    UINT16 LsnEcc;
    UINT32 UspBlk;
    UINT8 Rsv2;
} NAND_SPARE_LAYOUT_SMALL_s;

static_assert(sizeof(NAND_SPARE_LAYOUT_SMALL_s) == 16 && offsetof(NAND_SPARE_LAYOUT_SMALL_s, Rsv1) == 3 &&
                  offsetof(NAND_SPARE_LAYOUT_SMALL_s, BI) == 5 && offsetof(NAND_SPARE_LAYOUT_SMALL_s, Ecc) == 6 &&
                  offsetof(NAND_SPARE_LAYOUT_SMALL_s, LsnEcc) == 9 &&
                  offsetof(NAND_SPARE_LAYOUT_SMALL_s, UspBlk) == 11 && offsetof(NAND_SPARE_LAYOUT_SMALL_s, Rsv2) == 15,
              "small-page spare layout");

// Where one table copy lives on flash and how its page is recognised.
typedef struct {
    UINT32 Options;       // unused
    UINT32 Block;         // block holding the copy; all ones: none yet
    UINT8 PatternOffset;  // spare byte where the pattern starts
    UINT8 PatternLen;     // pattern bytes; 0 matches any spare
    UINT8 MaxSearchBlks;  // blocks the search and the placement consider
    UINT8 *pPattern;
} TOVU_NAND_BBT_DESC_s;

static_assert(offsetof(TOVU_NAND_BBT_DESC_s, Block) == 4 && offsetof(TOVU_NAND_BBT_DESC_s, PatternOffset) == 8 &&
                  offsetof(TOVU_NAND_BBT_DESC_s, PatternLen) == 9 &&
                  offsetof(TOVU_NAND_BBT_DESC_s, MaxSearchBlks) == 10 &&
                  offsetof(TOVU_NAND_BBT_DESC_s, pPattern) == 12 && sizeof(TOVU_NAND_BBT_DESC_s) == 16,
              "table copy descriptor layout");

extern "C" {

// 0 good, 1 factory bad, 2 late-developed bad.
int TovuNonOS_NandBbtIsBadBlock(UINT32 Block);
// BadBlock not 0: record it bad (late bad when Type bit 1 is set, factory bad
// otherwise). BadBlock 0: record GoodBlock good. Once the table is
// established both copies are written again. 0 or the first failed write's
// code.
int TovuNonOS_NandBbtUpdate(UINT32 BadBlock, UINT32 GoodBlock, UINT32 Type);
// Start-up: find the copies, load one or build the table from the block
// markers, write the missing copies. 0 or the last attempt's code.
int TovuNonOS_NandBbtExist(void);
// 1 for a block the table holds bad although nothing on flash says so (its
// markers could be neither read nor written at start-up): a reader of the
// flash takes it for good. 0 otherwise.
int TovuNonOS_NandBbtUnmarkedBad(UINT32 Block);

}

#endif
