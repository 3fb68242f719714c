/* The digest of an enveloped SAML-style reference, two ways, timed in one
 * process per way:
 *
 *   sig_vs_libxml2 libxml2|ordelsig FILE ID REPS
 *   sig_vs_libxml2 libxml2-verify|ordelsig-verify FILE ID REPS PUBKEY
 *
 * libxml2: parse the file, find the element whose ID attribute is ID, remove
 * its ds:Signature child, exclusive canonicalization of the element's
 * subtree into SHA-256 (libcrypto), base64. ordelsig: ORDSIG_OpenFile and
 * ORDSIG_CheckReference of the first reference of the first signature.
 * With -verify, the whole check of a signed document under an RSA public
 * key (PEM, read once): libxml2 also canonicalizes the ds:SignedInfo
 * (exclusive) and checks the SignatureValue with EVP_DigestVerify
 * (RSA-SHA256) before the reference (in the same parsed document), whose
 * digest must equal DigestValue;
 * ordelsig: ORDSIG_OpenFile and ORDSIG_VerifySignature, which must give OK.
 * Prints the digest, microseconds per document (mean of REPS) and the peak
 * resident memory of the process in KiB. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <time.h>

#include <libxml/c14n.h>
#include <libxml/parser.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include "ordelsig.h"

static const char DSIG[] = "http://www.w3.org/2000/09/xmldsig#";

static double now_us(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e6 + t.tv_nsec / 1e3;
}

static xmlNodePtr find_id(xmlNodePtr node, const char *id) {
    for (; node != NULL; node = node->next) {
        if (node->type != XML_ELEMENT_NODE)
            continue;
        xmlChar *value = xmlGetNoNsProp(node, (const xmlChar *)"ID");
        int match = value != NULL && strcmp((const char *)value, id) == 0;
        xmlFree(value);
        if (match)
            return node;
        xmlNodePtr inner = find_id(node->children, id);
        if (inner != NULL)
            return inner;
    }
    return NULL;
}

static xmlNodePtr apex;

/* The node-set: the apex's subtree (the Signature is gone from the tree). */
static int visible(void *user, xmlNodePtr node, xmlNodePtr parent) {
    (void)user;
    xmlNodePtr n = node->type == XML_NAMESPACE_DECL ? parent : node;
    for (; n != NULL; n = n->parent)
        if (n == apex)
            return 1;
    return 0;
}

static int hash_write(void *context, const char *bytes, int n) {
    return EVP_DigestUpdate((EVP_MD_CTX *)context, bytes, (size_t)n) == 1 ? n : -1;
}

/* The reference's digest in the parsed document, which loses the Signature. */
static int reference_digest(xmlDocPtr doc, const char *id, char *out) {
    apex = find_id(xmlDocGetRootElement(doc), id);
    if (apex == NULL)
        return -1;
    for (xmlNodePtr c = apex->children; c != NULL; c = c->next)
        if (c->type == XML_ELEMENT_NODE && c->ns != NULL && strcmp((const char *)c->ns->href, DSIG) == 0 &&
            strcmp((const char *)c->name, "Signature") == 0) {
            xmlUnlinkNode(c);
            xmlFreeNode(c);
            break;
        }
    EVP_MD_CTX *md = EVP_MD_CTX_new();
    EVP_DigestInit_ex(md, EVP_sha256(), NULL);
    xmlOutputBufferPtr buf = xmlOutputBufferCreateIO(hash_write, NULL, md, NULL);
    int rc = xmlC14NExecute(doc, visible, NULL, XML_C14N_EXCLUSIVE_1_0, NULL, 0, buf);
    xmlOutputBufferClose(buf);
    unsigned char value[32];
    unsigned int size = 0;
    EVP_DigestFinal_ex(md, value, &size);
    EVP_MD_CTX_free(md);
    EVP_EncodeBlock((unsigned char *)out, value, (int)size);
    return rc < 0 ? -1 : 0;
}

static int libxml2_digest(const char *file, const char *id, char *out) {
    xmlDocPtr doc = xmlReadFile(file, NULL, XML_PARSE_NONET | XML_PARSE_HUGE);
    if (doc == NULL)
        return -1;
    const int rc = reference_digest(doc, id, out);
    xmlFreeDoc(doc);
    return rc;
}

static xmlNodePtr child_named(xmlNodePtr node, const char *name) {
    for (xmlNodePtr c = node->children; c != NULL; c = c->next)
        if (c->type == XML_ELEMENT_NODE && c->ns != NULL && strcmp((const char *)c->ns->href, DSIG) == 0 &&
            strcmp((const char *)c->name, name) == 0)
            return c;
    return NULL;
}

static int base64_decode(const char *text, unsigned char *out, int capacity) {
    char clean[4096];
    int n = 0;
    for (const char *p = text; *p != '\0' && n < (int)sizeof clean - 1; ++p)
        if (*p != ' ' && *p != '\n' && *p != '\r' && *p != '\t')
            clean[n++] = *p;
    if (n % 4 != 0 || n / 4 * 3 > capacity)
        return -1;
    int size = EVP_DecodeBlock(out, (const unsigned char *)clean, n);
    for (int i = n - 1; i >= 0 && clean[i] == '='; --i)
        --size;
    return size;
}

static int signed_info_write(void *context, const char *bytes, int n) {
    return EVP_DigestVerifyUpdate((EVP_MD_CTX *)context, bytes, (size_t)n) == 1 ? n : -1;
}

