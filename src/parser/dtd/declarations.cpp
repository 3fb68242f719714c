// ELEMENT and ATTLIST declarations (XML 1.0 sections 3.2, 3.3) and what the
// attribute-list declarations do to a start tag: defaults added, values of
// non-CDATA attributes normalized (section 3.3.3).
#include <cstdlib>

#include "base/byte_scan.h"
#include "parser/char_reader.h"
#include "parser/char_tables.h"
#include "base/containers.h"
#include "parser/dtd/dtd.h"
#include "parser/dtd_entry.h"
#include "parser/error_report.h"
#include "parser/markup.h"
#include "parser/parser_heap.h"
#include "parser/parser_state.h"
#include "parser/references.h"
#include "parser/tag_builder.h"

namespace {

// The opening parenthesis counts as a keyword here, so one match tells the three kinds of content
// apart. Matching it also passes it: read_mixed and read_children both start behind the first "(".
constexpr DtdKeyword CONTENT_WORDS[] = {{"EMPTY", CONTENT_EMPTY}, {"ANY", CONTENT_ANY}, {"(", CONTENT_GROUP}};
// Enumerated types have no word in this table. read_attribute_def recognises them by their "("
// before it tries a keyword, and gives them ATT_ENUMERATION itself.
constexpr DtdKeyword TYPE_WORDS[] = {
    {"CDATA", ATT_CDATA},       {"ID", ATT_ID},           {"IDREF", ATT_IDREF},
    {"IDREFS", ATT_IDREFS},     {"ENTITY", ATT_ENTITY},   {"ENTITIES", ATT_ENTITIES},
    {"NMTOKEN", ATT_NMTOKEN},   {"NMTOKENS", ATT_NMTOKENS}, {"NOTATION", ATT_NOTATION},
};
// A plain default value has no word either: read_attribute_def keeps DEFAULT_VALUE when the
// definition does not go on with '#'.
constexpr DtdKeyword DEFAULT_WORDS[] = {
    {"#FIXED", DEFAULT_FIXED}, {"#REQUIRED", DEFAULT_REQUIRED}, {"#IMPLIED", DEFAULT_IMPLIED},
};
// The counts in these three tables are written by hand and must follow the arrays above. A word
// added to TYPE_WORDS, for example, is outside the table until its 9 becomes 10.
constexpr DtdKeywordTable CONTENT_TABLE = {CONTENT_WORDS, 3};
constexpr DtdKeywordTable TYPE_TABLE = {TYPE_WORDS, 9};
constexpr DtdKeywordTable DEFAULT_TABLE = {DEFAULT_WORDS, 3};

constexpr int ELEMENT_NAME_BUCKETS = 255;
constexpr int ATTLIST_BUCKETS = 64;
constexpr int ATTRIBUTE_NAME_BUCKETS = 4;  // per element; the table grows
constexpr int MODEL_NODES_PER_CHUNK = 8;
// A store with more chunks than this is destroyed after the declaration instead of being kept for
// the next one. At 8 nodes a chunk that begins with the 24th chunk, at room for 192 nodes, so one
// huge model does not hold its memory for the rest of the parse.
constexpr int MODEL_STORE_KEEP_CHUNKS = 23;

inline bool is_quantifier(int b) { return b == '?' || b == '*' || b == '+'; }

Pool *model_store(ParserState *st) { return static_cast<Pool *>(st->modelStore); }

// The store and the name table, made when a model is first built.
[[nodiscard]] int ensure_model_stores(XmlParser *parser) {
    // Each of the two is made only when it is missing. A call after a partial failure therefore
    // makes just the other one, and a store that parse_element_decl destroyed for its size comes
    // back with the next model.
    ParserState *st = parser->state;
    if (!st->modelStore) st->modelStore = pool_create(static_cast<int>(sizeof(ModelNode)), MODEL_NODES_PER_CHUNK);
    if (!st->elementNameTable) {
        st->elementNameTable = table_create(ELEMENT_NAME_BUCKETS);
        // The keys are borrowed because intern_name enters one allocation as both key and value.
        // It is freed once, through the value, by free_interned.
        if (st->elementNameTable) table_configure(st->elementNameTable, TABLE_BORROWED_KEYS, 0);
    }
    return st->modelStore && st->elementNameTable ? 1 : report_error(parser, XERR_NO_MEMORY);
}

// Makes a node and hangs it behind *last, the parent's last child so far, so appending needs no
// walk along the siblings. The node is linked before its type or name is known; a tree left half
// built by a syntax error can thus still be freed whole from its root. The root itself has no
// parent, and then last is not touched and may be null.
ModelNode *new_node(XmlParser *parser, ModelNode *parent, ModelNode **last) {
    auto *node = static_cast<ModelNode *>(pool_alloc(model_store(parser->state)));
    if (!node) {
        report_error(parser, XERR_NO_MEMORY);
        return nullptr;
    }
    *node = ModelNode{nullptr, MODEL_CHOICE, 0, nullptr, nullptr};
    // A null *last means that the parent has no child yet, so the caller must start it at null and
    // keep it with this parent for as long as children are added.
    if (parent) {
        if (*last) (*last)->next = node;
        else parent->firstChild = node;
        *last = node;
    }
    return node;
}

// Equal element names share one string; the table's keys are its values.
const char *intern_name(XmlParser *parser, const char *name) {
    NameTable *names = parser->state->elementNameTable;
    // Names stay in the table after their model is freed, so an element named in many declarations
    // is copied once. Nodes only point to these strings and never free them.
    if (auto *found = static_cast<const char *>(table_lookup(names, name))) return found;
    const size_t n = std::strlen(name) + 1;
    char *copy = static_cast<char *>(parser_malloc(n));
    if (!copy) {
        report_error(parser, XERR_NO_MEMORY);
        return nullptr;
    }
    std::memcpy(copy, name, n);
    // On failure the table has not taken the copy, so it is freed here; after success only
    // release_models frees it.
    if (!table_insert(names, copy, copy)) {
        parser_mfree(copy);
        report_error(parser, XERR_NO_MEMORY);
        return nullptr;
    }
    return copy;
}

// A name node for the name scanned into the text buffer at `start`.
[[nodiscard]] int add_name_node(XmlParser *parser, ModelNode *parent, ModelNode **last, int start,
                                ModelNode **made) {
    // The name is interned before the buffer is cut back to start, since nodes must not point into
    // the text buffer: the next name overwrites it and growth may move it. Cutting it back on
    // failure too leaves the buffer as it was before the scan.
    ByteBuffer *t = &parser->state->text;
    const char *name = intern_name(parser, t->data + start);
    t->length = start;
    if (!name) return 0;
    ModelNode *node = new_node(parser, parent, last);
    if (!node) return 0;
    node->type = MODEL_NAME;
    node->name = name;
    *made = node;
    return 1;
}

// After "(" and whitespace, at '#'.
[[nodiscard]] int read_mixed(XmlParser *parser, ModelNode *root) {
    // With a null root the declaration is checked in the same way but no names are stored and no
    // nodes made; this is the case when nobody listens for element declarations.
    ByteBuffer *t = &parser->state->text;
    int r = match_literal_keyword(parser, "#PCDATA", 0);
    if (r == -2) return 0;
    // -1 means that the keyword did not match, which is reported here unless an error is already
    // set; -2 means that reading itself failed, so nothing is added to it.
    if (r == -1) return parser->errorCode ? 0 : report_error(parser, XERR_EXPECTED, "#PCDATA");
    if (skip_whitespace(parser) < 0) return 0;
    // Counted apart from the nodes, because without a root there is no child list to tell whether
    // any name followed #PCDATA.
    int names = 0;
    ModelNode *last = nullptr;
    for (;;) {
        int b = peek_byte(parser, 0);
        if (b == -2) return 0;
        if (b == ')') break;
        if (!expect_char(parser, '|', 1) || skip_whitespace(parser) < 0) return 0;
        const int start = t->length;
        int length;
        if (scan_decl_name(parser, &length, nullptr, root ? t : nullptr, ")|") < 0) return 0;
        ModelNode *node;
        if (root && !add_name_node(parser, root, &last, start, &node)) return 0;
        if (skip_whitespace(parser) < 0) return 0;
        ++names;
    }
    consume_ascii(parser, 1);
    int ws = skip_whitespace(parser);
    if (ws < 0) return 0;
    if (ws == 0) {
        int b = peek_byte(parser, 0);
        if (b == -2) return 0;
        if (b == '*') consume_ascii(parser, 1);
        else if (names > 0) return report_error(parser, XERR_EXPECTED, "*");
    }
    if (root) {
        root->type = MODEL_MIXED;
        if (names > 0) root->quantifier = '*';
    }
    return 1;
}

// One open parenthesis of a children model. The separator belongs to the group, not to the whole
// model: in (a,(b|c)) the outer frame holds ',' while the inner one holds '|'.
struct GroupFrame {
    ModelNode *group;  // null when no model is built
    ModelNode *last;   // its last child so far
    char separator;    // '|' or ',' once known
};

// After "(" and whitespace: a children model, read with an explicit stack of
// open groups so that deep nesting costs heap, not call depth.
[[nodiscard]] int read_children(XmlParser *parser, ModelNode *root) {
    ByteBuffer *t = &parser->state->text;
    ItemVector *frames = vector_create(8, sizeof(GroupFrame));
    if (!frames) return report_error(parser, XERR_NO_MEMORY);
    // Frees the stack on every return below, of which there are many. The nodes are not its
    // concern: they hang from root, which the caller frees.
    struct Owner {
        ItemVector *v;
        ~Owner() { vector_free(v); }
    } owner{frames};
    auto *first = static_cast<GroupFrame *>(stack_push(frames));
    if (!first) return report_error(parser, XERR_NO_MEMORY);
    // Only group is set, here and for inner groups. The code relies on stack_push to hand out a
    // slot whose last and separator are zero, also where an earlier group was popped: a stale
    // separator would be forced on the new group.
    first->group = root;
    for (;;) {
        // A content particle.
        int b = peek_byte(parser, 0);
        if (b == -2) return 0;
        auto *frame = static_cast<GroupFrame *>(stack_top(frames));
        if (b == '(') {
            consume_ascii(parser, 1);
            if (skip_whitespace(parser) < 0) return 0;
            ModelNode *group = nullptr;
            // The new group is linked through frame->last before the push below, because a push
            // can move the frames and leave frame dangling. For the same reason frame is fetched
            // again from the top of the stack after each push or pop.
            if (frame->group && !(group = new_node(parser, frame->group, &frame->last))) return 0;
            auto *inner = static_cast<GroupFrame *>(stack_push(frames));
            if (!inner) return report_error(parser, XERR_NO_MEMORY);
            inner->group = group;
            continue;
        }
        const int start = t->length;
        int length;
        if (scan_decl_name(parser, &length, nullptr, frame->group ? t : nullptr, ")|,?*+") < 0) return 0;
        ModelNode *name = nullptr;
        if (frame->group && !add_name_node(parser, frame->group, &frame->last, start, &name)) return 0;
        b = peek_byte(parser, 0);
        if (b == -2) return 0;
        // The quantifier is looked for before any whitespace is skipped, so it must touch its
        // name: "a?" is taken, while in "a ?" the '?' is met where a separator or ')' is due and
        // is an error.
        if (is_quantifier(b)) {
            consume_ascii(parser, 1);
            if (name) name->quantifier = b;
        }
        // After a particle: the next separator, or the end of groups.
        for (;;) {
            if (skip_whitespace(parser) < 0) return 0;
            frame = static_cast<GroupFrame *>(stack_top(frames));
            b = peek_byte(parser, 0);
            if (b == -2) return 0;
            if (b == ')') {
                consume_ascii(parser, 1);
                ModelNode *group = frame->group;
                // A group with a single particle never met a separator, so (a) becomes a
                // MODEL_CHOICE with one child.
                if (group) group->type = frame->separator == ',' ? MODEL_SEQUENCE : MODEL_CHOICE;
                b = peek_byte(parser, 0);  // a quantifier only right after the ')'
                if (b == -2) return 0;
                if (is_quantifier(b)) {
                    consume_ascii(parser, 1);
                    if (group) group->quantifier = b;
                }
                // The group pointer was copied out of the frame, so the pop comes last. An empty
                // stack means that the outermost ')' was passed and the model is complete.
                // Otherwise the closed group is itself a particle of its parent, and the loop goes
                // on to the parent's separator or ')': in ((a|b),c) the ',' is read here.
                stack_pop(frames);
                if (frames->count == 0) return 1;
                continue;
            }
            // The first separator fixes the kind of the group and later ones must equal it:
            // (a,b|c) stops at the '|' with "," as the expected text.
            if (frame->separator == 0) {
                if (b != '|' && b != ',') return report_error(parser, XERR_INVALID_TOKEN);
                frame->separator = static_cast<char>(b);
            } else if (b != frame->separator) {
                const char expected[2] = {frame->separator, 0};
                return report_error(parser, XERR_EXPECTED, expected);
            }
            consume_ascii(parser, 1);
            if (skip_whitespace(parser) < 0) return 0;
            break;
        }
    }
}

// A quantifier of 0 means that none was written: nothing is appended and the call succeeds.
[[nodiscard]] int put_quantifier(ByteBuffer *t, int quantifier) {
    return quantifier == 0 || bytebuf_push(t, quantifier) != nullptr;
}

// The model as text without whitespace, e.g. (a,(b|c)+,d?)*.
[[nodiscard]] int write_model(XmlParser *parser, const ModelNode *root) {
    // Reuses the text buffer the names were scanned into. That works because the nodes hold
    // interned names, and the result lasts only until the buffer is used again, so the handler
    // gets it at once.
    ByteBuffer *t = &parser->state->text;
    t->length = 0;
    auto put = [t](const char *s) { return bytebuf_append(t, s, static_cast<int>(std::strlen(s))) != nullptr; };
    bool ok = true;
    if (root->type == MODEL_EMPTY) {
        ok = put("EMPTY");
    } else if (root->type == MODEL_ANY) {
        ok = put("ANY");
    } else if (root->type == MODEL_MIXED) {
        ok = put("(#PCDATA");
        for (const ModelNode *c = root->firstChild; c && ok; c = c->next) ok = put("|") && put(c->name);
        ok = ok && put(")") && put_quantifier(t, root->quantifier);
    } else {
        // An open group and the child to write next. As in read_children, the stack is explicit so
        // that a deeply nested model does not use up the call stack.
        struct Open {
            const ModelNode *group;
            const ModelNode *child;
        };
        ItemVector *stack = vector_create(8, sizeof(Open));
        ok = stack && put("(");
        if (ok) *static_cast<Open *>(stack_push(stack)) = Open{root, root->firstChild};
        while (ok && stack->count > 0) {
            auto *open = static_cast<Open *>(stack_top(stack));
            const ModelNode *child = open->child;
            // No child left: the group is closed with its own quantifier and its parent resumes.
            // For (a,(b|c)+) the inner group writes ")+" here, then the root writes ")".
            if (!child) {
                ok = put(")") && put_quantifier(t, open->group->quantifier);
                stack_pop(stack);
                continue;
            }
            // The next child is stored before an inner group is pushed, since the push can move
            // the stack and open must not be used after it. It also makes the parent go on behind
            // the inner group when that is closed.
            open->child = child->next;
            if (child != open->group->firstChild) ok = put(open->group->type == MODEL_SEQUENCE ? "," : "|");
            if (!ok) break;
            if (child->type == MODEL_NAME) {
                ok = put(child->name) && put_quantifier(t, child->quantifier);
            } else {
                auto *inner = static_cast<Open *>(stack_push(stack));
                ok = inner && put("(");
                if (ok) *inner = Open{child, child->firstChild};
            }
        }
        vector_free(stack);
    }
    return ok && bytebuf_terminate(t) ? 1 : report_error(parser, XERR_NO_MEMORY);
}

// Gives the nodes of a model back to the store (without PF_KEEP_DTD_TEXT).
void free_model(ParserState *st, ModelNode *root) {
    Pool *store = model_store(st);
    ModelNode *pending = root;  // nodes still to free, linked through `next`
    while (pending) {
        ModelNode *node = pending;
        // The link is read before the node is freed. For (a,(b|c)) the list runs root; a, group;
        // group; b, c; then empty. The nodes' own links serve as the work list, so freeing needs
        // neither recursion nor memory.
        pending = node->next;
        // Splice the children in front of the rest.
        if (ModelNode *child = node->firstChild) {
            ModelNode *tail = child;
            while (tail->next) tail = tail->next;
            tail->next = pending;
            pending = child;
        }
        pool_free(store, node);
    }
}

int free_interned(const char *, void *value, void *) {
    parser_mfree(value);
    return 0;
}

void free_def(AttributeDef *def) {
    parser_mfree(def->name);
    parser_mfree(def->defaultValue);
    parser_mfree(def->enumeration);
}

void free_attlist(ElementAttlist *list) {
    // Null is a normal argument: parse_attlist_decl passes its created record after a failure, and
    // there may be none. A record that new_attlist could only half build comes here too, so each
    // part is tested before it is released.
    if (!list) return;
    // With allDefs the definitions belong to it; defs shares them.
    ItemVector *owner = list->allDefs ? list->allDefs : list->defs;
    if (owner)
        for (int i = 0; i < owner->count; ++i) free_def(static_cast<AttributeDef *>(stack_at(owner, i)));
    if (list->defs) vector_free(list->defs);
    if (list->allDefs) vector_free(list->allDefs);
    if (list->declared) table_dispose(list->declared, nullptr, 2);
    parser_mfree(list);
}

// Appends a copy of the definition; the vectors grow geometrically, so an
// element with many definitions costs linear time. 1 / 0 (no memory).
[[nodiscard]] int push_def(ItemVector *defs, const AttributeDef &def) {
    auto *slot = push_record<AttributeDef>(defs);
    if (!slot) return 0;
    *slot = def;
    return 1;
}

int free_attlist_entry(const char *, void *value, void *) {
    free_attlist(static_cast<ElementAttlist *>(value));
    return 0;
}

// "(a|b|c)" into the text buffer; the first character of each name may be
// any name character (name tokens, XML 1.0 production Nmtoken).
[[nodiscard]] int read_name_list(XmlParser *parser) {
    ParserState *st = parser->state;
    ByteBuffer *t = &st->text;
    // Widens the class for the first character of a name while the list is read, so that (1|2) is
    // accepted. It is parser state and not an argument, so it has to be set back below on failure
    // as well; otherwise later names could begin with a digit.
    st->firstCharClass = NAME_CHAR_BITS;
    auto scan = [&]() {
        int length;
        if (skip_whitespace(parser) < 0 || scan_decl_name(parser, &length, nullptr, t, ")|") < 0) return false;
        // The scan leaves a NUL counted in the length. Taking it off lets the '|' or ')' overwrite
        // it, so the list stays one string such as (a|b).
        t->length--;  // no NUL between the names
        return skip_whitespace(parser) >= 0;
    };
    bool ok = bytebuf_push(t, '(') && scan();
    while (ok) {
        int b = peek_byte(parser, 0);
        if (b == -2) ok = false;
        else if (b == ')') break;
        else if (b != '|') ok = report_error(parser, XERR_EXPECTED, "|");
        else {
            consume_ascii(parser, 1);
            ok = bytebuf_push(t, '|') && scan();
        }
    }
    st->firstCharClass = NAME_START_BITS;
    // A failed bytebuf_push sets no error code, unlike the failures of the readers, so a failure
    // without a code can only be lack of memory.
    if (!ok) return parser->errorCode ? 0 : report_error(parser, XERR_NO_MEMORY);
    consume_ascii(parser, 1);
    return bytebuf_push(t, ')') && bytebuf_terminate(t) ? 1 : report_error(parser, XERR_NO_MEMORY);
}

int compare_names(const void *a, const void *b) {
    return std::strcmp(*static_cast<char *const *>(a), *static_cast<char *const *>(b));
}

// The names of "(a|b)" as a sorted array in one allocation.
char **build_enumeration(const char *text) {
    // The text must be what read_name_list wrote, with both parentheses and no whitespace. For
    // "(a|b)" n is 5 and count 2; head is three pointers, one of them for the closing null. The
    // copy becomes "a|b", and names point to its offsets 0 and 2.
    const size_t n = std::strlen(text);
    int count = 1;
    for (size_t i = 0; i < n; ++i) count += text[i] == '|';
    const size_t head = static_cast<size_t>(count + 1) * sizeof(char *);
    char **names = static_cast<char **>(parser_malloc(head + n + 1));
    if (!names) return nullptr;
    // The strings lie behind the pointer array in the same block, so free_def releases both with
    // one call. Sorting moves only the pointers.
    char *copy = reinterpret_cast<char *>(names) + head;
    std::memcpy(copy, text + 1, n - 1);  // without the '('
    copy[n - 2] = 0;                     // the ')'
    int k = 0;
    names[k++] = copy;
    for (char *p = copy; *p; ++p)
        if (*p == '|') {
            *p = 0;
            names[k++] = p + 1;
        }
    names[k] = nullptr;
    std::qsort(names, static_cast<size_t>(k), sizeof(char *), compare_names);
    return names;
}

char *copy_bytes(const char *data, int n) {
    // The extra byte makes an empty value a real string and not null. The difference counts: a
    // default of "" is added to a start tag, while a null defaultValue means that there is no
    // default.
    char *copy = static_cast<char *>(parser_malloc(static_cast<size_t>(n) + 1));
    if (copy) {
        std::memcpy(copy, data, static_cast<size_t>(n));
        copy[n] = 0;
    }
    return copy;
}

ElementAttlist *new_attlist(XmlParser *parser) {
    // Zeroed memory is needed because allDefs stays unset without PF_KEEP_DTD_TEXT, and
    // free_attlist must find null for whatever was not made.
    auto *list = static_cast<ElementAttlist *>(parser_calloc(1, sizeof(ElementAttlist)));
    if (!list) return nullptr;
    list->defs = vector_create(2, sizeof(AttributeDef));
    // With this flag allDefs records repeated definitions too, while defs holds only those that
    // bind. Without it repeated ones are not stored at all.
    if (parser->flags & PF_KEEP_DTD_TEXT) list->allDefs = vector_create(2, sizeof(AttributeDef));
    list->declared = table_create(ATTRIBUTE_NAME_BUCKETS);
    if (list->declared) table_configure(list->declared, TABLE_BORROWED_KEYS, 0);
    if (!list->defs || !list->declared || ((parser->flags & PF_KEEP_DTD_TEXT) && !list->allDefs)) {
        free_attlist(list);
        return nullptr;
    }
    return list;
}

// One attribute definition; the element's record is made on demand.
[[nodiscard]] int read_attribute_def(XmlParser *parser, ElementAttlist **list, ElementAttlist **created) {
    ParserState *st = parser->state;
    // Three buffers are filled side by side: the attribute's name, its default value and, in the
    // text buffer, its list of names. They stay apart because all three are still needed for the
    // record and the handler at the end. The element's name in elementName must not be touched
    // here.
    SubsetState *ss = st->subset;
    ByteBuffer *an = &ss->attributeName;
    ByteBuffer *dv = &ss->defaultValue;
    ByteBuffer *t = &st->text;
    an->length = dv->length = t->length = 0;
    int nameLength, prefixLength;
    if (scan_decl_name(parser, &nameLength, &prefixLength, an, "") < 0 || skip_whitespace(parser) < 0) return 0;
    int type;
    int b = peek_byte(parser, 0);
    if (b == -2) return 0;
    if (b == '(') {
        // Both kinds of list reach read_name_list behind their "(": an enumeration passes it here,
        // NOTATION through expect_char below. read_name_list writes that character into the text
        // itself.
        consume_ascii(parser, 1);
        type = ATT_ENUMERATION;
    } else {
        type = match_dtd_keyword(parser, TYPE_TABLE, ATT_CDATA);
        if (type < 0) return 0;
        if (type == ATT_NOTATION && !expect_char(parser, '(', 1)) return 0;
    }
    const bool listed = type == ATT_NOTATION || type == ATT_ENUMERATION;
    if (listed) {
        if (!read_name_list(parser)) return 0;
        int ws = skip_whitespace(parser);
        if (ws < 0) return 0;
        // The closing ')' does not stand in for the whitespace: "(a|b)#IMPLIED" is an error.
        if (ws == 0) return report_error(parser, XERR_WHITESPACE_REQUIRED);
    }
    int kind = DEFAULT_VALUE;
    b = peek_byte(parser, 0);
    if (b == -2) return 0;
    if (b == '#') {
        kind = match_dtd_keyword(parser, DEFAULT_TABLE, 0);
        if (kind < 0) return 0;
        int ws = skip_whitespace(parser);
        if (ws < 0) return 0;
        b = peek_byte(parser, 0);
        if (b == -2) return 0;
        // Only the end of the declaration may touch the keyword: "#IMPLIED>" passes, whereas
        // #FIXED"v" is an error.
        if (ws == 0 && b != '>') return report_error(parser, XERR_WHITESPACE_REQUIRED);
    }
    const bool hasValue = kind == DEFAULT_VALUE || kind == DEFAULT_FIXED;
    if (hasValue) {
        ss->inLiteral = 1;
        // Spaces first, then (for types other than CDATA) runs of #x20
        // collapsed, as for a written value: a TAB, LF or CR that a character
        // reference put there stays (XML 1.0 section 3.3.3).
        if (!read_literal(parser, dv, an->data, WS_SPACE, REF_REPLACE)) return 0;
        if (type != ATT_CDATA) {
            dv->length = collapse_spaces(dv->data, dv->length);
            dv->data[dv->length] = 0;
        }
    }
    if (skip_whitespace(parser) < 0) return 0;
    // The record is made only after a definition was read to its end, so a declaration without
    // attributes, or one that fails in its first definition, leaves none. A new record is also
    // noted in created, because until it is in the table parse_attlist_decl has to free it.
    if (!*list) {
        *list = *created = new_attlist(parser);
        if (!*list) return report_error(parser, XERR_NO_MEMORY);
    }
    ElementAttlist *l = *list;
    // The first definition of an attribute binds (XML 1.0 section 3.3), also
    // one without a default: it still fixes the type, and so the
    // normalization. Later ones are read and reported, not applied.
    const bool first = table_lookup(l->declared, an->data) == nullptr;
    if (first || l->allDefs) {
        // All fields start at zero, so free_def can be called at whichever step fails and finds
        // null in those not filled yet.
        AttributeDef def{};
        def.name = copy_bytes(an->data, an->length);
        def.nameLength = nameLength;
        def.prefixLength = prefixLength;
        def.type = type;
        def.defaultKind = kind;
        bool ok = def.name != nullptr;
        if (ok && hasValue) {
            def.defaultValue = copy_bytes(dv->data, dv->length);
            def.defaultLength = dv->length;
            ok = def.defaultValue != nullptr;
        }
        // The list is split and sorted only when all definitions are kept; otherwise it serves
        // just the handler, which gets it as text.
        if (ok && listed && l->allDefs) ok = (def.enumeration = build_enumeration(t->data)) != nullptr;
        // The definition belongs to allDefs when there is one (defs then
        // shares it), else to defs.
        if (ok) ok = push_def(l->allDefs ? l->allDefs : l->defs, def);
        if (!ok) {
            free_def(&def);
            return report_error(parser, XERR_NO_MEMORY);
        }
        // From here on the definition belongs to its vector.
        if (first && ((l->allDefs && !push_def(l->defs, def)) || !table_insert(l->declared, def.name, def.name)))
            return report_error(parser, XERR_NO_MEMORY);
    }
    // The handler hears of repeated definitions too, in document order. A null list means that the
    // type has no names, and a null value that there is no default, as opposed to an empty one.
    if (parser->events.onAttlistDecl &&
        !handler_ok(parser, parser->events.onAttlistDecl(parser->userData, ss->elementName.data, an->data, type,
                                                         listed ? t->data : nullptr, kind,
                                                         hasValue ? dv->data : nullptr)))
        return 0;
    an->length = dv->length = 0;
    if (listed) t->length = 0;
    return 1;
}

}  // namespace

