#include "c14n/owners.h"

#include <new>

#include "base/last_error.h"
#include "base/memory.h"
#include "base/platform.h"

namespace {

// The parser asks for a few hundred bytes at a time; with the default stream
// buffer that is a read call per 4 KB of input.
constexpr size_t INPUT_BUFFER_SIZE = 65536;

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
    ordel_free(sink);
}

SinkPtr make_sink(int stageSize) {
    void *block = ordel_malloc(sizeof(OutputSink) + static_cast<size_t>(stageSize));
    if (block == nullptr)
        return SinkPtr();
    auto *sink = new (block) OutputSink;
    sink->stageSize = stageSize;
    sink->stage = reinterpret_cast<char *>(sink + 1);
    return SinkPtr(sink);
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
