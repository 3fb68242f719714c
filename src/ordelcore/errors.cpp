#include "ordelcore/errors.h"

#include <cstring>

#include "ordelcore.h"
#include "base/last_error.h"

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
    return copy_text(output, capacity, error_text(), error_length());
}
