#include "sig/locate.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

#include "ordelcore.h"
#include "base/last_error.h"
#include "parser/parser.h"
#include "sig/document_input.h"
#include "sig/element_walk.h"

namespace {

struct LocateState {
    XmlParser *parser = nullptr;
    // The targets by ordinal; next is the first not reached yet.
    std::vector<LocateTarget *> targets;
    size_t next = 0;
    int ordinal = 0;
    ElementWalk walk;
    bool noMemory = false;
    LaneSet *lanes = nullptr;  // the runs that share the pass, or none

    bool locating() const { return next < targets.size(); }
};

LocateState *state_of(void *userData) { return static_cast<LocateState *>(userData); }

// The parse goes on while a target is ahead or a lane runs (lanesRc: what
// the lanes' handler gave, HANDLER_STOP once none runs).
int go_on(const LocateState *s, int lanesRc) {
    if (s->locating())
        return HANDLER_GO_ON;
    return s->lanes != nullptr ? lanesRc : HANDLER_STOP;
}

// A handler of the lanes alone: the locating needs no such event.
template <class Lanes>
int lanes_only(void *userData, Lanes lanes) {
    const LocateState *s = state_of(userData);
    return go_on(s, s->lanes != nullptr && lanes_running(s->lanes) ? lanes(s->lanes) : HANDLER_STOP);
}

template <class Body>
int guarded(void *userData, Body body) {
    try {
        return body(state_of(userData));
    } catch (const std::bad_alloc &) {
        state_of(userData)->noMemory = true;
        return HANDLER_STOP;
    }
}

bool carries(const LocateState *s, std::string_view id, const char *qName, const AttributeList *list) {
    if (id.empty())
        return true;
    const Attribute *a = reinterpret_cast<const Attribute *>(list->items);
    for (int i = 0; i < list->count; ++i)
        if (s->walk.is_id(a[i], qName) && id == a[i].value)
            return true;
    return false;
}

// Moves past the start tag of the next element, recording the targets of
// its ordinal that it carries. False without memory.
bool find_targets(LocateState *s, const char *nsUri, const char *qName, const AttributeList *attributes) {
    try {
        s->walk.start(qName);
        ++s->ordinal;
        for (; s->locating() && s->targets[s->next]->ordinal == s->ordinal; ++s->next) {
            LocateTarget *t = s->targets[s->next];
            if (!carries(s, t->id, qName, attributes))
                continue;
            const ParserLocation at = parser_tag_location(s->parser);
            t->where.ordinal = s->ordinal;
            t->where.offset = at.offset;
            t->where.line = at.line;
            t->where.qName = qName;
            t->where.nsUri = nsUri;
            t->where.path = s->walk.path();
            t->found = true;
        }
        return true;
    } catch (const std::bad_alloc &) {
        s->noMemory = true;
        return false;
    }
}

int locate_start(void *userData, const char *nsUri, const char *localName, const char *qName,
                 AttributeList *attributes) {
    LocateState *s = state_of(userData);
    if (s->locating() && !find_targets(s, nsUri, qName, attributes))
        return HANDLER_STOP;
    return lanes_only(userData, [&](LaneSet *set) { return lanes_start(set, nsUri, localName, qName, attributes); });
}

int locate_end(void *userData, const char *nsUri, const char *localName, const char *qName) {
    LocateState *s = state_of(userData);
    if (s->locating())
        s->walk.end();
    return lanes_only(userData, [&](LaneSet *set) { return lanes_end(set, nsUri, localName, qName); });
}

int pass_characters(void *u, const char *text, int length) {
    return lanes_only(u, [&](LaneSet *set) { return lanes_characters(set, text, length); });
}

int pass_whitespace(void *u, const char *text, int length) {
    return lanes_only(u, [&](LaneSet *set) { return lanes_whitespace(set, text, length); });
}

int pass_comment(void *u, const char *text, int length) {
    return lanes_only(u, [&](LaneSet *set) { return lanes_comment(set, text, length); });
}

int pass_pi(void *u, const char *target, const char *data) {
    return lanes_only(u, [&](LaneSet *set) { return lanes_pi(set, target, data); });
}

int pass_piece(void *u, int kind, const char *name, const char *text, int length) {
    return lanes_only(u, [&](LaneSet *set) { return lanes_piece(set, kind, name, text, length); });
}

int pass_doctype(void *u, const char *name, const char *publicId, const char *systemId, int hasInternalSubset) {
    return lanes_only(u, [&](LaneSet *set) { return lanes_start_doctype(set, name, publicId, systemId, hasInternalSubset); });
}

int pass_end_doctype(void *u) {
    return lanes_only(u, [](LaneSet *set) { return lanes_end_doctype(set); });
}

// The parser's error, as a run tells it, unless the pass stopped because
// nothing needed the rest of the document.
int pass_error(XmlParser *parser) {
    if (parser->errorCode != XERR_ABORTED)
        error_append("Error: %s (Line: %d)", parser->errorText, parser->errorLine);
    return 0;
}

int locate_attlist(void *userData, const char *elementName, const char *attributeName, int type, const char *, int,
                   const char *) {
    return guarded(userData, [&](LocateState *s) {
        if (type == ATT_ID)
            s->walk.declare_id(elementName, attributeName);
        return HANDLER_GO_ON;
    });
}

// The scan has refused what is not allowed already; a file changed since is
// refused here the same way.
int locate_open_entity(void *, Entity *, ExternalInput *) { return HANDLER_STOP; }

struct ParserDeleter {
    void operator()(XmlParser *p) const { parser_free(p); }
};

}  // namespace

