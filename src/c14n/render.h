// The bytes of each event in the canonical form (render.cpp).
#pragma once

#include <cstddef>

#include "c14n/attr_ref.h"
#include "c14n/c14n.h"

struct C14nContext;

void write_text_escaped(OutputSink *sink, const char *text, int length);
void write_attr_value_escaped(OutputSink *sink, const char *value, int length);
void write_start_tag(OutputSink *sink, const char *qName, size_t nameLength, const AttrRef *records, int count);

void write_comment(C14nContext *ctx, const char *text, int length);
void write_pi(C14nContext *ctx, const char *target, const char *data);
// A comment or processing instruction that arrives in pieces: the open part
// before the first, the close part after the last (the data of a processing
// instruction in pieces is never empty).
void write_comment_open(C14nContext *ctx);
void write_comment_close(C14nContext *ctx);
void write_pi_open(C14nContext *ctx, const char *target, bool withData);
void write_pi_close(C14nContext *ctx);

void put_tag_slow(OutputSink *sink, const char *lead, size_t leadLength, const char *name, size_t nameLength,
                  char close);

// lead (one or two bytes), the name and, unless it is 0, close: "<a", "<a>"
// or "</a>", in one piece when the stage has room.
inline void put_tag(OutputSink *sink, const char *lead, size_t leadLength, const char *name, size_t nameLength,
                    char close) {
    if (leadLength + nameLength + 1 <= sink_room(sink)) [[likely]] {
        char *out = sink->stage + sink->used;
        out[0] = lead[0];
        out[leadLength - 1] = lead[leadLength - 1];
        copy_bytes(out + leadLength, name, nameLength);
        out += leadLength + nameLength;
        if (close != 0)
            *out++ = close;
        sink->used = static_cast<int>(out - sink->stage);
        return;
    }
    put_tag_slow(sink, lead, leadLength, name, nameLength, close);
}
