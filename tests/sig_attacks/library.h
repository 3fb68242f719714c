// The layer's C interface as the cases use it: a document that owns the
// text it was opened over, key sets of the material's files, and the
// getters through their length queries.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "handles.h"
#include "material.h"
#include "ordelsig.h"

namespace attacks {

inline std::string status_name(int status) {
    const char *name = ORDSIG_StatusName(status);
    return name != nullptr ? name : "result " + std::to_string(status);
}

using sigtest::sig_last_error;

// A document opened from memory; the text stays with it until ORDSIG_Free.
class Document {
public:
    explicit Document(std::string xml, const ORDSIG_Options *options = nullptr) : xml_(std::move(xml)) {
        rc_ = ORDSIG_OpenMemory(&doc_, xml_.data(), xml_.size(), options);
        if (rc_ != 0)
            error_ = sig_last_error();
    }
    ~Document() { ORDSIG_Free(doc_); }
    Document(const Document &) = delete;
    Document &operator=(const Document &) = delete;

    int open_result() const { return rc_; }
    const std::string &open_error() const { return error_; }
    ORDSIG_Document *get() const { return doc_; }
    const std::string &xml() const { return xml_; }

    std::string text(int sig, int ref, int field) const {
        const int n = ORDSIG_GetText(nullptr, 0, doc_, sig, ref, field);
        if (n < 0)
            return "(error " + std::to_string(n) + ")";
        std::string s(static_cast<size_t>(n) + 1, '\0');
        EXPECT_EQ(ORDSIG_GetText(s.data(), n, doc_, sig, ref, field), n);
        s.resize(static_cast<size_t>(n));
        return s;
    }
    // The number, or nothing when the field is absent.
    std::optional<long long> number(int sig, int ref, int field) const {
        long long value = -1;
        const int rc = ORDSIG_GetNumber(doc_, sig, ref, field, &value);
        EXPECT_GE(rc, 0) << "field " << field;
        if (rc != 1) {
            EXPECT_EQ(value, 0) << "an absent field sets its value to 0";
            return std::nullopt;
        }
        return value;
    }
    long long must(int sig, int ref, int field) const {
        const std::optional<long long> n = number(sig, ref, field);
        EXPECT_TRUE(n.has_value()) << "field " << field << " absent";
        return n.value_or(-1);
    }
    // The verified data of a reference, or its negative result.
    struct Signed {
        int rc = 0;
        std::string bytes;
    };
    Signed signed_data(int sig, int ref) const {
        Signed s;
        s.rc = ORDSIG_SignedData(nullptr, 0, doc_, sig, ref);
        if (s.rc <= 0)
            return s;
        s.bytes.resize(static_cast<size_t>(s.rc));
        const int filled =
            ORDSIG_SignedData(reinterpret_cast<unsigned char *>(s.bytes.data()), s.rc, doc_, sig, ref);
        EXPECT_EQ(filled, s.rc);
        return s;
    }

private:
    std::string xml_;
    ORDSIG_Document *doc_ = nullptr;
    int rc_ = 0;
    std::string error_;
};

// The key set of one file of the material folder.
class Keys {
public:
    Keys(const std::string &file, int format) {
        EXPECT_EQ(ORDSIG_NewKeySet(&keys_), 0);
        EXPECT_EQ(ORDSIG_AddKeyFile(keys_, sigtest::path(file).c_str(), format), 1) << file << ": "
                                                                                     << sig_last_error();
    }
    Keys() { EXPECT_EQ(ORDSIG_NewKeySet(&keys_), 0); }
    ~Keys() { ORDSIG_FreeKeySet(keys_); }
    Keys(const Keys &) = delete;
    Keys &operator=(const Keys &) = delete;
    const ORDSIG_KeySet *get() const { return keys_; }

private:
    ORDSIG_KeySet *keys_ = nullptr;
};

inline bool contains(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}

}  // namespace attacks
