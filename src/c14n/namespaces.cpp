// Which namespace declarations and inherited xml:* attributes a start tag
// carries: Canonical XML 1.0 section 2.3 / 4.8 for inclusive runs, Exclusive
// XML Canonicalization 1.0 section 3 for exclusive runs; and the scope stacks
// both keep.
#include <climits>
#include <cstring>

#include "c14n/context.h"
#include "ordelcore/memory.h"

namespace {

// FNV-1a; only used to skip most string comparisons of a lookup.
uint32_t name_hash(const char *s) {
    uint32_t h = 2166136261u;
    for (; *s; ++s)
        h = (h ^ static_cast<unsigned char>(*s)) * 16777619u;
    return h;
}

ScopeEntry *entry_at(const ScopeStack *stack, int index) {
    return reinterpret_cast<ScopeEntry *>(stack->entries->items) + index;
}

// Below this many entries a scan is as fast as the index.
constexpr int INDEX_THRESHOLD = 32;

const char *entry_name(const ScopeStack *stack, const ScopeEntry *e) { return stack->text.data + e->qName; }

// The slot that holds qName, or the empty slot where it would go.
int index_slot(const ScopeStack *stack, const char *qName, uint32_t hash) {
    const int mask = stack->indexSize - 1;
    for (int slot = static_cast<int>(hash & static_cast<uint32_t>(mask));; slot = (slot + 1) & mask) {
        const int i = stack->index[slot];
        if (i < 0)
            return slot;
        const ScopeEntry *e = entry_at(stack, i);
        if (e->hash == hash && std::strcmp(entry_name(stack, e), qName) == 0)
            return slot;
    }
}

// Rebuilds the index with size slots from the entries; later entries of a
// name replace earlier ones, so each name maps to the one in force.
bool index_build(ScopeStack *stack, int size) {
    int *index = static_cast<int *>(ordel_malloc(static_cast<size_t>(size) * sizeof(int)));
    if (index == nullptr) [[unlikely]]
        return false;
    ordel_free(stack->index);
    stack->index = index;
    stack->indexSize = size;
    for (int slot = 0; slot < size; ++slot)
        index[slot] = -1;
    for (int i = 0; i < stack->entries->count; ++i) {
        const ScopeEntry *e = entry_at(stack, i);
        index[index_slot(stack, entry_name(stack, e), e->hash)] = i;
    }
    return true;
}

// Empties a slot, moving later entries of the probe run back so that every
// entry stays reachable from its home slot.
void index_erase(ScopeStack *stack, int slot) {
    const int mask = stack->indexSize - 1;
    int hole = slot;
    for (int j = (hole + 1) & mask; stack->index[j] >= 0; j = (j + 1) & mask) {
        const int home = static_cast<int>(entry_at(stack, stack->index[j])->hash & static_cast<uint32_t>(mask));
        const bool stays = hole <= j ? (hole < home && home <= j) : (hole < home || home <= j);
        if (stays)
            continue;
        stack->index[hole] = stack->index[j];
        hole = j;
    }
    stack->index[hole] = -1;
}

int lookup_index(const ScopeStack *stack, const char *qName, uint32_t hash) {
    if (stack->index != nullptr)
        return stack->index[index_slot(stack, qName, hash)];
    const char *text = stack->text.data;
    for (int i = stack->entries->count - 1; i >= 0; --i) {
        const ScopeEntry *e = entry_at(stack, i);
        if (e->hash == hash && std::strcmp(text + e->qName, qName) == 0)
            return i;
    }
    return -1;
}

// Makes room for n more bytes of text, growing by half the size each time.
bool reserve_text(ByteBuffer *text, size_t n) {
    if (n > static_cast<size_t>(INT_MAX - text->length)) [[unlikely]]
        return false;
    if (text->length + static_cast<int>(n) > text->capacity && text->capacity / 2 > text->step)
        text->step = text->capacity / 2;
    return bytebuf_reserve(text, static_cast<int>(n)) != nullptr;
}

// Appends s and its NUL (room reserved); returns its offset.
int put_text(ByteBuffer *text, const char *s, size_t n) {
    const int offset = text->length;
    copy_bytes(text->data + offset, s, n + 1);
    text->length += static_cast<int>(n + 1);
    return offset;
}

bool same_value(const ScopeStack *stack, const ScopeEntry *entry, const char *value) {
    return entry != nullptr && std::strcmp(stack->text.data + entry->value, value) == 0;
}

// Only asked for declaration names ("xmlns" or "xmlns:..."), so the other
// records are passed over without a comparison.
bool list_has(const ItemVector *list, const char *qName) {
    const AttrRef *records = reinterpret_cast<const AttrRef *>(list->items);
    const bool declaration = begins_with_xmlns(qName);
    for (int i = 0; i < list->count; ++i)
        if ((!declaration || begins_with_xmlns(records[i].qName)) && std::strcmp(records[i].qName, qName) == 0)
            return true;
    return false;
}

// scope_lookup with the name's hash already at hand (the same name is looked
// up in both stacks).
const ScopeEntry *find_entry(const ScopeStack *stack, const char *qName, uint32_t hash) {
    const int i = lookup_index(stack, qName, hash);
    return i < 0 ? nullptr : entry_at(stack, i);
}

AttrRef *records_of(ItemVector *list) { return reinterpret_cast<AttrRef *>(list->items); }

bool in_prefix_list(const C14nContext *ctx, const char *qName) {
    const ItemVector *names = ctx->inclusivePrefixes;
    for (int i = 0; i < names->count; ++i) {
        const ByteBuffer *name = reinterpret_cast<const ByteBuffer *>(names->items) + i;
        if (std::strcmp(name->data, qName) == 0)
            return true;
    }
    return false;
}

// "xmlns:" followed by the first n bytes of prefix, in ctx->scratch.
const char *declaration_name(C14nContext *ctx, const char *prefix, size_t n) {
    ByteBuffer *s = &ctx->scratch;
    s->length = 0;
    if (n > static_cast<size_t>(INT_MAX - 8)) [[unlikely]]
        return nullptr;
    // The scratch buffer keeps its size, so it rarely needs the call.
    if ((s->data == nullptr || static_cast<int>(n) + 7 > bytebuf_room(s)) &&
        bytebuf_reserve(s, static_cast<int>(n) + 7) == nullptr) [[unlikely]]
        return nullptr;
    std::memcpy(s->data, "xmlns:", 6);
    std::memcpy(s->data + 6, prefix, n);
    s->data[n + 6] = '\0';
    return s->data;
}

}  // namespace

