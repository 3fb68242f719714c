#include "base/last_error.h"

#include <cstdio>
#include <cstring>

#include "ordelcore.h"

namespace {

// One text per thread: calls on different threads would otherwise clear and
// extend the same bytes at once.
struct LastErrorText {
    int length;
    char text[LAST_ERROR_MAX + 1];
};

thread_local LastErrorText lastError;

void append_bytes(const char *bytes, int m) {
    const int n = lastError.length;
    const int take = m < LAST_ERROR_MAX - n ? m : LAST_ERROR_MAX - n;
    if (take > 0)
        std::memcpy(lastError.text + n, bytes, static_cast<std::size_t>(take));
    lastError.length = n + take;
    lastError.text[lastError.length] = '\0';
}

}  // namespace

void error_clear() {
    lastError.length = 0;
    lastError.text[0] = '\0';
}

void error_append(const char *format, ...) {
    char message[LAST_ERROR_MAX + 1];
    va_list args;
    va_start(args, format);
    const int full = std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    if (full < 0)
        return;
    const int m = full < LAST_ERROR_MAX ? full : LAST_ERROR_MAX;

    if (lastError.length > 0)
        append_bytes("; ", 2);
    const int n = lastError.length;
    append_bytes(message, m);
    // The untruncated length decides, so a single message longer than the
    // whole text is marked as cut too.
    if (static_cast<long long>(n) + full > LAST_ERROR_MAX) {
        std::memcpy(lastError.text + LAST_ERROR_MAX - 3, "...", 3);
        lastError.length = LAST_ERROR_MAX;
        lastError.text[LAST_ERROR_MAX] = '\0';
    }
}

void error_append_text(const char *text) {
    if (!text)
        return;
    const std::size_t m = std::strlen(text);
    append_bytes(text, m < LAST_ERROR_MAX ? static_cast<int>(m) : LAST_ERROR_MAX);
}

const char *error_text() {
    return lastError.text;
}

int error_length() {
    return lastError.length;
}

void error_truncate(int length) {
    if (length >= 0 && length < lastError.length) {
        lastError.length = length;
        lastError.text[length] = '\0';
    }
}

int out_of_memory() {
    error_append_text("Out of memory");
    return -PARSER_FAILED_ERROR;
}

int out_of_memory_joined() {
    error_append("%s", "Out of memory");
    return -PARSER_FAILED_ERROR;
}

int deliver_to_caller(void *output, int capacity, const void *bytes, int length, bool text) {
    if (output == nullptr || capacity == 0)
        return length;
    if (capacity < length)
        return -SHORT_BUF_ERROR;
    std::memcpy(output, bytes, static_cast<std::size_t>(length));
    if (text)
        static_cast<char *>(output)[length] = '\0';
    return length;
}
