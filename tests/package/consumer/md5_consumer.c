/*
 * md5_consumer TEXT...: for each TEXT, a line with its MD5 hex string computed
 * one-shot and, after a space, computed through the streaming interface one
 * byte at a time. Exit status 1 when a call fails.
 */
#include <stdio.h>
#include <string.h>

#include <treescan/md5.h>

int main(int argc, char **argv) {
    for (int i = 1; i < argc; ++i) {
        const char *text = argv[i];
        const uint32_t len = (uint32_t)strlen(text);
        char oneshot[MD5_HEX_LENGTH + 1];
        if (MD5FromData(text, len, oneshot, MD5_HEX_LENGTH) == NULL) return 1;

        MD5Context ctx;
        MD5Initialize(&ctx);
        for (uint32_t k = 0; k < len; ++k) MD5Append(&ctx, text + k, 1);
        MD5Finalize(&ctx);
        char streamed[MD5_HEX_LENGTH + 1];
        if (MD5GetString(&ctx, streamed, MD5_HEX_LENGTH) == NULL) return 1;

        printf("%s %s\n", oneshot, streamed);
    }
    return 0;
}