void *vector_push_grow_slow(ItemVector *vector, const void *record) {
    if (vector->count == vector->capacity && vector->capacity / 2 > vector->step)
        vector->step = vector->capacity / 2;
    return vector_push(vector, record);
}

bool scope_create(ScopeStack *stack) {
    stack->entries = vector_create(16, sizeof(ScopeEntry));
    stack->layers = vector_create(16, sizeof(ScopeLayer));
    bytebuf_init(&stack->text, 256, nullptr);
    if (stack->entries == nullptr || stack->layers == nullptr)
        return false;
    // Layer 0, the base table: no default namespace at the top of the
    // document.
    const ScopeLayer base{0, 0};
    if (vector_push(stack->layers, &base) == nullptr)
        return false;
    const AttrRef none{"xmlns", "", XMLNS_NAMESPACE, "", "", ATTR_DECL};
    return scope_store(stack, none);
}

void scope_release(ScopeStack *stack) {
    ordel_free(stack->index);
    stack->index = nullptr;
    stack->indexSize = 0;
    vector_free(stack->entries);
    vector_free(stack->layers);
    bytebuf_release(&stack->text);
    stack->entries = nullptr;
    stack->layers = nullptr;
}

bool scope_open_layer(ScopeStack *stack, int depth) {
    while (stack->layers->count > depth)
        scope_close_layer(stack);
    const ScopeLayer layer{stack->entries->count, stack->text.length};
    return vector_push_grow(stack->layers, &layer) != nullptr;
}

void scope_close_layer(ScopeStack *stack) {
    if (stack->layers->count <= 1)
        return;
    const ScopeLayer *layer =
        reinterpret_cast<const ScopeLayer *>(stack->layers->items) + stack->layers->count - 1;
    for (int i = stack->entries->count - 1; i >= layer->firstEntry; --i) {
        const ScopeEntry *e = entry_at(stack, i);
        if (stack->index != nullptr) {
            const int slot = index_slot(stack, entry_name(stack, e), e->hash);
            if (e->shadows >= 0)
                stack->index[slot] = e->shadows;
            else
                index_erase(stack, slot);
        }
        if (e->shadows >= 0)
            entry_at(stack, e->shadows)->hidden = 0;
    }
    stack->entries->count = layer->firstEntry;
    stack->text.length = layer->textLength;
    --stack->layers->count;
}

