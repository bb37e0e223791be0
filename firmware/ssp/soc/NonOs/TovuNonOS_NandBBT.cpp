// Bad-block table: two bits per erase block in memory (00 good, 11 factory
// bad, 01 late bad), and two copies of it on flash, main and mirror, each in
// page 0 of one of the last blocks, recognised by a four-byte pattern in the
// spare. Until the start-up entry has run, every answer is read from the
// marker bytes of the block's first four pages; afterwards from memory, and
// every change is written to both copies, main first.
#include <string.h>

#include "TovuNonOS_NAND.h"
#include "TovuNonOS_NandBBT.h"
#include "TovuNonOS_UART.h"
#include "TovuRTSL_FIO.h"
#include "TovuRTSL_NAND.h"

// Codes of the two bits in memory.
static constexpr UINT8 BBT_CODE_GOOD = 0;
static constexpr UINT8 BBT_CODE_LATE = 1;
static constexpr UINT8 BBT_CODE_FACTORY = 3;

static constexpr UINT32 BBT_NO_BLOCK = 0xFFFFFFFFu;

// The table in memory: 8192 blocks at most.
constinit static UINT8 g_Bbt[2048] = {};

// -1 until the start-up entry has finished, then 1.
constinit static int BBT_EXIST = -1;

constinit static UINT8 g_MainBbtPattern[4] = {'B', 'b', 't', '2'};
constinit static UINT8 g_MirrBbtPattern[4] = {'3', 't', 'b', 'B'};

// A table copy not yet found or placed, recognised by its pattern in spare
// bytes 1 to 4 and looked for in the last 64 blocks.
static constexpr TOVU_NAND_BBT_DESC_s BbtCopyDesc(UINT8 *pPattern)
{
    return {
        .Options = 0,
        .Block = BBT_NO_BLOCK,
        .PatternOffset = 1,
        .PatternLen = 4,
        .MaxSearchBlks = 64,
        .pPattern = pPattern,
    };
}

constinit static TOVU_NAND_BBT_DESC_s g_MainBbtDesc = BbtCopyDesc(g_MainBbtPattern);
constinit static TOVU_NAND_BBT_DESC_s g_MirrBbtDesc = BbtCopyDesc(g_MirrBbtPattern);

// Page and spare of the copy being written (PageBuf also takes the page of a
// copy being loaded, SpareBuf the spare read by a search); CheckBuf takes the
// read-back of a written page and the four spares of a marker read.
__attribute__((aligned(32))) constinit static UINT8 PageBuf[2048] = {};
__attribute__((aligned(32))) constinit static UINT8 SpareBuf[128] = {};
__attribute__((aligned(32))) constinit static UINT8 CheckBuf[2048] = {};

// A copy's write erases and programs through the page layer, whose erase
// (of a block with a nonzero answer) and marking (of a block whose program
// failed) come back into TovuNonOS_NandBbtUpdate. While a copy is being
// written such an update changes memory only and sets BbtChangedInWrite;
// the write in progress takes its page from memory after its erase, and a
// change made while the mirror was written is carried into the main copy by
// one more write of it.
constinit static int BbtWriting = 0;
constinit static int BbtChangedInWrite = 0;

static inline const TOVU_NAND_DEV_LOGIC_INFO_s *BbtGeometry(void)
{
    return &TovuRTSL_NandGetHost()->Device.DevLogicInfo;
}

// Bytes of the table that cover the device, ceil(TotalBlocks / 4), within
// what the buffers hold.
static inline UINT32 BbtTableBytes(const TOVU_NAND_DEV_LOGIC_INFO_s *pGeo)
{
    UINT32 Bytes = ((UINT32)pGeo->TotalBlocks + 3u) / 4u;
    return Bytes < sizeof(g_Bbt) ? Bytes : (UINT32)sizeof(g_Bbt);
}

static inline UINT8 BbtGetCode(UINT32 Block)
{
    return (UINT8)((g_Bbt[Block / 4] >> (2 * (Block % 4))) & 3u);
}

static inline void BbtOrCode(UINT32 Block, UINT8 Code)
{
    g_Bbt[Block / 4] |= (UINT8)(Code << (2 * (Block % 4)));
}

