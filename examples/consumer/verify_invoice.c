/*
 * verify_invoice: verifies every signature of a document with one trusted
 * public key through libordelsig, and prints the size of each reference's
 * signed data and its SHA-256 digest, which is the reference's DigestValue
 * where the reference uses SHA-256 (the digest by libordelcore, which
 * linking ordelsig alone brings in: the signed data is canonical, and
 * canonicalizing it again gives the same bytes).
 *
 *   cc verify_invoice.c $(pkg-config --cflags --libs ordelsig) -o verify_invoice
 *   ./verify_invoice signed-invoice.xml seller-2026.pub.pem
 *
 * Exit status 0 when every signature is valid, 1 when one is not, 2 when
 * the document or the key cannot be read.
 */
#include <ordelsig.h>

#include <stdio.h>
#include <stdlib.h>

static void print_last_error(const char *what)
{
    char message[512];
    if (ORDSIG_LastError(message, (int)sizeof message - 1) < 0)
        message[0] = '\0';
    fprintf(stderr, "%s: %s\n", what, message);
}

/* Prints the signed data of reference r of signature s: its size and digest. */
static int print_signed_data(ORDSIG_Document *doc, int s, int r)
{
    char digest[89];
    unsigned char *data;
    int n = ORDSIG_SignedData(NULL, 0, doc, s, r);

    if (n < 0 || (data = malloc((size_t)n + 1)) == NULL)
        return -1;
    n = ORDSIG_SignedData(data, n, doc, s, r);
    if (n >= 0 && C14N_String2Digest(digest, 88, (const char *)data, n, NULL, NULL,
                                      C14N_OPT_EXCLUSIVE | C14N_DIG_SHA256) < 0)
        n = -1;
    if (n >= 0)
        printf("  reference %d: %d signed bytes, SHA-256 %s\n", r + 1, n, digest);
    free(data);
    return n;
}

int main(int argc, char **argv)
{
    ORDSIG_Document *doc;
    ORDSIG_KeySet *keys;
    int s, status = 0;

    if (argc != 3) {
        fprintf(stderr, "usage: verify_invoice DOCUMENT PUBLIC-KEY.pem\n");
        return 2;
    }
    if (ORDSIG_LoadKeyFile(&keys, argv[2], ORDSIG_KEY_PUBLIC) != 0) {
        print_last_error(argv[2]);
        return 2;
    }
    if (ORDSIG_OpenFile(&doc, argv[1], NULL) != 0) {
        print_last_error(argv[1]);
        ORDSIG_FreeKeySet(keys);
        return 2;
    }
    for (s = 0; s < ORDSIG_SignatureCount(doc); ++s) {
        long long refs = 0;
        int r, verdict = ORDSIG_VerifySignature(doc, s, keys);
        printf("signature %d: %s\n", s + 1, verdict >= 0 ? ORDSIG_StatusName(verdict) : "error");
        if (verdict != ORDSIG_OK) {
            status = 1;
            continue;
        }
        ORDSIG_GetNumber(doc, s, 0, ORDSIG_SIG_REFERENCES, &refs);
        for (r = 0; r < (int)refs; ++r)
            if (print_signed_data(doc, s, r) < 0)
                status = 1;
    }
    if (ORDSIG_SignatureCount(doc) <= 0)
        status = 1;
    ORDSIG_Free(doc);
    ORDSIG_FreeKeySet(keys);
    return status;
}
