// The five exported canonicalization functions: argument checks, the
// selection byte and the selector split, then the target of each function.
// Nothing thrown inside may leave through the C interface.
#include <climits>
#include <cstring>
#include <new>

#include "c14n/c14n.h"
#include "ordelcore.h"
#include "base/last_error.h"

namespace {

constexpr int SELECTOR_SIZE = 513;  // 512 bytes of selector text and a NUL

// The selector buffers live in the entry point's frame for the whole call.
struct SelectorBuffers {
    char text[SELECTOR_SIZE];
    char name[SELECTOR_SIZE];
};

// Decodes the selection byte into sel. 0 on success, else the negated code.
int decode_selection(uint32_t options, const char *nameOrId, SelectorBuffers &buffers,
                     SelectionSpec &sel) {
    const SelectionMode mode = selection_mode(options);
    if (!mode.valid || options_conflict(options))
        return -BAD_FLAG_ERROR;
    if (mode.kind == SELECT_ALL)
        return 0;
    if (nameOrId == nullptr)
        return -BAD_PARAM_ERROR;
    copy_bounded(buffers.text, nameOrId, SELECTOR_SIZE);
    if (mode.byId) {
        parse_id_selector(buffers.text, buffers.name);
        sel.idName = buffers.name;
        sel.idValue = buffers.text;
    } else {
        sel.index = parse_tag_selector(buffers.text);
        sel.tag = buffers.text;
    }
    return 0;
}

// Runs body; an exception that escapes it becomes an error result.
template <typename Body>
int guarded(Body body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc &) {
        return out_of_memory();
    } catch (...) {
        return -INTERNAL_ERROR;
    }
}

// The steps every entry point takes before its target, in this order: clear
// the last-error text, check the arguments, decode the selection.
template <typename Target>
int enter(bool argumentsValid, uint32_t options, const char *nameOrId, Target target) noexcept {
    return guarded([&] {
        error_clear();
        if (!argumentsValid)
            return -BAD_PARAM_ERROR;
        SelectorBuffers buffers;
        SelectionSpec sel;
        if (const int rc = decode_selection(options, nameOrId, buffers, sel); rc != 0)
            return rc;
        return target(sel);
    });
}

// N of TAG[N], read as atoi reads a number (leading white space, one sign,
// digits), but all of text must be that number: 0 when it is not, or when it
// does not fit an int.
int read_occurrence(const char *text) {
    const char *p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;
    if (*p < '0' || *p > '9')
        return 0;
    long long n = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        n = n * 10 + (*p - '0');
        if (n > INT_MAX)
            return 0;
    }
    if (*p != '\0' || negative)
        return 0;
    return static_cast<int>(n);
}

}  // namespace

int copy_bounded(char *dest, const char *src, int size) {
    if (dest == nullptr || src == nullptr || size < 1)
        return 0;
    const size_t length = std::strlen(src);
    const size_t n = length < static_cast<size_t>(size - 1) ? length : static_cast<size_t>(size - 1);
    std::memcpy(dest, src, n);
    dest[n] = '\0';
    return static_cast<int>(length);
}

int parse_tag_selector(char *text) {
    char *open = std::strchr(text, '[');
    if (open == nullptr)
        return 1;
    char *close = std::strchr(text, ']');
    if (close == nullptr || close < open)
        return 1;
    *close = '\0';
    const int n = read_occurrence(open + 1);
    // The '[' stays when N is not a positive number ending at the ']' that
    // ends the selector: no element name holds a '[', so nothing matches.
    if (n > 0 && close[1] == '\0') {
        *open = '\0';
        return n;
    }
    return 1;
}

void parse_id_selector(char *text, char *name) {
    char *equals = std::strchr(text, '=');
    if (equals == nullptr) {
        std::strcpy(name, "Id");
        return;
    }
    *equals = '\0';
    copy_bounded(name, text, SELECTOR_SIZE);
    const char *value = equals + 1;
    std::memmove(text, value, std::strlen(value) + 1);
}

extern "C" {

ORDEL_API int ORDEL_CALL C14N_File2File(const char *outputFile, const char *inputFile,
                                        const char *nameOrId, const char *prefixList,
                                        uint32_t options) {
    return enter(inputFile != nullptr && outputFile != nullptr,
                 options, nameOrId, [&](const SelectionSpec &sel) {
        return target_file_to_file(outputFile, inputFile, sel, prefixList, options);
    });
}

ORDEL_API int ORDEL_CALL C14N_File2String(char *output, int capacity, const char *inputFile,
                                          const char *nameOrId, const char *prefixList,
                                          uint32_t options) {
    return enter(inputFile != nullptr && capacity >= 0,
                 options, nameOrId, [&](const SelectionSpec &sel) {
        return target_file_to_string(output, capacity, inputFile, sel, prefixList, options);
    });
}

ORDEL_API int ORDEL_CALL C14N_String2String(char *output, int capacity, const char *xmlData,
                                            int xmlDataLen, const char *nameOrId,
                                            const char *prefixList, uint32_t options) {
    return enter(xmlData != nullptr && xmlDataLen >= 0 && capacity >= 0,
                 options, nameOrId, [&](const SelectionSpec &sel) {
        return target_string_to_string(output, capacity, xmlData, xmlDataLen, sel, prefixList,
                                       options);
    });
}

ORDEL_API int ORDEL_CALL C14N_File2Digest(char *output, int capacity, const char *inputFile,
                                          const char *nameOrId, const char *prefixList,
                                          uint32_t options) {
    return enter(inputFile != nullptr && capacity >= 0,
                 options, nameOrId, [&](const SelectionSpec &sel) {
        return target_file_to_digest(output, capacity, inputFile, sel, prefixList, options);
    });
}

ORDEL_API int ORDEL_CALL C14N_String2Digest(char *output, int capacity, const char *xmlData,
                                            int xmlDataLen, const char *nameOrId,
                                            const char *prefixList, uint32_t options) {
    return enter(xmlData != nullptr && xmlDataLen >= 0 && capacity >= 0,
                 options, nameOrId, [&](const SelectionSpec &sel) {
        return target_string_to_digest(output, capacity, xmlData, xmlDataLen, sel, prefixList,
                                       options);
    });
}

}  // extern "C"
