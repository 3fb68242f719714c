#include "sig/locate.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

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
};

LocateState *state_of(void *userData) { return static_cast<LocateState *>(userData); }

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

int locate_start(void *userData, const char *nsUri, const char *, const char *qName, AttributeList *attributes) {
    return guarded(userData, [&](LocateState *s) {
        s->walk.start(qName);
        ++s->ordinal;
        for (; s->next < s->targets.size() && s->targets[s->next]->ordinal == s->ordinal; ++s->next) {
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
        // The last element is reached: the pass ends here, found or not.
        return s->next < s->targets.size() ? HANDLER_GO_ON : HANDLER_STOP;
    });
}

int locate_end(void *userData, const char *, const char *, const char *) {
    state_of(userData)->walk.end();
    return HANDLER_GO_ON;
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

int sig_locate_many(const SigDocument &doc, std::vector<LocateTarget> *targets) {
    LocateState state;
    for (LocateTarget &t : *targets)
        if (t.ordinal > 0)
            state.targets.push_back(&t);
    if (state.targets.empty())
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
    (void)(input.kind == INPUT_MEMORY ? parser_parse(raw, read_memory_chunk, input.memory)
                             : parser_parse(raw, read_file_chunk, input.file));
    if (state.noMemory || raw->errorCode == XERR_NO_MEMORY)
        throw std::bad_alloc();
    return 0;
}

int sig_locate(const SigDocument &doc, int ordinal, std::string_view id, Locator *out) {
    std::vector<LocateTarget> targets{LocateTarget{ordinal, std::string(id), {}, false}};
    if (const int rc = sig_locate_many(doc, &targets); rc != 0)
        return rc;
    if (!targets[0].found)
        return 1;
    *out = std::move(targets[0].where);
    return 0;
}