int sig_locate_many(const SigDocument &doc, std::vector<LocateTarget> *targets, C14nLane *lanes, int n) {
    LocateState state;
    for (LocateTarget &t : *targets)
        if (t.ordinal > 0)
            state.targets.push_back(&t);
    if (state.targets.empty() && n == 0)
        return 0;
    std::stable_sort(state.targets.begin(), state.targets.end(),
                     [](const LocateTarget *a, const LocateTarget *b) { return a->ordinal < b->ordinal; });
    XmlParser *raw = nullptr;
    if (parser_create(&raw) == nullptr)
        throw std::bad_alloc();
    std::unique_ptr<XmlParser, ParserDeleter> parser(raw);
    state.parser = raw;
    raw->userData = &state;
    raw->events.onStartElement = locate_start;
    raw->events.onEndElement = locate_end;
    raw->events.onAttlistDecl = locate_attlist;
    raw->events.onOpenExternalEntity = locate_open_entity;
    raw->flags |= PF_UNDEFINED_ENTITY_ERROR | PF_PIECES | PF_NO_EXTERNAL;
    if (!doc.allowDtd())
        raw->flags |= PF_NO_DOCTYPE;
    InputSource input;
    MemorySource memory{};
    if (const int rc = sig_document_source(doc, &input, &memory); rc != 0)
        return rc;
    std::unique_ptr<LaneSet, void (*)(LaneSet *)> set(nullptr, lanes_free);
    if (n > 0) {
        set.reset(lanes_open(raw, &input, lanes, n));
        if (!set)
            throw std::bad_alloc();
        state.lanes = set.get();
        ParserEvents &ev = raw->events;
        ev.onCharacters = pass_characters;
        ev.onWhitespace = pass_whitespace;
        ev.onComment = pass_comment;
        ev.onProcessingInstruction = pass_pi;
        ev.onPiece = pass_piece;
        ev.onStartDoctype = pass_doctype;
        ev.onEndDoctype = pass_end_doctype;
        ev.onError = pass_error;
        raw->flags |= lane_parser_flags(lanes[0].options);
    }
    const int parsed = input.kind == INPUT_MEMORY ? parser_parse(raw, read_memory_chunk, input.memory)
                                                  : parser_parse(raw, read_file_chunk, input.file);
    if (state.noMemory || raw->errorCode == XERR_NO_MEMORY)
        throw std::bad_alloc();
    if (set)
        lanes_finish(set.get(), parsed, raw->errorCode);
    return 0;
}
