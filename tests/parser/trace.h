// Test helper: runs the parser over a byte string with every handler
// installed and records each event as one line of text, so that a test case
// is a table row of input, flags and expected trace.
#pragma once

#include <string>

#include "parser/parser.h"

struct TraceOptions {
    unsigned flags = PF_NAMESPACES | PF_EXPAND_EXTERNAL;
    int pieceSize = 0;       // bytes per reader call; 0 delivers what is asked
    int abortAtEvent = -1;   // the handler of the event with this index returns 1
    bool withOnError = true;
    const char *alias = nullptr;  // onEncodingAlias maps every name to this
    bool lengthKnown = false;     // the parser is told the input's length, as for a document in memory
};

struct TraceResult {
    int ok = 0;
    std::string events;  // "; "-separated
    int errorCode = 0;
    std::string errorText;
    int errorLine = 0;
    int errorColumn = 0;
    // "code 'message' line:column", or "" after a successful parse
    std::string error() const;
};

TraceResult trace_parse(const std::string &input, const TraceOptions &options = {});

// The events only, with the error appended as "error(code 'message' l:c)".
std::string trace(const std::string &input, unsigned flags = PF_NAMESPACES | PF_EXPAND_EXTERNAL,
                  int pieceSize = 0);
