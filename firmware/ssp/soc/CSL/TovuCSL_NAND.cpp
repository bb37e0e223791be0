// Register operations of the NAND controller: the three commands (reset,
// read ID, block erase), the control words of split page transfers, BCH
// on/off with the split layout of both flash blocks, completion poll, status
// and timing.
//
// Every operation is a fixed sequence of single 32-bit accesses. A field
// change is a read of the whole register, the change in a local copy and one
// write of the whole word.
#include "TovuCSL_NAND.h"
#include "TovuNAND_Def.h"
#include "TovuReg_DMA.h"
#include "TovuReg_FIO.h"

// Drives the flash through the NAND controller, the flash I/O controller and, for the split
// layout, the flash DMA. Reset, erase and the page transfer functions clear the completion flag
// before they write the word that matters, and TovuCSL_NandWaitInt later polls that flag and
// clears it again. The page functions only prepare control words and do not write the Command
// register. The Dsm variants leave FioCtrl alone and so depend on what TovuCSL_NandEnableBch or
// TovuCSL_NandDisableBch last put there.
TOVU_NAND_REG_s volatile *pTovuNAND_Reg = reinterpret_cast<TOVU_NAND_REG_s volatile *>(TOVU_NAND_REG_BASE);

// Read Interrupt, clear CmdDoneInt, write it back.
static inline void NandClearCmdDone(void)
{
    TOVU_NAND_INT_REG_u Int;
    Int.Data = pTovuNAND_Reg->Interrupt.Data;
    Int.Bits.CmdDoneInt = 0;
    pTovuNAND_Reg->Interrupt.Data = Int.Data;
}

// Command field (bits 3:0) to Code, the address bits kept.
static inline void NandIssueCommand(UINT32 Code)
{
    TOVU_NAND_CMD_REG_u Cmd;
    Cmd.Data = pTovuNAND_Reg->Command.Data;
    Cmd.Bits.Command = Code;
    pTovuNAND_Reg->Command.Data = Cmd.Data;
}

// The default control word with the high address bits of a transfer.
static inline TOVU_NAND_CTRL_REG_u NandCtrlWord(UINT32 DefaultNandCtrl, UINT32 AddrHi)
{
    TOVU_NAND_CTRL_REG_u Ctrl;
    Ctrl.Data = DefaultNandCtrl;
    Ctrl.Bits.AddressHi = AddrHi & 3u;
    return Ctrl;
}

// EccBits 6 selects BCH with Bch8Bits off, and any other value above 1 selects it with Bch8Bits
// on. With 0 or 1 the ECC bits of FioCtrl stay as read, while both split layouts are written with
// DsmEnable 0 because their local words start at zero.
extern "C" void TovuCSL_NandEnableBch(UINT32 EccBits, UINT32 SpareSize)
{
    TOVU_FIO_CTRL_REG_u FioCtrl;
    TOVU_FIO_DSM_CTRL_REG_u FioDsm;
    TOVU_DMA_DSM_CTRL_REG_u DmaDsm;

    FioCtrl.Data = pTovuFIO_Reg->FioCtrl.Data;
    FioDsm.Data = 0;
    DmaDsm.Data = 0;

    if (EccBits > 1u) {
        FioDsm.Bits.DsmEnable = 1;
        FioDsm.Bits.MainJumpSize = 9;
        DmaDsm.Bits.DsmEnable = 1;
        DmaDsm.Bits.MainJumpSize = 9;
        if (EccBits == 6u) {
            FioDsm.Bits.SpareJumpSize = 4;
            DmaDsm.Bits.SpareJumpSize = 4;
            FioCtrl.Bits.EccEnable = 1;
            FioCtrl.Bits.SpareReadEnable = 1;
            FioCtrl.Bits.BchEnable = 1;
            FioCtrl.Bits.Bch8Bits = 0;
        } else {
            FioDsm.Bits.SpareJumpSize = 5;
            DmaDsm.Bits.SpareJumpSize = 5;
            FioCtrl.Bits.EccEnable = 1;
            FioCtrl.Bits.SpareReadEnable = 1;
            FioCtrl.Bits.Bch8Bits = 1;
            FioCtrl.Bits.BchEnable = 1;
        }
    }

    // Comes after the EccBits choice because it overrides it: EccBits 6 with SpareSize 128 ends
    // with a spare jump size of 5, not 4.
    if (SpareSize == 128u) {
        FioDsm.Bits.SpareJumpSize = 5;
        DmaDsm.Bits.SpareJumpSize = 5;
        TOVU_NAND_EXT_CTRL_REG_u Ext;
        Ext.Data = pTovuNAND_Reg->ExtCtrl.Data;
        Ext.Bits.SpareDouble = 1;
        pTovuNAND_Reg->ExtCtrl.Data = Ext.Data;
    }

    // The flash I/O block and the flash DMA must split a page alike, so both words carry the same
    // jump sizes. The I/O layout is written before FioCtrl, so it is in place when BCH is switched
    // on.
    pTovuFIO_Reg->DsmCtrl.Data = FioDsm.Data;
    pTovuFIO_Reg->FioCtrl.Data = FioCtrl.Data;
    _pTovuFDMA_Reg->DsmCtrl.Data = DmaDsm.Data;
}

