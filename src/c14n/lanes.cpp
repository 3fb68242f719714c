// Lanes: several canonicalization runs fed by one parse. Each lane is a
// whole run (lane.h) with its own context, selection and sink; the handlers
// here pass each event to every lane still running, in lane order.
//
// A lane whose ordinal subset has not begun is parked: until the start tag of
// its apex it needs only the tags that declare a namespace or carry an xml:
// attribute (and their end tags), so the others go by it; its count of
// depth and start tags is set when it is next told of one.
#include <memory>
#include <new>

#include "c14n/lane.h"
#include "base/last_error.h"
#include "base/memory.h"

struct LaneSet {
    C14nLane *lanes = nullptr;  // the caller's
    const InputSource *input = nullptr;
    XmlParser *parser = nullptr;
    // One for each lane, made when it begins: a held-back lane costs none.
    C14nContext *contexts = nullptr;
    bool made[C14N_MAX_LANES] = {};
    int count = 0;
    // The lanes running and told of every event; a lane leaves when its
    // handler stops (its subset ended, or it failed).
    C14nContext *live[C14N_MAX_LANES];
    int liveCount = 0;
    // The parked lanes, by the ordinal of their apex.
    C14nContext *parked[C14N_MAX_LANES];
    int parkedCount = 0;
    // The document's depth and start tags so far, and for each open element
    // whether the parked lanes were told of its start tag (a byte each,
    // while a lane is parked).
    int depth = 0;
    int ordinal = 0;
    ByteBuffer toldParked{};
};

namespace {

using Lanes = LaneSet;

Lanes *lanes_of(void *userData) { return static_cast<Lanes *>(userData); }

int still_running(const Lanes *lanes) { return lanes->liveCount + lanes->parkedCount > 0 ? HANDLER_GO_ON : HANDLER_STOP; }

// Passes one event to every live lane; the parse goes on while a lane runs.
template <class Event>
int each_live(void *userData, Event event) {
    Lanes *lanes = lanes_of(userData);
    int kept = 0;
    for (int i = 0; i < lanes->liveCount; ++i) {
        C14nContext *ctx = lanes->live[i];
        if (event(ctx) != HANDLER_STOP)
            lanes->live[kept++] = ctx;
    }
    lanes->liveCount = kept;
    return still_running(lanes);
}

// A lane's count as if it had been told of every tag before the one of
// ordinal + 1: a tag left out of its run that declares nothing only counts
// (lane_count_start).
void place_at(C14nContext *ctx, int depth, int ordinal) {
    ctx->depth = depth;
    ctx->startCount = ordinal;
    ctx->stepDepth = 0;
    ctx->rootSeen = ordinal > 0 ? 1 : 0;
}

// A parked lane, caught up with the parse.
void catch_up(const Lanes *lanes, C14nContext *ctx) { place_at(ctx, lanes->depth, lanes->ordinal); }

// Passes an event to every parked lane, caught up.
template <class Event>
void each_parked(Lanes *lanes, Event event) {
    int kept = 0;
    for (int i = 0; i < lanes->parkedCount; ++i) {
        C14nContext *ctx = lanes->parked[i];
        catch_up(lanes, ctx);
        if (event(ctx) != HANDLER_STOP)
            lanes->parked[kept++] = ctx;
    }
    lanes->parkedCount = kept;
}

// Parked lanes join the live ones, caught up: those whose apex comes next,
// or all of them.
void wake(Lanes *lanes, bool all) {
    int first = 0;
    while (first < lanes->parkedCount && (all || lanes->parked[first]->subsetOrdinal == lanes->ordinal + 1)) {
        catch_up(lanes, lanes->parked[first]);
        lanes->live[lanes->liveCount++] = lanes->parked[first++];
    }
    if (first == 0)
        return;
    for (int i = first; i < lanes->parkedCount; ++i)
        lanes->parked[i - first] = lanes->parked[i];
    lanes->parkedCount -= first;
}

}  // namespace

int lanes_start(void *userData, const char *nsUri, const char *localName, const char *qName,
                AttributeList *attributes) {
    Lanes *lanes = lanes_of(userData);
    if (lanes->parkedCount > 0) {
        const bool plain = !declares_or_inherits(attributes);
        wake(lanes, false);
        const char told = plain ? 0 : 1;
        // Without room to remember it, no lane stays parked.
        if (lanes->parkedCount > 0 && bytebuf_append(&lanes->toldParked, &told, 1) == nullptr)
            wake(lanes, true);
        if (lanes->parkedCount > 0 && !plain)
            each_parked(lanes, [&](C14nContext *ctx) { return c14n_start(ctx, nsUri, localName, qName, attributes); });
    }
    ++lanes->depth;
    ++lanes->ordinal;
    return each_live(userData, [&](C14nContext *ctx) {
        return c14n_start(ctx, nsUri, localName, qName, attributes);
    });
}

