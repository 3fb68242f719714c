// Parser throughput over a generated document of about 40 MB (attributes,
// namespace declarations and prefixes, text with references, comments,
// CDATA), with no handlers and with handlers that count events.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "parser/parser.h"

namespace {

// Built once, on the first call, and then shared by both benchmarks. parse_once calls it ahead of
// the timed loop, so building the text is not measured.
const std::string &document() {
    static const std::string doc = [] {
        std::string d = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                        "<root xmlns=\"urn:example:root\" xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\">\n";
        // The limit is 41943040 bytes and is tested before each item, so the last item may run
        // past it, and the closing root tag comes on top.
        for (int i = 0; d.size() < (40u << 20); ++i) {
            const std::string n = std::to_string(i);
            d += "  <item id=\"i" + n + "\" ds:type=\"entry\" xml:lang=\"en\" count='" + n + "'>\n";
            d += "    <ds:name xmlns:x=\"urn:x\" x:code=\"c" + n + "\">Name number " + n + " &amp; more</ds:name>\n";
            d += "    <!-- comment for item " + n + " -->\n";
            d += "    <text>Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor "
                 "incididunt ut labore et dolore magna aliqua. &#xE9;t&#233; \xC3\xA9t\xC3\xA9</text>\n";
            d += "    <data><![CDATA[raw <data> " + n + "]]></data><empty/>\n";
            d += "  </item>\n";
        }
        d += "</root>\n";
        return d;
    }();
    return doc;
}

// Read position in a text it does not own. Each parse needs a fresh one starting at 0.
struct Source {
    const std::string *text;
    size_t at;
};

// Copies the smaller of what is wanted and what is left, and returns 1 together with the last
// bytes. With 10 bytes left and 4 wanted, the calls deliver 4, 4 and 2 and return 0, 0 and 1.
int read_memory(char *dest, int wanted, int *delivered, void *source) {
    auto *s = static_cast<Source *>(source);
    size_t n = s->text->size() - s->at;
    if (n > static_cast<size_t>(wanted)) n = static_cast<size_t>(wanted);
    std::memcpy(dest, s->text->data() + s->at, n);
    s->at += n;
    *delivered = static_cast<int>(n);
    return s->at == s->text->size() ? 1 : 0;
}

struct Counts {
    long elements = 0, attributes = 0, textBytes = 0, comments = 0;
};

// Creating and freeing the parser falls inside the timed loop, so its cost is part of the result.
// The counts add up over all iterations.
void parse_once(benchmark::State &state, bool handlers) {
    const std::string &doc = document();
    Counts counts;
    for (auto _ : state) {
        XmlParser *parser = nullptr;
        if (!parser_create(&parser)) {
            state.SkipWithError("parser_create failed");
            return;
        }
        // Set with and without handlers, so that the two benchmarks differ in the handlers alone.
        parser->flags |= PF_NSDECL_ATTRIBUTES;
        if (handlers) {
            parser->userData = &counts;
            // The lambdas capture nothing; the counts reach them through userData as the first
            // argument.
            parser->events.onStartElement = [](void *u, const char *, const char *, const char *, AttributeList *a) {
                auto *c = static_cast<Counts *>(u);
                c->elements++;
                c->attributes += a->count;
                return HANDLER_GO_ON;
            };
            // Counts nothing, but adds the cost of a call for each end tag.
            parser->events.onEndElement = [](void *, const char *, const char *, const char *) { return HANDLER_GO_ON; };
            parser->events.onCharacters = [](void *u, const char *, int n) {
                static_cast<Counts *>(u)->textBytes += n;
                return HANDLER_GO_ON;
            };
            // Adds to the same sum as onCharacters, so textBytes covers both kinds of text.
            parser->events.onWhitespace = [](void *u, const char *, int n) {
                static_cast<Counts *>(u)->textBytes += n;
                return HANDLER_GO_ON;
            };
            parser->events.onComment = [](void *u, const char *, int) {
                static_cast<Counts *>(u)->comments++;
                return HANDLER_GO_ON;
            };
        }
        Source source{&doc, 0};
        int ok = parser_parse(parser, read_memory, &source);
        // Freed before the result is tested, so the failure path releases it as well.
        parser_free(parser);
        if (!ok) {
            state.SkipWithError("parse failed");
            return;
        }
    }
    // Keeps the compiler from dropping the counting as unused work.
    benchmark::DoNotOptimize(counts);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(doc.size()));
    // Has no rate flag, so it shows the size of the document, a little over 41.9, and not a speed.
    state.counters["MB"] = static_cast<double>(doc.size()) / 1e6;
}

void BM_ParseNoHandlers(benchmark::State &state) { parse_once(state, false); }
void BM_ParseCountingHandlers(benchmark::State &state) { parse_once(state, true); }

BENCHMARK(BM_ParseNoHandlers)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ParseCountingHandlers)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
