// join-URI-References of Canonical XML 1.1 section 2.4 and its dot-segment
// removal, over the components of RFC 3986 appendix B.
#include "c14n/xml_base.h"

#include <algorithm>
#include <cstddef>

namespace {

// A URI reference split as RFC 3986 appendix B splits it; each part absent
// or present (maybe empty), the fragment dropped (section 2.4).
struct UriParts {
    std::string_view scheme, authority, path, query;
    bool hasScheme = false, hasAuthority = false, hasQuery = false;
};

UriParts split_reference(std::string_view text) {
    UriParts parts;
    text = text.substr(0, text.find('#'));
    // A scheme is what stands before the first ':' when no '/' or '?' comes
    // before it.
    const size_t colon = text.find_first_of(":/?");
    if (colon != std::string_view::npos && colon > 0 && text[colon] == ':') {
        parts.scheme = text.substr(0, colon);
        parts.hasScheme = true;
        text.remove_prefix(colon + 1);
    }
    if (text.substr(0, 2) == "//") {
        text.remove_prefix(2);
        const size_t end = std::min(text.find_first_of("/?"), text.size());
        parts.authority = text.substr(0, end);
        parts.hasAuthority = true;
        text.remove_prefix(end);
    }
    const size_t question = text.find('?');
    parts.path = text.substr(0, question);
    if (question != std::string_view::npos) {
        parts.query = text.substr(question + 1);
        parts.hasQuery = true;
    }
    return parts;
}

bool append(ByteBuffer *out, std::string_view text) {
    return bytebuf_append(out, text.data(), static_cast<int>(text.size())) != nullptr;
}

// The path ends in a ".." segment: section 2.4 reads it with a '/' after, so
// that a merge keeps the segment instead of replacing it.
bool ends_in_parent(std::string_view path) {
    return path == ".." || (path.size() > 2 && path.substr(path.size() - 3) == "/..");
}

// RFC 3986 section 5.2.3, the base's path as ends_in_parent reads it.
bool merge_paths(ByteBuffer *out, const UriParts &base, std::string_view path) {
    if (base.hasAuthority && base.path.empty())
        return append(out, "/") && append(out, path);
    if (ends_in_parent(base.path))
        return append(out, base.path) && append(out, "/") && append(out, path);
    const size_t slash = base.path.rfind('/');
    return (slash == std::string_view::npos || append(out, base.path.substr(0, slash + 1))) && append(out, path);
}

// Index of the '/' that opens the last segment written since start, or
// start itself when that segment is the first.
int last_segment(const ByteBuffer *out, int start) {
    int i = out->length;
    while (i > start && out->data[i - 1] != '/')
        --i;
    return i > start ? i - 1 : start;
}

bool last_is_parent(const ByteBuffer *out, int start) {
    const int begin = last_segment(out, start);
    const int at = out->data[begin] == '/' ? begin + 1 : begin;
    return out->length - at == 2 && out->data[at] == '.' && out->data[at + 1] == '.';
}

}  // namespace

bool remove_dot_segments_c14n11(ByteBuffer *out, std::string_view path) {
    const bool absolute = !path.empty() && path[0] == '/';
    if (absolute && !append(out, "/"))
        return false;
    // The segments kept, joined by '/', start here.
    const int start = out->length;
    bool directory = false;  // the last segment read was empty, "." or ".."
    for (size_t from = 0;;) {
        const size_t slash = path.find('/', from);
        const std::string_view segment = path.substr(from, slash - from);
        directory = segment.empty() || segment == "." || segment == "..";
        bool ok = true;
        if (segment == "..") {
            if (out->length > start && !last_is_parent(out, start))
                out->length = last_segment(out, start);
            else if (!absolute)  // kept at the start of a relative path
                ok = append(out, out->length > start ? "/.." : "..");
        } else if (!directory) {
            ok = (out->length == start || append(out, "/")) && append(out, segment);
        }
        if (!ok)
            return false;
        if (slash == std::string_view::npos)
            break;
        from = slash + 1;
    }
    return !directory || out->length == start || append(out, "/");
}

namespace {

// The path of RFC 3986 section 5.2.2's result, appended to out; *query
// becomes the parts whose query it takes.
bool target_path(ByteBuffer *out, const UriParts &base, const UriParts &ref, const UriParts **query) {
    *query = &ref;
    if (ref.hasScheme || ref.hasAuthority || (!ref.path.empty() && ref.path[0] == '/'))
        return remove_dot_segments_c14n11(out, ref.path);
    if (ref.path.empty()) {
        if (!ref.hasQuery)
            *query = &base;
        return append(out, base.path) && (!ends_in_parent(base.path) || append(out, "/"));
    }
    ByteBuffer merged;
    bytebuf_init(&merged, 64);
    const bool ok = merge_paths(&merged, base, ref.path) &&
                    remove_dot_segments_c14n11(out, std::string_view(merged.data, static_cast<size_t>(merged.length)));
    bytebuf_release(&merged);
    return ok;
}

}  // namespace

bool join_uri_references(ByteBuffer *out, std::string_view baseText, std::string_view referenceText) {
    const UriParts base = split_reference(baseText);
    const UriParts ref = split_reference(referenceText);
    // RFC 3986 section 5.2.2: the scheme and the authority come from the
    // reference from the first of them it has on, else from the base.
    const UriParts &scheme = ref.hasScheme ? ref : base;
    const UriParts &authority = ref.hasScheme || ref.hasAuthority ? ref : base;
    const UriParts *query = nullptr;
    out->length = 0;
    return (!scheme.hasScheme || (append(out, scheme.scheme) && append(out, ":"))) &&
           (!authority.hasAuthority || (append(out, "//") && append(out, authority.authority))) &&
           target_path(out, base, ref, &query) && (!query->hasQuery || (append(out, "?") && append(out, query->query))) &&
           bytebuf_terminate(out) != nullptr;
}
