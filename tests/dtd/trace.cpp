#include "trace.h"

#include "../parser/attribute_facts.h"
#include "../parser/trace_common.h"

namespace {

using trace_common::read_piece;
using trace_common::Source;
using trace_common::str;
using trace_common::text;

struct Recorder {
    const DtdTraceOptions *options;
    std::string events;
    std::map<const ExternalInput *, Source> open;

    int add(const std::string &line) {
        trace_common::append_event(events, line);
        return HANDLER_GO_ON;
    }
};

Recorder *rec(void *userData) { return static_cast<Recorder *>(userData); }

// Indexed directly by Entity::kind, so the order must follow the kind values and a new kind needs
// an entry here.
const char *const KINDS[] = {"?", "pi", "gi", "pe", "ge", "unparsed", "doctype"};

void install(ParserEvents &e, const DtdTraceOptions &o) {
    trace_common::install_shared<Recorder>(e);
    e.onStartElement = [](void *u, const char *ns, const char *, const char *q, AttributeList *list) {
        std::string s = "start " + std::string(q);
        if (*ns) s += " {" + std::string(ns) + "}";
        for (int i = 0; i < list->count; ++i) {
            auto *a = static_cast<Attribute *>(vector_get(list, i));
            s += " " + std::string(a->qName) + "='" + a->value + "'";
            if (*a->nsUri) s += "{" + std::string(a->nsUri) + "}";
            s += carried_facts_wrong(*a);
        }
        return rec(u)->add(s);
    };
    e.onEndElement = [](void *u, const char *, const char *, const char *q) {
        return rec(u)->add("end " + std::string(q));
    };
    if (o.entityEvents) {
        e.onStartEntity = [](void *u, Entity *en) { return rec(u)->add("startEntity(" + str(en->name) + ")"); };
        e.onEndEntity = [](void *u, Entity *en) { return rec(u)->add("endEntity(" + str(en->name) + ")"); };
    }
    if (o.openHandler) {
        e.onOpenExternalEntity = [](void *u, Entity *en, ExternalInput *input) {
            Recorder *r = rec(u);
            r->add("open(" + str(en->name) + "|" + str(en->systemId) + "|" + str(en->base) + ")");
            auto found = r->options->files.find(str(en->systemId));
            if (found == r->options->files.end()) return HANDLER_GO_ON;  // not opened: contributes nothing
            Source &s = r->open[input];
            s = Source{&found->second, 0, r->options->pieceSize};
            input->source = &s;
            input->reader = read_piece;
            input->location = found->first.c_str();
            return HANDLER_GO_ON;
        };
        e.onCloseExternalEntity = [](void *u, Entity *en, ExternalInput *input) {
            Recorder *r = rec(u);
            r->open.erase(input);
            return r->add("close(" + str(en->name) + ")");
        };
    }
    if (o.declarations) {
        e.onEntityDecl = [](void *u, Entity *en) {
            std::string s = "entity(" + std::string(KINDS[en->kind]) + " " + en->name;
            if (en->value) s += " '" + std::string(en->value, static_cast<size_t>(en->valueLength)) + "'";
            if (en->publicId) s += " P=" + std::string(en->publicId);
            if (en->systemId) s += " S=" + std::string(en->systemId);
            if (en->notation) s += " N=" + std::string(en->notation);
            return rec(u)->add(s + ")");
        };
        e.onNotationDecl = [](void *u, const char *n, const char *p, const char *s) {
            return rec(u)->add("notation(" + std::string(n) + "|" + str(p) + "|" + str(s) + ")");
        };
        e.onElementDecl = [](void *u, const char *n, const void *model) {
            return rec(u)->add("element(" + std::string(n) + "|" + static_cast<const char *>(model) + ")");
        };
        e.onAttlistDecl = [](void *u, const char *el, const char *at, int type, const char *en, int kind,
                             const char *dv) {
            return rec(u)->add("attlist(" + std::string(el) + "|" + at + "|" + std::to_string(type) + "|" + str(en) +
                               "|" + std::to_string(kind) + "|" + str(dv) + ")");
        };
    }
    e.onError = [](XmlParser *p) {
        rec(p->userData)->add("error(" + std::to_string(p->errorCode) + ")");
        return 0;
    };
}

}  // namespace

std::string dtd_trace(const std::string &input, const DtdTraceOptions &options) {
    XmlParser *parser = nullptr;
    if (!parser_create(&parser)) return "parser_create failed";
    Recorder recorder{&options, {}, {}};
    // The handlers reach the recorder through this pointer, so it must be set before parsing
    // starts.
    parser->userData = &recorder;
    parser->flags = options.flags;
    install(parser->events, options);
    Source source{&input, 0, options.pieceSize};
    (void)parser_parse(parser, read_piece, &source);
    std::string s = recorder.events;
    if (parser->errorCode)
        s += " => " + std::to_string(parser->errorCode) + " '" + parser->errorText + "' " +
             std::to_string(parser->errorLine) + ":" + std::to_string(parser->errorColumn);
    // Comes last because the error fields above are read from the parser.
    parser_free(parser);
    return s;
}