int lanes_end(void *userData, const char *nsUri, const char *localName, const char *qName) {
    Lanes *lanes = lanes_of(userData);
    if (lanes->parkedCount > 0 && lanes->toldParked.data[--lanes->toldParked.length] != 0)
        each_parked(lanes, [&](C14nContext *ctx) { return c14n_end(ctx, nsUri, localName, qName); });
    --lanes->depth;
    return each_live(userData, [&](C14nContext *ctx) {
        return c14n_end(ctx, nsUri, localName, qName);
    });
}

int lanes_characters(void *userData, const char *text, int length) {
    return each_live(userData, [&](C14nContext *ctx) {
        return c14n_characters(ctx, text, length);
    });
}

int lanes_whitespace(void *userData, const char *text, int length) {
    return each_live(userData, [&](C14nContext *ctx) {
        return c14n_whitespace(ctx, text, length);
    });
}

int lanes_comment(void *userData, const char *text, int length) {
    return each_live(userData, [&](C14nContext *ctx) {
        return c14n_comment(ctx, text, length);
    });
}

int lanes_pi(void *userData, const char *target, const char *data) {
    return each_live(userData, [&](C14nContext *ctx) {
        return c14n_pi(ctx, target, data);
    });
}

int lanes_piece(void *userData, int kind, const char *name, const char *text, int length) {
    return each_live(userData, [&](C14nContext *ctx) {
        return c14n_piece(ctx, kind, name, text, length);
    });
}

int lanes_start_doctype(void *userData, const char *name, const char *publicId, const char *systemId,
                        int hasInternalSubset) {
    each_parked(lanes_of(userData), [&](C14nContext *ctx) {
        return c14n_start_doctype(ctx, name, publicId, systemId, hasInternalSubset);
    });
    return each_live(userData, [&](C14nContext *ctx) {
        return c14n_start_doctype(ctx, name, publicId, systemId, hasInternalSubset);
    });
}

int lanes_end_doctype(void *userData) {
    each_parked(lanes_of(userData), [&](C14nContext *ctx) { return c14n_end_doctype(ctx); });
    return each_live(userData, [&](C14nContext *ctx) { return c14n_end_doctype(ctx); });
}

namespace {

// The parser's error, told as a run tells it, unless the parse stopped only
// because every lane's subset had ended.
int lanes_error(XmlParser *parser) {
    const Lanes *lanes = lanes_of(parser->userData);
    bool subsetsOnly = lanes->liveCount == 0;
    for (int i = 0; i < lanes->count && subsetsOnly; ++i)
        subsetsOnly = !lanes->made[i] || lanes->contexts[i].subsetDone != 0 || lanes->contexts[i].abortCode == 0;
    if (!subsetsOnly || parser->errorCode != XERR_ABORTED)
        error_append("Error: %s (Line: %d)", parser->errorText, parser->errorLine);
    return 0;
}

// The parser, released on every way out.
struct ParserGuard {
    XmlParser *parser;
    ~ParserGuard() { parser_free(parser); }
};

bool running(const Lanes &lanes, const C14nContext *ctx) {
    for (int i = 0; i < lanes.liveCount; ++i)
        if (lanes.live[i] == ctx)
            return true;
    for (int i = 0; i < lanes.parkedCount; ++i)
        if (lanes.parked[i] == ctx)
            return true;
    return false;
}

C14nContext *make_context(Lanes *lanes, int lane) {
    C14nContext *ctx = new (&lanes->contexts[lane]) C14nContext();
    lanes->made[lane] = true;
    ctx->parser = lanes->parser;
    return ctx;
}

// A lane waits parked while its ordinal subset has not begun.
bool parks(const C14nContext *ctx) { return ctx->ordinalSelection && ctx->subsetOrdinal > 0 && ctx->filter == nullptr; }

// Keeps the parked lanes in the order of their apexes, after a lane's moved.
void sort_parked(Lanes *lanes) {
    for (int i = 1; i < lanes->parkedCount; ++i)
        for (int k = i; k > 0 && lanes->parked[k - 1]->subsetOrdinal > lanes->parked[k]->subsetOrdinal; --k) {
            C14nContext *t = lanes->parked[k];
            lanes->parked[k] = lanes->parked[k - 1];
            lanes->parked[k - 1] = t;
        }
}

}  // namespace

LaneSet *lanes_open(XmlParser *parser, const InputSource *input, C14nLane *lanes, int n) {
    LaneSet *set = static_cast<LaneSet *>(ordel_malloc(sizeof(LaneSet)));
    if (set == nullptr)
        return nullptr;
    new (set) LaneSet();
    set->lanes = lanes;
    set->input = input;
    set->contexts = static_cast<C14nContext *>(ordel_malloc(sizeof(C14nContext) * static_cast<size_t>(n)));
    if (set->contexts == nullptr) {
        lanes_free(set);
        return nullptr;
    }
    set->parser = parser;
    set->count = n;
    for (int i = 0; i < n; ++i) {
        if (lanes[i].sink == nullptr) {
            lanes[i].result = LANE_HELD;
            continue;
        }
        C14nContext *ctx = make_context(set, i);
        lanes[i].result = lane_begin(ctx, lanes[i].sink, input, lanes[i].sel, lanes[i].prefixList, lanes[i].options);
        if (lanes[i].result != 0)
            continue;
        if (parks(ctx))
            set->parked[set->parkedCount++] = ctx;
        else
            set->live[set->liveCount++] = ctx;
    }
    sort_parked(set);
    bytebuf_init(&set->toldParked, 64);
    return set;
}

