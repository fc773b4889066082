/*
 * MD5 message digests (RFC 1321) with a caller-owned context, hex text forms
 * in both directions, and one-shot digests of memory and of files.
 *
 * Usable from C and C++. Nothing here allocates or keeps state of its own, so
 * any number of threads may digest at once, each with its own context.
 *
 * Operations that can fail return a pointer to their output, or NULL with
 * errno set: EINVAL for a null pointer or a text length below 32, otherwise
 * what the failed open or read left.
 */
#ifndef MD5_MD5_H
#define MD5_MD5_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__) || defined(__clang__)
#define MD5_EXPORT __attribute__((visibility("default")))
#else
#define MD5_EXPORT
#endif

/* Characters in an MD5 hex string, without its terminating NUL. */
#define MD5_HEX_LENGTH 32

/*
 * The running digest. Its layout is part of the interface: 104 bytes on every
 * target, the fields in this order.
 */
typedef struct MD5Context {
    uint32_t state[4];        /* chaining words A, B, C, D */
    uint64_t count;           /* message bits appended so far, mod 2^64 */
    unsigned char buffer[64]; /* partial block: (count / 8) % 64 bytes wait here */
    unsigned char digest[16]; /* the result, written by MD5Finalize */
} MD5Context;

/* Digest of the empty message. */
MD5_EXPORT extern const unsigned char md5_empty_digest[16];

/* Starts a digest: count 0, the initial chaining words. buffer and digest are left alone. */
MD5_EXPORT void MD5Initialize(MD5Context *ctx);

/* Feeds len bytes into the running digest. */
MD5_EXPORT void MD5Append(MD5Context *ctx, const void *data, uint32_t len);

/*
 * Compresses one 64-byte block straight into state, bypassing count and
 * buffer: the block is not part of the message length.
 */
MD5_EXPORT void MD5Transform(MD5Context *ctx, const unsigned char block[64]);

/* Pads, appends the bit length, and wipes every field but digest. */
MD5_EXPORT void MD5Finalize(MD5Context *ctx);

/*
 * Writes the hex string of ctx->digest: 32 characters and a NUL, 33 bytes,
 * whatever text_len (the room for characters, at least 32) says.
 */
MD5_EXPORT char *MD5GetString(const MD5Context *ctx, char *out, size_t text_len);

/* As MD5GetString, from 16 digest bytes. */
MD5_EXPORT char *MD5DigestToString(const unsigned char digest[16], char *out, size_t text_len);

/*
 * Reads 16 digest bytes from the first 32 characters of text, upper or lower
 * case. A character below '0' or above 'f' (a NUL included) gives NULL with
 * EINVAL and leaves the output untouched.
 */
MD5_EXPORT unsigned char *MD5StringToDigest(const char *text, unsigned char digest[16]);

/*
 * Hex string of the digest of len bytes of data. The data is digested before
 * out and text_len are checked; null data with a non-zero len gives EINVAL.
 */
MD5_EXPORT char *MD5FromData(const void *data, uint32_t len, char *out, size_t text_len);

/* Digest of len bytes of data, into digest. Never fails. */
MD5_EXPORT unsigned char *MD5DigestFromData(const void *data, uint32_t len,
                                            unsigned char digest[16]);

/*
 * Hex string of the digest of a file's contents, read to its end before out
 * and text_len are checked. NULL with the errno of a failed open or read (a
 * directory gives EISDIR). The file is closed unless it got descriptor 0, 1
 * or 2, which are left open.
 */
MD5_EXPORT char *MD5FromFile(const char *path, char *out, size_t text_len);

#ifdef __cplusplus
}
#endif

#endif /* MD5_MD5_H */