static inline void BbtClearCode(UINT32 Block)
{
    g_Bbt[Block / 4] &= (UINT8)~(3u << (2 * (Block % 4)));
}

// Set by the marker read when the markers could not be read at all.
constinit static bool BbtMarkersUnreadable = false;

// Blocks the table holds bad that took no mark either: bad in memory only.
// A bit for every block the table can hold, so none is ever left out.
constinit static UINT8 BbtUnmarked[sizeof(g_Bbt) * 4 / 8] = {};

static inline void BbtSetUnmarked(UINT32 Block)
{
    BbtUnmarked[Block / 8] |= (UINT8)(1u << (Block % 8));
}

static inline bool BbtIsUnmarked(UINT32 Block)
{
    return (BbtUnmarked[Block / 8] >> (Block % 8)) & 1u;
}

// Raw spares of pages 0 to 3 into CheckBuf; a read that fails is made once
// more before the block is given up.
static bool NandBbtReadSpares(UINT32 Block)
{
    return TovuNonOS_NandRead(Block, 0, 4, nullptr, CheckBuf, NAND_AREA_SPARE) >= 0 ||
           TovuNonOS_NandRead(Block, 0, 4, nullptr, CheckBuf, NAND_AREA_SPARE) >= 0;
}

// The answer of the spares in CheckBuf: the first marked page decides.
static int NandBbtMarkerAnswer(UINT32 SpareSize, UINT32 MarkerOffset)
{
    for (UINT32 Page = 0; Page < 4; Page++) {
        if (CheckBuf[Page * SpareSize + MarkerOffset] != 0xFF)
            return Page < 2 ? NAND_BBT_FACTORY_BAD : NAND_BBT_LATE_BAD;
    }
    return NAND_BBT_GOOD;
}

// The marker read: the first marked page of pages 0 to 3 decides, 0 or 1
// factory bad, 2 or 3 late bad. A block answered bad is passed over by the
// writers (and, factory bad, by the whole-device erase), so it must be bad
// on flash too: a failed read, or a mark, is read once more, and the second
// read decides. Bits a read got wrong do not come back; a real mark does.
static int NandBbtCheckBlock(UINT32 Block)
{
    const TOVU_NAND_DEV_LOGIC_INFO_s *pGeo = BbtGeometry();
    BbtMarkersUnreadable = false;
    if (!NandBbtReadSpares(Block)) {
        TovuNonOS_UartPrintf("TovuNand_Read failed, treat this block as bad block!");
        BbtMarkersUnreadable = true;
        return NAND_BBT_FACTORY_BAD;
    }

    UINT32 SpareSize = pGeo->SpareSize;
    UINT32 MarkerOffset;
    switch (SpareSize) {
    case 64:
    case 128:
        MarkerOffset = offsetof(NAND_SPARE_LAYOUT_LARGE_s, BI);
        break;
    case 16:
        MarkerOffset = offsetof(NAND_SPARE_LAYOUT_SMALL_s, BI);
        break;
    default:
        TovuNonOS_UartPrintf("Unknown spare size, treat this block as bad block");
        return NAND_BBT_FACTORY_BAD;
    }

    int Answer = NandBbtMarkerAnswer(SpareSize, MarkerOffset);
    if (Answer != NAND_BBT_GOOD && NandBbtReadSpares(Block))
        Answer = NandBbtMarkerAnswer(SpareSize, MarkerOffset);
    return Answer;
}

extern "C" int TovuNonOS_NandBbtIsBadBlock(UINT32 Block)
{
    if (BBT_EXIST < 0)
        return NandBbtCheckBlock(Block);

    // a block beyond what the table can hold has no entry: never use it
    if (Block / 4 >= sizeof(g_Bbt))
        return NAND_BBT_FACTORY_BAD;
    switch (BbtGetCode(Block)) {
    case BBT_CODE_GOOD:
        return NAND_BBT_GOOD;
    case BBT_CODE_FACTORY:
        return NAND_BBT_FACTORY_BAD;
    default:
        return NAND_BBT_LATE_BAD;
    }
}