// Changes FioCtrl alone. The split layouts stay as they are; TovuCSL_NandEnableBch with EccBits 0
// or 1 is the call that clears DsmEnable.
extern "C" void TovuCSL_NandDisableBch(void)
{
    TOVU_FIO_CTRL_REG_u FioCtrl;
    FioCtrl.Data = pTovuFIO_Reg->FioCtrl.Data;
    FioCtrl.Bits.SpareReadEnable = 1;
    FioCtrl.Bits.EccEnable = 0;
    FioCtrl.Bits.StopOnError = 0;
    FioCtrl.Bits.BchEnable = 0;
    FioCtrl.Bits.Bch8Bits = 0;
    pTovuFIO_Reg->FioCtrl.Data = FioCtrl.Data;
}

// Has no time limit, so call it only when a command or transfer that will raise CmdDoneInt has
// been started.
extern "C" void TovuCSL_NandWaitInt(void)
{
    TOVU_NAND_INT_REG_u Int;
    Int.Data = pTovuNAND_Reg->Interrupt.Data;
    while (Int.Bits.CmdDoneInt == 0) {
        // a short pause between two polls: 11 tests of a counter from 10
        volatile UINT32 Delay = 10;
        for (;;) {
            UINT32 Count = Delay;
            Delay = Count - 1u;
            if (Count == 0u)
                break;
        }
        Int.Data = pTovuNAND_Reg->Interrupt.Data;
    }
    // Use up the flag, or the next wait would return at once on this old completion.
    NandClearCmdDone();
}

extern "C" void TovuCSL_NandReset(void)
{
    // Clearing comes first so that a following wait sees the completion of this reset and not of
    // an earlier command.
    NandClearCmdDone();
    NandIssueCommand(TOVU_NAND_CMD_RESET);
}

extern "C" void TovuCSL_NandReadID4Cmd(void)
{
    TOVU_NAND_CTRL_REG_u Ctrl;
    Ctrl.Data = pTovuNAND_Reg->Ctrl.Data;
    // The ID length has to be chosen before the command goes out. The completion flag is not
    // cleared here, so an earlier completion must already have been consumed by
    // TovuCSL_NandWaitInt.
    Ctrl.Bits.ReadIDFour = 1;
    pTovuNAND_Reg->Ctrl.Data = Ctrl.Data;
    NandIssueCommand(TOVU_NAND_CMD_READ_ID);
}

extern "C" UINT32 TovuCSL_NandReadID4Result(void)
{
    // Returns whatever the register holds now, so the read ID command has to be complete.
    return pTovuNAND_Reg->ID.Data;
}

extern "C" void TovuCSL_NandReadID5Cmd(void)
{
    TOVU_NAND_EXT_CTRL_REG_u Ext;
    Ext.Data = pTovuNAND_Reg->ExtCtrl.Data;
    Ext.Bits.ReadIDFive = 1;
    pTovuNAND_Reg->ExtCtrl.Data = Ext.Data;

    TOVU_NAND_CTRL_REG_u Ctrl;
    Ctrl.Data = pTovuNAND_Reg->Ctrl.Data;
    Ctrl.Bits.ReadIDFour = 0;
    pTovuNAND_Reg->Ctrl.Data = Ctrl.Data;

    NandIssueCommand(TOVU_NAND_CMD_READ_ID);
}