/* The SignedInfo's canonical form under the key, then the reference. */
static int libxml2_verify(const char *file, const char *id, EVP_PKEY *key, char *out) {
    xmlDocPtr doc = xmlReadFile(file, NULL, XML_PARSE_NONET | XML_PARSE_HUGE);
    if (doc == NULL)
        return -1;
    xmlNodePtr element = find_id(xmlDocGetRootElement(doc), id);
    xmlNodePtr signature = element != NULL ? child_named(element, "Signature") : NULL;
    xmlNodePtr signedInfo = signature != NULL ? child_named(signature, "SignedInfo") : NULL;
    xmlNodePtr value = signature != NULL ? child_named(signature, "SignatureValue") : NULL;
    xmlNodePtr reference = signedInfo != NULL ? child_named(signedInfo, "Reference") : NULL;
    xmlNodePtr digestValue = reference != NULL ? child_named(reference, "DigestValue") : NULL;
    if (digestValue == NULL || value == NULL) {
        xmlFreeDoc(doc);
        return -1;
    }
    xmlChar *valueText = xmlNodeGetContent(value);
    unsigned char sig[1024];
    const int sigSize = base64_decode((const char *)valueText, sig, (int)sizeof sig);
    xmlFree(valueText);
    EVP_MD_CTX *md = EVP_MD_CTX_new();
    int ok = sigSize > 0 && EVP_DigestVerifyInit(md, NULL, EVP_sha256(), NULL, key) == 1;
    apex = signedInfo;
    xmlOutputBufferPtr buf = xmlOutputBufferCreateIO(signed_info_write, NULL, md, NULL);
    ok = ok && xmlC14NExecute(doc, visible, NULL, XML_C14N_EXCLUSIVE_1_0, NULL, 0, buf) >= 0;
    xmlOutputBufferClose(buf);
    ok = ok && EVP_DigestVerifyFinal(md, sig, (size_t)sigSize) == 1;
    EVP_MD_CTX_free(md);
    xmlChar *stated = xmlNodeGetContent(digestValue);
    char expected[89];
    snprintf(expected, sizeof expected, "%s", (const char *)stated);
    xmlFree(stated);
    ok = ok && reference_digest(doc, id, out) == 0;
    xmlFreeDoc(doc);
    return ok && strcmp(out, expected) == 0 ? 0 : -1;
}

static int ordelsig_verify(const char *file, const ORDSIG_KeySet *keys, char *out) {
    ORDSIG_Document *doc;
    if (ORDSIG_OpenFile(&doc, file, 0) != 0)
        return -1;
    int rc = ORDSIG_VerifySignature(doc, 0, keys) == ORDSIG_OK ? 0 : -1;
    if (rc == 0)
        rc = ORDSIG_GetText(out, 88, doc, 0, 0, ORDSIG_REF_COMPUTED_DIGEST) > 0 ? 0 : -1;
    ORDSIG_Free(doc);
    return rc;
}

static int ordelsig_digest(const char *file, char *out) {
    ORDSIG_Document *doc;
    if (ORDSIG_OpenFile(&doc, file, 0) != 0)
        return -1;
    int rc = ORDSIG_CheckReference(doc, 0, 0, NULL, NULL);
    if (rc >= 0)
        rc = ORDSIG_GetText(out, 88, doc, 0, 0, ORDSIG_REF_COMPUTED_DIGEST) > 0 ? 0 : -1;
    ORDSIG_Free(doc);
    return rc;
}

int main(int argc, char **argv) {
    const int verify = argc == 6 && strstr(argv[1], "-verify") != NULL;
    if (argc != 5 && !verify) {
        fprintf(stderr, "usage: sig_vs_libxml2 libxml2|ordelsig FILE ID REPS\n"
                        "       sig_vs_libxml2 libxml2-verify|ordelsig-verify FILE ID REPS PUBKEY\n");
        return 2;
    }
    const int useLibxml2 = strncmp(argv[1], "libxml2", 7) == 0;
    const int reps = atoi(argv[4]);
    EVP_PKEY *key = NULL;
    ORDSIG_KeySet *keys = NULL;
    if (verify) {
        FILE *f = fopen(argv[5], "r");
        key = f != NULL ? PEM_read_PUBKEY(f, NULL, NULL, NULL) : NULL;
        if (f != NULL)
            fclose(f);
        if (key == NULL || ORDSIG_LoadKeyFile(&keys, argv[5], ORDSIG_KEY_PUBLIC) != 0) {
            fprintf(stderr, "cannot read the key %s\n", argv[5]);
            return 1;
        }
    }
    char digest[89] = "";
    double start = now_us();
    for (int i = 0; i < reps; ++i) {
        int rc = verify ? (useLibxml2 ? libxml2_verify(argv[2], argv[3], key, digest) : ordelsig_verify(argv[2], keys, digest))
                        : (useLibxml2 ? libxml2_digest(argv[2], argv[3], digest) : ordelsig_digest(argv[2], digest));
        if (rc != 0) {
            fprintf(stderr, "%s failed on %s\n", argv[1], argv[2]);
            return 1;
        }
    }
    double perDoc = (now_us() - start) / reps;
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    printf("%s %s %.1f %ld\n", argv[1], digest, perDoc, usage.ru_maxrss);
    return 0;
}
