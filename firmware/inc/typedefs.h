// Project-wide types.
#pragma once

#include <stdint.h>

typedef uint8_t U8;