int parse_element_decl(XmlParser *parser) {
    ParserState *st = parser->state;
    SubsetState *ss = st->subset;
    ByteBuffer *name = &ss->elementName;
    name->length = 0;
    int length;
    if (scan_decl_name(parser, &length, nullptr, name, "") < 0 || skip_whitespace(parser) < 0) return 0;
    // Nodes are built only for a handler. Without one the readers get a null root and still check
    // the declaration's syntax.
    const bool build = parser->events.onElementDecl != nullptr;
    ModelNode *root = nullptr;
    if (build && (!ensure_model_stores(parser) || !(root = new_node(parser, nullptr, nullptr)))) return 0;
    const bool keep = (parser->flags & PF_KEEP_DTD_TEXT) != 0;
    int ok = 1;
    switch (match_dtd_keyword(parser, CONTENT_TABLE, 0)) {
    case CONTENT_EMPTY:
        if (root) root->type = MODEL_EMPTY;
        break;
    case CONTENT_ANY:
        if (root) root->type = MODEL_ANY;
        break;
    case CONTENT_GROUP: {
        ok = skip_whitespace(parser) >= 0;
        int b = ok ? peek_byte(parser, 0) : -2;
        ok = b != -2 && (b == '#' ? read_mixed(parser, root) : read_children(parser, root));
        break;
    }
    case -1: ok = parser->errorCode ? 0 : report_error(parser, XERR_INVALID_DECLARATION, "ELEMENT"); break;
    default: ok = 0; break;
    }
    ok = ok && expect_char(parser, '>', 1);
    if (ok && build) {
        if (keep) {
            // The handler gets the tree itself here, and neither it nor the name is freed after
            // the call. The name is interned because the elementName buffer is used again by the
            // next declaration.
            root->name = intern_name(parser, name->data);
            ok = root->name && handler_ok(parser, parser->events.onElementDecl(parser->userData, root->name, root));
        } else {
            // In this form the handler gets the model as text, so the tree can go back to the
            // store right after the call.
            ok = write_model(parser, root) &&
                 handler_ok(parser, parser->events.onElementDecl(parser->userData, name->data, st->text.data));
        }
    }
    // Runs after errors as well, when the tree may be incomplete. With PF_KEEP_DTD_TEXT the nodes
    // stay in the store until release_models destroys it.
    if (root && !keep) {
        free_model(st, root);
        if (model_store(st)->chunkCount > MODEL_STORE_KEEP_CHUNKS) {
            pool_destroy(model_store(st));
            st->modelStore = nullptr;
        }
    }
    name->length = 0;
    st->text.length = 0;
    return ok && bytebuf_reset(&st->text) ? 1 : (parser->errorCode ? 0 : report_error(parser, XERR_NO_MEMORY));
}

