// The owners of what a run reads and writes: its input file (with a large
// stream buffer) and its sink (on the heap). Used by the targets and by the
// signature layer's runs.
#pragma once

#include <cstdio>
#include <memory>

#include "c14n/c14n.h"

// Closes the file, then frees the stream buffer open_input gave it (if any).
struct FileCloser {
    char *buffer = nullptr;
    void operator()(FILE *f) const noexcept;
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// Opens path to be read by a run; null, with "Error opening file '%s'"
// appended to the last-error text, when it cannot.
[[nodiscard]] FilePtr open_input(const char *path);

// The sink lives on the heap: its staging area is too large for some
// callers' stacks.
struct SinkDeleter {
    void operator()(OutputSink *sink) const noexcept;
};
using SinkPtr = std::unique_ptr<OutputSink, SinkDeleter>;

// A new sink, not yet initialised; null when memory runs out. A sink that
// collects a small text takes a small stage: less memory to touch.
[[nodiscard]] SinkPtr make_sink(int stageSize = SINK_STAGE_SIZE);

InputSource file_source(FILE *file, const char *path);
InputSource memory_source(MemorySource *memory);
