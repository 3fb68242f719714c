// The five targets: open the document, make the sink, run, and deliver the
// canonical text, its digest, or nothing (the file target).
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "c14n/c14n.h"
#include "c14n/owners.h"
#include "digest/base64.h"
#include "digest/byte_order.h"
#include "digest/digest.h"
#include "ordelcore.h"
#include "base/last_error.h"
#include "base/memory.h"
#include "base/platform.h"

namespace {

constexpr int TEXT_STEP = 256;

// Runs the document of input into a buffer sink that stores at most keep
// bytes; on success length is the length of the whole canonical form and, if
// it is no longer than keep, text is that form (NUL-terminated, owned by the
// sink).
int collect(SinkPtr &sink, InputSource *input, const SelectionSpec &sel, const char *prefixList,
            uint32_t options, int keep, const char **text, int *length) {
    sink = make_sink();
    if (!sink) {
        return out_of_memory();
    }
    sink_init_buffer(sink.get(), keep);
    const int rc = c14n_run(sink.get(), input, sel, prefixList, options);
    if (rc != 0)
        return rc;
    if (sink->total <= keep) {
        if (bytebuf_terminate(&sink->buffer) == nullptr) {
            return out_of_memory();
        }
        *text = sink->buffer.data;
    }
    *length = sink->total;
    return 0;
}

int collect_file(SinkPtr &sink, const char *inputFile, const SelectionSpec &sel,
                 const char *prefixList, uint32_t options, int keep, const char **text,
                 int *length) {
    FilePtr file = open_input(inputFile);
    if (!file)
        return -OPEN_ERROR;
    InputSource input = file_source(file.get(), inputFile);
    return collect(sink, &input, sel, prefixList, options, keep, text, length);
}

int collect_memory(SinkPtr &sink, const char *xmlData, int xmlDataLen, const SelectionSpec &sel,
                   const char *prefixList, uint32_t options, int keep, const char **text,
                   int *length) {
    // The record lives on the stack: it cannot fail to be had.
    MemorySource memory{xmlData, xmlDataLen, 0};
    InputSource input = memory_source(&memory);
    return collect(sink, &input, sel, prefixList, options, keep, text, length);
}

// What a caller's buffer can take: nothing for a length query. A longer text
// ends in -6 whatever it holds, so it need not be kept.
int bytes_to_keep(const char *output, int capacity) {
    return output == nullptr ? 0 : capacity;
}

// The digest chosen by options & 0xF000: SHA-1 for any value but the three
// others.
DigestKind digest_kind_of(uint32_t options) {
    switch (options & 0xF000u) {
    case C14N_DIG_SHA256: return DigestKind::Sha256;
    case C14N_DIG_SHA384: return DigestKind::Sha384;
    case C14N_DIG_SHA512: return DigestKind::Sha512;
    default: return DigestKind::Sha1;
    }
}

// The digest being computed and, while output may still be taken back, its
// state at the mark.
struct DigestSink {
    DigestContext now;
    DigestContext saved;
    bool marked = false;  // saved holds a state of the document's bytes
};

bool hash_bytes(void *user, const char *bytes, size_t n) {
    digest_update(&static_cast<DigestSink *>(user)->now, bytes, n);
    return true;
}

void save_digest(void *user) {
    DigestSink *d = static_cast<DigestSink *>(user);
    d->saved = d->now;
    d->marked = true;
}

void restore_digest(void *user) {
    DigestSink *d = static_cast<DigestSink *>(user);
    d->now = d->saved;
}

// The stage of a digest's sink: a small document in memory is hashed in a
// few pieces from a block the heap hands out quickly; anything else in the
// full stage.
int digest_stage(const InputSource *input) {
    constexpr int SMALL_STAGE = 512;
    if (input->kind == INPUT_MEMORY && input->memory->length <= SMALL_STAGE)
        return SMALL_STAGE;
    return SINK_STAGE_SIZE;
}

// Hashes the canonical bytes as the run produces them, so that memory stays
// with the nesting depth and no length limit applies; then delivers the
// base64 text of the digest. The sink's block comes from the heap, not this
// frame: a caller's thread may have a small stack.
int digest_run(char *output, int capacity, InputSource *input, const SelectionSpec &sel,
               const char *prefixList, uint32_t options) {
    SinkPtr sink = make_sink(digest_stage(input));
    if (!sink) {
        return out_of_memory();
    }
    DigestSink digest;
    digest_init(&digest.now, digest_kind_of(options));
    digest.saved = digest.now;
    sink_init_callback(sink.get(), hash_bytes, &digest);
    sink->save = save_digest;
    sink->restore = restore_digest;
    const int rc = c14n_run(sink.get(), input, sel, prefixList, options);
    unsigned char value[DIGEST_MAX_SIZE];
    const int size = digest_final(value, &digest.now);
    // Until a mark, saved is the starting state: nothing of the document.
    if (digest.marked)
        digest_detail::wipe(&digest.saved, sizeof digest.saved);
    if (rc != 0)
        return rc;
    char encoded[89];
    const int n = base64_encode(encoded, value, size, static_cast<int>(sizeof encoded));
    return deliver_to_caller(output, capacity, encoded, n, true);
}

}  // namespace

