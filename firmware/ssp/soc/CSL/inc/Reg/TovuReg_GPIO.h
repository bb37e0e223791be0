// GPIO group register block: four groups of 32 pins each.
#ifndef TOVU_REG_GPIO_H
#define TOVU_REG_GPIO_H

#include <stddef.h>
#include "TovuDataType.h"

// One single-bit field per pin, named <Prefix>0 .. <Prefix>31.
#define TOVU_REG_PER_PIN_BITS(P)                                                                   \
    UINT32 P##0 : 1; UINT32 P##1 : 1; UINT32 P##2 : 1; UINT32 P##3 : 1;                         \
    UINT32 P##4 : 1; UINT32 P##5 : 1; UINT32 P##6 : 1; UINT32 P##7 : 1;                         \
    UINT32 P##8 : 1; UINT32 P##9 : 1; UINT32 P##10 : 1; UINT32 P##11 : 1;                       \
    UINT32 P##12 : 1; UINT32 P##13 : 1; UINT32 P##14 : 1; UINT32 P##15 : 1;                     \
    UINT32 P##16 : 1; UINT32 P##17 : 1; UINT32 P##18 : 1; UINT32 P##19 : 1;                     \
    UINT32 P##20 : 1; UINT32 P##21 : 1; UINT32 P##22 : 1; UINT32 P##23 : 1;                     \
    UINT32 P##24 : 1; UINT32 P##25 : 1; UINT32 P##26 : 1; UINT32 P##27 : 1;                     \
    UINT32 P##28 : 1; UINT32 P##29 : 1; UINT32 P##30 : 1; UINT32 P##31 : 1;

// Generates a union that can be used as a whole word through Data or pin by pin through Bits. The
// expansion ends without a semicolon, so each use supplies its own.
#define TOVU_GPIO_PER_PIN_REG(TypeName, Prefix) \
    typedef union {                             \
        UINT32 Data;                            \
        struct {                                \
            TOVU_REG_PER_PIN_BITS(Prefix)       \
        } Bits;                                 \
    } TypeName

// The prefix is pasted to the pin number, so pin 5 is Bits.Data5 here and does not collide with
// the union's own Data member.
TOVU_GPIO_PER_PIN_REG(TOVU_GPIO_PIN_LEVEL_REG_u, Data);
TOVU_GPIO_PER_PIN_REG(TOVU_GPIO_PIN_DIRECTION_REG_u, Direction);
TOVU_GPIO_PER_PIN_REG(TOVU_GPIO_INT_TYPE_REG_u, IntTrigType);
TOVU_GPIO_PER_PIN_REG(TOVU_GPIO_INT_DUAL_EDGE_REG_u, IntBothEdge);
TOVU_GPIO_PER_PIN_REG(TOVU_GPIO_INT_POLARITY_REG_u, IntEdgeType);
// Bit n belongs to pin n of the group: enabling only pin 13 corresponds to Data 0x2000, or
// Bits.IntEnable13 set to 1.
TOVU_GPIO_PER_PIN_REG(TOVU_GPIO_INT_ENABLE_REG_u, IntEnable);
TOVU_GPIO_PER_PIN_REG(TOVU_GPIO_INT_STATUS_RAW_REG_u, RawIntStatus);
TOVU_GPIO_PER_PIN_REG(TOVU_GPIO_INT_STATUS_REG_u, MaskedIntStatus);
TOVU_GPIO_PER_PIN_REG(TOVU_GPIO_INT_CLEAR_REG_u, ClearInt);
TOVU_GPIO_PER_PIN_REG(TOVU_GPIO_PIN_MASK_REG_u, DataMask);

// Unlike the per-pin registers, this one has a single switch for the whole group in bit 0.
typedef union {
    UINT32 Data;
    struct {
        UINT32 Enable : 1;
        UINT32 Reserved : 31;
    } Bits;
} TOVU_GPIO_ENABLE_REG_u;