extern "C" UINT32 TovuCSL_NandReadStatusResult(void)
{
    TOVU_NAND_CMD_REG_u Cmd;
    // Status is read only once the Command field reads back as zero; the loop has no limit.
    do {
        Cmd.Data = pTovuNAND_Reg->Command.Data;
    } while (Cmd.Bits.Command != 0);
    return pTovuNAND_Reg->Status.Data;
}

extern "C" void TovuCSL_NandErase(UINT32 DefaultNandCtrl, UINT32 AddrHi, UINT32 Addr)
{
    // Repeat the write until the address reads back, so that the erase cannot start with an old
    // one.
    do {
        pTovuFIO_Reg->DmaAddr = Addr;
    } while (pTovuFIO_Reg->DmaAddr != Addr);

    TOVU_NAND_CTRL_REG_u Ctrl = NandCtrlWord(DefaultNandCtrl, AddrHi);
    Ctrl.Bits.WriteStatusUpdate = 1;
    Ctrl.Bits.WriteProtect = 0;

    TOVU_NAND_INT_REG_u Int;
    // A flag left set would let TovuCSL_NandWaitInt return before the erase is done, so clear it
    // until it reads back as zero.
    do {
        NandClearCmdDone();
        Int.Data = pTovuNAND_Reg->Interrupt.Data;
    } while (Int.Bits.CmdDoneInt != 0);

    // Ends only when the whole word reads back as written, so DefaultNandCtrl must hold no bits
    // that read back differently.
    do {
        pTovuNAND_Reg->Ctrl.Data = Ctrl.Data;
    } while (pTovuNAND_Reg->Ctrl.Data != Ctrl.Data);

    TOVU_NAND_CMD_REG_u Cmd;
    // Address and command go out in one write, which starts the erase. The command code replaces
    // bits 3:0 of Addr, so a block address must not depend on them.
    Cmd.Data = Addr;
    Cmd.Bits.Command = TOVU_NAND_CMD_ERASE;
    pTovuNAND_Reg->Command.Data = Cmd.Data;
}

extern "C" void TovuCSL_NandReadNormal(UINT32 DefaultNandCtrl, UINT32 AddrHi, UINT32 Addr, UINT32 Area)
{
    (void)Addr;
    TOVU_FIO_CTRL_REG_u FioCtrl;
    FioCtrl.Data = pTovuFIO_Reg->FioCtrl.Data;
    TOVU_NAND_CTRL_REG_u Ctrl = NandCtrlWord(DefaultNandCtrl, AddrHi);

    // EccCheckEnable is 2 for the main area and 1 for the spare area. The default case keeps
    // SpareEnable from DefaultNandCtrl and FioCtrl as read. No case clears EccEnable;
    // TovuCSL_NandDisableBch does that.
    switch (Area) {
    case NAND_AREA_SPARE:
        Ctrl.Bits.SpareEnable = 1;
        Ctrl.Bits.SpareAddr = 1;
        Ctrl.Bits.EccCheckEnable = 0;
        FioCtrl.Bits.SpareReadEnable = 1;
        break;
    case NAND_AREA_MAIN_ECC:
        Ctrl.Bits.SpareEnable = 1;
        Ctrl.Bits.SpareAddr = 0;
        Ctrl.Bits.EccCheckEnable = 2;
        FioCtrl.Bits.EccEnable = 1;
        FioCtrl.Bits.SpareReadEnable = 1;
        break;
    case NAND_AREA_SPARE_ECC:
        Ctrl.Bits.SpareEnable = 1;
        Ctrl.Bits.SpareAddr = 1;
        Ctrl.Bits.EccCheckEnable = 1;
        FioCtrl.Bits.EccEnable = 1;
        FioCtrl.Bits.SpareReadEnable = 1;
        break;
    default:
        Ctrl.Bits.SpareAddr = 0;
        Ctrl.Bits.EccCheckEnable = 0;
        break;
    }

    // Clear the old completion before the new control words take effect, with the NAND control
    // word last.
    NandClearCmdDone();
    pTovuFIO_Reg->FioCtrl.Data = FioCtrl.Data;
    pTovuNAND_Reg->Ctrl.Data = Ctrl.Data;
}