namespace {

// scope_store with the name's hash and its current entry (or -1) already
// looked up by the caller.
bool store_entry(ScopeStack *stack, const AttrRef &record, uint32_t hash, int shadows) {
    ScopeEntry entry;
    entry.hash = hash;
    entry.kind = record.kind;
    entry.shadows = shadows;
    entry.hidden = 0;
    const int textLength = stack->text.length;
    const size_t lengths[5] = {std::strlen(record.qName), std::strlen(record.value),
                               std::strlen(record.nsUri), std::strlen(record.localName),
                               std::strlen(record.prefix)};
    const size_t total = lengths[0] + lengths[1] + lengths[2] + lengths[3] + lengths[4] + 5;
    if (!reserve_text(&stack->text, total)) [[unlikely]]
        return false;
    entry.qName = put_text(&stack->text, record.qName, lengths[0]);
    entry.value = put_text(&stack->text, record.value, lengths[1]);
    entry.nsUri = put_text(&stack->text, record.nsUri, lengths[2]);
    entry.localName = put_text(&stack->text, record.localName, lengths[3]);
    entry.prefix = put_text(&stack->text, record.prefix, lengths[4]);
    if (vector_push_grow(stack->entries, &entry) == nullptr) [[unlikely]] {
        stack->text.length = textLength;
        return false;
    }
    if (entry.shadows >= 0)
        entry_at(stack, entry.shadows)->hidden = 1;
    const int count = stack->entries->count;
    if (stack->index == nullptr && count <= INDEX_THRESHOLD)
        return true;
    if (stack->index == nullptr || count > stack->indexSize / 2) {
        int size = stack->indexSize > 0 ? stack->indexSize : 2 * INDEX_THRESHOLD;
        while (size / 2 < count && size <= INT_MAX / 4)
            size *= 2;
        if (size / 2 < count || !index_build(stack, size)) [[unlikely]] {
            // Without the index the entry cannot be found: take it back.
            --stack->entries->count;
            stack->text.length = textLength;
            if (entry.shadows >= 0)
                entry_at(stack, entry.shadows)->hidden = 0;
            return false;
        }
        return true;
    }
    stack->index[index_slot(stack, record.qName, entry.hash)] = count - 1;
    return true;
}

}  // namespace

bool scope_store(ScopeStack *stack, const AttrRef &record) {
    const uint32_t hash = name_hash(record.qName);
    return store_entry(stack, record, hash, lookup_index(stack, record.qName, hash));
}

const ScopeEntry *scope_lookup(const ScopeStack *stack, const char *qName) {
    const int i = lookup_index(stack, qName, name_hash(qName));
    return i < 0 ? nullptr : entry_at(stack, i);
}

AttrRef scope_record(const ScopeStack *stack, const ScopeEntry *entry) {
    const char *text = stack->text.data;
    return AttrRef{text + entry->qName, text + entry->value, text + entry->nsUri,
                   text + entry->localName, text + entry->prefix, entry->kind};
}

bool namespaces_inclusive(C14nContext *ctx, bool apex) {
    ItemVector *list = ctx->list;
    ScopeStack *scope = &ctx->inScope;
    if (apex) {
        // The apex stores its own records first: the entries appended below
        // point into the stack's text, which must not move before they are
        // written. Storing the inherited ones again would change nothing.
        AttrRef *records = records_of(list);
        const int own = list->count;
        for (int i = 0; i < own; ++i)
            if (!scope_store(scope, records[i]))
                return false;
        // Everything in force from the ancestors, the apex's own records
        // winning, and no empty default namespace (section 4.8 of the
        // recommendation: the nearest ancestor's binding counts).
        const int below = reinterpret_cast<const ScopeLayer *>(scope->layers->items)[scope->layers->count - 1].firstEntry;
        for (int i = 0; i < below; ++i) {
            const ScopeEntry *e = entry_at(scope, i);
            if (e->hidden)
                continue;
            const AttrRef record = scope_record(scope, e);
            if (std::strcmp(record.qName, "xmlns") == 0 && record.value[0] == '\0')
                continue;
            if (list_has(list, record.qName))
                continue;
            if (vector_push_grow(list, &record) == nullptr)
                return false;
        }
        // The apex's own xmlns="" stays in scope (it hid an inherited default
        // above) but is not written: with no ancestor in the output there is
        // no default namespace for it to undeclare (section 4.8 of the
        // recommendation), as in a whole-document run.
        AttrRef *all = records_of(list);
        int kept = 0;
        for (int i = 0; i < list->count; ++i) {
            const AttrRef record = all[i];
            if (i < own && record.kind != ATTR_XML && std::strcmp(record.qName, "xmlns") == 0 &&
                record.value[0] == '\0')
                continue;
            all[kept++] = record;
        }
        list->count = kept;
        return true;
    }
    AttrRef *records = records_of(list);
    int kept = 0;
    for (int i = 0; i < list->count; ++i) {
        const AttrRef record = records[i];
        const bool declaration = begins_with_xmlns(record.qName) && record.kind != ATTR_XML;
        if (declaration) {
            // A declaration that repeats the binding in force adds nothing.
            if (same_value(scope, scope_lookup(scope, record.qName), record.value))
                continue;
            if (!scope_store(scope, record))
                return false;
        } else if (record.kind == ATTR_XML) {
            if (!scope_store(scope, record))
                return false;
        }
        records[kept++] = record;
    }
    list->count = kept;
    return true;
}

