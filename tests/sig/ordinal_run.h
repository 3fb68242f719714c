// The core's canonical form of a subset chosen as the signature layer
// chooses it: the subtree of the apex-th element without that of the
// exclude-th (element ordinals from 1 in document order; 0 for none).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "c14n/c14n.h"
#include "c14n/owners.h"

namespace ordinal_run {

inline bool append(void *user, const char *bytes, size_t n) {
    static_cast<std::string *>(user)->append(bytes, n);
    return true;
}

// The canonical bytes written; *rc is c14n_run's result.
inline std::string c14n_by_ordinal(const std::string &doc, int apex, int exclude, uint32_t options,
                                   const char *prefixList, int *rc) {
    std::string out;
    SinkPtr sink = make_sink();
    sink_init_callback(sink.get(), append, &out);
    MemorySource memory{doc.data(), static_cast<int>(doc.size()), 0};
    InputSource input;
    input.kind = INPUT_MEMORY;
    input.memory = &memory;
    SelectionSpec sel;
    sel.subsetOrdinal = apex;
    sel.excludeOrdinal = exclude;
    *rc = c14n_run(sink.get(), &input, sel, prefixList, options);
    return out;
}

}  // namespace ordinal_run