int parse_attlist_decl(XmlParser *parser) {
    ParserState *st = parser->state;
    SubsetState *ss = st->subset;
    ByteBuffer *name = &ss->elementName;
    name->length = 0;
    ElementAttlist *list = nullptr, *created = nullptr;
    int length;
    // '>' may end the name directly, as in <!ATTLIST a>, which declares no attributes and is
    // accepted.
    bool ok = scan_decl_name(parser, &length, nullptr, name, ">") >= 0;
    // An element may have several declarations. Definitions are then added to the record already
    // in the table, and created stays null, so a failure further on does not free a record the
    // table owns.
    if (ok && st->attlistTable) list = static_cast<ElementAttlist *>(table_lookup(st->attlistTable, name->data));
    ok = ok && skip_whitespace(parser) >= 0;
    while (ok) {
        int b = peek_byte(parser, 0);
        if (b == -2) {
            ok = false;
        } else if (b == '>') {
            consume_ascii(parser, 1);
            break;
        } else {
            ok = read_attribute_def(parser, &list, &created);
        }
    }
    if (ok && created) {
        // The table appears with the first record. It is not set to borrow its keys as the other
        // two are, for its key comes from the elementName buffer, which the next declaration
        // overwrites.
        if (!st->attlistTable && (st->attlistTable = table_create(ATTLIST_BUCKETS)))
            table_configure(st->attlistTable, 0, 0);
        ok = st->attlistTable && table_insert(st->attlistTable, name->data, created);
        // From here the table owns the record, and clearing created keeps the cleanup below from
        // freeing it.
        if (ok) created = nullptr;
        else report_error(parser, XERR_NO_MEMORY);
    }
    if (!ok) {
        free_attlist(created);
        if (parser->errorCode == 0) report_error(parser, XERR_INVALID_DECLARATION, "ATTLIST");
    }
    st->firstCharClass = NAME_START_BITS;
    name->length = ss->attributeName.length = ss->defaultValue.length = 0;
    st->text.length = 0;
    (void)bytebuf_reset(&st->text);
    return 1;
}

