// Register operations of the flash I/O controller: the controller's side of
// a flash DMA transfer, and the decoding of its DMA status and ECC report
// words once they have been latched into memory.
#include "TovuCSL_FIO.h"
#include "TovuReg_DMA.h"

// Programs the controller's side of a flash DMA transfer and turns latched status words into
// return codes. Both setup functions build the control word in a local copy, write the address
// first and the word carrying DmaEnable last, so the transfer starts with its address in place.
// The two parsers look only at the caller's word and read no register.
TOVU_FIO_REG_s volatile *pTovuFIO_Reg = reinterpret_cast<TOVU_FIO_REG_s volatile *>(TOVU_FIO_REG_BASE);

extern "C" void TovuCSL_FioDmaDsmSetup(UINT32 ReadMem, UINT32 Addr, UINT32 MainLen, UINT32 SpareLen)
{
    TOVU_FIO_DMA_CTRL_REG_u DmaCtrl;
    DmaCtrl.Data = 0;
    // Main and spare bytes form one transfer, cut to 22 bits: 2048 + 64 gives 2112, which selects
    // 512-byte bursts below.
    DmaCtrl.Bits.TxByteCount = (MainLen + SpareLen) & 0x3FFFFFu;
    DmaCtrl.Bits.BurstBlockSize =
        DmaCtrl.Bits.TxByteCount > 16u ? TOVU_DMA_BUS_BLOCK_512BYTE : TOVU_DMA_BUS_BLOCK_16BYTE;
    DmaCtrl.Bits.MemTarget = 0;
    if (ReadMem == 0u) {
        DmaCtrl.Bits.BusXfrSize = TOVU_DMA_BUS_DATA_4BYTE;
        DmaCtrl.Bits.ReadMem = 0;
    } else {
        DmaCtrl.Bits.BusXfrSize = TOVU_DMA_BUS_DATA_8BYTE;
        DmaCtrl.Bits.ReadMem = 1;
    }
    DmaCtrl.Bits.DmaEnable = 1;

    pTovuFIO_Reg->DmaAddr = Addr;
    pTovuFIO_Reg->DmaCtrl.Data = DmaCtrl.Data;
}

extern "C" void TovuCSL_FioDmaSetup(UINT32 ReadMem, UINT32 Addr, UINT32 Len)
{
    TOVU_FIO_DMA_CTRL_REG_u DmaCtrl;
    DmaCtrl.Data = 0;
    DmaCtrl.Bits.TxByteCount = Len & 0x3FFFFFu;
    DmaCtrl.Bits.BusXfrSize = TOVU_DMA_BUS_DATA_4BYTE;
    DmaCtrl.Bits.BurstBlockSize = Len > 16u ? TOVU_DMA_BUS_BLOCK_512BYTE : TOVU_DMA_BUS_BLOCK_16BYTE;
    DmaCtrl.Bits.MemTarget = 0;
    DmaCtrl.Bits.ReadMem = ReadMem != 0u ? 1 : 0;
    DmaCtrl.Bits.DmaEnable = 1;

    pTovuFIO_Reg->DmaAddr = Addr;
    pTovuFIO_Reg->DmaCtrl.Data = DmaCtrl.Data;
}

extern "C" int TovuCSL_FioDmaParseStatus(TOVU_FIO_DMA_STATUS_REG_u *pFioDmaStatus)
{
    if (pFioDmaStatus->Bits.ReadError)
        return -1;
    if (pFioDmaStatus->Bits.AddrError)
        return -2;
    return 0;
}

extern "C" int TovuCSL_FioParseEccRpt(TOVU_FIO_ECC_REPORT_REG_u *pEccRpt)
{
    // The failed bit is tested first, so a word with both bits set gives -2, not -1.
    if (pEccRpt->Bits.EccFailed)
        return -2;
    if (pEccRpt->Bits.EccCorrected)
        return -1;
    return 0;
}
