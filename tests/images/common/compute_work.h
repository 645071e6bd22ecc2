// The compute benchmark's work, the same source for the board's image
// (compute.cpp) and QEMU's mps2-an386 (mps2/compute_mps2.cpp): per round a
// bitwise CRC-32 over 1 KiB, a 16x16 integer matrix product and a loop of
// single-precision square roots. It touches no peripheral, and compiled for
// the host (IEEE single precision rounding to nearest, as the chip's FPU at
// reset) it gives the checksum the chip must.
#pragma once

#include <stdint.h>

namespace compute {

// About 200 M cycles on the Cortex-M4 in all.
constexpr unsigned kRounds = 1400;

constexpr unsigned kBytes = 1024;
constexpr unsigned kSize = 16;
constexpr unsigned kRoots = 256;

struct Data {
  uint8_t bytes[kBytes];
  int32_t a[kSize][kSize], b[kSize][kSize], product[kSize][kSize];
};

// A linear congruential sequence fills the inputs.
inline void fill(Data& d) {
  uint32_t x = 12345;
  auto next = [&x] { return x = x * 1664525u + 1013904223u; };
  for (uint8_t& byte : d.bytes) byte = static_cast<uint8_t>(next() >> 24);
  for (unsigned i = 0; i < kSize; ++i)
    for (unsigned j = 0; j < kSize; ++j) {
      d.a[i][j] = static_cast<int32_t>(next() >> 20) - 2048;
      d.b[i][j] = static_cast<int32_t>(next() >> 20) - 2048;
    }
}

// CRC-32 (reflected, polynomial 0xEDB88320), a bit at a time.
inline uint32_t crc32(const uint8_t* data, unsigned length, uint32_t crc) {
  crc = ~crc;
  for (unsigned i = 0; i < length; ++i) {
    crc ^= data[i];
    for (unsigned bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

inline uint32_t multiply(Data& d) {
  uint32_t sum = 0;
  for (unsigned i = 0; i < kSize; ++i)
    for (unsigned j = 0; j < kSize; ++j) {
      int32_t acc = 0;
      for (unsigned k = 0; k < kSize; ++k) acc += d.a[i][k] * d.b[k][j];
      d.product[i][j] = acc;
      sum += static_cast<uint32_t>(acc);
    }
  return sum;
}

// VSQRT on the chip; the host's correctly rounded square root where the
// tests compute the expected checksum.
inline float squareRoot(float x) {
#if defined(__arm__)
  float root;
  __asm volatile("vsqrt.f32 %0, %1" : "=t"(root) : "t"(x));
  return root;
#else
  return __builtin_sqrtf(x);
#endif
}

inline float roots(float seed) {
  float sum = 0.0f, x = seed;
  for (unsigned i = 0; i < kRoots; ++i) {
    sum += squareRoot(x);
    x = x * 1.0001f + 0.5f;
  }
  return sum;
}

// Every round feeds the next, so no round can be left out; the result is a
// checksum of all of them.
inline uint32_t run(Data& d, unsigned rounds) {
  uint32_t check = 0;
  for (unsigned r = 0; r < rounds; ++r) {
    check = crc32(d.bytes, kBytes, check);
    d.bytes[r % kBytes] ^= static_cast<uint8_t>(check);
    check += multiply(d);
    d.a[r % kSize][(r / kSize) % kSize] ^= static_cast<int32_t>(check & 0xFF);
    const float s = roots(static_cast<float>(check & 0xFFFF));
    uint32_t bits;
    __builtin_memcpy(&bits, &s, 4);
    check ^= bits;
  }
  return check;
}

}  // namespace compute