static inline int NandBbtCheckPattern(UINT8 *pStr, TOVU_NAND_BBT_DESC_s *pMainDesc)
{
    for (UINT32 i = 0; i < pMainDesc->PatternLen; i++) {
        if (pStr[pMainDesc->PatternOffset + i] != pMainDesc->pPattern[i])
            return 0;
    }
    return 1;
}

// Looks for the copy the descriptor describes in a window of MaxSearchBlks
// blocks from the highest block that answers good downward.
static int NandBbtSearch(TOVU_NAND_BBT_DESC_s *pMainDesc)
{
    const TOVU_NAND_DEV_LOGIC_INFO_s *pGeo = BbtGeometry();
    INT32 Start = (INT32)pGeo->TotalBlocks - 1;
    if (Start < 0)
        Start = 0;
    while (Start > 0 && TovuNonOS_NandBbtIsBadBlock((UINT32)Start) != NAND_BBT_GOOD)
        Start--;

    pMainDesc->Block = BBT_NO_BLOCK;
    for (INT32 k = 0; k < pMainDesc->MaxSearchBlks; k++) {
        INT32 Block = Start - k;
        if (Block < 0)
            break; // the window ends at block 0 on a small device
        if (TovuNonOS_NandRead((UINT32)Block, 0, 1, nullptr, SpareBuf, NAND_AREA_SPARE) < 0) {
            TovuNonOS_UartPrintf("Read spare failed <block %d, page 0>, try next block.", Block);
            continue;
        }
        if (NandBbtCheckPattern(SpareBuf, pMainDesc)) {
            pMainDesc->Block = (UINT32)Block;
            return 0;
        }
    }
    return -1;
}

static int NandBbtWriteCopy(TOVU_NAND_BBT_DESC_s *pMainDesc, TOVU_NAND_BBT_DESC_s *pMirrDesc)
{
    const TOVU_NAND_DEV_LOGIC_INFO_s *pGeo = BbtGeometry();
    UINT32 Block = pMainDesc->Block;
    if (Block == BBT_NO_BLOCK) {
        // placement: the highest of the last blocks that is not factory bad
        // and does not hold the other copy
        for (INT32 i = 0; i < pMainDesc->MaxSearchBlks; i++) {
            INT32 b = (INT32)pGeo->TotalBlocks - 1 - i;
            if (b < 0)
                break;
            if (TovuNonOS_NandBbtIsBadBlock((UINT32)b) == NAND_BBT_FACTORY_BAD)
                continue;
            if (pMirrDesc != nullptr && (UINT32)b == pMirrDesc->Block)
                continue;
            Block = (UINT32)b;
            break;
        }
        if (Block == BBT_NO_BLOCK) {
            TovuNonOS_UartPrintf("No space left to write bad block table.");
            return -1;
        }
    }

    int Rval = TovuNonOS_NandErase(Block);
    if (Rval < 0) {
        TovuNonOS_UartPrintf("Erase failed. <block %d>.", Block);
        return Rval;
    }

    // the page is built after the erase, which may itself have cleared the
    // entry of this very block
    UINT32 MainSize = pGeo->MainSize < sizeof(PageBuf) ? pGeo->MainSize : (UINT32)sizeof(PageBuf);
    UINT32 SpareSize = pGeo->SpareSize < sizeof(SpareBuf) ? pGeo->SpareSize : (UINT32)sizeof(SpareBuf);
    memset(PageBuf, 0xFF, MainSize);
    memset(SpareBuf, 0xFF, SpareSize);
    UINT32 TableBytes = BbtTableBytes(pGeo);
    for (UINT32 i = 0; i < TableBytes; i++)
        PageBuf[i] = (UINT8)~g_Bbt[i];
    memcpy(SpareBuf + pMainDesc->PatternOffset, pMainDesc->pPattern, pMainDesc->PatternLen);

    Rval = TovuNonOS_NandProgram(Block, 0, 1, PageBuf, SpareBuf, NAND_AREA_MAIN_SPARE_ECC);
    if (Rval < 0) {
        TovuNonOS_UartPrintf("Program failed. <block %d, page 0>.", Block);
        return Rval;
    }
    Rval = TovuNonOS_NandRead(Block, 0, 1, CheckBuf, nullptr, NAND_AREA_MAIN_ECC);
    if (Rval < 0) {
        TovuNonOS_UartPrintf("Read failed. <block %d, page 0>.", Block);
        return Rval;
    }
    if (memcmp(CheckBuf, PageBuf, MainSize) != 0) {
        TovuNonOS_UartPrintf("Check failed. <block %d, page 0>.", Block);
        return -1;
    }
    Rval = TovuNonOS_NandRead(Block, 0, 1, nullptr, CheckBuf, NAND_AREA_SPARE_ECC);
    if (Rval < 0) {
        TovuNonOS_UartPrintf("Read failed. <block %d, page 0>.", Block);
        return Rval;
    }
    if (!NandBbtCheckPattern(CheckBuf, pMainDesc)) {
        TovuNonOS_UartPrintf("Check spare failed. <block %d, page 0>.", Block);
        return -1;
    }

    pMainDesc->Block = Block;
    return 0;
}

