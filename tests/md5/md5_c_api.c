/*
 * Compiled as C: proves the public header is valid C, that its layout is what
 * C sees too, and that the functions link under their undecorated names.
 */
#include <stddef.h>
#include <string.h>

#include "md5/md5.h"

_Static_assert(sizeof(MD5Context) == 104, "MD5Context is 104 bytes from C");
_Static_assert(offsetof(MD5Context, state) == 0, "state offset from C");
_Static_assert(offsetof(MD5Context, count) == 16, "count offset from C");
_Static_assert(offsetof(MD5Context, buffer) == 24, "buffer offset from C");
_Static_assert(offsetof(MD5Context, digest) == 88, "digest offset from C");

/* Digest text of the NUL-terminated msg, through the streaming calls. */
char *md5_c_stream_text(const char *msg, char out[MD5_HEX_LENGTH + 1]) {
    MD5Context ctx;
    MD5Initialize(&ctx);
    MD5Append(&ctx, msg, (uint32_t)strlen(msg));
    MD5Finalize(&ctx);
    return MD5GetString(&ctx, out, MD5_HEX_LENGTH);
}

/* sizeof(MD5Context) as the C compiler lays it out. */
size_t md5_c_context_size(void) {
    return sizeof(MD5Context);
}
