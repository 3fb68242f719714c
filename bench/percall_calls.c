/* The fixed cost of a call in instructions: N calls of one entry point on
 * one document, for callgrind (percall_instructions.sh runs it with N = 0
 * and N = 1000 and takes the difference, so that the process's start and
 * end are left out).
 *
 *   percall_calls digest|open N [FILE]
 *
 * digest: C14N_String2Digest (exclusive, SHA-256); open: ORDSIG_OpenMemory
 * and ORDSIG_Free. Without FILE, the 41-byte document of
 * percall_vs_libxml2.c. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "ordelcore.h"
#include "ordelsig.h"

static const char SMALL[] = "<a xmlns=\"urn:x\"><b c=\"12\">texts</b></a>\n";

int main(int argc, char **argv) {
    if (argc < 3 || (strcmp(argv[1], "digest") != 0 && strcmp(argv[1], "open") != 0)) {
        fprintf(stderr, "usage: percall_calls digest|open N [FILE]\n");
        return 2;
    }
    const int digest = strcmp(argv[1], "digest") == 0;
    const long calls = atol(argv[2]);
    const char *xml = SMALL;
    size_t length = strlen(SMALL);
    char *data = NULL;
    if (argc > 3) {
        FILE *f = fopen(argv[3], "rb");
        if (f == NULL || fseek(f, 0, SEEK_END) != 0) {
            fprintf(stderr, "cannot read %s\n", argv[3]);
            return 1;
        }
        length = (size_t)ftell(f);
        rewind(f);
        data = malloc(length ? length : 1);
        if (data == NULL || fread(data, 1, length, f) != length) {
            fprintf(stderr, "cannot read %s\n", argv[3]);
            return 1;
        }
        fclose(f);
        xml = data;
    }
    char out[89];
    for (long i = 0; i < calls; ++i) {
        if (digest) {
            if (C14N_String2Digest(out, sizeof out, xml, (int)length, NULL, NULL,
                                   C14N_OPT_EXCLUSIVE | C14N_DIG_SHA256) <= 0)
                return 1;
        } else {
            ORDSIG_Document *doc = NULL;
            if (ORDSIG_OpenMemory(&doc, xml, length, NULL) != 0)
                return 1;
            ORDSIG_Free(doc);
        }
    }
    free(data);
    return 0;
}
