/* libxml2's canonical form of a node-set: the subtree of the apex-th element
 * of the document (0: the whole document) without the subtree of the
 * exclude-th (0: none), elements counted in document order from 1. It is the
 * independent oracle of the signature tests. */
#ifndef NODESET_ORACLE_H
#define NODESET_ORACLE_H

#ifdef __cplusplus
extern "C" {
#endif

/* Returns the length and a malloc'ed text in *out, or -1. prefixes: a
 * null-terminated list, or null. */
int nodeset_c14n(const char *xml, int length, int apex, int exclude, int exclusive, int comments,
                 const char **prefixes, char **out);
/* The same in one of libxml2's modes (its xmlC14NMode: 0 Canonical XML 1.0,
 * 1 Exclusive XML Canonicalization 1.0, 2 Canonical XML 1.1). */
int nodeset_c14n_mode(const char *xml, int length, int apex, int exclude, int mode, int comments,
                      const char **prefixes, char **out);

/* The node-set of the nodes for which the XPath predicate is true, in one of
 * libxml2's modes, as an XPath transform over a whole document selects it.
 * namespaces: prefix, URI, prefix, URI, ..., null; or null. */
int nodeset_c14n_xpath(const char *xml, int length, const char *predicate, const char **namespaces, int mode,
                       int comments, const char **prefixes, char **out);

#ifdef __cplusplus
}
#endif

#endif
