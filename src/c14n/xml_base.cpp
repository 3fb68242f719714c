// join-URI-References of Canonical XML 1.1 section 2.4 and its dot-segment
// removal, over the components of RFC 3986 appendix B; the fold of an apex's
// ancestors' values, which takes the joins' shortcuts.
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

// ---- the fold ---------------------------------------------------------------

namespace {

// A segment of the value held as segments: bytes of the fold's segment text.
struct Segment {
    int offset;
    int length;
};

std::string_view view_of(const ByteBuffer &buffer) {
    return buffer.length > 0 ? std::string_view(buffer.data, static_cast<size_t>(buffer.length)) : std::string_view();
}

// Neither a scheme nor an authority nor an absolute path.
bool relative_only(const UriParts &parts) {
    return !parts.hasScheme && !parts.hasAuthority && (parts.path.empty() || parts.path[0] != '/');
}

// Whether joining value (without dot segments) to base gives value back:
// RFC 3986 section 5.2.2 takes all of a reference with a scheme, all but the
// scheme of one with an authority, all but scheme and authority of one with
// an absolute path.
bool unchanged_by(const UriParts &value, const UriParts &base) {
    if (value.hasScheme)
        return true;
    if (value.hasAuthority)
        return !base.hasScheme;
    return !value.path.empty() && value.path[0] == '/' && !base.hasScheme && !base.hasAuthority;
}

// Calls each(segment) for the segments of a path from the last to the first,
// the empty ones left out.
template <typename Each>
bool segments_backwards(std::string_view path, Each each) {
    size_t end = path.size();
    while (end > 0) {
        const size_t slash = path.rfind('/', end - 1);
        const size_t begin = slash == std::string_view::npos ? 0 : slash + 1;
        if (end > begin && !each(path.substr(begin, end - begin)))
            return false;
        if (slash == std::string_view::npos)
            break;
        end = slash;
    }
    return true;
}

}  // namespace

XmlBaseFold::XmlBaseFold() {
    bytebuf_init(&text_, 64);
    bytebuf_init(&spare_, 64);
    bytebuf_init(&segments_, 16 * static_cast<int>(sizeof(Segment)));
    bytebuf_init(&segmentText_, 64);
    bytebuf_init(&query_, 16);
}

XmlBaseFold::~XmlBaseFold() {
    bytebuf_release(&text_);
    bytebuf_release(&spare_);
    bytebuf_release(&segments_);
    bytebuf_release(&segmentText_);
    bytebuf_release(&query_);
}

bool XmlBaseFold::start(std::string_view value) {
    text_.length = 0;
    raw_ = true;
    held_ = false;
    return append(&text_, value);
}

bool XmlBaseFold::join_outer(std::string_view baseText) {
    const UriParts base = split_reference(baseText);
    if (held_) {
        if (relative_only(base))
            return segment_step(base.path);
        if (!to_text())
            return false;
    }
    const UriParts value = split_reference(view_of(text_));
    if (!raw_ && unchanged_by(value, base))
        return true;
    if (relative_only(base) && relative_only(value) && !value.path.empty()) {
        // RFC 3986 section 5.2.2 with a relative path: the merged path
        // without its dot segments, held as segments from here on.
        hasQuery_ = value.hasQuery;
        query_.length = 0;
        spare_.length = 0;
        if (!append(&query_, value.query) || !merge_paths(&spare_, base, value.path))
            return false;
        text_.length = 0;
        return remove_dot_segments_c14n11(&text_, view_of(spare_)) && to_segments(view_of(text_));
    }
    std::swap(text_, spare_);
    if (!join_uri_references(&text_, baseText, view_of(spare_)))
        return false;
    // Only a reference with an empty path takes the base's path as it is.
    raw_ = !value.hasScheme && !value.hasAuthority && value.path.empty();
    return true;
}

bool XmlBaseFold::to_segments(std::string_view path) {
    parents_ = 0;
    segments_.length = 0;
    segmentText_.length = 0;
    directory_ = !path.empty() && path.back() == '/';
    held_ = segments_backwards(path, [this](std::string_view segment) {
        if (segment == "..") {  // only at the start of a path without dot segments
            ++parents_;
            return true;
        }
        return push_segment(segment);
    });
    return held_ && (held_as_text() ? to_text() : true);
}

// Puts the segment before those held.
bool XmlBaseFold::push_segment(std::string_view segment) {
    const Segment s{segmentText_.length, static_cast<int>(segment.size())};
    return append(&segmentText_, segment) && bytebuf_append(&segments_, &s, static_cast<int>(sizeof s)) != nullptr;
}

// A value that must go on as text: an empty path, whose join takes the next
// base's path whole, or one whose text would read as a scheme (a ':' in its
// first segment), as the next join reads it.
bool XmlBaseFold::held_as_text() const {
    const int count = segments_.length / static_cast<int>(sizeof(Segment));
    if (parents_ > 0)
        return false;
    if (count == 0)
        return true;
    const Segment first = reinterpret_cast<const Segment *>(segments_.data)[count - 1];
    return std::string_view(segmentText_.data + first.offset, static_cast<size_t>(first.length)).find(':') !=
           std::string_view::npos;
}

// join-URI-References(base, value) for a base with a relative path: the
// base's directory without dot segments, whose last segments the value's
// leading ".." segments take away, goes before the value's segments.
bool XmlBaseFold::segment_step(std::string_view basePath) {
    UriParts base;
    base.path = basePath;
    spare_.length = 0;
    text_.length = 0;
    if (!merge_paths(&spare_, base, {}) || !remove_dot_segments_c14n11(&text_, view_of(spare_)))
        return false;
    int pending = parents_;
    int leading = 0;
    const bool ok = segments_backwards(view_of(text_), [&](std::string_view segment) {
        if (segment == "..") {
            ++leading;
            return true;
        }
        if (pending > 0) {
            --pending;
            return true;
        }
        return push_segment(segment);
    });
    if (!ok)
        return false;
    parents_ = leading + pending;
    return held_as_text() ? to_text() : true;
}

bool XmlBaseFold::to_text() {
    text_.length = 0;
    bool ok = true;
    bool first = true;
    for (int i = 0; ok && i < parents_; ++i, first = false)
        ok = append(&text_, first ? ".." : "/..");
    const Segment *segments = reinterpret_cast<const Segment *>(segments_.data);
    for (int i = segments_.length / static_cast<int>(sizeof(Segment)) - 1; ok && i >= 0; --i, first = false)
        ok = (first || append(&text_, "/")) &&
             append(&text_, std::string_view(segmentText_.data + segments[i].offset,
                                             static_cast<size_t>(segments[i].length)));
    if (ok && directory_ && !first)
        ok = append(&text_, "/");
    if (ok && hasQuery_)
        ok = append(&text_, "?") && append(&text_, view_of(query_));
    held_ = false;
    raw_ = false;
    segments_.length = 0;
    segmentText_.length = 0;
    return ok;
}

bool XmlBaseFold::finish(ByteBuffer *out) {
    if (held_ && !to_text())
        return false;
    out->length = 0;
    return append(out, view_of(text_)) && bytebuf_terminate(out) != nullptr;
}