// The registers are consecutive words apart from one hole at 0x18. Every member is volatile, so
// the block can be reached through a plain pointer without the compiler caching or dropping
// accesses.
typedef struct {
    volatile TOVU_GPIO_PIN_LEVEL_REG_u PinLevel;          // 0x00
    volatile TOVU_GPIO_PIN_DIRECTION_REG_u PinDirection;  // 0x04
    volatile TOVU_GPIO_INT_TYPE_REG_u IntType;            // 0x08
    volatile TOVU_GPIO_INT_DUAL_EDGE_REG_u IntDualEdge;   // 0x0C
    volatile TOVU_GPIO_INT_POLARITY_REG_u IntPolarity;    // 0x10
    volatile TOVU_GPIO_INT_ENABLE_REG_u IntEnable;        // 0x14
    // Keeps the status registers at 0x1C and beyond; without this word they would all move down by
    // four bytes.
    volatile UINT32 Reserved;                             // 0x18
    volatile TOVU_GPIO_INT_STATUS_RAW_REG_u IntStatusRaw; // 0x1C
    volatile TOVU_GPIO_INT_STATUS_REG_u IntStatus;        // 0x20
    volatile TOVU_GPIO_INT_CLEAR_REG_u IntClear;          // 0x24
    volatile TOVU_GPIO_PIN_MASK_REG_u PinMask;            // 0x28
    volatile TOVU_GPIO_ENABLE_REG_u Enable;               // 0x2C
} TOVU_GPIO_REG_s;

// One check is enough for the per-pin unions, because they all come from the same macro and differ
// only in names. The enable union is written by hand and has its own check.
static_assert(sizeof(TOVU_GPIO_PIN_LEVEL_REG_u) == 4, "GPIO register width");
static_assert(sizeof(TOVU_GPIO_ENABLE_REG_u) == 4, "GPIO register width");
static_assert(offsetof(TOVU_GPIO_REG_s, PinLevel) == 0x00, "PinLevel");
static_assert(offsetof(TOVU_GPIO_REG_s, PinDirection) == 0x04, "PinDirection");
static_assert(offsetof(TOVU_GPIO_REG_s, IntType) == 0x08, "IntType");
static_assert(offsetof(TOVU_GPIO_REG_s, IntDualEdge) == 0x0C, "IntDualEdge");
static_assert(offsetof(TOVU_GPIO_REG_s, IntPolarity) == 0x10, "IntPolarity");
static_assert(offsetof(TOVU_GPIO_REG_s, IntEnable) == 0x14, "IntEnable");
static_assert(offsetof(TOVU_GPIO_REG_s, Reserved) == 0x18, "Reserved");
static_assert(offsetof(TOVU_GPIO_REG_s, IntStatusRaw) == 0x1C, "IntStatusRaw");
static_assert(offsetof(TOVU_GPIO_REG_s, IntStatus) == 0x20, "IntStatus");
static_assert(offsetof(TOVU_GPIO_REG_s, IntClear) == 0x24, "IntClear");
static_assert(offsetof(TOVU_GPIO_REG_s, PinMask) == 0x28, "PinMask");
static_assert(offsetof(TOVU_GPIO_REG_s, Enable) == 0x2C, "Enable");
// Twelve 4-byte words, 0x00 to 0x2C, make 48 bytes.
static_assert(sizeof(TOVU_GPIO_REG_s) == 48, "GPIO block size");

// The bases are not evenly spaced: groups 0 and 1 are 0x1000 apart, groups 1 and 2 are 0x4000
// apart. Take a group's address from the table below instead of calculating it from the group
// number.
#define TOVU_GPIO0_REG_BASE 0xE8009000u
#define TOVU_GPIO1_REG_BASE 0xE800A000u
#define TOVU_GPIO2_REG_BASE 0xE800E000u
#define TOVU_GPIO3_REG_BASE 0xE8010000u

// The four groups' blocks, by group number.
static TOVU_GPIO_REG_s *const pTovuGPIO_Reg[4] = {
    reinterpret_cast<TOVU_GPIO_REG_s *>(TOVU_GPIO0_REG_BASE),
    reinterpret_cast<TOVU_GPIO_REG_s *>(TOVU_GPIO1_REG_BASE),
    reinterpret_cast<TOVU_GPIO_REG_s *>(TOVU_GPIO2_REG_BASE),
    reinterpret_cast<TOVU_GPIO_REG_s *>(TOVU_GPIO3_REG_BASE),
};

#endif