// ---- sinks ------------------------------------------------------------------

void sink_init_file(OutputSink *sink, FILE *file, const char *path) {
    sink->kind = SINK_TO_FILE;
    sink->file = file;
    sink->path = path;
    sink->status = SINK_OK;
    sink->used = 0;
    // The sink stages its bytes itself; an unbuffered stream reports a
    // failed write at once.
    std::setvbuf(file, nullptr, _IONBF, 0);
}

void sink_init_buffer(OutputSink *sink, int keep) {
    sink->kind = SINK_TO_BUFFER;
    sink->file = nullptr;
    sink->keep = keep;
    sink->total = 0;
    sink->status = SINK_OK;
    sink->used = 0;
    bytebuf_init(&sink->buffer, TEXT_STEP);
    // A caller that gives its capacity has usually asked for the length
    // first: the text will fill it, so it is taken at once (without this it
    // would grow a step at a time). If that much is not to be had, the
    // buffer grows as needed instead.
    if (keep > 0 && keep < INT_MAX)
        (void)bytebuf_reserve(&sink->buffer, keep + 1);
}

void sink_init_callback(OutputSink *sink, SinkWriteFn write, void *user) {
    sink->kind = SINK_TO_CALLBACK;
    sink->file = nullptr;
    sink->write = write;
    sink->user = user;
    sink->status = SINK_OK;
    sink->used = 0;
}

void sink_release(OutputSink *sink) {
    if (sink->kind == SINK_TO_BUFFER)
        bytebuf_release(&sink->buffer);
    bytebuf_release(&sink->held);
}

namespace {

// Hands n bytes to where the sink's kind sends them.
bool pass_on(OutputSink *sink, const char *bytes, int n) {
    if (n == 0)
        return true;
    if (sink->kind == SINK_TO_CALLBACK) {
        if (!sink->write(sink->user, bytes, static_cast<size_t>(n))) {
            sink->status = SINK_WRITE_FAILED;
            return false;
        }
        return true;
    }
    if (sink->kind == SINK_TO_FILE) {
        if (std::fwrite(bytes, 1, static_cast<size_t>(n), sink->file) != static_cast<size_t>(n)) {
            sink->status = SINK_WRITE_FAILED;
            error_append("Error writing file '%s'", sink->path);
            return false;
        }
        sink->written += n;
        return true;
    }
    ByteBuffer *b = &sink->buffer;
    // A text over INT_MAX bytes has no length to return, kept or not.
    if (n > INT_MAX - sink->total) {
        sink->status = SINK_NO_MEMORY;
        out_of_memory();
        return false;
    }
    sink->total += n;
    if (sink->total > sink->keep) {
        bytebuf_release(b);
        return true;
    }
    if (bytebuf_append(b, bytes, n) == nullptr) {
        sink->status = SINK_NO_MEMORY;
        out_of_memory();
        return false;
    }
    return true;
}

// Appends the staged bytes to the held ones.
bool hold(OutputSink *sink, const char *bytes, int n) {
    ByteBuffer *b = &sink->held;
    if (n > INT_MAX - b->length) {
        sink->status = SINK_NO_MEMORY;
        out_of_memory();
        return false;
    }
    if (n > 0 && bytebuf_append(b, bytes, n) == nullptr) {
        sink->status = SINK_NO_MEMORY;
        out_of_memory();
        return false;
    }
    return true;
}

}  // namespace

bool sink_flush(OutputSink *sink) {
    const int n = sink->used;
    sink->used = 0;
    if (sink->status != SINK_OK)
        return false;
    return sink->marking == MARK_HOLD ? hold(sink, sink->stage, n) : pass_on(sink, sink->stage, n);
}

void sink_mark(OutputSink *sink) {
    // The mark stands where the staged bytes end: they are handed on first.
    if (!sink_flush(sink))
        return;
    if (sink->kind == SINK_TO_FILE && sink->canRewind) {
        sink->marking = MARK_REWIND;
        sink->markWritten = sink->written;
    } else if (sink->kind == SINK_TO_CALLBACK && sink->save != nullptr && sink->restore != nullptr) {
        sink->marking = MARK_REWIND;
        sink->save(sink->user);
    } else {
        sink->marking = MARK_HOLD;
        bytebuf_init(&sink->held, 4096);
    }
}

void sink_commit(OutputSink *sink) {
    const int marking = sink->marking;
    sink->marking = 0;
    if (marking != MARK_HOLD)
        return;
    // The held bytes come before the staged ones.
    if (sink->status == SINK_OK)
        (void)pass_on(sink, sink->held.data, sink->held.length);
    bytebuf_release(&sink->held);
}

