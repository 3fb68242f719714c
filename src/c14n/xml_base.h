// The xml:base fix-up of Canonical XML 1.1 (section 2.4): the values of the
// xml:base attributes of the ancestors a subset leaves out are joined into
// the value its apex carries, so that the apex keeps its base URI relative
// to whatever holds the subset.
#pragma once

#include <string_view>

#include "base/containers.h"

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

// The value of the apex's xml:base: join-URI-References(X1, join-URI-
// References(X2, ... join-URI-References(Xm, Y))), Y the apex's own value (or
// else Xm alone), X1 ... Xm its ancestors' from the outermost in, fed from the
// innermost out. Each step costs the length of its base, not of the value
// so far: a value that keeps a relative path is held as its segments, and a
// value that a base can no longer change is left as it is. It gives what the
// joins one after another give (tested against them), in time linear in the
// values, however deep the ancestors nest.
class XmlBaseFold {
public:
    XmlBaseFold();
    ~XmlBaseFold();
    XmlBaseFold(const XmlBaseFold &) = delete;
    XmlBaseFold &operator=(const XmlBaseFold &) = delete;

    // The innermost value; the text is copied. False when memory ran out.
    [[nodiscard]] bool start(std::string_view value);
    // The value becomes join-URI-References(base, value).
    [[nodiscard]] bool join_outer(std::string_view base);
    // The value, replacing the bytes of out (NUL-terminated, not counted).
    [[nodiscard]] bool finish(ByteBuffer *out);

private:
    [[nodiscard]] bool to_segments(std::string_view path);
    [[nodiscard]] bool segment_step(std::string_view basePath);
    [[nodiscard]] bool to_text();
    [[nodiscard]] bool push_segment(std::string_view segment);
    bool held_as_text() const;

    // The value as text, when it is not held as segments; raw while it is
    // not the result of a join that removed its dot segments.
    ByteBuffer text_;
    ByteBuffer spare_;
    bool raw_ = true;
    // The value as a relative path without dot segments: `parents_` leading
    // ".." segments, then the segments of segments_ (Segment records into
    // segmentText_, the last segment first), a '/' at its end when
    // directory_, then the query when hasQuery_.
    bool held_ = false;
    int parents_ = 0;
    ByteBuffer segments_;
    ByteBuffer segmentText_;
    bool directory_ = false;
    ByteBuffer query_;
    bool hasQuery_ = false;
};
