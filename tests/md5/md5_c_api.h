/* Entry points of the C translation unit, for the C++ test that drives it. */
#ifndef TESTS_MD5_MD5_C_API_H
#define TESTS_MD5_MD5_C_API_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Digest text of the NUL-terminated msg, computed through the streaming calls. */
char *md5_c_stream_text(const char *msg, char out[33]);

/* sizeof(MD5Context) as the C compiler lays it out. */
size_t md5_c_context_size(void);

#ifdef __cplusplus
}
#endif

#endif /* TESTS_MD5_MD5_C_API_H */
