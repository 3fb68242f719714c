/* The node-set is chosen by XPath over (//. | //@* | //namespace::*), as
 * XML Signature defines a same-document reference, and canonicalized by
 * xmlC14NDocDumpMemory. */
#include "nodeset_oracle.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <libxml/c14n.h>
#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

int nodeset_c14n(const char *xml, int length, int apex, int exclude, int exclusive, int comments,
                 const char **prefixes, char **out) {
    return nodeset_c14n_mode(xml, length, apex, exclude, exclusive ? XML_C14N_EXCLUSIVE_1_0 : XML_C14N_1_0, comments,
                             prefixes, out);
}

static int selected_c14n(const char *xml, int length, const char *predicate, const char **namespaces, int mode,
                         int comments, const char **prefixes, char **out) {
    char xpath[1024];
    xmlDocPtr doc;
    xmlXPathContextPtr xc;
    xmlXPathObjectPtr xo = NULL;
    xmlChar *text = NULL;
    int n;

    xmlInitParser();
    doc = xmlReadMemory(xml, length, "doc.xml", NULL,
                        XML_PARSE_NOCDATA | XML_PARSE_NONET | XML_PARSE_DTDATTR | XML_PARSE_NOENT |
                            XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (doc == NULL)
        return -1;
    snprintf(xpath, sizeof xpath, "(//. | //@* | //namespace::*)[%s]", predicate);
    xc = xmlXPathNewContext(doc);
    for (; xc != NULL && namespaces != NULL && namespaces[0] != NULL; namespaces += 2)
        xmlXPathRegisterNs(xc, (const xmlChar *)namespaces[0], (const xmlChar *)namespaces[1]);
    if (xc != NULL)
        xo = xmlXPathEvalExpression((const xmlChar *)xpath, xc);
    n = -1;
    if (xo != NULL && xo->type == XPATH_NODESET)
        n = xmlC14NDocDumpMemory(doc, xo->nodesetval, mode, (xmlChar **)prefixes, comments, &text);
    if (n >= 0) {
        *out = malloc((size_t)n + 1);
        if (*out == NULL)
            n = -1;
        else
            memcpy(*out, text, (size_t)n + 1);
    }
    xmlFree(text);
    if (xo != NULL)
        xmlXPathFreeObject(xo);
    if (xc != NULL)
        xmlXPathFreeContext(xc);
    xmlFreeDoc(doc);
    return n;
}

int nodeset_c14n_mode(const char *xml, int length, int apex, int exclude, int mode, int comments,
                      const char **prefixes, char **out) {
    char predicate[256];
    char apexTest[96] = "true()";
    char excludeTest[96] = "true()";
    if (apex > 0)
        snprintf(apexTest, sizeof apexTest, "ancestor-or-self::*[count(. | (//*)[%d]) = 1]", apex);
    if (exclude > 0)
        snprintf(excludeTest, sizeof excludeTest, "not(ancestor-or-self::*[count(. | (//*)[%d]) = 1])", exclude);
    snprintf(predicate, sizeof predicate, "%s and %s", apexTest, excludeTest);
    return selected_c14n(xml, length, predicate, NULL, mode, comments, prefixes, out);
}

int nodeset_c14n_xpath(const char *xml, int length, const char *predicate, const char **namespaces, int mode,
                       int comments, const char **prefixes, char **out) {
    return selected_c14n(xml, length, predicate, namespaces, mode, comments, prefixes, out);
}
