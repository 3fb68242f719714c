/* The fixed cost of one call on a small document held in memory, two ways
 * in one process:
 *
 *   percall_vs_libxml2 [FILE...]
 *
 * libxml2: xmlReadMemory, exclusive canonicalization of the whole document
 * into SHA-256 (libcrypto), base64, xmlFreeDoc. ordelcore: one
 * C14N_String2Digest (exclusive, SHA-256). For a 41-byte document built in
 * and for each FILE: both digests (they must agree) and microseconds per
 * call, the best of 7 rounds of each way, the rounds of the two ways taken
 * in turn. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <libxml/c14n.h>
#include <libxml/parser.h>
#include <openssl/evp.h>

#include "ordelcore.h"

static const char SMALL[] = "<a xmlns=\"urn:x\"><b c=\"12\">texts</b></a>\n";

static double now_us(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e6 + t.tv_nsec / 1e3;
}

static int hash_write(void *context, const char *bytes, int n) {
    return EVP_DigestUpdate((EVP_MD_CTX *)context, bytes, (size_t)n) == 1 ? n : -1;
}

static int libxml2_digest(const char *xml, int length, char *out) {
    xmlDocPtr doc = xmlReadMemory(xml, length, NULL, NULL, XML_PARSE_NONET);
    if (doc == NULL)
        return -1;
    EVP_MD_CTX *md = EVP_MD_CTX_new();
    EVP_DigestInit_ex(md, EVP_sha256(), NULL);
    xmlOutputBufferPtr buf = xmlOutputBufferCreateIO(hash_write, NULL, md, NULL);
    int rc = xmlC14NExecute(doc, NULL, NULL, XML_C14N_EXCLUSIVE_1_0, NULL, 0, buf);
    xmlOutputBufferClose(buf);
    unsigned char value[32];
    unsigned int size = 0;
    EVP_DigestFinal_ex(md, value, &size);
    EVP_MD_CTX_free(md);
    EVP_EncodeBlock((unsigned char *)out, value, (int)size);
    xmlFreeDoc(doc);
    return rc < 0 ? -1 : 0;
}

static int ordel_digest(const char *xml, int length, char *out) {
    return C14N_String2Digest(out, 89, xml, length, NULL, NULL, C14N_OPT_EXCLUSIVE | C14N_DIG_SHA256) > 0 ? 0 : -1;
}

typedef int (*DigestFn)(const char *, int, char *);

/* Microseconds per call over reps calls; -1 on a failed call. */
static double round_us(DigestFn fn, const char *xml, int length, int reps, char *digest) {
    double start = now_us();
    for (int i = 0; i < reps; ++i)
        if (fn(xml, length, digest) != 0)
            return -1;
    return (now_us() - start) / reps;
}

static int compare(const char *name, const char *xml, int length) {
    char mine[89] = "", theirs[89] = "";
    const int reps = length < 1000 ? 20000 : 4000;
    double best[2] = {1e30, 1e30};
    for (int r = 0; r < 7; ++r) {
        double t0 = round_us(libxml2_digest, xml, length, reps, theirs);
        double t1 = round_us(ordel_digest, xml, length, reps, mine);
        if (t0 < 0 || t1 < 0) {
            fprintf(stderr, "%s: a call failed\n", name);
            return 1;
        }
        if (t0 < best[0]) best[0] = t0;
        if (t1 < best[1]) best[1] = t1;
    }
    const int agree = strcmp(mine, theirs) == 0;
    printf("%-22s %7d %10.2f %10.2f %6.2f  %s\n", name, length, best[0], best[1], best[1] / best[0],
           agree ? mine : "DIGESTS DIFFER");
    return agree ? 0 : 1;
}

static char *read_all(const char *path, int *length) {
    FILE *f = fopen(path, "rb");
    if (f == NULL)
        return NULL;
    char *data = NULL;
    size_t size = 0, got;
    char chunk[65536];
    while ((got = fread(chunk, 1, sizeof chunk, f)) > 0) {
        char *grown = realloc(data, size + got);
        if (grown == NULL)
            break;
        data = grown;
        memcpy(data + size, chunk, got);
        size += got;
    }
    fclose(f);
    *length = (int)size;
    return data;
}

int main(int argc, char **argv) {
    xmlInitParser();
    printf("%-22s %7s %10s %10s %6s  %s\n", "document", "bytes", "libxml2", "ordelcore", "ratio",
           "digest (us per call)");
    int status = compare("41-byte document", SMALL, (int)strlen(SMALL));
    for (int i = 1; i < argc; ++i) {
        int length = 0;
        char *xml = read_all(argv[i], &length);
        if (xml == NULL) {
            fprintf(stderr, "cannot read %s\n", argv[i]);
            return 1;
        }
        const char *base = strrchr(argv[i], '/');
        status |= compare(base ? base + 1 : argv[i], xml, length);
        free(xml);
    }
    xmlCleanupParser();
    return status;
}
