/*
 * Gives the fixed-width stdint types uppercase names and defines NULL only where nothing has yet.
 */
#ifndef TOVU_DATA_TYPE_H
#define TOVU_DATA_TYPE_H

#include <stdint.h>

typedef uint8_t UINT8;
typedef uint16_t UINT16;
typedef uint32_t UINT32;
typedef uint64_t UINT64;
typedef int8_t INT8;
typedef int16_t INT16;
typedef int32_t INT32;
typedef int64_t INT64;

#ifndef NULL
#define NULL 0
#endif

#endif
