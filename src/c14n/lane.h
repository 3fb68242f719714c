// One lane of canonicalization: a run's state (C14nContext) set up from its
// selection, prefix list, options and sink; the parser's events that drive
// it; its result at the end. c14n_run (run.cpp) is one lane wired straight to
// its parser; c14n_run_lanes (lanes.cpp) feeds several lanes from one parse.
#pragma once

#include <cstdint>

#include "c14n/c14n.h"
#include "c14n/context.h"

// Sets up ctx for a run into sink. ctx->parser must be set: the handlers
// read the lengths of the tag's names from it. 0, or the negated
// ORDEL_ErrorCode that c14n_run returns before parsing (-8 for options or a
// selection that do not go together, -7 for a missing Id, -10).
[[nodiscard]] int lane_begin(C14nContext *ctx, OutputSink *sink, const InputSource *input, const SelectionSpec &sel,
                             const char *prefixList, uint32_t options);

// The parser flags (ParserFlags) a run of these options parses with.
unsigned lane_parser_flags(uint32_t options);

// After the parse: flushes the lane's sink, records what the sink tells its
// caller (finished, parseError) and gives the run's result. parsed and
// errorCode are the parse's; a lane that stopped on its own while the parse
// went on for others passes 0 and XERR_ABORTED, as its own parse would have
// ended.
[[nodiscard]] int lane_finish(C14nContext *ctx, int parsed, int errorCode);

// Releases what lane_begin and the handlers took; the parser stays.
void lane_release(C14nContext *ctx);

// Whether a tag's attributes hold a namespace declaration or an xml:
// attribute: what the namespace step of an element left out stores for the
// elements below it (and all that a parked lane must be told of).
inline bool declares_or_inherits(const AttributeList *attributes) {
    const Attribute *a = reinterpret_cast<const Attribute *>(attributes->items);
    for (int i = 0; i < attributes->count; ++i)
        if (a[i].kind == ATTR_DECL || a[i].kind == ATTR_XML)
            return true;
    return false;
}

// The lane's event handlers: userData is its C14nContext. A result of
// HANDLER_STOP means the lane is done (its subset ended, ctx->subsetDone) or
// failed (ctx->abortCode).
int c14n_start(void *userData, const char *nsUri, const char *localName, const char *qName,
               AttributeList *attributes);
int c14n_end(void *userData, const char *nsUri, const char *localName, const char *qName);
int c14n_characters(void *userData, const char *text, int length);
int c14n_whitespace(void *userData, const char *text, int length);
int c14n_comment(void *userData, const char *text, int length);
int c14n_pi(void *userData, const char *target, const char *data);
int c14n_piece(void *userData, int kind, const char *name, const char *text, int length);
int c14n_cdata_start(void *userData);
int c14n_start_doctype(void *userData, const char *name, const char *publicId, const char *systemId,
                       int hasInternalSubset);
int c14n_end_doctype(void *userData);
int c14n_open_entity(void *userData, Entity *entity, ExternalInput *input);
int c14n_close_entity(void *userData, Entity *entity, ExternalInput *input);

// ---- lanes: one parse, several runs ------------------------------------------

inline constexpr int C14N_MAX_LANES = 64;

// One run among the lanes of a parse: its own sink, selection (ordinals or a
// filter: SelectionSpec), prefix list and options, as c14n_run takes them.
// The pointers stay valid for the whole call.
struct C14nLane {
    OutputSink *sink = nullptr;
    SelectionSpec sel;
    const char *prefixList = nullptr;
    uint32_t options = 0;
    int result = 0;  // set by c14n_run_lanes: what c14n_run would have returned
};

// Runs n lanes (1 to C14N_MAX_LANES) over one parse of input: each lane
// receives the events while it runs and hashes or writes its own bytes; a
// lane that is done or failed drops out without stopping the others, and the
// parse ends when none runs. For internal callers only, which read no
// external entity: every lane has C14N_OPT_NO_EXTERNAL, and all lanes the
// same C14N_OPT_NO_DOCTYPE. 0 when the lanes ran (each result in its lane),
// -8 when the options do not share the parse, -7 for a wrong n, -10 when the
// parse could not be set up; then no lane ran.
[[nodiscard]] int c14n_run_lanes(InputSource *input, C14nLane *lanes, int n);

// ---- lanes over a parse of the caller's -------------------------------------

// Lanes that another consumer's parse drives (the signature layer's scan
// computes some runs in its own parse): its handlers call the lanes_*
// handlers below, with the set as userData, after their own work. The
// parser's flags are the caller's: they must include those of
// lane_parser_flags but for the refusals (external entities, DOCTYPE), which
// the caller enforces.
struct LaneSet;

// Begins n lanes (1 to C14N_MAX_LANES; each lane's result as lane_begin
// gives it, 0 for the lanes that run), or null when memory ran out. A lane
// without a sink is held back: it costs nothing until lanes_join begins it
// (its result LANE_HELD until then, and after the parse when it never was).
[[nodiscard]] LaneSet *lanes_open(XmlParser *parser, const InputSource *input, C14nLane *lanes, int n);
inline constexpr int LANE_HELD = 1;
// Whether a lane still runs.
bool lanes_running(const LaneSet *set);
// Lanes opened in the middle of the parse are told where it stands: the
// depth and count of start tags so far.
void lanes_resume(LaneSet *set, int depth, int ordinal);
// An open element that a lane joining in the middle of the parse must know
// of: its depth (from 1), its ordinal and its attributes that declare a
// namespace or carry an xml: attribute. Its name is not needed: a left-out
// element writes none.
struct LaneAncestor {
    int depth;
    int ordinal;
    AttributeList *inherited;
};
// Begins a held-back lane into sink, its ordinal subset the element whose
// start tag the lanes are told of next; first it is told of the open
// elements above that element which declare or carry something (ancestors,
// outermost first; one that carries nothing leaves nothing in scope). Its
// bytes are those of a lane run from the start of the parse. The lane's
// result: 0 when it runs.
[[nodiscard]] int lanes_join(LaneSet *set, int lane, OutputSink *sink, const LaneAncestor *ancestors, int n);
// Gives a lane whose ordinal subset has not begun its apex, or the element
// it leaves out, by ordinal (0: unchanged), before the lanes are told of
// that element's start tag.
void lanes_assign(LaneSet *set, int lane, int subsetOrdinal, int excludeOrdinal);
// After the parse: every lane's result in its C14nLane.
void lanes_finish(LaneSet *set, int parsed, int errorCode);
void lanes_free(LaneSet *set);

// The handlers; each returns HANDLER_STOP once no lane runs.
int lanes_start(void *set, const char *nsUri, const char *localName, const char *qName, AttributeList *attributes);
int lanes_end(void *set, const char *nsUri, const char *localName, const char *qName);
int lanes_characters(void *set, const char *text, int length);
int lanes_whitespace(void *set, const char *text, int length);
int lanes_comment(void *set, const char *text, int length);
int lanes_pi(void *set, const char *target, const char *data);
int lanes_piece(void *set, int kind, const char *name, const char *text, int length);
int lanes_start_doctype(void *set, const char *name, const char *publicId, const char *systemId,
                        int hasInternalSubset);
int lanes_end_doctype(void *set);
