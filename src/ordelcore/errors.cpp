/*
 * Keeps a per-thread text of what went wrong and maps error codes to fixed messages. The append
 * functions extend the text through append_bytes, which holds it within LAST_ERROR_MAX characters
 * and terminated, until error_clear empties it. Both exported functions hand text out through
 * copy_text and leave the last-error text as it is, so a caller can ask for the length first and
 * then fetch the text.
 */
#include "ordelcore/errors.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ordelcore.h"
#include "ordelcore/memory.h"
#include "ordelcore/platform.h"

namespace {

struct ErrorEntry {
    int code;
    const char *name;
    const char *message;
};

constexpr ErrorEntry kErrors[] = {
    {SUCCESS_ERROR, "SUCCESS_ERROR", "OK, success, no error"},
    {OPEN_ERROR, "OPEN_ERROR", "Cannot open input file"},
    {CREATE_ERROR, "CREATE_ERROR", "Cannot create output file"},
    {READ_ERROR, "READ_ERROR", "File read error"},
    {WRITE_ERROR, "WRITE_ERROR", "File write error"},
    {NO_DATA_ERROR, "NO_DATA_ERROR", "No data found to process"},
    {SHORT_BUF_ERROR, "SHORT_BUF_ERROR", "Not enough room in output buffer"},
    {BAD_PARAM_ERROR, "BAD_PARAM_ERROR", "Parameter is wrong or missing"},
    {BAD_FLAG_ERROR, "BAD_FLAG_ERROR", "Invalid option"},
    {BAD_XML_ERROR, "BAD_XML_ERROR", "Invalid XML structure"},
    {PARSER_FAILED_ERROR, "PARSER_FAILED_ERROR", "Internal error with XML parser"},
    {ENCODING_ERROR, "ENCODING_ERROR", "Unable to encode"},
    {INTERNAL_ERROR, "INTERNAL_ERROR", "Woops! You have found a bug."},
};

// One text per thread: calls on different threads would otherwise clear and
// extend the same bytes at once.
struct LastErrorText {
    // Stays between 0 and LAST_ERROR_MAX, with a NUL at text[length]; zero initialization gives
    // each new thread a valid empty text.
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

// The NUL goes after the copied bytes, so output needs capacity + 1 bytes: with capacity 5 and
// length 8, five bytes are copied, output[5] becomes the NUL and 5 is returned.
int copy_text(char *output, int capacity, const char *text, int length) {
    if (!output || capacity <= 0)
        return length;
    const int take = length < capacity ? length : capacity;
    std::memcpy(output, text, static_cast<std::size_t>(take));
    output[take] = '\0';
    return take;
}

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
    // A negative result is a formatting failure; the text then stays as it was, without a stray
    // separator.
    if (full < 0)
        return;
    const int m = full < LAST_ERROR_MAX ? full : LAST_ERROR_MAX;

    if (lastError.length > 0)
        append_bytes("; ", 2);
    // Taken after the separator, so its two characters count towards the limit: with n at 4000 and
    // a message of 100, 72 characters fit and the last three of them become "...".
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
    // Compared before the cast, so a length too large for int cannot turn negative.
    append_bytes(text, m < LAST_ERROR_MAX ? static_cast<int>(m) : LAST_ERROR_MAX);
}

const char *error_text() {
    return lastError.text;
}

int error_length() {
    return lastError.length;
}

extern "C" ORDEL_API int ORDEL_CALL ORDEL_Err_ErrorLookup(char *output, int capacity, int errCode) {
    // The sign is ignored; the most negative int has no positive twin and
    // names no entry anyway.
    const long long code = errCode < 0 ? -static_cast<long long>(errCode) : errCode;
    for (const ErrorEntry &entry : kErrors) {
        if (entry.code == code)
            return copy_text(output, capacity, entry.message,
                             static_cast<int>(std::strlen(entry.message)));
    }
    // An unknown code leaves output untouched.
    return 0;
}

extern "C" ORDEL_API int ORDEL_CALL ORDEL_Err_LastError(char *output, int capacity) {
    return copy_text(output, capacity, lastError.text, lastError.length);
}
