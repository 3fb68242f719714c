// Content models kept as nodes under PF_KEEP_DTD_TEXT, and handlers of the
// DTD events that stop the parse.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "parser/dtd/dtd.h"
#include "parser/parser_state.h"

namespace {

// A document in memory and the read position in it. The text ends at its first zero byte, so a
// document holding one cannot be fed this way.
struct Memory {
    const char *text;
    size_t at;
};

// Input callback for parser_parse: hands over at most wanted bytes and moves the position on, so a
// long document arrives over several calls.
int read_all(char *dest, int wanted, int *delivered, void *source) {
    auto *m = static_cast<Memory *>(source);
    size_t n = std::strlen(m->text + m->at);
    if (n > static_cast<size_t>(wanted)) n = static_cast<size_t>(wanted);
    std::memcpy(dest, m->text + m->at, n);
    m->at += n;
    *delivered = static_cast<int>(n);
    // 1 reports the end together with the last bytes, not in an extra empty read; 0 means that
    // more text follows.
    return m->text[m->at] ? 0 : 1;
}

// Writes a model as text by recursion: type or name, then quantifier, then the children in
// brackets separated by spaces. (b|c)+ becomes "choice+[b c]".
std::string describe(const ModelNode *node) {
    // Indexed directly by node->type, so the order of the strings must match the numeric values of
    // the model constants.
    static const char *const TYPES[] = {"", "choice", "seq", "mixed", "empty", "any", "name"};
    std::string s = TYPES[node->type];
    if (node->type == MODEL_NAME) s = node->name;
    // The quantifier is stored as its own character, with 0 for none, so it can be appended as it
    // is.
    if (node->quantifier) s += static_cast<char>(node->quantifier);
    if (node->firstChild) {
        s += "[";
        for (const ModelNode *c = node->firstChild; c; c = c->next) s += describe(c) + (c->next ? " " : "");
        s += "]";
    }
    return s;
}

struct Kept {
    std::string models;
    const char *firstA = nullptr;
    bool sameName = false;
};

TEST(KeepDtdText, ModelsStayAsNodesWithSharedNames) {
    XmlParser *parser = nullptr;
    ASSERT_NE(parser_create(&parser), nullptr);
    Kept kept;
    parser->userData = &kept;
    parser->flags |= PF_KEEP_DTD_TEXT;
    // A lambda without captures converts to the plain function pointer the event needs; its
    // results go to kept through the userData pointer, which arrives as u.
    parser->events.onElementDecl = [](void *u, const char *name, const void *model) {
        auto *k = static_cast<Kept *>(u);
        auto *root = static_cast<const ModelNode *>(model);
        k->models += std::string(name) + "=" + describe(root) + ";";
        for (const ModelNode *c = root->firstChild; c; c = c->next)
            if (c->type == MODEL_NAME && std::strcmp(c->name, "a") == 0) {
                // The text is already known to be equal here, so this compares addresses: the "a"
                // in the model of f must be the very string used in the model of e.
                if (k->firstA) k->sameName = k->firstA == c->name;
                else k->firstA = c->name;
            }
        return HANDLER_GO_ON;
    };
    Memory doc{"<!DOCTYPE e [<!ELEMENT e (a,(b|c)+,d?)*><!ELEMENT f (#PCDATA|a)*><!ELEMENT g EMPTY>]><e/>", 0};
    EXPECT_EQ(parser_parse(parser, read_all, &doc), 1);
    // #PCDATA gets no node of its own; the type "mixed" stands for it, so the model of f lists
    // just a.
    EXPECT_EQ(kept.models, "e=seq*[a choice+[b c] d?];f=mixed*[a];g=empty;");
    EXPECT_TRUE(kept.sameName);
    EXPECT_STREQ(parser->state->keptDoctypeText.data, "e");
    parser_free(parser);
}

// Each DTD handler that returns HANDLER_STOP stops the parse with error 20, and what
// was open is released (checked under the sanitizers).
TEST(DtdHandlers, StopResultAbortsTheParse) {
    // The handlers have different signatures and cannot share one field type, so each row holds a
    // function that installs its handler.
    struct Row {
        const char *label;
        void (*install)(ParserEvents &);
    };
    const Row rows[] = {
        {"onStartDoctype", [](ParserEvents &e) { e.onStartDoctype = [](void *, const char *, const char *, const char *, int) { return HANDLER_STOP; }; }},
        {"onEntityDecl", [](ParserEvents &e) { e.onEntityDecl = [](void *, Entity *) { return HANDLER_STOP; }; }},
        {"onAttlistDecl", [](ParserEvents &e) {
             e.onAttlistDecl = [](void *, const char *, const char *, int, const char *, int, const char *) { return HANDLER_STOP; };
         }},
        {"onElementDecl", [](ParserEvents &e) { e.onElementDecl = [](void *, const char *, const void *) { return HANDLER_STOP; }; }},
        {"onNotationDecl", [](ParserEvents &e) {
             e.onNotationDecl = [](void *, const char *, const char *, const char *) { return HANDLER_STOP; };
         }},
        {"onStartEntity", [](ParserEvents &e) { e.onStartEntity = [](void *, Entity *) { return HANDLER_STOP; }; }},
        {"onEndEntity", [](ParserEvents &e) { e.onEndEntity = [](void *, Entity *) { return HANDLER_STOP; }; }},
        {"onSkippedEntity", [](ParserEvents &e) { e.onSkippedEntity = [](void *, const char *) { return HANDLER_STOP; }; }},
        {"onComment", [](ParserEvents &e) { e.onComment = [](void *, const char *, int) { return HANDLER_STOP; }; }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.label);
        XmlParser *parser = nullptr;
        ASSERT_NE(parser_create(&parser), nullptr);
        row.install(parser->events);
        // One document that raises all the events in the table. %p; declares e, so &e; in the
        // content starts and ends an entity, and %undeclared; has no declaration and is reported
        // as skipped. A fresh parser with a single handler per row ties the stop to that event.
        Memory doc{"<!DOCTYPE r [<!-- c --><!NOTATION n SYSTEM 'n'><!ELEMENT r ANY><!ATTLIST r a CDATA 'x'>"
                   "<!ENTITY % p '<!ENTITY e \"<b>t</b>\">'>%p;%undeclared;]><r>&e;</r>",
                   0};
        EXPECT_EQ(parser_parse(parser, read_all, &doc), 0);
        EXPECT_EQ(parser->errorCode, XERR_ABORTED);
        parser_free(parser);
    }
}

}  // namespace