int apply_attribute_defaults(XmlParser *parser, const char *elementQName) {
    ParserState *st = parser->state;
    if (!st->attlistTable) return 1;
    auto *list = static_cast<ElementAttlist *>(table_lookup(st->attlistTable, elementQName));
    if (!list || list->defs->count == 0) return 1;
    // Defaults are appended behind the written attributes, so this count divides the two: only
    // those below it may have their values changed in place.
    const int written = st->tag.attributes->count;
    for (int i = 0; i < list->defs->count; ++i) {
        auto *def = static_cast<AttributeDef *>(stack_at(list->defs, i));
        if (def->type == ATT_CDATA && !def->defaultValue) continue;  // declared, changes nothing
        // The position counts from 1, with 0 for an attribute that is not in the tag.
        const int position = attribute_position(&st->tag, def->name, def->nameLength);
        if (!position) {
            if (!def->defaultValue) continue;
            // A default is written once and put into every tag of the
            // element: it counts as often as it is used.
            if (!amplification_charge(parser, static_cast<long long>(def->nameLength) + def->defaultLength)) return 0;
            auto *a = static_cast<Attribute *>(stack_push(st->tag.attributes));
            if (!a) return report_error(parser, XERR_NO_MEMORY);
            // Name and value point into the definition and are not copied, so the tag relies on
            // the attribute lists outliving it, and nothing may write through these pointers.
            a->qName = def->name;
            a->value = def->defaultValue;
            a->qNameLength = def->nameLength;
            a->valueLength = def->defaultLength;
            a->nsUri = a->localName = a->prefix = "";
            if (!finish_attribute(parser, st->tag.attributes->count - 1, def->prefixLength, 1)) return 0;
            continue;
        }
        const int index = position - 1;
        // CDATA values keep their spaces. The bound on written protects defaults: they were
        // collapsed when declared, and their bytes are shared by every tag of the element.
        if (def->type == ATT_CDATA || index < 0 || index >= written) continue;
        auto *a = static_cast<Attribute *>(stack_at(st->tag.attributes, index));
        char *value = const_cast<char *>(a->value);
        const int collapsed = collapse_spaces(value, a->valueLength);
        // Collapsing can only shorten a value, so it is done where it stands: "a  b" goes from 4
        // bytes to 3 and gets its NUL at offset 3. An unchanged value needs no write.
        if (collapsed < a->valueLength) {
            value[collapsed] = 0;
            a->valueLength = collapsed;
        }
    }
    return 1;
}

// The names go first, while the table can still be walked to find them. Nodes point to these
// names, so no model may be in use any more, including trees a handler was given under
// PF_KEEP_DTD_TEXT.
void release_models(ParserState *state) {
    if (state->elementNameTable) {
        (void)table_for_each(state->elementNameTable, free_interned);
        (void)table_dispose(state->elementNameTable, nullptr, 2);
        state->elementNameTable = nullptr;
    }
    if (state->modelStore) {
        pool_destroy(model_store(state));
        state->modelStore = nullptr;
    }
}

// Frees each element's record with its definitions, then the table. Tags filled by
// apply_attribute_defaults point into those definitions, so they must be finished with by now. The
// pointer is cleared, which makes a second call do nothing.
void release_attlists(ParserState *state) {
    if (!state->attlistTable) return;
    (void)table_for_each(state->attlistTable, free_attlist_entry);
    (void)table_dispose(state->attlistTable, nullptr, 0);
    state->attlistTable = nullptr;
}
