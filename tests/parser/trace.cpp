/*
 * Turns a parse into a string that tests can compare. trace_parse creates a parser, installs
 * handlers that write to a local Recorder, feeds the input through read_piece and copies the
 * results out before it frees the parser; trace wraps it and appends the error. The handlers
 * capture nothing and reach the Recorder through userData, which must therefore be set before
 * parser_parse and stay valid until it returns.
 */
#include "trace.h"

#include "attribute_facts.h"

#include <cstring>

namespace {

struct Source {
    const std::string *text;
    size_t at = 0;
    int pieceSize = 0;
};

// Delivers the least of what is asked for, the piece size if one is set, and what is left. It
// returns 1 together with the last bytes; for an empty text the first call delivers 0 bytes and
// returns 1.
int read_piece(char *dest, int wanted, int *delivered, void *source) {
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

struct Recorder {
    std::string events;
    int count = 0;
    int abortAt = -1;
    const char *alias = nullptr;

    // The event is recorded even when it is the one that stops the parse. count is compared before
    // it is raised, so abortAt 0 stops at the first event and -1 never matches.
    int add(const std::string &line) {
        if (!events.empty()) events += "; ";
        events += line;
        return count++ == abortAt ? HANDLER_STOP : HANDLER_GO_ON;
    }
};

Recorder *rec(void *userData) { return static_cast<Recorder *>(userData); }
// Shows a null argument as "-", so that it differs from an empty string in the trace.
std::string str(const char *s) { return s ? s : "-"; }
std::string text(const char *t, int n) { return std::string(t, static_cast<size_t>(n)); }

// Gives nothing when all three are empty, which keeps traces without namespaces short. Uri "u",
// local name "e" and prefix "p" give " {u}e p=p". The pointers are read unchecked and must not be
// null.
std::string names(const char *nsUri, const char *localName, const char *prefix) {
    if (!*nsUri && !*localName && !*prefix) return "";
    std::string s = " {" + std::string(nsUri) + "}" + localName;
    if (*prefix) s += " p=" + std::string(prefix);
    return s;
}

void install(ParserEvents &e) {
    e.onStartDocument = [](void *u) { return rec(u)->add("startDocument"); };
    e.onEndDocument = [](void *u) { return rec(u)->add("endDocument"); };
    e.onStartCdata = [](void *u) { return rec(u)->add("startCdata"); };
    e.onEndCdata = [](void *u) { return rec(u)->add("endCdata"); };
    e.onEndDoctype = [](void *u) { return rec(u)->add("endDoctype"); };
    e.onCharacters = [](void *u, const char *t, int n) { return rec(u)->add("chars(" + text(t, n) + ")"); };
    e.onWhitespace = [](void *u, const char *t, int n) { return rec(u)->add("ws(" + text(t, n) + ")"); };
    e.onComment = [](void *u, const char *t, int n) { return rec(u)->add("comment(" + text(t, n) + ")"); };
    // Only answers the parser; it adds no event and so does not shift the indices that abortAt
    // counts.
    e.onEncodingAlias = [](void *u, const char *) -> const char * { return rec(u)->alias; };
    e.onStartElement = [](void *u, const char *ns, const char *local, const char *q, AttributeList *list) {
        std::string s = "start " + std::string(q);
        const char *prefix = "";
        (void)prefix;
        s += names(ns, local, "");
        for (int i = 0; i < list->count; ++i) {
            auto *a = static_cast<Attribute *>(vector_get(list, i));
            s += " " + std::string(a->qName) + "='" + a->value + "'" + names(a->nsUri, a->localName, a->prefix);
            // Whatever this returns goes into the event's line, so a nonempty answer makes the
            // comparison with an expected trace fail.
            s += carried_facts_wrong(*a);
        }
        return rec(u)->add(s);
    };
    e.onEndElement = [](void *u, const char *ns, const char *local, const char *q) {
        return rec(u)->add("end " + std::string(q) + names(ns, local, ""));
    };
    e.onProcessingInstruction = [](void *u, const char *t, const char *d) {
        return rec(u)->add("pi(" + std::string(t) + "|" + d + ")");
    };
    e.onXmlDecl = [](void *u, const char *v, const char *enc, const char *sa) {
        return rec(u)->add("xmldecl(" + str(v) + "|" + str(enc) + "|" + str(sa) + ")");
    };
    e.onSkippedEntity = [](void *u, const char *n) { return rec(u)->add("skipped(" + std::string(n) + ")"); };
    e.onStartDoctype = [](void *u, const char *n, const char *p, const char *s, int sub) {
        return rec(u)->add("doctype(" + str(n) + "|" + str(p) + "|" + str(s) + "|" + std::to_string(sub) + ")");
    };
}

}  // namespace

std::string TraceResult::error() const {
    if (errorCode == 0) return "";
    return std::to_string(errorCode) + " '" + errorText + "' " + std::to_string(errorLine) + ":" +
           std::to_string(errorColumn);
}

// If the parser cannot be created the result keeps its defaults, ok 0 with code 0 and no events.
TraceResult trace_parse(const std::string &input, const TraceOptions &options) {
    TraceResult result;
    XmlParser *parser = nullptr;
    if (!parser_create(&parser)) return result;
    Recorder recorder;
    recorder.abortAt = options.abortAtEvent;
    recorder.alias = options.alias;
    parser->userData = &recorder;
    parser->flags = options.flags;
    install(parser->events);
    if (options.withOnError) {
        // Writes to events directly instead of through add, so an error takes no event index and
        // cannot trigger the abort.
        parser->events.onError = [](XmlParser *p) {
            // Errors go into the trace too, so that their order shows.
            rec(p->userData)->events += (rec(p->userData)->events.empty() ? "" : "; ");
            rec(p->userData)->events += "error(" + std::to_string(p->errorCode) + ")";
            return 0;
        };
    }
    Source source{&input, 0, options.pieceSize};
    result.ok = parser_parse(parser, read_piece, &source);
    result.events = recorder.events;
    result.errorCode = parser->errorCode;
    result.errorText = parser->errorText;
    result.errorLine = parser->errorLine;
    result.errorColumn = parser->errorColumn;
    parser_free(parser);
    return result;
}

// The error shows twice: as error(10) at its place among the events, and in full at the end, as in
// " => 10 'Expected 'b', found 'a'' 1:11".
std::string trace(const std::string &input, unsigned flags, int pieceSize) {
    TraceOptions o;
    o.flags = flags;
    o.pieceSize = pieceSize;
    TraceResult r = trace_parse(input, o);
    std::string s = r.events;
    if (r.errorCode) s += " => " + r.error();
    return s;
}