// Writes the copy pMainDesc describes; pMirrDesc is the other copy, whose
// block the placement avoids.
static int NandBbtWrite(TOVU_NAND_BBT_DESC_s *pMainDesc, TOVU_NAND_BBT_DESC_s *pMirrDesc)
{
    BbtWriting++;
    int Rval = NandBbtWriteCopy(pMainDesc, pMirrDesc);
    BbtWriting--;
    return Rval;
}

// Loads a copy: its page's main bytes, inverted.
static inline int NandBbtRead(TOVU_NAND_BBT_DESC_s *pMainDesc, UINT8 *pBBT)
{
    int Rval = TovuNonOS_NandRead(pMainDesc->Block, 0, 1, PageBuf, nullptr, NAND_AREA_MAIN_ECC);
    if (Rval < 0) {
        TovuNonOS_UartPrintf("Read failed. <block %d, page 0>.", pMainDesc->Block);
        return Rval;
    }
    UINT32 TableBytes = BbtTableBytes(BbtGeometry());
    for (UINT32 i = 0; i < TableBytes; i++)
        pBBT[i] = (UINT8)~PageBuf[i];
    return 0;
}

// Blocks of the device the table covers.
static inline UINT32 BbtTableBlocks(void)
{
    UINT32 TotalBlocks = BbtGeometry()->TotalBlocks;
    return TotalBlocks < sizeof(g_Bbt) * 4 ? TotalBlocks : (UINT32)(sizeof(g_Bbt) * 4);
}

// A block the table holds bad while nothing on flash says so: a reader of
// the flash would take it for a good block. It gets the late marks the
// programmer writes itself; when even those do not go in, it is bad in
// memory only.
static void NandBbtMarkOnFlash(UINT32 Block)
{
    (void)NandMarkBlock(Block);
    if (!NandMarkersOnFlash(Block))
        BbtSetUnmarked(Block);
}

// Builds the table from every block's markers.
static inline void NandBbtCreate(void)
{
    UINT32 TotalBlocks = BbtTableBlocks();
    int Found = 0;

    TovuNonOS_UartPrintf("\r\nScanning device to create bad blocks table.");
    memset(g_Bbt, 0, sizeof(g_Bbt));
    memset(BbtUnmarked, 0, sizeof(BbtUnmarked));
    for (UINT32 Block = 0; Block < TotalBlocks; Block++) {
        int Answer = NandBbtCheckBlock(Block);
        if (Answer == NAND_BBT_FACTORY_BAD) {
            TovuNonOS_UartPrintf("\r\nInitial bad block found at %d.", Block);
            BbtOrCode(Block, BBT_CODE_FACTORY);
            Found = 1;
            if (BbtMarkersUnreadable)
                NandBbtMarkOnFlash(Block);
        } else if (Answer == NAND_BBT_LATE_BAD) {
            TovuNonOS_UartPrintf("\r\nLate developed bad block found at %d.", Block);
            BbtOrCode(Block, BBT_CODE_LATE);
            Found = 1;
        }
    }
    if (!Found)
        TovuNonOS_UartPrintf("\r\nNo bad block found.");
}

