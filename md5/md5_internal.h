// Module-internal pieces of the MD5 core, shared by the core and the one-shot
// digests. Nothing here is exported.
#ifndef MD5_MD5_INTERNAL_H
#define MD5_MD5_INTERNAL_H

#include <cstdint>

#include "md5/md5.h"

namespace md5 {

// RFC 1321 initial chaining words A, B, C, D.
constexpr uint32_t kInitA = 0x67452301u;
constexpr uint32_t kInitB = 0xefcdab89u;
constexpr uint32_t kInitC = 0x98badcfeu;
constexpr uint32_t kInitD = 0x10325476u;

// Sets every byte of the record to zero.
void ClearRecord(MD5Context *ctx);

// Buffers len bytes and compresses every complete block; whole blocks of the
// caller's data are compressed in place, at any alignment.
void Append(MD5Context *ctx, const unsigned char *data, uint32_t len);

}  // namespace md5

#endif  // MD5_MD5_INTERNAL_H
