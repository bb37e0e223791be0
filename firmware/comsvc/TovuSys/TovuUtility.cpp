// CRC-32 by byte-wise table lookup. The table is computed at build time.
#include <array>

#include "TovuUtility.h"

namespace {

constexpr UINT32 Crc32Polynomial = 0xEDB88320u; // reflected 0x04C11DB7

constexpr std::array<UINT32, 256> MakeCrc32Table()
{
    std::array<UINT32, 256> Table{};
    for (UINT32 n = 0; n < 256; n++) {
        UINT32 Reg = n;
        for (int Step = 0; Step < 8; Step++)
            Reg = (Reg & 1u) ? (Reg >> 1) ^ Crc32Polynomial : Reg >> 1;
        Table[n] = Reg;
    }
    return Table;
}

} // namespace

// Entry n: the register that byte value n leaves after eight reflected steps.
extern "C" constinit const std::array<UINT32, 256> _TovuCrc32Table = MakeCrc32Table();

static_assert(sizeof(_TovuCrc32Table) == 256 * sizeof(UINT32), "table of 256 words");

extern "C" UINT32 TovuUtility_Crc32(const void *pBuf, UINT32 Size)
{
    if (Size == 0)
        return 0;

    const UINT8 *p = static_cast<const UINT8 *>(pBuf);
    UINT32 Reg = 0xFFFFFFFFu;
    for (UINT32 i = 0; i < Size; i++)
        Reg = _TovuCrc32Table[(Reg ^ p[i]) & 0xFFu] ^ (Reg >> 8);
    return ~Reg;
}
