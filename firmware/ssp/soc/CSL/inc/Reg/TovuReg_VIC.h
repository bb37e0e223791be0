// Vectored interrupt controller: three controllers of 32 lines each.
// The ...Int / ...ClrInt registers take a local line number (0-31) as the
// value written and act on that one line.
#ifndef TOVU_REG_VIC_H
#define TOVU_REG_VIC_H

#include <stddef.h>
#include "TovuDataType.h"

// A register whose written value is a local line number in bits 4-0.
#define TOVU_VIC_LINE_REG(TypeName, Field) \
    typedef union {                        \
        UINT32 Data;                       \
        struct {                           \
            UINT32 Field : 5;              \
            UINT32 Reserved : 27;          \
        } Bits;                            \
    } TypeName

TOVU_VIC_LINE_REG(TOVU_VIC_INT_SELECT_INT_REG_u, IntSelectInt);
TOVU_VIC_LINE_REG(TOVU_VIC_INT_SELECT_CLR_INT_REG_u, IntSelectClrInt);
TOVU_VIC_LINE_REG(TOVU_VIC_INT_EN_INT_REG_u, IntEnInt);
TOVU_VIC_LINE_REG(TOVU_VIC_INT_EN_CLR_INT_REG_u, IntEnClrInt);
// Sense, both-edge and event each have a set and a clear register, so fully configuring one line
// takes three writes, one per pair. Making them while the line is disabled keeps a half-configured
// trigger from being delivered.
TOVU_VIC_LINE_REG(TOVU_VIC_INT_SENSE_INT_REG_u, IntSenseInt);
TOVU_VIC_LINE_REG(TOVU_VIC_INT_SENSE_CLR_INT_REG_u, IntSenseClrInt);
TOVU_VIC_LINE_REG(TOVU_VIC_INT_BOTH_EDGE_INT_REG_u, IntBothEdgeInt);
TOVU_VIC_LINE_REG(TOVU_VIC_INT_BOTH_EDGE_CLR_INT_REG_u, IntBothEdgeClrInt);
TOVU_VIC_LINE_REG(TOVU_VIC_INT_EVT_INT_REG_u, IntEventInt);
// The field is spelled IntEventClearInt, unlike the ClrInt ending of the other clear registers,
// and code using Bits has to match it.
TOVU_VIC_LINE_REG(TOVU_VIC_INT_EVT_CLR_INT_REG_u, IntEventClearInt);
TOVU_VIC_LINE_REG(TOVU_VIC_INT_PENDING_REG_u, IntPending);

typedef union {
    UINT32 Data;
    struct {
        UINT32 IntRePrioitize : 1;
        UINT32 Reserved : 31;
    } Bits;
} TOVU_VIC_INT_RE_PRIORITIZE_EN_REG_u;

typedef union {
    UINT32 Data;
    struct {
        UINT32 IntDelayEn : 1;
        UINT32 Reserved : 31;
    } Bits;
} TOVU_VIC_DELAY_EN_REG_u;

typedef union {
    UINT32 Data;
    struct {
        // Holds up to 65535; a larger value loses its upper bits, so 0x12345 is stored as 0x2345.
        // The enable bit is kept apart in VicDelayEn.
        UINT32 IntDelay : 16;
        UINT32 Reserved : 16;
    } Bits;
} TOVU_VIC_INT_DELAY_REG_u;

typedef struct {
    volatile UINT32 VicIrqStatus;                                      // 0x00
    volatile UINT32 VicFiqStatus;                                      // 0x04
    volatile UINT32 VicRawIntr;                                        // 0x08
    volatile UINT32 VicIntSelect;                                      // 0x0C
    volatile UINT32 VicIntEnable;                                      // 0x10
    volatile UINT32 VicIntEnClear;                                     // 0x14
    volatile UINT32 VicSoftInt;                                        // 0x18
    volatile UINT32 VicSoftIntClear;                                   // 0x1C
    volatile UINT32 VicProtection;                                     // 0x20
    volatile UINT32 VicSense;                                          // 0x24
    volatile UINT32 VicBothEdge;                                       // 0x28
    volatile UINT32 VicEvent;                                          // 0x2C
    volatile UINT32 VicIntPtr0Reg;                                     // 0x30
    volatile UINT32 Reserved;                                          // 0x34
    volatile UINT32 VicEdgeClear;                                      // 0x38
    volatile TOVU_VIC_INT_SELECT_INT_REG_u VicIntSelectInt;            // 0x3C
    volatile TOVU_VIC_INT_SELECT_CLR_INT_REG_u VicIntSelectClrInt;     // 0x40
    volatile TOVU_VIC_INT_EN_INT_REG_u VicIntEnINT;                    // 0x44
    volatile TOVU_VIC_INT_EN_CLR_INT_REG_u VicIntEnClrINT;             // 0x48
    // A plain word with no Data or Bits member, so it is assigned directly. No five-bit field
    // trims the value, and the caller must keep it within 0-31.
    volatile UINT32 VicSoftIntInt;                                     // 0x4C
    volatile UINT32 VicSoftIntClrInt;                                  // 0x50
    volatile TOVU_VIC_INT_SENSE_INT_REG_u VicIntSenseInt;              // 0x54
    volatile TOVU_VIC_INT_SENSE_CLR_INT_REG_u VicIntSenseClrInt;       // 0x58
    volatile TOVU_VIC_INT_BOTH_EDGE_INT_REG_u VicIntBothEdgeInt;       // 0x5C
    volatile TOVU_VIC_INT_BOTH_EDGE_CLR_INT_REG_u VicIntBothEdgeClrInt; // 0x60
    volatile TOVU_VIC_INT_EVT_INT_REG_u VicIntEvtInt;                  // 0x64
    volatile TOVU_VIC_INT_EVT_CLR_INT_REG_u VicIntEvtClrInt;           // 0x68
    volatile TOVU_VIC_INT_PENDING_REG_u VicIntPending;                 // 0x6C
    volatile TOVU_VIC_INT_RE_PRIORITIZE_EN_REG_u VicIntRePrioritizeEn; // 0x70
    volatile UINT32 VicIntPriority[6];                                 // 0x74 5 bits per line, 6 lines a word
    volatile TOVU_VIC_DELAY_EN_REG_u VicDelayEn;                       // 0x8C
    volatile TOVU_VIC_INT_DELAY_REG_u VicIntDelay;                     // 0x90
} TOVU_VIC_REG_s;