bool lanes_running(const LaneSet *set) { return still_running(set) == HANDLER_GO_ON; }

void lanes_resume(LaneSet *set, int depth, int ordinal) {
    set->depth = depth;
    set->ordinal = ordinal;
}

int lanes_join(LaneSet *set, int lane, OutputSink *sink, const LaneAncestor *ancestors, int n) {
    C14nLane &l = set->lanes[lane];
    if (l.result != LANE_HELD)
        return -BAD_PARAM_ERROR;  // a lane joins once
    C14nContext *ctx = make_context(set, lane);
    l.sink = sink;
    l.sel.subsetOrdinal = set->ordinal + 1;
    l.result = lane_begin(ctx, sink, set->input, l.sel, l.prefixList, l.options);
    if (l.result != 0)
        return l.result;
    // As a parked lane would have been told of them; one that stops here
    // is not running, and lanes_finish gives its reason.
    for (int i = 0; i < n; ++i)
        if (ancestors[i].inherited->count > 0) {
            place_at(ctx, ancestors[i].depth - 1, ancestors[i].ordinal - 1);
            if (c14n_start(ctx, "", "", "", ancestors[i].inherited) == HANDLER_STOP)
                return 0;
        }
    // Its apex comes next: it runs from there as a woken lane does.
    catch_up(set, ctx);
    set->live[set->liveCount++] = ctx;
    return 0;
}

void lanes_assign(LaneSet *set, int lane, int subsetOrdinal, int excludeOrdinal) {
    if (!set->made[lane])
        return;  // held back: nothing to give yet
    C14nContext *ctx = &set->contexts[lane];
    if (subsetOrdinal > 0)
        ctx->subsetOrdinal = subsetOrdinal;
    if (excludeOrdinal > 0)
        ctx->excludeOrdinal = excludeOrdinal;
    sort_parked(set);
}

void lanes_finish(LaneSet *set, int parsed, int errorCode) {
    for (int i = 0; i < set->parkedCount; ++i)
        catch_up(set, set->parked[i]);
    for (int i = 0; i < set->count; ++i) {
        C14nContext *ctx = &set->contexts[i];
        if (set->lanes[i].result != 0)
            continue;
        // A lane that left the parse ended as its own parse would have.
        set->lanes[i].result = running(*set, ctx) ? lane_finish(ctx, parsed, errorCode) : lane_finish(ctx, 0, XERR_ABORTED);
    }
}

void lanes_free(LaneSet *set) {
    if (set == nullptr)
        return;
    for (int i = 0; i < set->count; ++i)
        if (set->made[i]) {
            lane_release(&set->contexts[i]);
            set->contexts[i].~C14nContext();
        }
    ordel_free(set->contexts);
    bytebuf_release(&set->toldParked);
    set->~LaneSet();
    ordel_free(set);
}

int c14n_run_lanes(InputSource *input, C14nLane *lanes, int n) {
    if (lanes == nullptr || n < 1 || n > C14N_MAX_LANES)
        return -BAD_PARAM_ERROR;
    const uint32_t shared = lanes[0].options & C14N_OPT_NO_DOCTYPE;
    for (int i = 0; i < n; ++i)
        if ((lanes[i].options & C14N_OPT_NO_EXTERNAL) == 0 || (lanes[i].options & C14N_OPT_NO_DOCTYPE) != shared)
            return -BAD_FLAG_ERROR;

    XmlParser *parser = nullptr;
    if (parser_create(&parser) == nullptr) {
        error_append_text("Error creating XML parser");
        return -PARSER_FAILED_ERROR;
    }
    ParserGuard guard{parser};
    LaneSet *set = lanes_open(parser, input, lanes, n);
    if (set == nullptr)
        return out_of_memory();
    std::unique_ptr<LaneSet, void (*)(LaneSet *)> owned(set, lanes_free);
    if (!lanes_running(set))
        return 0;

    parser->userData = set;
    ParserEvents &ev = parser->events;
    ev.onStartElement = lanes_start;
    ev.onEndElement = lanes_end;
    ev.onCharacters = lanes_characters;
    ev.onWhitespace = lanes_whitespace;
    ev.onComment = lanes_comment;
    ev.onProcessingInstruction = lanes_pi;
    ev.onStartDoctype = lanes_start_doctype;
    ev.onEndDoctype = lanes_end_doctype;
    ev.onError = lanes_error;
    ev.onPiece = lanes_piece;
    parser->flags |= lane_parser_flags(lanes[0].options);
    const int parsed = input->kind == INPUT_FILE ? parser_parse(parser, read_file_chunk, input->file)
                                                 : parser_parse(parser, read_memory_chunk, input->memory);
    lanes_finish(set, parsed, parser->errorCode);
    return 0;
}
