/*
 * c14n_digest: recomputes the digest values of the enveloped XML signature in
 * signed-invoice.xml with the ordelcore library, and prints the canonical
 * ds:SignedInfo that the signature value is computed over.
 *
 *   cc c14n_digest.c $(pkg-config --cflags --libs ordelcore) -o c14n_digest
 *   ./c14n_digest signed-invoice.xml
 *
 * Exit status 0 when every ds:DigestValue in the document matches the
 * recomputed one, 1 otherwise.
 */
#include <ordelcore.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Both References of the document use exclusive canonicalization and SHA-256. */
#define REFERENCE_OPTIONS (C14N_OPT_EXCLUSIVE | C14N_DIG_SHA256)

/* Longest base64 digest (SHA-512, 88 characters) and its NUL. */
#define DIGEST_CAPACITY 88

/* Prints what the library says about a failed call: the fixed message of the
 * code and the messages the call left in this thread's last-error text. */
static void report(FILE *out, const char *what, int code)
{
    char message[128];
    char *detail;
    int length;

    if (ORDEL_Err_ErrorLookup(message, (int)sizeof message - 1, code) <= 0)
        strcpy(message, "unknown error");
    fprintf(out, "%s: error %d: %s\n", what, code, message);

    length = ORDEL_Err_LastError(NULL, 0);
    if (length > 0 && (detail = malloc((size_t)length + 1)) != NULL) {
        ORDEL_Err_LastError(detail, length);
        fprintf(out, "  %s\n", detail);
        free(detail);
    }
}

/* The canonical form of one element of the file, in a buffer of its own
 * size: a length query first, then the call that fills the buffer. Returns
 * null after reporting a failure; the caller frees the text. */
static char *canonical_text(const char *path, const char *selector, unsigned int options)
{
    char *text;
    int length = C14N_File2String(NULL, 0, path, selector, NULL, options);
    if (length < 0) {
        report(stderr, selector, length);
        return NULL;
    }
    text = malloc((size_t)length + 1);
    if (text == NULL) {
        fprintf(stderr, "out of memory\n");
        return NULL;
    }
    length = C14N_File2String(text, length, path, selector, NULL, options);
    if (length < 0) {
        report(stderr, selector, length);
        free(text);
        return NULL;
    }
    return text;
}

/* The text content of the N-th ds:DigestValue of the file: the canonical
 * form of that element without its tags. Returns 0 after a failure. */
static int digest_value_in_document(const char *path, int n, char *value, size_t size)
{
    char selector[32];
    char *text, *start, *end;
    int ok = 0;

    snprintf(selector, sizeof selector, "ds:DigestValue[%d]", n);
    text = canonical_text(path, selector, C14N_SEL_SUBSET_BYTAG | C14N_OPT_EXCLUSIVE);
    if (text == NULL)
        return 0;
    start = strchr(text, '>');
    end = strrchr(text, '<');
    if (start != NULL && end != NULL && end > start && (size_t)(end - start - 1) < size) {
        memcpy(value, start + 1, (size_t)(end - start - 1));
        value[end - start - 1] = '\0';
        ok = 1;
    }
    free(text);
    return ok;
}

struct Reference {
    const char *description;
    const char *selector;  /* an Id value */
    unsigned int selection;
};

int main(int argc, char **argv)
{
    /* Reference 1 points at the document element and carries the
     * enveloped-signature transform: the whole document without the
     * ds:Signature element (Id="sig-1"). Reference 2 points at the
     * ds:SignatureProperty with Id="signing-props". */
    static const struct Reference references[] = {
        {"#invoice-2026-0042 (enveloped)", "sig-1", C14N_SEL_EXCLUDE_BYID},
        {"#signing-props", "signing-props", C14N_SEL_SUBSET_BYID},
    };
    const char *path = argc > 1 ? argv[1] : "signed-invoice.xml";
    char digest[DIGEST_CAPACITY + 1];
    char expected[DIGEST_CAPACITY + 1];
    char *signedInfo;
    int failures = 0;
    int result;
    size_t i;

    /* The header this program was compiled with and the library it runs
     * with must be the same release. */
    printf("ordelcore %05d (header %05d)\n", ORDEL_Gen_Version(), ORDEL_VERSION);
    if (ORDEL_Gen_Version() != ORDEL_VERSION) {
        fprintf(stderr, "header and library versions differ\n");
        return 1;
    }

    /* A length query of the whole document tells whether it can be read and
     * canonicalized at all. */
    result = C14N_File2String(NULL, 0, path, NULL, NULL, C14N_SEL_ENTIRE);
    if (result < 0) {
        report(stderr, path, result);
        return 1;
    }

    for (i = 0; i < sizeof references / sizeof references[0]; ++i) {
        const struct Reference *ref = &references[i];
        result = C14N_File2Digest(digest, DIGEST_CAPACITY, path, ref->selector, NULL,
                                  ref->selection | REFERENCE_OPTIONS);
        if (result < 0) {
            report(stderr, ref->description, result);
            ++failures;
            continue;
        }
        if (!digest_value_in_document(path, (int)i + 1, expected, sizeof expected)) {
            ++failures;
            continue;
        }
        printf("Reference %s\n  recomputed %s\n  in document %s  %s\n", ref->description,
               digest, expected, strcmp(digest, expected) == 0 ? "match" : "DIFFERENT");
        if (strcmp(digest, expected) != 0)
            ++failures;
    }

    /* The signature value is computed over these octets. */
    signedInfo = canonical_text(path, "ds:SignedInfo", C14N_SEL_SUBSET_BYTAG | C14N_OPT_EXCLUSIVE);
    if (signedInfo == NULL) {
        ++failures;
    } else {
        printf("Canonical ds:SignedInfo (%u bytes):\n%s\n", (unsigned)strlen(signedInfo), signedInfo);
        free(signedInfo);
    }
    result = C14N_File2Digest(digest, DIGEST_CAPACITY, path, "ds:SignedInfo", NULL,
                              C14N_SEL_SUBSET_BYTAG | REFERENCE_OPTIONS);
    if (result < 0) {
        report(stderr, "ds:SignedInfo", result);
        ++failures;
    } else {
        printf("SHA-256 of the canonical ds:SignedInfo: %s\n", digest);
    }

    /* A selector that matches nothing is an error of its own (-5), not an
     * empty canonical form. */
    result = C14N_File2Digest(digest, DIGEST_CAPACITY, path, "no-such-id", NULL,
                              C14N_SEL_SUBSET_BYID | REFERENCE_OPTIONS);
    if (result == -NO_DATA_ERROR)
        report(stdout, "Id \"no-such-id\" (expected to fail)", result);
    else
        ++failures;

    if (failures != 0) {
        fprintf(stderr, "%d check(s) failed\n", failures);
        return 1;
    }
    printf("All digest values match.\n");
    return 0;
}
