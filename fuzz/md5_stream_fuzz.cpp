// Fuzzes the streaming digest: the message is fed in pieces at fuzzer-chosen
// split points, and must give what MD5DigestFromData, MD5FromData and
// OpenSSL give for the whole message at once.
#include <fuzzer/FuzzedDataProvider.h>
#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "md5/md5.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider fdp(data, size);
    // Up to 8 piece sizes of 0 to 200 bytes each are taken from the front of the input, so the
    // message is whatever bytes remain after them.
    std::vector<size_t> pieces(fdp.ConsumeIntegralInRange<size_t>(0, 8));
    for (size_t &p : pieces) p = fdp.ConsumeIntegralInRange<size_t>(0, 200);
    const std::vector<uint8_t> msg = fdp.ConsumeRemainingBytes<uint8_t>();
    const uint32_t len = static_cast<uint32_t>(msg.size());

    MD5Context ctx;
    MD5Initialize(&ctx);
    uint32_t pos = 0;
    for (size_t p : pieces) {
        // Each piece is clamped to what is left; with len 50, pos 40 and p 30, n is 10, and every
        // later piece is 0, so pos never passes len.
        const uint32_t n = static_cast<uint32_t>(p < len - pos ? p : len - pos);
        MD5Append(&ctx, msg.data() + pos, n);
        pos += n;
    }
    // The last append feeds whatever the pieces did not cover, possibly nothing, so the whole
    // message is always streamed.
    MD5Append(&ctx, msg.data() + pos, len - pos);
    MD5Finalize(&ctx);

    unsigned char whole[16];
    // The one-shot digest must return its output buffer and equal the streamed one.
    Check(MD5DigestFromData(msg.data(), len, whole) == whole);
    Check(std::memcmp(ctx.digest, whole, 16) == 0);

    unsigned char ref[EVP_MAX_MD_SIZE];
    unsigned int ref_len = 0;
    // OpenSSL's one-shot MD5 is the outside reference; it must succeed and give 16 bytes.
    Check(EVP_Digest(msg.data(), msg.size(), ref, &ref_len, EVP_md5(), nullptr) == 1);
    Check(ref_len == 16 && std::memcmp(ref, whole, 16) == 0);

    // 33 bytes hold 32 hex characters and a terminator, which strcmp needs.
    char text[33], want[33];
    Check(MD5FromData(msg.data(), len, text, 32) == text);
    Check(MD5DigestToString(ref, want, 32) == want && std::strcmp(text, want) == 0);
    return 0;
}