// A loaded copy may call bad a block whose markers say nothing: one an
// earlier run could neither read nor mark, or whose marks an erase took
// after the copy was written. Every block the copy calls bad has its
// markers read, and one that is not bad on flash is marked now. The entry
// stays what the copy holds (a marking records the block late bad, and
// clears block 0).
static void NandBbtMarkLoadedBad(void)
{
    UINT32 TotalBlocks = BbtTableBlocks();
    memset(BbtUnmarked, 0, sizeof(BbtUnmarked));
    for (UINT32 Block = 0; Block < TotalBlocks; Block++) {
        UINT8 Code = BbtGetCode(Block);
        if (Code == BBT_CODE_GOOD)
            continue;
        if (NandBbtCheckBlock(Block) == NAND_BBT_GOOD || BbtMarkersUnreadable) {
            NandBbtMarkOnFlash(Block);
            BbtClearCode(Block);
            BbtOrCode(Block, Code);
        }
    }
}

// Loads the table from a found copy (the main copy when both are found) or
// builds it from the markers, then writes the copies that are missing.
static int NandBbtCheckCreate(TOVU_NAND_BBT_DESC_s *pMainDesc, TOVU_NAND_BBT_DESC_s *pMirrDesc)
{
    int Rval;
    if (pMainDesc->Block != BBT_NO_BLOCK) {
        Rval = NandBbtRead(pMainDesc, g_Bbt);
        if (Rval < 0)
            return Rval;
        NandBbtMarkLoadedBad();
        if (pMirrDesc->Block == BBT_NO_BLOCK)
            Rval = NandBbtWrite(pMirrDesc, pMainDesc);
        return Rval;
    }
    if (pMirrDesc->Block != BBT_NO_BLOCK) {
        Rval = NandBbtRead(pMirrDesc, g_Bbt);
        if (Rval < 0)
            return Rval;
        NandBbtMarkLoadedBad();
        return NandBbtWrite(pMainDesc, pMirrDesc);
    }
    NandBbtCreate();
    Rval = NandBbtWrite(pMainDesc, pMirrDesc);
    if (Rval < 0)
        return Rval;
    return NandBbtWrite(pMirrDesc, pMainDesc);
}

extern "C" int TovuNonOS_NandBbtExist(void)
{
    (void)NandBbtSearch(&g_MainBbtDesc);
    (void)NandBbtSearch(&g_MirrBbtDesc);

    int Rval = NandBbtCheckCreate(&g_MainBbtDesc, &g_MirrBbtDesc);
    if (Rval < 0) {
        // one more attempt, from the markers, both copies placed afresh
        g_MainBbtDesc.Block = BBT_NO_BLOCK;
        g_MirrBbtDesc.Block = BBT_NO_BLOCK;
        Rval = NandBbtCheckCreate(&g_MainBbtDesc, &g_MirrBbtDesc);
    }
    BBT_EXIST = 1;
    return Rval;
}

extern "C" int TovuNonOS_NandBbtUnmarkedBad(UINT32 Block)
{
    if (Block / 4 >= sizeof(g_Bbt))
        return 0;
    return (BbtIsUnmarked(Block) && BbtGetCode(Block) != BBT_CODE_GOOD) ? 1 : 0;
}

extern "C" int TovuNonOS_NandBbtUpdate(UINT32 BadBlock, UINT32 GoodBlock, UINT32 Type)
{
    UINT32 Block = BadBlock != 0 ? BadBlock : GoodBlock;
    if (Block / 4 < sizeof(g_Bbt)) {
        if (BadBlock != 0)
            BbtOrCode(BadBlock, (Type & 2u) ? BBT_CODE_LATE : BBT_CODE_FACTORY);
        else
            BbtClearCode(GoodBlock);
    }

    if (BBT_EXIST <= 0)
        return 0;
    if (BbtWriting) {
        BbtChangedInWrite = 1;
        return 0;
    }

    int Rval = NandBbtWrite(&g_MainBbtDesc, &g_MirrBbtDesc);
    if (Rval < 0)
        return Rval;
    BbtChangedInWrite = 0;
    Rval = NandBbtWrite(&g_MirrBbtDesc, &g_MainBbtDesc);
    // the mirror's erase cleared the entry of its own block, after the main
    // copy was written: the main copy is written again so both agree
    if (Rval == 0 && BbtChangedInWrite)
        Rval = NandBbtWrite(&g_MainBbtDesc, &g_MirrBbtDesc);
    return Rval;
}
