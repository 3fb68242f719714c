// The interface's ranges: a selector of one getter given to another, a
// status given as a selector, the names of the statuses, and the last-error
// text that every call empties.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "handles.h"
#include "ordelsig.h"

namespace {

using sigtest::Doc;

const std::string DATA = std::string(ORDEL_TEST_SOURCE_DIR) + "/sig/data/";

enum class Getter { text, number, bytes };

int call(Getter g, const ORDSIG_Document *doc, int field) {
    switch (g) {
    case Getter::text: return ORDSIG_GetText(nullptr, 0, doc, 0, 0, field);
    case Getter::number: {
        long long v = 0;
        return ORDSIG_GetNumber(doc, 0, 0, field, &v);
    }
    case Getter::bytes: return ORDSIG_GetBytes(nullptr, 0, doc, 0, 0, field);
    }
    return 0;
}

// A selector works with its own getter only; statuses and the gaps between
// selectors are no selectors at all.
TEST(Fields, EachSelectorBelongsToOneGetter) {
    Doc d = Doc::file(DATA + "saml_response.xml");
    ASSERT_EQ(d.rc, 0);
    ASSERT_EQ(ORDSIG_CheckReference(d.doc, 0, 0, nullptr, nullptr), ORDSIG_OK);
    struct Case {
        int field;
        Getter own;
    } cases[] = {
        {ORDSIG_SIG_ID, Getter::text},
        {ORDSIG_SIG_REASON, Getter::text},
        {ORDSIG_REF_URI, Getter::text},
        {ORDSIG_REF_ELEMENT_PATH, Getter::text},
        {ORDSIG_SIG_STATUS, Getter::number},
        {ORDSIG_SIG_HMAC_OUTPUT_LENGTH, Getter::number},
        {ORDSIG_REF_STATUS, Getter::number},
        {ORDSIG_REF_ELEMENT_ORDINAL, Getter::number},
        {ORDSIG_DOC_PASSES, Getter::number},
        {ORDSIG_SIG_SIGNATURE_VALUE, Getter::bytes},
        {ORDSIG_SIG_CERTIFICATE, Getter::bytes},
        {ORDSIG_REF_STATED_DIGEST_BYTES, Getter::bytes},
    };
    for (const Case &c : cases) {
        for (Getter g : {Getter::text, Getter::number, Getter::bytes}) {
            SCOPED_TRACE("field " + std::to_string(c.field) + " getter " + std::to_string(static_cast<int>(g)));
            if (g == c.own)
                EXPECT_GE(call(g, d.doc, c.field), 0);
            else
                EXPECT_EQ(call(g, d.doc, c.field), -BAD_PARAM_ERROR);
        }
    }
    const int notSelectors[] = {ORDSIG_OK,    ORDSIG_NOT_CHECKED,    ORDSIG_MISMATCH, ORDSIG_SIGNS_NOTHING,
                                0x1100,       ORDSIG_SIG_SIGNING_TIME + 1,  0x1200,          ORDSIG_REF_ELEMENT_PATH + 1,
                                0x2100,       ORDSIG_SIG_XADES + 1, 0x2200,     ORDSIG_REF_WHOLE_DOCUMENT + 1,
                                0x2300,       ORDSIG_DOC_PASSES + 1,
                                0x3100,       ORDSIG_REF_STATED_DIGEST_BYTES + 1, -1};
    for (int field : notSelectors)
        for (Getter g : {Getter::text, Getter::number, Getter::bytes}) {
            SCOPED_TRACE("not a selector: " + std::to_string(field) + " getter " + std::to_string(static_cast<int>(g)));
            EXPECT_EQ(call(g, d.doc, field), -BAD_PARAM_ERROR);
        }
}

TEST(Fields, StatusNames) {
    const char *names[] = {"ok",          "not_checked", "mismatch",   "unsupported", "ambiguous_id",
                           "not_found",   "malformed",   "limit",      "policy",      "invalid",
                           "key_refused", "untrusted",   "reference_failed", "signs_nothing"};
    const int statuses[] = {ORDSIG_OK,        ORDSIG_NOT_CHECKED, ORDSIG_MISMATCH,   ORDSIG_UNSUPPORTED,
                            ORDSIG_AMBIGUOUS_ID, ORDSIG_NOT_FOUND, ORDSIG_MALFORMED, ORDSIG_LIMIT,
                            ORDSIG_POLICY,    ORDSIG_INVALID,     ORDSIG_KEY_REFUSED, ORDSIG_UNTRUSTED,
                            ORDSIG_REFERENCE_FAILED, ORDSIG_SIGNS_NOTHING};
    for (int i = 0; i < 14; ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(statuses[i], i);
        ASSERT_NE(ORDSIG_StatusName(statuses[i]), nullptr);
        EXPECT_STREQ(ORDSIG_StatusName(statuses[i]), names[i]);
    }
    EXPECT_EQ(ORDSIG_StatusName(14), nullptr);
    EXPECT_EQ(ORDSIG_StatusName(-1), nullptr);
}

// A failed call leaves its reason; the next call, succeeding, leaves none: a
// caller never reads an old reason as the one of its last call.
TEST(Fields, EveryCallEmptiesTheLastError) {
    Doc d = Doc::file(DATA + "saml_response.xml");
    ASSERT_EQ(d.rc, 0);
    ORDSIG_KeySet *keys = nullptr;
    ASSERT_EQ(ORDSIG_NewKeySet(&keys), 0);
    const unsigned char secret[] = "0123456789abcdef";
    const auto fail = [] {
        ORDSIG_Document *bad = nullptr;
        EXPECT_EQ(ORDSIG_OpenMemory(&bad, "<a><b></a>", 10, nullptr), -BAD_XML_ERROR);
        EXPECT_GT(ORDSIG_LastError(nullptr, 0), 0);
    };
    char buf[256];
    long long v = 0;
    struct Case {
        const char *name;
        std::function<void()> succeed;
    } cases[] = {
        {"OpenMemory", [] {
             ORDSIG_Document *ok = nullptr;
             EXPECT_EQ(ORDSIG_OpenMemory(&ok, "<a/>", 4, nullptr), 0);
             ORDSIG_Free(ok);
         }},
        {"OpenFile", [] {
             ORDSIG_Document *ok = nullptr;
             EXPECT_EQ(ORDSIG_OpenFile(&ok, (DATA + "wss_envelope.xml").c_str(), nullptr), 0);
             ORDSIG_Free(ok);
         }},
        {"SignatureCount", [&] { EXPECT_EQ(ORDSIG_SignatureCount(d.doc), 2); }},
        {"GetText", [&] { EXPECT_GT(ORDSIG_GetText(buf, 200, d.doc, 0, 0, ORDSIG_REF_URI), 0); }},
        {"GetNumber", [&] { EXPECT_EQ(ORDSIG_GetNumber(d.doc, 0, 0, ORDSIG_SIG_REFERENCES, &v), 1); }},
        {"GetBytes", [&] { EXPECT_GT(ORDSIG_GetBytes(nullptr, 0, d.doc, 0, 0, ORDSIG_SIG_SIGNATURE_VALUE), 0); }},
        {"CheckReference", [&] { EXPECT_EQ(ORDSIG_CheckReference(d.doc, 0, 0, nullptr, nullptr), ORDSIG_OK); }},
        {"SignedInfo", [&] { EXPECT_GT(ORDSIG_SignedInfo(nullptr, 0, d.doc, 0), 0); }},
        {"WriteSignedInfo", [&] {
             std::string out;
             EXPECT_EQ(ORDSIG_WriteSignedInfo(d.doc, 0, sigtest::append_to, &out), 0);
         }},
        {"SetResolver", [&] { EXPECT_EQ(ORDSIG_SetResolver(d.doc, nullptr, nullptr), 0); }},
        {"SetBaseFolder", [&] { EXPECT_EQ(ORDSIG_SetBaseFolder(d.doc, DATA.c_str()), 0); }},
        {"NewKeySet", [] {
             ORDSIG_KeySet *k = nullptr;
             EXPECT_EQ(ORDSIG_NewKeySet(&k), 0);
             ORDSIG_FreeKeySet(k);
         }},
        {"AddKeyMemory", [&] {
             const int rc = ORDSIG_AddKeyMemory(keys, secret, 16, ORDSIG_KEY_HMAC_SECRET);
             EXPECT_EQ(rc, ORDSIG_SignatureValuesAvailable() == 1 ? 1 : -ORDSIG_UNAVAILABLE_ERROR);
         }},
        {"KeyCount", [&] { EXPECT_GE(ORDSIG_KeyCount(keys), 0); }},
        {"SignatureValuesAvailable", [] { EXPECT_GE(ORDSIG_SignatureValuesAvailable(), 0); }},
        {"StatusName", [] { EXPECT_STREQ(ORDSIG_StatusName(ORDSIG_OK), "ok"); }},
        {"Version", [] { EXPECT_EQ(ORDSIG_Version(), ORDSIG_VERSION); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fail();
        c.succeed();
        // AddKeyMemory fails in a build without libcrypto, with its reason.
        if (std::string(c.name) == "AddKeyMemory" && ORDSIG_SignatureValuesAvailable() != 1)
            continue;
        EXPECT_EQ(sigtest::sig_last_error(), "");
    }
    ORDSIG_FreeKeySet(keys);
}

}  // namespace
