// L2 cache controller block.
#include "TovuCSL_L2CC.h"

TOVU_L2CC_REG_s *const _pTovuL2CC_Reg = reinterpret_cast<TOVU_L2CC_REG_s *>(TOVU_L2CC_REG_BASE);
