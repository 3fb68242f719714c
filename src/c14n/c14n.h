// The canonicalizer: one run per call turns parser events into canonical
// octets (Canonical XML 1.0 or 1.1, or Exclusive XML Canonicalization 1.0),
// written to an OutputSink; the targets around it open the input, make the
// sink and deliver the text or its digest.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "ordelcore.h"
#include "base/byte_scan.h"
#include "base/containers.h"
#include "parser/parser.h"

// What the selection byte of the options asks for, decoded here only: the
// entry points split the selector by it, the run selects by it.
enum SelectionKind : int {
    SELECT_ALL = 0,      // the whole document
    SELECT_EXCLUDE = 1,  // the whole document without the selected element
    SELECT_SUBSET = 2,   // only the selected element
    SELECT_FILTER = 3,   // element by element, by a NodeFilter (internal callers)
};

struct SelectionMode {
    int kind = SELECT_ALL;  // SelectionKind
    bool byId = false;      // selected by an Id attribute, else by TAG[N]
    bool valid = true;      // false for a byte that is none of C14N_SEL_*
};

constexpr SelectionMode selection_mode(uint32_t options) {
    switch (options & 0xFFu) {
    case C14N_SEL_ENTIRE:
        return {SELECT_ALL, false, true};
    case C14N_SEL_EXCLUDE_BYTAG:
        return {SELECT_EXCLUDE, false, true};
    case C14N_SEL_SUBSET_BYTAG:
        return {SELECT_SUBSET, false, true};
    case C14N_SEL_EXCLUDE_BYID:
        return {SELECT_EXCLUDE, true, true};
    case C14N_SEL_SUBSET_BYID:
        return {SELECT_SUBSET, true, true};
    default:
        return {SELECT_ALL, false, false};
    }
}

// Option bits that do not go together: Canonical XML 1.1 has no exclusive
// form. Refused with -8 where an unknown selection byte is, by the entry
// points before anything is opened and by the run for its internal callers.
constexpr bool options_conflict(uint32_t options) {
    return (options & C14N_OPT_C14N11) != 0 && (options & C14N_OPT_EXCLUSIVE) != 0;
}

// What the entry point made of the selector: a tag and its occurrence, or an
// Id attribute name and value. The strings belong to the entry point and stay
// valid for the whole call.
struct SelectionSpec {
    const char *tag = nullptr;      // TAG of TAG[N]; null for no tag selection
    int index = 1;                  // N
    const char *idName = nullptr;   // Id selection only
    const char *idValue = nullptr;
    // Internal callers that know each element by its document-order number
    // (the k-th start tag, from 1, whatever its name): the apex of a subset
    // and an element left out of it (or out of the whole document). 0 for
    // none. Either one replaces the selection byte of the options, which must
    // then be 0; an excluded element outside the subset changes nothing.
    int subsetOrdinal = 0;
    int excludeOrdinal = 0;
    // Internal callers whose node-set is no single subtree: the filter
    // decides every element (node_filter.h), alone; the selection byte must
    // be 0 and no ordinal given. It lives for the whole run.
    const struct NodeFilter *filter = nullptr;
};

// ---- output -----------------------------------------------------------------

enum : int {
    SINK_OK = 0,
    SINK_WRITE_FAILED = 1,  // the output file refused bytes
    SINK_NO_MEMORY = 2,     // the canonical text could not grow
};

inline constexpr int SINK_STAGE_SIZE = 32768;

// Receives the staged bytes of a callback sink; false stops the run with
// SINK_WRITE_FAILED (the function appends its own message).
using SinkWriteFn = bool (*)(void *user, const char *bytes, size_t n);
// A callback sink that can take bytes back: save its state, and restore the
// state saved.
using SinkStateFn = void (*)(void *user);

// Where a sink hands its bytes on.
enum SinkKind : int {
    SINK_TO_BUFFER = 0,    // the collecting buffer
    SINK_TO_FILE = 1,      // an output file
    SINK_TO_CALLBACK = 2,  // the caller's function
};

// Bytes are staged and handed on in large pieces (SinkKind). The first
// failure is kept in status; later writes are dropped, and the run stops at
// its next event.
struct OutputSink {
    int kind = SINK_TO_BUFFER;  // SinkKind
    FILE *file = nullptr;
    SinkWriteFn write = nullptr;  // SINK_TO_CALLBACK only
    void *user = nullptr;
    const char *path = nullptr;  // of the file, for the message of a failed write
    ByteBuffer buffer{};
    // SINK_TO_BUFFER only: bytes past the first `keep` are counted in `total` but not
    // stored, as no caller's buffer could take them.
    int keep = 0;
    int total = 0;
    int status = SINK_OK;
    int used = 0;
    // SINK_TO_FILE: bytes handed to the file; canRewind when it may be cut back (a
    // temporary file of the run's own).
    long long written = 0;
    int canRewind = 0;
    // SINK_TO_CALLBACK: both set when the callback can take bytes back.
    SinkStateFn save = nullptr;
    SinkStateFn restore = nullptr;
    // Bytes written from sink_mark on may still be taken back: 0 no mark,
    // MARK_REWIND the file or callback takes them back itself, MARK_HOLD they
    // are held here until sink_commit.
    int marking = 0;
    long long markWritten = 0;
    ByteBuffer held{};
    // The run read the document to its end and wrote all of its canonical
    // form (also when a selection was not met).
    int finished = 0;
    // The parser's error code when the parse stopped on one (XERR_*), for a
    // caller that tells a lack of memory from a malformed document.
    int parseError = 0;
    // A filter's node-set had a form the run does not render (the run
    // returned -8 for it): NodeSetRefusal.
    int nodeSetRefused = 0;
    // stageSize bytes in the sink's own block (make_sink).
    int stageSize = 0;
    char *stage = nullptr;
};

