// The document behind a handle, read the same way by every pass: a file is
// opened once and must stay the file it was (identity, size, modification
// time); what cannot be read twice (a pipe, a device) is read once into
// memory.
#pragma once

#include "c14n/c14n.h"

struct SigDocument;

// Opens doc->path for the life of the handle. 0, or -1 / -9 / -10 with the
// reason in the last-error text.
[[nodiscard]] int sig_open_document(SigDocument *doc);

// The document from its start, for one pass: input reads it (memory is the
// state of a memory source). 0, or -9 when the file is no longer the one
// opened, -3 when it cannot be read from its start.
[[nodiscard]] int sig_document_source(const SigDocument &doc, InputSource *input, MemorySource *memory);
