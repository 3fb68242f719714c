/* The digest of an enveloped SAML-style reference, two ways, timed in one
 * process per way:
 *
 *   sig_vs_libxml2 libxml2|ordelsig FILE ID REPS
 *
 * libxml2: parse the file, find the element whose ID attribute is ID, remove
 * its ds:Signature child, exclusive canonicalization of the element's
 * subtree into SHA-256 (libcrypto), base64. ordelsig: ORDSIG_OpenFile and
 * ORDSIG_CheckReference of the first reference of the first signature.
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

static int libxml2_digest(const char *file, const char *id, char *out) {
    xmlDocPtr doc = xmlReadFile(file, NULL, XML_PARSE_NONET | XML_PARSE_HUGE);
    if (doc == NULL)
        return -1;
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
    xmlFreeDoc(doc);
    return rc < 0 ? -1 : 0;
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
    if (argc != 5) {
        fprintf(stderr, "usage: sig_vs_libxml2 libxml2|ordelsig FILE ID REPS\n");
        return 2;
    }
    const int useLibxml2 = strcmp(argv[1], "libxml2") == 0;
    const int reps = atoi(argv[4]);
    char digest[89] = "";
    double start = now_us();
    for (int i = 0; i < reps; ++i) {
        int rc = useLibxml2 ? libxml2_digest(argv[2], argv[3], digest) : ordelsig_digest(argv[2], digest);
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
