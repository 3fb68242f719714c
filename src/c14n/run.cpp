// One canonicalization run: the parser's events become canonical octets in
// one streaming pass, with the selection of a subset or of an element to
// leave out. The run is one lane (lane.h): its set-up, its handlers, its
// result.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "c14n/attribute_order.h"
#include "c14n/context.h"
#include "c14n/lane.h"
#include "c14n/render.h"
#include "ordelcore.h"
#include "base/last_error.h"
#include "base/inline.h"
#include "base/memory.h"
#include "base/platform.h"

namespace {

constexpr int ENTITY_PATH_SIZE = 256;  // 255 bytes of path and a NUL

// An external entity's file, open between its open and close handlers.
struct EntityFile {
    FILE *file;
    char *location;
};

C14nContext *context_of(void *userData) { return static_cast<C14nContext *>(userData); }

// Stops the parse for a reason of the run's own (the first reason wins):
// the handler result that stops it.
int stop(C14nContext *ctx, int code) {
    if (ctx->abortCode == 0)
        ctx->abortCode = code;
    return 0;
}

int stop_no_memory(C14nContext *ctx) {
    if (ctx->abortCode == 0)
        out_of_memory();
    return stop(ctx, -PARSER_FAILED_ERROR);
}

ORDEL_NOINLINE int sink_failed(C14nContext *ctx) {
    return stop(ctx, ctx->sink->status == SINK_WRITE_FAILED ? -WRITE_ERROR : -PARSER_FAILED_ERROR);
}

// After an event has written its bytes: a sink that failed stops the run.
int event_done(C14nContext *ctx) {
    if (ctx->sink->status == SINK_OK) [[likely]]
        return 1;
    return sink_failed(ctx);
}

// Selection check of a start tag; true when this element is the apex of a
// subset. Tag selection counts every start tag of the name, also inside and
// after the selected element, so the count reaches N once.
// Selection by ordinal: the subset's apex and, inside the output, the
// element left out; true at the apex. The apex may itself be the element left
// out, and then nothing is written.
bool select_ordinal(C14nContext *ctx) {
    const int k = ++ctx->startCount;
    bool apex = false;
    if (k == ctx->subsetOrdinal) {
        ctx->selFound = 1;
        ctx->selDepth = ctx->depth;
        set_output(ctx, true);
        apex = true;
    }
    if (k == ctx->excludeOrdinal && ctx->outputOn) {
        ctx->exclDepth = ctx->depth;
        set_output(ctx, false);
        apex = false;
    }
    return apex;
}

// Selection by a filter: its verdict on the element and its children, the
// parent's state kept for the end tag. *apex: the element is written and its
// parent is not; *shown: the nearest written ancestor of an element written,
// whose namespaces decide which of the element's are written.
enum FilterStep : int { FILTER_GO_ON, FILTER_REFUSED, FILTER_NO_MEMORY };

FilterStep select_filtered(C14nContext *ctx, const char *nsUri, const char *localName, const char *qName,
                           AttributeList *attributes, unsigned *verdict, bool *apex, ShownAncestor *shown) {
    const unsigned parent = (ctx->outputOn ? STATE_OUTPUT : 0u) | (ctx->namespacesOn ? STATE_NAMESPACES : 0u) |
                            ctx->contentOn;
    if (bytebuf_append(&ctx->filterStates, reinterpret_cast<const char *>(&parent), 1) == nullptr) [[unlikely]]
        return FILTER_NO_MEMORY;
    const NodeElement element{nsUri, localName, qName, attributes, ++ctx->startCount, ctx->depth};
    *verdict = ctx->filter->start(ctx->filter->user, element);
    if ((*verdict & NODE_NO_MEMORY) != 0) [[unlikely]]
        return FILTER_NO_MEMORY;
    if ((*verdict & NODE_REFUSED) != 0)
        return FILTER_REFUSED;
    const bool on = (*verdict & NODE_ELEMENT) != 0;
    *apex = on && !ctx->outputOn;
    // The nearest written ancestor, read back from the states by depth;
    // only an element whose parent shows no namespaces needs it.
    if (on && ctx->outputOpen > 0 && (!ctx->outputOn || !ctx->namespacesOn)) {
        const ByteBuffer *states = &ctx->filterStates;
        for (int d = ctx->depth - 1; d >= 1 && shown->depth == 0; --d)
            if ((static_cast<unsigned char>(states->data[d]) & STATE_OUTPUT) != 0)
                *shown = {d, (static_cast<unsigned char>(states->data[d]) & STATE_NAMESPACES) != 0};
    } else if (on && ctx->outputOn) {
        *shown = {ctx->depth - 1, ctx->namespacesOn != 0};
    }
    ctx->outputOn = on ? 1 : 0;
    ctx->namespacesOn = on && (*verdict & NODE_WITHOUT_NAMESPACES) == 0 ? 1 : 0;
    ctx->contentOn = *verdict & NODE_CONTENT;
    ctx->outputOpen += on ? 1 : 0;
    return FILTER_GO_ON;
}

// The end of a filter run's element: its parent's state again.
void end_filtered(C14nContext *ctx) {
    ctx->outputOpen -= ctx->outputOn;
    ByteBuffer *states = &ctx->filterStates;
    const unsigned parent = static_cast<unsigned char>(states->data[--states->length]);
    ctx->outputOn = (parent & STATE_OUTPUT) != 0 ? 1 : 0;
    ctx->namespacesOn = (parent & STATE_NAMESPACES) != 0 ? 1 : 0;
    ctx->contentOn = parent & NODE_CONTENT;
    ctx->filter->end(ctx->filter->user);
}

bool select_start(C14nContext *ctx, const char *qName, AttributeList *attributes) {
    if (ctx->selMode == SELECT_ALL)
        return false;
    if (ctx->ordinalSelection)
        return select_ordinal(ctx);
    bool selected = false;
    if (ctx->selById) {
        const Attribute *a = reinterpret_cast<const Attribute *>(attributes->items);
        for (int i = 0; i < attributes->count && !ctx->selFound && !selected; ++i)
            selected = std::strcmp(a[i].qName, ctx->idName) == 0 &&
                       std::strcmp(a[i].value, ctx->idValue) == 0;
    } else if (ctx->selTag != nullptr && std::strcmp(qName, ctx->selTag) == 0) {
        selected = ++ctx->selCount == ctx->selIndex;
    }
    if (!selected)
        return false;
    ctx->selFound = 1;
    ctx->selDepth = ctx->depth;
    set_output(ctx, ctx->selMode == SELECT_SUBSET);
    return ctx->selMode == SELECT_SUBSET;
}

// Exclusive runs: the namespace step of an element whose attributes are
// all unprefixed and in no namespace (or that has none), and not an apex,
// has nothing to do when the last element started is its output parent,
// with the same prefix: such attributes declare nothing and use no prefix,
// and the element finds the binding of its own prefix just as the parent
// left it, written or not needed, since nothing happened between the two
// start tags that could change either stack. The rule is here only; both
// start paths ask it.
[[nodiscard]] ORDEL_ALWAYS_INLINE bool step_as_parent(const C14nContext *ctx, int parentDepth, const char *qName,
                                                      int prefixLength) {
    if (ctx->stepDepth != parentDepth || ctx->stepPrefixLength != prefixLength)
        return false;
    for (int i = 0; i < prefixLength; ++i)  // no call: the quick path saves no registers
        if (ctx->stepPrefix[i] != qName[i])
            return false;
    return true;
}

// Remembers an output element's step for its children.
ORDEL_ALWAYS_INLINE void remember_step(C14nContext *ctx, int depth, const char *qName, int prefixLength) {
    ctx->stepDepth = depth;
    ctx->stepPrefix = qName;
    ctx->stepPrefixLength = prefixLength;
}

// Whether every record of the tag is an attribute without prefix or
// namespace (true for none).
bool plain_only(const ItemVector *list) {
    const AttrRef *records = reinterpret_cast<const AttrRef *>(list->items);
    for (int i = 0; i < list->count; ++i)
        if (records[i].kind != ATTR_PLAIN || records[i].prefix[0] != '\0')
            return false;
    return true;
}

// True when the element's exclusive namespace step has nothing to do (see
// step_as_parent).
bool namespace_inherited(C14nContext *ctx, const char *qName, int prefixLength, bool apex) {
    if (!ctx->outputOn) {
        ctx->stepDepth = 0;
        return false;
    }
    const bool inherited = !apex && plain_only(ctx->list) && step_as_parent(ctx, ctx->depth - 1, qName, prefixLength);
    remember_step(ctx, ctx->depth, qName, prefixLength);
    return inherited;
}

// prefixLength: the parser's, 0 without a colon.
[[nodiscard]] bool namespace_step_exclusive(C14nContext *ctx, const char *qName, int prefixLength, bool apex) {
    return namespace_inherited(ctx, qName, prefixLength, apex) ||
           namespaces_exclusive(ctx, qName, prefixLength, apex);
}


// Start tag with attributes, or in a run that selects: the namespace step
// and the attribute order decided on the list.
ORDEL_NOINLINE int start_general(C14nContext *ctx, const char *nsUri, const char *localName, const char *qName,
                                 AttributeList *attributes) {
    ++ctx->depth;
    const size_t nameLength = static_cast<size_t>(ctx->parser->elementNameLength);
    bool apex = false;
    unsigned verdict = 0;
    ShownAncestor shown;
    if (ctx->filter != nullptr) {
        switch (select_filtered(ctx, nsUri, localName, qName, attributes, &verdict, &apex, &shown)) {
        case FILTER_GO_ON:
            break;
        case FILTER_REFUSED:
            ctx->sink->nodeSetRefused = NODE_SET_FILTER_REFUSED;
            return stop(ctx, -BAD_FLAG_ERROR);
        case FILTER_NO_MEMORY:
            return stop_no_memory(ctx);
        }
    } else {
        apex = select_start(ctx, qName, attributes);
    }

    ItemVector *list = ctx->list;
    list->count = 0;
    const Attribute *a = reinterpret_cast<const Attribute *>(attributes->items);
    if (!ctx->outputOn && !apex && ctx->filter == nullptr && !declares_or_inherits(attributes)) {
        // Left out of a subtree's run, and nothing of it is kept for a later
        // apex: no binding, no xml: attribute. The exclusive step of an
        // element left out only forgets the last step. (A filter's namespace
        // step decides on its own verdict.)
        ctx->stepDepth = 0;
        ctx->rootSeen = 1;
        return event_done(ctx);
    }
    for (int i = 0; i < attributes->count; ++i) {
        // The binding of xml is implied everywhere and never written, also
        // when a document declares it explicitly.
        if (a[i].kind == ATTR_DECL && a[i].qNameLength == 9 && std::memcmp(a[i].qName, "xmlns:xml", 9) == 0 &&
            std::strcmp(a[i].value, XML_NAMESPACE) == 0)
            continue;
        AttrRef *record = vector_add<AttrRef>(list);
        if (record == nullptr) [[unlikely]]
            return stop_no_memory(ctx);
        *record = AttrRef{a[i].qName, a[i].qNameLength, a[i].value,  a[i].valueLength,
                          a[i].nsUri, a[i].localName,   a[i].prefix, a[i].kind};
    }

    if (ctx->filter != nullptr) {
        const int step = namespaces_filtered(ctx, qName, ctx->parser->elementPrefixLength, apex, verdict, shown);
        if (step < 0) {
            ctx->sink->nodeSetRefused = -step;
            return stop(ctx, -BAD_FLAG_ERROR);
        }
        if (step == 0) [[unlikely]]
            return stop_no_memory(ctx);
    } else {
        // An inclusive run has nothing to decide for a tag without attributes
        // below the apex; an exclusive one still writes the element's namespace.
        const bool ok = ctx->exclusive ? namespace_step_exclusive(ctx, qName, ctx->parser->elementPrefixLength, apex)
                                       : (list->count == 0 && !apex) || namespaces_inclusive(ctx, apex);
        if (!ok) [[unlikely]]
            return stop_no_memory(ctx);
    }

    if (ctx->outputOn) {
        AttrRef *records = reinterpret_cast<AttrRef *>(list->items);
        sort_attributes(records, list->count);
        write_start_tag(ctx->sink, qName, nameLength, records, list->count);
    }
    ctx->rootSeen = 1;
    return event_done(ctx);
}

// Any other start tag without attributes in a run of the whole document.
ORDEL_NOINLINE int start_plain(C14nContext *ctx, const char *qName) {
    ++ctx->depth;
    const size_t nameLength = static_cast<size_t>(ctx->parser->elementNameLength);
    ctx->list->count = 0;
    if (ctx->exclusive && !namespace_step_exclusive(ctx, qName, ctx->parser->elementPrefixLength, false)) [[unlikely]]
        return stop_no_memory(ctx);
    // An exclusive step may have added the element's binding.
    if (ctx->list->count != 0) {
        write_start_tag(ctx->sink, qName, nameLength, reinterpret_cast<AttrRef *>(ctx->list->items),
                        ctx->list->count);
    } else {
        put_tag(ctx->sink, "<", 1, qName, nameLength, '>');
    }
    ctx->rootSeen = 1;
    return event_done(ctx);
}

// The usual start tag: without attributes in a run of the whole document,
// with a name of at most 16 bytes, room in the stage, and
// in an exclusive run a namespace its parent left as it is needed. False,
// with nothing done, for any other; no call, so that the handler saves no
// registers.
[[nodiscard]] ORDEL_ALWAYS_INLINE bool start_tag_quick(C14nContext *ctx, const char *qName) {
    const int depth = ctx->depth + 1;
    const size_t nameLength = static_cast<size_t>(ctx->parser->elementNameLength);
    OutputSink *sink = ctx->sink;
    if (nameLength > 16 || nameLength + 2 > sink_room(sink)) [[unlikely]]
        return false;
    if (ctx->exclusive) {
        const int prefixLength = ctx->parser->elementPrefixLength;
        if (!step_as_parent(ctx, ctx->depth, qName, prefixLength))
            return false;
        remember_step(ctx, depth, qName, prefixLength);
    }
    ctx->depth = depth;
    char *out = sink->stage + sink->used;
    out[0] = '<';
    copy_bytes(out + 1, qName, nameLength);
    out[nameLength + 1] = '>';
    sink->used += static_cast<int>(nameLength) + 2;
    ctx->rootSeen = 1;
    return true;
}

ORDEL_NOINLINE int end_general(C14nContext *ctx, const char *qName) {
    const int closed = ctx->depth--;
    // The rendered stack refers to entries of inScope: it goes first.
    if (ctx->exclusive)
        scope_close(&ctx->rendered, closed);
    scope_close(&ctx->inScope, closed);
    if (ctx->outputOn) {
        put_tag(ctx->sink, "</", 2, qName, static_cast<size_t>(ctx->parser->elementNameLength), '>');
    }
    if (ctx->filter != nullptr) {
        end_filtered(ctx);
        return event_done(ctx);
    }
    if (ctx->exclDepth != 0 && ctx->exclDepth == closed) {
        // The element left out lies inside the output, which goes on.
        ctx->exclDepth = 0;
        set_output(ctx, true);
    }
    // The apex may have been the element left out: both end here.
    if (ctx->selDepth != 0 && ctx->selDepth == closed) {
        ctx->selDepth = 0;
        set_output(ctx, ctx->selMode == SELECT_EXCLUDE);
        // The callers of ordinal selections have read the whole document
        // before (an element's number comes from such a pass): nothing after
        // the subset can change its bytes, so the run ends with it.
        if (ctx->ordinalSelection && ctx->selMode == SELECT_SUBSET) {
            ctx->subsetDone = 1;
            return HANDLER_STOP;
        }
    }
    return event_done(ctx);
}

// The usual end tag: of an element written that stored nothing in inScope,
// with a name of at most 16 bytes and room in the stage. False, with nothing
// done, for any other; no call, so that the handler saves no registers.
[[nodiscard]] ORDEL_ALWAYS_INLINE bool end_tag_quick(C14nContext *ctx, const char *qName) {
    const int closed = ctx->depth;
    if (!ctx->outputOn || ctx->selDepth == closed || ctx->exclDepth == closed || ctx->filter != nullptr ||
        scope_stored_at(&ctx->inScope, closed)) [[unlikely]]
        return false;
    const size_t nameLength = static_cast<size_t>(ctx->parser->elementNameLength);
    OutputSink *sink = ctx->sink;
    if (nameLength > 16 || nameLength + 3 > sink_room(sink)) [[unlikely]]
        return false;
    ctx->depth = closed - 1;
    char *out = sink->stage + sink->used;
    out[0] = '<';
    out[1] = '/';
    copy_bytes(out + 2, qName, nameLength);
    out[nameLength + 2] = '>';
    sink->used += static_cast<int>(nameLength) + 3;
    return true;
}

// An exclusive element that wrote a binding shown by no ancestor (the usual
// case) stored a reference and nothing in inScope.
ORDEL_NOINLINE int end_closing_rendered(C14nContext *ctx, const char *qName) {
    scope_close_slow(&ctx->rendered, ctx->depth);
    if (end_tag_quick(ctx, qName))
        return event_done(ctx);
    return end_general(ctx, qName);
}

bool comment_written(const C14nContext *ctx) {
    return ctx->withComments && (ctx->contentOn & NODE_COMMENT) != 0 && !ctx->inDoctype;
}

bool pi_written(const C14nContext *ctx) { return (ctx->contentOn & NODE_PI) != 0 && !ctx->inDoctype; }

bool is_absolute_path(const char *path) {
#ifdef _WIN32
    if (path[0] == '\\' || path[0] == '/')
        return true;
    return ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
           path[1] == ':';
#else
    return path[0] == '/';
#endif
}

// Length of the folder part of path, its last separator included.
size_t folder_length(const char *path) {
    size_t n = 0;
    for (size_t i = 0; path[i] != '\0'; ++i) {
#ifdef _WIN32
        if (path[i] == '\\' || path[i] == ':')
            n = i + 1;
#endif
        if (path[i] == '/')
            n = i + 1;
    }
    return n;
}

// A relative system identifier names a file beside the one that holds the
// declaration (XML 1.0 section 4.2.2): an earlier external entity's file, or
// the document's own; a document in memory has the current folder. False when
// the path does not fit.
bool resolve_entity_path(const C14nContext *ctx, const Entity *entity, char (&path)[ENTITY_PATH_SIZE]) {
    const char *id = entity->systemId;
    const char *base = entity->base != nullptr ? entity->base : ctx->documentPath;
    const size_t folder = base != nullptr && !is_absolute_path(id) ? folder_length(base) : 0;
    const size_t n = std::strlen(id);
    if (folder + n >= sizeof path)
        return false;
    if (folder > 0)
        std::memcpy(path, base, folder);
    std::memcpy(path + folder, id, n + 1);
    return true;
}

void close_entity_file(EntityFile *record) {
    std::fclose(record->file);
    ordel_free(record->location);
}

int c14n_error(XmlParser *parser) {
    if (context_of(parser->userData)->subsetDone)
        return 0;  // the stop after an ordinal subset is no error
    error_append("Error: %s (Line: %d)", parser->errorText, parser->errorLine);
    return 0;
}

bool is_separator(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The prefix list: names separated by runs of space, TAB, CR or LF;
// "#default" stands for the default namespace.
bool read_prefix_list(C14nContext *ctx, const char *prefixList) {
    ByteBuffer name;
    bytebuf_init(&name, 64);
    bool ok = true;
    for (const char *p = prefixList; *p != '\0' && ok;) {
        if (is_separator(*p)) {
            ++p;
            continue;
        }
        const char *token = p;
        while (*p != '\0' && !is_separator(*p))
            ++p;
        const int length = static_cast<int>(p - token);
        const bool isDefault = length == 8 && std::memcmp(token, "#default", 8) == 0;
        name.length = 0;
        ok = (isDefault ? bytebuf_append(&name, "xmlns", 5) != nullptr
                        : bytebuf_append(&name, "xmlns:", 6) != nullptr &&
                              bytebuf_append(&name, token, length) != nullptr) &&
             bytebuf_terminate(&name) != nullptr &&
             scope_store(&ctx->inclusivePrefixes, AttrRef{name.data, name.length, "", 0, XMLNS_NAMESPACE, "", "", ATTR_DECL}, 0);
    }
    bytebuf_release(&name);
    return ok;
}

// Releases the run's context and its parser on every way out.
struct RunGuard {
    C14nContext *ctx;
    ~RunGuard() {
        lane_release(ctx);
        parser_free(ctx->parser);
    }
};

}  // namespace

int c14n_start(void *userData, const char *nsUri, const char *localName, const char *qName,
               AttributeList *attributes) {
    C14nContext *ctx = context_of(userData);
    if ((attributes->count | ctx->selMode) != 0)
        return start_general(ctx, nsUri, localName, qName, attributes);
    if (start_tag_quick(ctx, qName))
        return event_done(ctx);
    return start_plain(ctx, qName);
}

int c14n_end(void *userData, const char *, const char *, const char *qName) {
    C14nContext *ctx = context_of(userData);
    if (ctx->exclusive && scope_stored_at(&ctx->rendered, ctx->depth))
        return end_closing_rendered(ctx, qName);
    if (end_tag_quick(ctx, qName))
        return event_done(ctx);
    return end_general(ctx, qName);
}

int c14n_characters(void *userData, const char *text, int length) {
    C14nContext *ctx = context_of(userData);
    if ((ctx->contentOn & NODE_TEXT) == 0)
        return 1;
    // The whitespace pieces before it were character data.
    if (ctx->whitespacePending) {
        ctx->whitespacePending = 0;
        sink_commit(ctx->sink);
    }
    write_text_escaped(ctx->sink, text, length);
    return event_done(ctx);
}

int c14n_whitespace(void *userData, const char *text, int length) {
    C14nContext *ctx = context_of(userData);
    if (ctx->whitespacePending) {
        ctx->whitespacePending = 0;
        sink_rollback(ctx->sink);
        return event_done(ctx);
    }
    if (ctx->flatten || (ctx->contentOn & NODE_TEXT) == 0)
        return 1;
    write_text_escaped(ctx->sink, text, length);
    return event_done(ctx);
}

int c14n_start_doctype(void *userData, const char *, const char *, const char *, int) {
    context_of(userData)->inDoctype = 1;
    return 1;
}

int c14n_end_doctype(void *userData) {
    context_of(userData)->inDoctype = 0;
    return 1;
}

int c14n_comment(void *userData, const char *text, int length) {
    C14nContext *ctx = context_of(userData);
    if (!comment_written(ctx))
        return 1;
    if (ctx->pieceOpen) {
        ctx->pieceOpen = 0;
        sink_write(ctx->sink, text, static_cast<size_t>(length));
        write_comment_close(ctx);
    } else {
        write_comment(ctx, text, length);
    }
    return event_done(ctx);
}

int c14n_pi(void *userData, const char *target, const char *data) {
    C14nContext *ctx = context_of(userData);
    if (!pi_written(ctx))
        return 1;
    if (ctx->pieceOpen) {
        ctx->pieceOpen = 0;
        sink_put_string(ctx->sink, data);
        write_pi_close(ctx);
    } else {
        write_pi(ctx, target, data);
    }
    return event_done(ctx);
}

// A piece of a long construct; nothing can change whether it is written
// between its pieces and its own event.
int c14n_piece(void *userData, int kind, const char *name, const char *text, int length) {
    C14nContext *ctx = context_of(userData);
    switch (kind) {
    case PIECE_WHITESPACE:
        if ((ctx->contentOn & NODE_TEXT) == 0)
            return 1;
        // Under flatten only the end of the run tells whether it is dropped:
        // until then it is written where it can be taken back.
        if (ctx->flatten && !ctx->whitespacePending) {
            ctx->whitespacePending = 1;
            sink_mark(ctx->sink);
        }
        write_text_escaped(ctx->sink, text, length);
        break;
    case PIECE_COMMENT:
        if (!comment_written(ctx))
            return 1;
        if (!ctx->pieceOpen)
            write_comment_open(ctx);
        ctx->pieceOpen = 1;
        sink_write(ctx->sink, text, static_cast<size_t>(length));
        break;
    case PIECE_PI_DATA:
        if (!pi_written(ctx))
            return 1;
        if (!ctx->pieceOpen)
            write_pi_open(ctx, name, true);
        ctx->pieceOpen = 1;
        sink_write(ctx->sink, text, static_cast<size_t>(length));
        break;
    default:
        break;
    }
    return event_done(ctx);
}

int c14n_cdata_start(void *) { return 1; }

int c14n_open_entity(void *userData, Entity *entity, ExternalInput *input) {
    C14nContext *ctx = context_of(userData);
    const char *named = entity->systemId != nullptr ? entity->systemId : "";
    char path[ENTITY_PATH_SIZE];
    FILE *file = nullptr;
    if (entity->systemId != nullptr && resolve_entity_path(ctx, entity, path)) {
        named = path;
        // Only a regular file: a FIFO or a device named by the document would
        // make the run wait for ever or read without end.
        file = platform_fopen_regular(path);
    }
    if (file == nullptr) {
        std::printf("error opening file '%s'!\n", named);
        std::fflush(stdout);
        error_append("Error opening file '%s'", named);
        return stop(ctx, -OPEN_ERROR);
    }
    const size_t n = std::strlen(path) + 1;
    char *location = static_cast<char *>(ordel_malloc(n));
    EntityFile record{file, location};
    // The list is made for the first file: most documents open none.
    if (ctx->entityFiles == nullptr)
        ctx->entityFiles = vector_create(4, sizeof(EntityFile));
    if (location == nullptr || ctx->entityFiles == nullptr ||
        vector_push_grow(ctx->entityFiles, &record) == nullptr) [[unlikely]] {
        ordel_free(location);
        std::fclose(file);
        return stop_no_memory(ctx);
    }
    std::memcpy(location, path, n);
    input->source = file;
    input->reader = read_file_chunk;
    input->location = location;
    return 1;
}

int c14n_close_entity(void *userData, Entity *, ExternalInput *input) {
    C14nContext *ctx = context_of(userData);
    ItemVector *files = ctx->entityFiles;
    if (files == nullptr)
        return 1;
    EntityFile *records = reinterpret_cast<EntityFile *>(files->items);
    for (int i = files->count - 1; i >= 0; --i) {
        if (records[i].file != input->source)
            continue;
        close_entity_file(&records[i]);
        input->source = nullptr;
        input->location = nullptr;
        records[i] = records[files->count - 1];
        --files->count;
        break;
    }
    return 1;
}

int read_file_chunk(char *dest, int wanted, int *delivered, void *file) {
    FILE *f = static_cast<FILE *>(file);
    const size_t got = wanted > 0 ? std::fread(dest, 1, static_cast<size_t>(wanted), f) : 0;
    *delivered = static_cast<int>(got);
    if (got < static_cast<size_t>(wanted > 0 ? wanted : 0))
        return std::ferror(f) ? STREAM_IO_ERROR : 1;
    return 0;
}

int read_memory_chunk(char *dest, int wanted, int *delivered, void *memory) {
    MemorySource *m = static_cast<MemorySource *>(memory);
    const int left = m->length - m->position;
    if (wanted < left) {
        std::memcpy(dest, m->data + m->position, static_cast<size_t>(wanted));
        *delivered = wanted;
        m->position += wanted;
        return 0;
    }
    if (left > 0)
        std::memcpy(dest, m->data + m->position, static_cast<size_t>(left));
    *delivered = left > 0 ? left : 0;
    m->position = m->length;
    return 1;
}

void lane_release(C14nContext *ctx) {
    scope_release(&ctx->inScope);
    scope_release(&ctx->rendered);
    scope_release(&ctx->inclusivePrefixes);
    bytebuf_release(&ctx->xmlBase);
    bytebuf_release(&ctx->filterStates);
    vector_release_inline(ctx->list);
    ctx->list = nullptr;
    if (ctx->entityFiles != nullptr) {
        EntityFile *records = reinterpret_cast<EntityFile *>(ctx->entityFiles->items);
        for (int i = 0; i < ctx->entityFiles->count; ++i)
            close_entity_file(&records[i]);
        vector_free(ctx->entityFiles);
        ctx->entityFiles = nullptr;
    }
}

int lane_begin(C14nContext *ctx, OutputSink *sink, const InputSource *input, const SelectionSpec &sel,
               const char *prefixList, uint32_t options) {
    ctx->sink = sink;
    ctx->documentPath = input->kind == INPUT_FILE ? input->path : nullptr;
    ctx->exclusive = (options & C14N_OPT_EXCLUSIVE) != 0;
    ctx->selTag = sel.tag != nullptr && sel.tag[0] != '\0' ? sel.tag : nullptr;
    ctx->selIndex = sel.index < 1 ? 1 : sel.index;
    const SelectionMode mode = selection_mode(options);
    if (!mode.valid || options_conflict(options))
        return -BAD_FLAG_ERROR;
    ctx->selMode = mode.kind;
    set_output(ctx, ctx->selMode != SELECT_SUBSET);
    ctx->selById = mode.byId ? 1 : 0;
    ctx->withComments = (options & C14N_OPT_WITH_COMMENTS) != 0;
    ctx->flatten = (options & C14N_OPT_FLATTEN) != 0;
    ctx->c14n11 = (options & C14N_OPT_C14N11) != 0;
    if (ctx->selById) {
        if (sel.idName == nullptr || sel.idValue == nullptr)
            return -BAD_PARAM_ERROR;
        ctx->idName = sel.idName;
        ctx->idValue = sel.idValue;
    }
    if (sel.subsetOrdinal > 0 || sel.excludeOrdinal > 0) {
        if (ctx->selMode != SELECT_ALL || ctx->selById)
            return -BAD_FLAG_ERROR;
        // A subset while one is asked for (nothing is written before its
        // apex), else an exclusion; only a missing apex is a missing selection.
        ctx->ordinalSelection = 1;
        ctx->subsetOrdinal = sel.subsetOrdinal > 0 ? sel.subsetOrdinal : 0;
        ctx->excludeOrdinal = sel.excludeOrdinal > 0 ? sel.excludeOrdinal : 0;
        ctx->selMode = ctx->subsetOrdinal != 0 ? SELECT_SUBSET : SELECT_EXCLUDE;
        set_output(ctx, ctx->subsetOrdinal == 0);
        ctx->selFound = ctx->subsetOrdinal != 0 ? 0 : 1;
    }
    if (sel.filter != nullptr) {
        if (ctx->selMode != SELECT_ALL || ctx->ordinalSelection)
            return -BAD_FLAG_ERROR;
        ctx->filter = sel.filter;
        ctx->selMode = SELECT_FILTER;
        ctx->outputOn = 0;
        ctx->contentOn = sel.filter->rootContent & NODE_CONTENT;
        bytebuf_init(&ctx->filterStates, 64);
    }

    ctx->list = vector_init_inline(&ctx->firstList);
    if (!scope_create(&ctx->inScope) || !scope_create_references(&ctx->rendered, &ctx->inScope) || ctx->list == nullptr ||
        !scope_create_set(&ctx->inclusivePrefixes)) {
        return out_of_memory();
    }
    if (ctx->exclusive && prefixList != nullptr && prefixList[0] != '\0' &&
        !read_prefix_list(ctx, prefixList)) {
        return out_of_memory();
    }
    return 0;
}

unsigned lane_parser_flags(uint32_t options) {
    // The run reads every declaration (external subset and entities
    // included), so a reference to an undeclared entity can only be an error;
    // skipping it would leave its text silently out of the canonical form.
    // Long text, comments and processing instructions arrive in pieces, so
    // that a file or a digest needs no room for them.
    unsigned flags = PF_NSDECL_ATTRIBUTES | PF_UNDEFINED_ENTITY_ERROR | PF_PIECES;
    if (options & C14N_OPT_NO_EXTERNAL)
        flags |= PF_NO_EXTERNAL;
    if (options & C14N_OPT_NO_DOCTYPE)
        flags |= PF_NO_DOCTYPE;
    return flags;
}

int lane_finish(C14nContext *ctx, int parsed, int errorCode) {
    OutputSink *sink = ctx->sink;
    if (!sink_flush(sink) && ctx->abortCode == 0)
        ctx->abortCode = sink->status == SINK_WRITE_FAILED ? -WRITE_ERROR : -PARSER_FAILED_ERROR;
    sink->finished = (parsed || ctx->subsetDone) && ctx->abortCode == 0;
    sink->parseError = parsed ? 0 : errorCode;

    // A failed write or a lack of memory is the cause of whatever else went
    // wrong, and the text is incomplete.
    if (ctx->abortCode == -WRITE_ERROR || ctx->abortCode == -PARSER_FAILED_ERROR)
        return ctx->abortCode;
    if (ctx->subsetDone)
        return 0;
    // A document refused by the caller's option bits is refused whatever was
    // selected: -5 would read as an element that is simply not there.
    if (errorCode == XERR_EXTERNAL_NOT_ALLOWED || errorCode == XERR_DOCTYPE_NOT_ALLOWED)
        return -BAD_XML_ERROR;
    if (ctx->selMode != SELECT_ALL && ctx->selMode != SELECT_FILTER && !ctx->selFound)
        return -NO_DATA_ERROR;
    if (parsed)
        return 0;
    if (errorCode == XERR_ABORTED && ctx->abortCode != 0)
        return ctx->abortCode;
    return -BAD_XML_ERROR;
}

int c14n_run(OutputSink *sink, InputSource *input, const SelectionSpec &sel, const char *prefixList,
             uint32_t options) {
    C14nContext context;
    C14nContext *ctx = &context;
    XmlParser *parser = nullptr;
    if (parser_create(&parser) == nullptr) {
        error_append_text("Error creating XML parser");
        return -PARSER_FAILED_ERROR;
    }
    ctx->parser = parser;
    RunGuard guard{ctx};
    if (const int rc = lane_begin(ctx, sink, input, sel, prefixList, options); rc != 0)
        return rc;

    parser->userData = ctx;
    ParserEvents &ev = parser->events;
    ev.onStartElement = c14n_start;
    ev.onEndElement = c14n_end;
    ev.onCharacters = c14n_characters;
    ev.onWhitespace = c14n_whitespace;
    ev.onComment = c14n_comment;
    ev.onProcessingInstruction = c14n_pi;
    ev.onStartCdata = c14n_cdata_start;
    ev.onStartDoctype = c14n_start_doctype;
    ev.onEndDoctype = c14n_end_doctype;
    ev.onOpenExternalEntity = c14n_open_entity;
    ev.onCloseExternalEntity = c14n_close_entity;
    ev.onError = c14n_error;
    ev.onPiece = c14n_piece;
    parser->flags |= lane_parser_flags(options);
    if (input->kind == INPUT_MEMORY)
        parser->inputLength = input->memory->length;
    const int parsed = input->kind == INPUT_FILE ? parser_parse(parser, read_file_chunk, input->file)
                                          : parser_parse(parser, read_memory_chunk, input->memory);
    return lane_finish(ctx, parsed, parser->errorCode);
}
