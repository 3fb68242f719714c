#include "c14n/owners.h"

#include <new>

#include "base/last_error.h"
#include "base/memory.h"
#include "base/platform.h"

namespace {

// The parser asks for a few hundred bytes at a time; with the default stream
// buffer that is a read call per 4 KB of input.
constexpr size_t INPUT_BUFFER_SIZE = 65536;

// A sink's block, kept by the thread for its next run: the stage makes it
// large, and taking it from the heap was a good part of a small document's
// cost. A run inside a run takes a block of its own.
struct SpareSink {
    void *block = nullptr;
    ~SpareSink() { ordel_free(block); }
};

thread_local SpareSink spare;

}  // namespace

void FileCloser::operator()(FILE *f) const noexcept {
    std::fclose(f);
    ordel_free(buffer);
}

FilePtr open_input(const char *path) {
    FilePtr file(platform_fopen(path, "rb"));
    if (!file) {
        error_append("Error opening file '%s'", path);
        return file;
    }
    // Without the buffer (no memory) the default one serves.
    if (char *buffer = static_cast<char *>(ordel_malloc(INPUT_BUFFER_SIZE))) {
        if (std::setvbuf(file.get(), buffer, _IOFBF, INPUT_BUFFER_SIZE) == 0)
            file.get_deleter().buffer = buffer;
        else
            ordel_free(buffer);
    }
    return file;
}

void SinkDeleter::operator()(OutputSink *sink) const noexcept {
    sink_release(sink);
    sink->~OutputSink();
    if (spare.block == nullptr)
        spare.block = sink;
    else
        ordel_free(sink);
}

SinkPtr make_sink() {
    void *block = spare.block;
    spare.block = nullptr;
    if (block == nullptr)
        block = ordel_malloc(sizeof(OutputSink));
    if (block == nullptr)
        return SinkPtr();
    return SinkPtr(new (block) OutputSink);
}

InputSource file_source(FILE *file, const char *path) {
    InputSource input;
    input.kind = INPUT_FILE;
    input.file = file;
    input.path = path;
    return input;
}

InputSource memory_source(MemorySource *memory) {
    InputSource input;
    input.kind = INPUT_MEMORY;
    input.memory = memory;
    return input;
}