bool namespaces_exclusive(C14nContext *ctx, const char *qName, bool apex) {
    ItemVector *list = ctx->list;
    ScopeStack *scope = &ctx->inScope;
    ScopeStack *rendered = &ctx->rendered;

    // Declarations made here enter the scope; only those in the prefix list
    // stay in the tag, the others are written where their prefix is used.
    AttrRef *records = records_of(list);
    int kept = 0;
    // Declarations in the list; while there are none, list_has need not scan.
    int declarations = 0;
    for (int i = 0; i < list->count; ++i) {
        const AttrRef record = records[i];
        if (begins_with_xmlns(record.qName)) {
            ++declarations;
            const uint32_t h = name_hash(record.qName);
            const int found = lookup_index(scope, record.qName, h);
            if (!same_value(scope, found < 0 ? nullptr : entry_at(scope, found), record.value) &&
                !store_entry(scope, record, h, found))
                return false;
            if (!in_prefix_list(ctx, record.qName) ||
                same_value(rendered, find_entry(rendered, record.qName, h), record.value)) {
                --declarations;
                continue;
            }
        }
        records[kept++] = record;
    }
    list->count = kept;

    // Prefixes visibly used by attributes. The list may grow while it is
    // walked; records appended here are declarations already stored. A
    // prefix met again in the tag changes nothing: its first attribute left
    // it unbound, already rendered, or added to the list.
    const char *handled[8];
    int handledCount = 0;
    for (int i = 0; i < list->count; ++i) {
        const AttrRef record = records_of(list)[i];
        if (!begins_with_xmlns(record.qName)) {
            if (record.prefix[0] == '\0' || !ctx->outputOn)
                continue;
            bool seen = false;
            for (int k = 0; k < handledCount && !seen; ++k)
                seen = std::strcmp(handled[k], record.prefix) == 0;
            if (seen)
                continue;
            if (handledCount < 8)
                handled[handledCount++] = record.prefix;
            const char *n = declaration_name(ctx, record.prefix, std::strlen(record.prefix));
            if (n == nullptr)
                return false;
            const uint32_t h = name_hash(n);
            const ScopeEntry *s = find_entry(scope, n, h);
            if (s == nullptr || (declarations > 0 && list_has(list, n)))
                continue;
            const AttrRef binding = scope_record(scope, s);
            const int shown = lookup_index(rendered, n, h);
            if (same_value(rendered, shown < 0 ? nullptr : entry_at(rendered, shown), binding.value))
                continue;
            if (vector_push_grow(list, &binding) == nullptr || !store_entry(rendered, binding, h, shown))
                return false;
            ++declarations;
        } else if (record.prefix[0] == '\0' && ctx->outputOn &&
                   !same_value(rendered, scope_lookup(rendered, record.qName), record.value)) {
            if (!scope_store(rendered, record))
                return false;
        }
    }

    // The element's own namespace: "xmlns:p" for p:name, else the default.
    const char *colon = std::strchr(qName, ':');
    const char *e = colon != nullptr && colon != qName
                        ? declaration_name(ctx, qName, static_cast<size_t>(colon - qName))
                        : "xmlns";
    if (e == nullptr)
        return false;
    if (ctx->outputOn) {
        const uint32_t h = name_hash(e);
        const ScopeEntry *s = find_entry(scope, e, h);
        if (s != nullptr && !(declarations > 0 && list_has(list, e))) {
            const AttrRef binding = scope_record(scope, s);
            const int shown = lookup_index(rendered, e, h);
            if (!same_value(rendered, shown < 0 ? nullptr : entry_at(rendered, shown), binding.value)) {
                if (vector_push_grow(list, &binding) == nullptr || !store_entry(rendered, binding, h, shown))
                    return false;
            }
        }
    }

    // At the apex every declaration of the prefix list in scope is written.
    if (apex) {
        const ItemVector *names = ctx->inclusivePrefixes;
        for (int i = 0; i < names->count; ++i) {
            const char *n = (reinterpret_cast<const ByteBuffer *>(names->items) + i)->data;
            const ScopeEntry *s = scope_lookup(scope, n);
            if (s == nullptr)
                continue;
            const AttrRef binding = scope_record(scope, s);
            if (same_value(rendered, scope_lookup(rendered, n), binding.value))
                continue;
            if (vector_push_grow(list, &binding) == nullptr || !scope_store(rendered, binding))
                return false;
        }
    }
    return true;
}