extern "C" void TovuCSL_NandReadDsm(UINT32 DefaultNandCtrl, UINT32 AddrHi, UINT32 Addr)
{
    (void)Addr;
    TOVU_NAND_CTRL_REG_u Ctrl = NandCtrlWord(DefaultNandCtrl, AddrHi);
    Ctrl.Bits.SpareEnable = 1;
    NandClearCmdDone();
    pTovuNAND_Reg->Ctrl.Data = Ctrl.Data;
}

extern "C" void TovuCSL_NandProgramNormal(UINT32 DefaultNandCtrl, UINT32 AddrHi, UINT32 Addr, UINT32 Area)
{
    (void)Addr;
    TOVU_FIO_CTRL_REG_u FioCtrl;
    FioCtrl.Data = pTovuFIO_Reg->FioCtrl.Data;
    TOVU_NAND_CTRL_REG_u Ctrl = NandCtrlWord(DefaultNandCtrl, AddrHi);
    // Write protection is lifted for every area, including the default case.
    Ctrl.Bits.WriteProtect = 0;

    // Here the 2 and 1 select ECC generation for main and spare. The default case keeps
    // SpareEnable, SpareAddr and WriteStatusUpdate from DefaultNandCtrl, so that word must suit a
    // plain main area write.
    switch (Area) {
    case NAND_AREA_SPARE:
        Ctrl.Bits.SpareEnable = 1;
        Ctrl.Bits.SpareAddr = 1;
        Ctrl.Bits.EccGenEnable = 0;
        Ctrl.Bits.WriteStatusUpdate = 1;
        FioCtrl.Bits.SpareReadEnable = 1;
        break;
    case NAND_AREA_MAIN_ECC:
        Ctrl.Bits.SpareEnable = 1;
        Ctrl.Bits.EccGenEnable = 2;
        Ctrl.Bits.WriteStatusUpdate = 1;
        FioCtrl.Bits.SpareReadEnable = 1;
        break;
    case NAND_AREA_SPARE_ECC:
        Ctrl.Bits.SpareEnable = 1;
        Ctrl.Bits.SpareAddr = 1;
        Ctrl.Bits.EccGenEnable = 1;
        Ctrl.Bits.WriteStatusUpdate = 1;
        FioCtrl.Bits.SpareReadEnable = 1;
        break;
    default:
        Ctrl.Bits.EccGenEnable = 0;
        break;
    }

    NandClearCmdDone();
    pTovuFIO_Reg->FioCtrl.Data = FioCtrl.Data;
    pTovuNAND_Reg->Ctrl.Data = Ctrl.Data;
}

extern "C" void TovuCSL_NandProgramDsm(UINT32 DefaultNandCtrl, UINT32 AddrHi, UINT32 Addr)
{
    (void)Addr;
    TOVU_NAND_CTRL_REG_u Ctrl = NandCtrlWord(DefaultNandCtrl, AddrHi);
    Ctrl.Bits.SpareEnable = 1;
    Ctrl.Bits.WriteStatusUpdate = 1;
    Ctrl.Bits.WriteProtect = 0;
    NandClearCmdDone();
    pTovuNAND_Reg->Ctrl.Data = Ctrl.Data;
}

extern "C" void TovuCSL_NandSetTiming(UINT32 Timing0, UINT32 Timing1, UINT32 Timing2, UINT32 Timing3,
                                      UINT32 Timing4, UINT32 Timing5)
{
    // Each value replaces a whole register without a read, so callers must pass complete words.
    pTovuNAND_Reg->Timing0.Data = Timing0;
    pTovuNAND_Reg->Timing1.Data = Timing1;
    pTovuNAND_Reg->Timing2.Data = Timing2;
    pTovuNAND_Reg->Timing3.Data = Timing3;
    pTovuNAND_Reg->Timing4.Data = Timing4;
    pTovuNAND_Reg->Timing5.Data = Timing5;
}