// Checking one type made by the macro covers the others, since they share one body.
static_assert(sizeof(TOVU_VIC_INT_EN_INT_REG_u) == 4, "VIC register width");
static_assert(sizeof(TOVU_VIC_INT_DELAY_REG_u) == 4, "VIC register width");
static_assert(offsetof(TOVU_VIC_REG_s, VicIrqStatus) == 0x00, "VicIrqStatus");
static_assert(offsetof(TOVU_VIC_REG_s, VicFiqStatus) == 0x04, "VicFiqStatus");
static_assert(offsetof(TOVU_VIC_REG_s, VicRawIntr) == 0x08, "VicRawIntr");
static_assert(offsetof(TOVU_VIC_REG_s, VicIntSelect) == 0x0C, "VicIntSelect");
static_assert(offsetof(TOVU_VIC_REG_s, VicIntEnable) == 0x10, "VicIntEnable");
static_assert(offsetof(TOVU_VIC_REG_s, VicIntEnClear) == 0x14, "VicIntEnClear");
static_assert(offsetof(TOVU_VIC_REG_s, VicSoftInt) == 0x18, "VicSoftInt");
static_assert(offsetof(TOVU_VIC_REG_s, VicSoftIntClear) == 0x1C, "VicSoftIntClear");
static_assert(offsetof(TOVU_VIC_REG_s, VicProtection) == 0x20, "VicProtection");
static_assert(offsetof(TOVU_VIC_REG_s, VicSense) == 0x24, "VicSense");
static_assert(offsetof(TOVU_VIC_REG_s, VicBothEdge) == 0x28, "VicBothEdge");
static_assert(offsetof(TOVU_VIC_REG_s, VicEvent) == 0x2C, "VicEvent");
static_assert(offsetof(TOVU_VIC_REG_s, VicIntPtr0Reg) == 0x30, "VicIntPtr0Reg");
static_assert(offsetof(TOVU_VIC_REG_s, Reserved) == 0x34, "Reserved");
static_assert(offsetof(TOVU_VIC_REG_s, VicEdgeClear) == 0x38, "VicEdgeClear");
static_assert(offsetof(TOVU_VIC_REG_s, VicIntSelectInt) == 0x3C, "VicIntSelectInt");
static_assert(offsetof(TOVU_VIC_REG_s, VicIntSelectClrInt) == 0x40, "VicIntSelectClrInt");
static_assert(offsetof(TOVU_VIC_REG_s, VicIntEnINT) == 0x44, "VicIntEnINT");
static_assert(offsetof(TOVU_VIC_REG_s, VicIntEnClrINT) == 0x48, "VicIntEnClrINT");
static_assert(offsetof(TOVU_VIC_REG_s, VicSoftIntInt) == 0x4C, "VicSoftIntInt");
static_assert(offsetof(TOVU_VIC_REG_s, VicSoftIntClrInt) == 0x50, "VicSoftIntClrInt");
static_assert(offsetof(TOVU_VIC_REG_s, VicIntSenseInt) == 0x54, "VicIntSenseInt");
static_assert(offsetof(TOVU_VIC_REG_s, VicIntSenseClrInt) == 0x58, "VicIntSenseClrInt");
static_assert(offsetof(TOVU_VIC_REG_s, VicIntBothEdgeInt) == 0x5C, "VicIntBothEdgeInt");
static_assert(offsetof(TOVU_VIC_REG_s, VicIntBothEdgeClrInt) == 0x60, "VicIntBothEdgeClrInt");
static_assert(offsetof(TOVU_VIC_REG_s, VicIntEvtInt) == 0x64, "VicIntEvtInt");
static_assert(offsetof(TOVU_VIC_REG_s, VicIntEvtClrInt) == 0x68, "VicIntEvtClrInt");
static_assert(offsetof(TOVU_VIC_REG_s, VicIntPending) == 0x6C, "VicIntPending");
static_assert(offsetof(TOVU_VIC_REG_s, VicIntRePrioritizeEn) == 0x70, "VicIntRePrioritizeEn");
static_assert(offsetof(TOVU_VIC_REG_s, VicIntPriority) == 0x74, "VicIntPriority");
static_assert(offsetof(TOVU_VIC_REG_s, VicDelayEn) == 0x8C, "VicDelayEn");
static_assert(offsetof(TOVU_VIC_REG_s, VicIntDelay) == 0x90, "VicIntDelay");
static_assert(sizeof(TOVU_VIC_REG_s) == 148, "VIC block size");

// The gaps between the bases differ, 0xD000 and then 0xC000, so a controller's address cannot be
// computed from its index with a fixed stride.
#define TOVU_VIC0_REG_BASE 0xE0003000u
#define TOVU_VIC1_REG_BASE 0xE0010000u
#define TOVU_VIC2_REG_BASE 0xE001C000u

// The three controllers: lines 0-31, 32-63, 64-95.
extern "C" TOVU_VIC_REG_s *_pTovuVIC_Reg[3];

#endif
