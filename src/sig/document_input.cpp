#include "sig/document_input.h"

#include <climits>
#include <cstdio>
#include <new>

#include "ordelcore.h"
#include "base/last_error.h"
#include "sig/model.h"

namespace {

// A document that cannot be read twice is held whole; memory input takes at
// most this many bytes.
constexpr size_t HELD_LIMIT = INT_MAX;

int read_whole(SigDocument *doc) {
    char chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, doc->file.get())) > 0) {
        if (doc->held.size() + got > HELD_LIMIT) {
            error_append("Document '%s' too large to be read from a pipe or device", doc->path.c_str());
            return -BAD_XML_ERROR;
        }
        doc->held.append(chunk, got);
    }
    if (std::ferror(doc->file.get())) {
        error_append("Error reading file '%s'", doc->path.c_str());
        return -READ_ERROR;
    }
    doc->file.reset();
    doc->memory = doc->held.data();
    doc->memoryLength = doc->held.size();
    return 0;
}

}  // namespace

int sig_open_document(SigDocument *doc) {
    doc->file = open_input(doc->path.c_str());
    if (!doc->file)
        return -OPEN_ERROR;
    if (!platform_file_identity(doc->file.get(), &doc->identity)) {
        error_append("Error reading file '%s'", doc->path.c_str());
        return -READ_ERROR;
    }
    if (!doc->identity.regular)
        return read_whole(doc);
    doc->unread = true;
    return 0;
}

int sig_document_source(const SigDocument &doc, InputSource *input, MemorySource *memory) {
    if (!doc.file) {
        *memory = MemorySource{doc.memory, static_cast<int>(doc.memoryLength), 0};
        *input = memory_source(memory);
        ++doc.passes;
        return 0;
    }
    if (doc.unread) {
        doc.unread = false;
        *input = file_source(doc.file.get(), doc.path.c_str());
        ++doc.passes;
        return 0;
    }
    FileIdentity now;
    if (!platform_file_identity(doc.file.get(), &now) || !(now == doc.identity)) {
        error_append("The file '%s' changed since it was read", doc.path.c_str());
        return -BAD_XML_ERROR;
    }
    std::clearerr(doc.file.get());
    if (std::fseek(doc.file.get(), 0, SEEK_SET) != 0) {
        error_append("Error reading file '%s'", doc.path.c_str());
        return -READ_ERROR;
    }
    *input = file_source(doc.file.get(), doc.path.c_str());
    ++doc.passes;
    return 0;
}