inline size_t sink_room(const OutputSink *sink) { return static_cast<size_t>(sink->stageSize - sink->used); }

enum : int { MARK_REWIND = 1, MARK_HOLD = 2 };

enum NodeSetRefusal : int {
    NODE_SET_FILTER_REFUSED = 1,         // the filter said so (NODE_REFUSED)
    NODE_SET_UNDER_LEFT_OUT_PARENT = 2,  // an element in under a left-out parent, in an inclusive form
};

void sink_init_file(OutputSink *sink, FILE *file, const char *path);
void sink_init_buffer(OutputSink *sink, int keep);
void sink_init_callback(OutputSink *sink, SinkWriteFn write, void *user);
// Hands the staged bytes on; false once the sink has failed.
[[nodiscard]] bool sink_flush(OutputSink *sink);
// Speculative output (a long whitespace run that flatten may still drop):
// after sink_mark, sink_rollback takes back everything written since, and
// sink_commit keeps it. A file or digest takes bytes back by cutting the file
// or restoring the digest's state, so that nothing is held; any other sink
// holds them until the commit.
void sink_mark(OutputSink *sink);
void sink_commit(OutputSink *sink);
void sink_rollback(OutputSink *sink);
void sink_release(OutputSink *sink);
void sink_write_slow(OutputSink *sink, const char *bytes, size_t n);

inline void sink_write(OutputSink *sink, const char *bytes, size_t n) {
    if (n <= sink_room(sink)) {
        copy_bytes(sink->stage + sink->used, bytes, n);
        sink->used += static_cast<int>(n);
    } else {
        sink_write_slow(sink, bytes, n);
    }
}

inline void sink_put_char(OutputSink *sink, int byte) {
    if (sink->used == sink->stageSize) [[unlikely]]
        (void)sink_flush(sink);
    sink->stage[sink->used++] = static_cast<char>(byte);
}

inline void sink_put_string(OutputSink *sink, const char *s) { sink_write(sink, s, std::strlen(s)); }

// ---- input ------------------------------------------------------------------

struct MemorySource {
    const char *data;
    int length;
    int position;
};

enum InputKind : int { INPUT_FILE = 0, INPUT_MEMORY = 1 };

struct InputSource {
    int kind = INPUT_FILE;        // InputKind
    FILE *file = nullptr;
    MemorySource *memory = nullptr;
    // The document's own path (file input), the base of relative system
    // identifiers in it; null for a document in memory.
    const char *path = nullptr;
};

int read_file_chunk(char *dest, int wanted, int *delivered, void *file);
int read_memory_chunk(char *dest, int wanted, int *delivered, void *memory);

// ---- the run ----------------------------------------------------------------

// 0 or a negative ORDEL_ErrorCode. sel.tag may be null; sel.idName and
// sel.idValue are read only for a selection by Id (selection_mode);
// prefixList only with C14N_OPT_EXCLUSIVE. The apex of an inclusive subset,
// chosen by any of the selections, carries what it inherits from the
// ancestors left out: under Canonical XML 1.0 every xml: attribute (xml:id and
// xml:base as they are), under C14N_OPT_C14N11 xml:lang, xml:space and the
// fixed-up xml:base of 1.1 section 2.4.
[[nodiscard]] int c14n_run(OutputSink *sink, InputSource *input, const SelectionSpec &sel,
                           const char *prefixList, uint32_t options);

// ---- targets (one per entry point; arguments already checked) --------------

[[nodiscard]] int target_file_to_file(const char *outputFile, const char *inputFile,
                                      const SelectionSpec &sel, const char *prefixList,
                                      uint32_t options);
[[nodiscard]] int target_file_to_string(char *output, int capacity, const char *inputFile,
                                        const SelectionSpec &sel, const char *prefixList,
                                        uint32_t options);
[[nodiscard]] int target_string_to_string(char *output, int capacity, const char *xmlData,
                                          int xmlDataLen, const SelectionSpec &sel,
                                          const char *prefixList, uint32_t options);
[[nodiscard]] int target_file_to_digest(char *output, int capacity, const char *inputFile,
                                        const SelectionSpec &sel, const char *prefixList,
                                        uint32_t options);
[[nodiscard]] int target_string_to_digest(char *output, int capacity, const char *xmlData,
                                          int xmlDataLen, const SelectionSpec &sel,
                                          const char *prefixList, uint32_t options);

// ---- entry-point helpers ----------------------------------------------------

// Copies at most size - 1 bytes of src and a NUL into dest; returns strlen(src)
// (0 and nothing stored when an argument is missing or size < 1).
int copy_bounded(char *dest, const char *src, int size);
// Splits "TAG" or "TAG[N]" in place; returns N. Without a "[...]" it is 1;
// when N is not a positive int that ends the selector with its ']', the
// name keeps its '[' (so that no element matches) and 1 is returned.
int parse_tag_selector(char *text);
// Splits "IDNAME=VALUE" or "VALUE" in place: text becomes the value, name
// (room for 513 bytes) receives the attribute name ("Id" when none is given).
void parse_id_selector(char *text, char *name);
