/* nodeset_c14n FILE c14n|exc|c14n11 COMMENTS APEX EXCLUDE [PREFIX...]: the oracle's
 * canonical bytes on standard output, for make_fixtures.py. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "nodeset_oracle.h"

int main(int argc, char **argv) {
    FILE *f;
    char *xml;
    char *out = NULL;
    long size;
    int n;
    if (argc < 6) {
        fprintf(stderr, "usage: nodeset_c14n FILE c14n|exc|c14n11 COMMENTS APEX EXCLUDE [PREFIX...]\n");
        return 2;
    }
    f = fopen(argv[1], "rb");
    if (f == NULL || fseek(f, 0, SEEK_END) != 0 || (size = ftell(f)) < 0 || fseek(f, 0, SEEK_SET) != 0)
        return 2;
    xml = malloc((size_t)size + 1);
    if (xml == NULL || fread(xml, 1, (size_t)size, f) != (size_t)size)
        return 2;
    fclose(f);
    n = nodeset_c14n_mode(xml, (int)size, atoi(argv[4]), atoi(argv[5]),
                          argv[2][0] == 'e' ? 1 : strcmp(argv[2], "c14n11") == 0 ? 2 : 0, atoi(argv[3]),
                          argc > 6 ? (const char **)(argv + 6) : NULL, &out);
    if (n < 0)
        return 1;
    fwrite(out, 1, (size_t)n, stdout);
    free(out);
    free(xml);
    return 0;
}
