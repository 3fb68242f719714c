#include "trace.h"

#include "attribute_facts.h"
#include "trace_common.h"

namespace {

using trace_common::read_piece;
using trace_common::Source;
using trace_common::str;
using trace_common::text;

struct Recorder {
    std::string events;
    int count = 0;
    int abortAt = -1;
    const char *alias = nullptr;

    int add(const std::string &line) {
        trace_common::append_event(events, line);
        return count++ == abortAt ? HANDLER_STOP : HANDLER_GO_ON;
    }
};

Recorder *rec(void *userData) { return static_cast<Recorder *>(userData); }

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
    trace_common::install_shared<Recorder>(e);
    e.onStartCdata = [](void *u) { return rec(u)->add("startCdata"); };
    e.onEndCdata = [](void *u) { return rec(u)->add("endCdata"); };
    e.onEncodingAlias = [](void *u, const char *) -> const char * { return rec(u)->alias; };
    e.onStartElement = [](void *u, const char *ns, const char *local, const char *q, AttributeList *list) {
        std::string s = "start " + std::string(q);
        s += names(ns, local, "");
        for (int i = 0; i < list->count; ++i) {
            auto *a = static_cast<Attribute *>(vector_get(list, i));
            s += " " + std::string(a->qName) + "='" + a->value + "'" + names(a->nsUri, a->localName, a->prefix);
            s += carried_facts_wrong(*a);
        }
        return rec(u)->add(s);
    };
    e.onEndElement = [](void *u, const char *ns, const char *local, const char *q) {
        return rec(u)->add("end " + std::string(q) + names(ns, local, ""));
    };
    e.onXmlDecl = [](void *u, const char *v, const char *enc, const char *sa) {
        return rec(u)->add("xmldecl(" + str(v) + "|" + str(enc) + "|" + str(sa) + ")");
    };
}

}  // namespace

std::string TraceResult::error() const {
    if (errorCode == 0) return "";
    return std::to_string(errorCode) + " '" + errorText + "' " + std::to_string(errorLine) + ":" +
           std::to_string(errorColumn);
}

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
        parser->events.onError = [](XmlParser *p) {
            // Errors go into the trace too, so that their order shows.
            rec(p->userData)->events += (rec(p->userData)->events.empty() ? "" : "; ");
            rec(p->userData)->events += "error(" + std::to_string(p->errorCode) + ")";
            return 0;
        };
    }
    if (options.lengthKnown) parser->inputLength = static_cast<long long>(input.size());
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