void sink_rollback(OutputSink *sink) {
    const int marking = sink->marking;
    sink->marking = 0;
    sink->used = 0;
    if (marking == MARK_HOLD) {
        bytebuf_release(&sink->held);
    } else if (marking == MARK_REWIND && sink->status == SINK_OK) {
        if (sink->kind == SINK_TO_CALLBACK) {
            sink->restore(sink->user);
        } else if (sink->written != sink->markWritten) {
            if (!output_truncate(sink->file, sink->markWritten)) {
                sink->status = SINK_WRITE_FAILED;
                error_append("Error writing file '%s'", sink->path);
            }
            sink->written = sink->markWritten;
        }
    }
}

void sink_write_slow(OutputSink *sink, const char *bytes, size_t n) {
    while (n > 0) {
        if (sink->used == sink->stageSize && !sink_flush(sink))
            return;
        const size_t room = sink_room(sink);
        const size_t piece = n < room ? n : room;
        std::memcpy(sink->stage + sink->used, bytes, piece);
        sink->used += static_cast<int>(piece);
        bytes += piece;
        n -= piece;
    }
}

// ---- targets ----------------------------------------------------------------

// A regular output goes to a temporary file beside it, moved over the name
// only when the run wrote the whole canonical form: a failed run leaves the
// earlier file as it was and no partial one. An output that is the input is
// refused before anything is written.
int target_file_to_file(const char *outputFile, const char *inputFile, const SelectionSpec &sel,
                        const char *prefixList, uint32_t options) {
    FilePtr in = open_input(inputFile);
    if (!in)
        return -OPEN_ERROR;
    OutputFile out;
    switch (output_open(&out, outputFile, in.get())) {
    case OUTPUT_OPENED:
        break;
    case OUTPUT_NO_MEMORY:
        return out_of_memory();
    case OUTPUT_IS_INPUT:
        error_append("Error creating file '%s'", outputFile);
        error_append("The output file is the input file");
        return -CREATE_ERROR;
    default:
        error_append("Error creating file '%s'", outputFile);
        return -CREATE_ERROR;
    }
    SinkPtr sink = make_sink();
    if (!sink) {
        std::fclose(out.file);
        output_discard(&out);
        return out_of_memory();
    }
    sink_init_file(sink.get(), out.file, outputFile);
    sink->canRewind = out.tempPath != nullptr;
    InputSource input = file_source(in.get(), inputFile);
    int rc = c14n_run(sink.get(), &input, sel, prefixList, options);
    // A full disk may show only when the file is closed.
    const bool closed = std::fclose(out.file) == 0;
    if (sink->status == SINK_WRITE_FAILED) {
        rc = -WRITE_ERROR;
    } else if (!closed) {
        error_append("Error writing file '%s'", outputFile);
        rc = -WRITE_ERROR;
    }
    // A selection not met leaves a complete canonical form all the same.
    const bool complete = rc == 0 || (rc == -NO_DATA_ERROR && sink->finished);
    if (!complete) {
        output_discard(&out);
    } else if (!output_commit(&out)) {
        error_append("Error creating file '%s'", outputFile);
        rc = -CREATE_ERROR;
    }
    return rc;
}

int target_file_to_string(char *output, int capacity, const char *inputFile,
                          const SelectionSpec &sel, const char *prefixList, uint32_t options) {
    SinkPtr sink;
    const char *text = nullptr;
    int length = 0;
    const int rc = collect_file(sink, inputFile, sel, prefixList, options,
                                bytes_to_keep(output, capacity), &text, &length);
    return rc != 0 ? rc : deliver_to_caller(output, capacity, text, length, true);
}

int target_string_to_string(char *output, int capacity, const char *xmlData, int xmlDataLen,
                            const SelectionSpec &sel, const char *prefixList, uint32_t options) {
    SinkPtr sink;
    const char *text = nullptr;
    int length = 0;
    const int rc = collect_memory(sink, xmlData, xmlDataLen, sel, prefixList, options,
                                   bytes_to_keep(output, capacity), &text, &length);
    return rc != 0 ? rc : deliver_to_caller(output, capacity, text, length, true);
}

int target_file_to_digest(char *output, int capacity, const char *inputFile,
                          const SelectionSpec &sel, const char *prefixList, uint32_t options) {
    FilePtr file = open_input(inputFile);
    if (!file)
        return -OPEN_ERROR;
    InputSource input = file_source(file.get(), inputFile);
    return digest_run(output, capacity, &input, sel, prefixList, options);
}

int target_string_to_digest(char *output, int capacity, const char *xmlData, int xmlDataLen,
                            const SelectionSpec &sel, const char *prefixList, uint32_t options) {
    MemorySource memory{xmlData, xmlDataLen, 0};
    InputSource input = memory_source(&memory);
    return digest_run(output, capacity, &input, sel, prefixList, options);
}
