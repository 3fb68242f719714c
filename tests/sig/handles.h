// The signature layer's handles for the tests, owned, and its getters as
// values: a text or bytes field through the length query, a number field as
// the pair of its result and value.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "ordelsig.h"

namespace sigtest {

inline std::string read_text(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A document from a file, or from text that it keeps (the layer reads the
// caller's memory in place until ORDSIG_Free).
struct Doc {
    std::string xml;
    ORDSIG_Document *doc = nullptr;
    int rc = 0;

    static Doc file(const std::string &path, unsigned flags = 0) {
        Doc d;
        const ORDSIG_Options options{flags, 0, 0, 0};
        d.rc = ORDSIG_OpenFile(&d.doc, path.c_str(), &options);
        return d;
    }
    static Doc memory(std::string text, unsigned flags = 0) {
        Doc d;
        d.xml = std::move(text);
        const ORDSIG_Options options{flags, 0, 0, 0};
        d.rc = ORDSIG_OpenMemory(&d.doc, d.xml.data(), d.xml.size(), &options);
        return d;
    }
    Doc() = default;
    Doc(Doc &&o) noexcept : xml(std::move(o.xml)), doc(std::exchange(o.doc, nullptr)), rc(o.rc) {}
    Doc(const Doc &) = delete;
    Doc &operator=(const Doc &) = delete;
    ~Doc() { ORDSIG_Free(doc); }
};

// A key set of one key file (ORDSIG_LoadKeyFile).
struct Keys {
    ORDSIG_KeySet *set = nullptr;
    int rc = 0;
    Keys(const std::string &path, int format) : rc(ORDSIG_LoadKeyFile(&set, path.c_str(), format)) {}
    Keys(const Keys &) = delete;
    Keys &operator=(const Keys &) = delete;
    ~Keys() { ORDSIG_FreeKeySet(set); }
};

// An empty key set (ORDSIG_NewKeySet) that the test fills.
struct KeySetOwner {
    ORDSIG_KeySet *keys = nullptr;
    KeySetOwner() { EXPECT_EQ(ORDSIG_NewKeySet(&keys), 0); }
    ~KeySetOwner() { ORDSIG_FreeKeySet(keys); }
    KeySetOwner(const KeySetOwner &) = delete;
    KeySetOwner &operator=(const KeySetOwner &) = delete;
};

inline std::string text(const ORDSIG_Document *doc, int sig, int ref, int field) {
    const int n = ORDSIG_GetText(nullptr, 0, doc, sig, ref, field);
    if (n < 0)
        return "error " + std::to_string(n);
    std::string s(static_cast<size_t>(n) + 1, '\0');
    EXPECT_EQ(ORDSIG_GetText(s.data(), n, doc, sig, ref, field), n);
    s.resize(static_cast<size_t>(n));
    return s;
}

inline std::string bytes(const ORDSIG_Document *doc, int sig, int index, int field) {
    const int n = ORDSIG_GetBytes(nullptr, 0, doc, sig, index, field);
    if (n < 0)
        return "error " + std::to_string(n);
    std::string s(static_cast<size_t>(n), '\0');
    EXPECT_EQ(ORDSIG_GetBytes(reinterpret_cast<unsigned char *>(s.data()), n, doc, sig, index, field), n);
    return s;
}

// {1, value} for a present field, {0, 0} for an absent one, {error, ...}.
inline std::pair<int, long long> number(const ORDSIG_Document *doc, int sig, int ref, int field) {
    long long value = -12345;
    const int rc = ORDSIG_GetNumber(doc, sig, ref, field, &value);
    return {rc, value};
}

inline std::pair<int, long long> present(long long value) { return {1, value}; }
inline const std::pair<int, long long> ABSENT{0, 0};

inline std::string sig_last_error() {
    const int n = ORDSIG_LastError(nullptr, 0);
    if (n <= 0)
        return "";
    std::string s(static_cast<size_t>(n) + 1, '\0');
    (void)ORDSIG_LastError(s.data(), n);
    s.resize(static_cast<size_t>(n));
    return s;
}

// Collects what an ORDSIG_WriteFn receives.
inline int append_to(void *user, const char *bytes, size_t count) {
    static_cast<std::string *>(user)->append(bytes, count);
    return 0;
}

// A reference's verified data through ORDSIG_WriteSignedData, or "error N".
// (signed_data_test.cpp reads the buffer form, ORDSIG_SignedData, on purpose.)
inline std::string written_signed_data(ORDSIG_Document *doc, int sig, int ref) {
    std::string out;
    const int rc = ORDSIG_WriteSignedData(doc, sig, ref, append_to, &out);
    return rc == 0 ? out : "error " + std::to_string(rc);
}

// After signature sig was verified: each reference of its SignedInfo
// checked again alone (ORDSIG_CheckReference, a run of its own) gives what
// the verification recorded, where the references shared their passes:
// status, digest, reason and the element covered.
inline void expect_alone_as_verified(ORDSIG_Document *doc, int sig) {
    const std::pair<int, long long> status = number(doc, sig, 0, ORDSIG_SIG_STATUS);
    if (status != present(ORDSIG_OK) && status != present(ORDSIG_REFERENCE_FAILED))
        return;  // the references were not all checked
    const long long count = number(doc, sig, 0, ORDSIG_SIG_REFERENCES).second;
    const int fields[] = {ORDSIG_REF_COMPUTED_DIGEST, ORDSIG_REF_REASON, ORDSIG_REF_ELEMENT_PATH};
    const int numbers[] = {ORDSIG_REF_STATUS, ORDSIG_REF_ELEMENT_ORDINAL, ORDSIG_REF_ELEMENT_OFFSET,
                           ORDSIG_REF_ELEMENT_LINE};
    for (int r = 0; r < count; ++r) {
        SCOPED_TRACE("reference " + std::to_string(r + 1) + " alone");
        std::vector<std::string> texts;
        std::vector<std::pair<int, long long>> values;
        for (int f : fields)
            texts.push_back(text(doc, sig, r, f));
        for (int f : numbers)
            values.push_back(number(doc, sig, r, f));
        EXPECT_EQ(ORDSIG_CheckReference(doc, sig, r, nullptr, nullptr), values[0].second);
        for (size_t i = 0; i < texts.size(); ++i)
            EXPECT_EQ(text(doc, sig, r, fields[i]), texts[i]) << "field " << fields[i];
        for (size_t i = 0; i < values.size(); ++i)
            EXPECT_EQ(number(doc, sig, r, numbers[i]), values[i]) << "field " << numbers[i];
    }
}

}  // namespace sigtest
