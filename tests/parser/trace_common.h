// What the parser's two trace helpers share (tests/parser/trace.cpp and
// tests/dtd/trace.cpp): the reader over a string in pieces and the handlers
// whose lines they write alike. A Recorder has add(line) -> handler result.
#pragma once

#include <cstring>
#include <string>

#include "parser/parser.h"

namespace trace_common {

struct Source {
    const std::string *text;
    size_t at = 0;
    int pieceSize = 0;  // bytes per call at most; 0 gives what is asked
};

inline int read_piece(char *dest, int wanted, int *delivered, void *source) {
    auto *s = static_cast<Source *>(source);
    size_t left = s->text->size() - s->at;
    size_t n = static_cast<size_t>(wanted);
    if (s->pieceSize > 0 && n > static_cast<size_t>(s->pieceSize)) n = static_cast<size_t>(s->pieceSize);
    if (n > left) n = left;
    std::memcpy(dest, s->text->data() + s->at, n);
    s->at += n;
    *delivered = static_cast<int>(n);
    return s->at == s->text->size() ? 1 : 0;
}

// Events joined with "; ".
inline void append_event(std::string &events, const std::string &line) {
    if (!events.empty()) events += "; ";
    events += line;
}

inline std::string str(const char *s) { return s ? s : "-"; }
inline std::string text(const char *t, int n) { return std::string(t, static_cast<size_t>(n)); }

template <class Recorder>
void install_shared(ParserEvents &e) {
    static constexpr auto rec = [](void *u) { return static_cast<Recorder *>(u); };
    e.onStartDocument = [](void *u) { return rec(u)->add("startDocument"); };
    e.onEndDocument = [](void *u) { return rec(u)->add("endDocument"); };
    e.onEndDoctype = [](void *u) { return rec(u)->add("endDoctype"); };
    e.onCharacters = [](void *u, const char *t, int n) { return rec(u)->add("chars(" + text(t, n) + ")"); };
    e.onWhitespace = [](void *u, const char *t, int n) { return rec(u)->add("ws(" + text(t, n) + ")"); };
    e.onComment = [](void *u, const char *t, int n) { return rec(u)->add("comment(" + text(t, n) + ")"); };
    e.onProcessingInstruction = [](void *u, const char *t, const char *d) {
        return rec(u)->add("pi(" + std::string(t) + "|" + d + ")");
    };
    e.onSkippedEntity = [](void *u, const char *n) { return rec(u)->add("skipped(" + std::string(n) + ")"); };
    e.onStartDoctype = [](void *u, const char *n, const char *p, const char *s, int sub) {
        return rec(u)->add("doctype(" + str(n) + "|" + str(p) + "|" + str(s) + "|" + std::to_string(sub) + ")");
    };
}

}  // namespace trace_common
