// The xml:base fix-up of Canonical XML 1.1 (section 2.4): the values of the
// xml:base attributes of the ancestors a subset leaves out are joined into
// the value its apex carries, so that the apex keeps its base URI relative
// to whatever holds the subset.
#pragma once

#include <string_view>

#include "parser/containers.h"

// join-URI-References(base, reference) of section 2.4: RFC 3986 sections
// 5.2.1 to 5.2.4 with the recommendation's changes, so that two relative
// values join into a relative value: the base needs no scheme; a base whose
// path ends in a ".." segment is read with a '/' after it; the fragment of the
// reference is dropped; and dot segments are removed by
// remove_dot_segments_c14n11. The result replaces the bytes of out (NUL-
// terminated, not counted), which must hold neither argument. False when
// memory ran out.
[[nodiscard]] bool join_uri_references(ByteBuffer *out, std::string_view base, std::string_view reference);

// RFC 3986 section 5.2.4 as section 2.4 changes it: leading ".." segments of
// a relative path are kept (a ".." removes the segment before it where there
// is one that is not ".." itself, and goes no higher than the root of an
// absolute path), runs of '/' become one, and a path that ends in a ".", ".."
// or empty segment keeps a '/' at its end when anything is left of it.
// Appended to out; false when memory ran out.
[[nodiscard]] bool remove_dot_segments_c14n11(ByteBuffer *out, std::string_view path);
