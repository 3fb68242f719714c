// The allocation sweep of the signature layer: ORDSIG_OpenMemory, then
// ORDSIG_VerifySignature and ORDSIG_SignedData over small signed documents
// (signed once by xmlsec1, in data/), with the N-th allocation failing, for
// every N, once and from then on. The layer's sources are compiled into this
// program (the shared library keeps its copy of the core hidden), so the
// core's failure plan (base/memory.h) reaches the ordel_malloc calls of
// both; operator new is replaced here so that it goes through the same plan
// while the layer runs. Each outcome is the unfailed one or -10 ("Out of
// memory"): never a verdict the unfailed run did not give, never -9, -5 or
// a status such as not_found that memory made up.
//
// libcrypto's own allocations (the HMAC and ECDSA computations) are failed
// by a second sweep through CRYPTO_set_mem_functions: there libcrypto
// cannot say that memory was the cause, so -999 (libcrypto failed without a
// word on the value) is allowed besides -10, and still no verdict.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <new>
#include <string>

#include "base/memory.h"
#include "case_names.h"
#include "handles.h"
#include "ordelsig.h"

#ifdef SIG_SWEEP_LIBCRYPTO
#include <openssl/crypto.h>
#endif

namespace {

// Which allocations the current sweep fails: none, the layer's (ordel_malloc
// and operator new while the layer runs), or libcrypto's.
enum class Source { none, layer, libcrypto };
thread_local Source routed = Source::none;

// libcrypto's plan, as the core's (once or from then on). A copy of the
// core's counting on purpose: the core's plan is private to
// src/ordelcore/memory.cpp and fails ordel_malloc, while this one fails
// libcrypto's hooks only while a libcrypto sweep runs.
struct CryptoPlan {
    long calls = 0;
    long remaining = -1;
    bool persistent = false;
};
thread_local CryptoPlan cryptoPlan;

bool crypto_failure() {
    if (routed != Source::libcrypto)
        return false;
    ++cryptoPlan.calls;
    if (cryptoPlan.remaining < 0)
        return false;
    if (cryptoPlan.remaining > 0) {
        --cryptoPlan.remaining;
        return false;
    }
    if (!cryptoPlan.persistent)
        cryptoPlan.remaining = -1;
    return true;
}

void *allocate(std::size_t size) {
    void *block = routed == Source::layer ? ordel_malloc(size) : std::malloc(size ? size : 1);
    if (block == nullptr)
        throw std::bad_alloc();
    return block;
}

}  // namespace

// Blocks from ordel_malloc are std::malloc's, so one free serves both. The
// nothrow forms fail with a null pointer, as the layer's own checks expect.
void *operator new(std::size_t size) { return allocate(size); }
void *operator new[](std::size_t size) { return allocate(size); }
void *operator new(std::size_t size, const std::nothrow_t &) noexcept {
    try {
        return allocate(size);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}
void *operator new[](std::size_t size, const std::nothrow_t &tag) noexcept { return operator new(size, tag); }
void operator delete(void *block) noexcept { std::free(block); }
void operator delete[](void *block) noexcept { std::free(block); }
void operator delete(void *block, std::size_t) noexcept { std::free(block); }
void operator delete[](void *block, std::size_t) noexcept { std::free(block); }
void operator delete(void *block, const std::nothrow_t &) noexcept { std::free(block); }
void operator delete[](void *block, const std::nothrow_t &) noexcept { std::free(block); }

namespace {

#ifdef SIG_SWEEP_LIBCRYPTO
void *crypto_malloc(size_t size, const char *, int) { return crypto_failure() ? nullptr : std::malloc(size); }
void *crypto_realloc(void *block, size_t size, const char *, int) {
    return crypto_failure() ? nullptr : std::realloc(block, size);
}
void crypto_free(void *block, const char *, int) { std::free(block); }
// Before libcrypto's first allocation, which the setting must precede.
const bool kCryptoHooked = CRYPTO_set_mem_functions(crypto_malloc, crypto_realloc, crypto_free) == 1;
#else
const bool kCryptoHooked = false;
#endif

const std::string DATA = std::string(ORDEL_TEST_SOURCE_DIR) + "/alloc_failures/data/";

std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct Case {
    const char *label;
    const char *document;  // in data/
    const char *key;       // in data/
    int keyFormat;
    unsigned flags;
    const char *doctype;  // put before the document element when not null
};

const Case CASES[] = {
    {"HMAC", "sig_hmac.xml", "sig_hmac.key", ORDSIG_KEY_HMAC_SECRET, 0, nullptr},
    {"HMAC with a DTD", "sig_hmac.xml", "sig_hmac.key", ORDSIG_KEY_HMAC_SECRET, ORDSIG_OPT_ALLOW_DTD,
     "<!DOCTYPE samlp:Response [<!ATTLIST saml:Assertion ID ID #IMPLIED>]>"},
    {"ECDSA", "sig_ecdsa.xml", "sig_ec.pub.pem", ORDSIG_KEY_PUBLIC, 0, nullptr},
    // Nothing made while the document is first read: the SignedInfo's own
    // run, then the references' pass.
    {"ECDSA in later passes", "sig_ecdsa.xml", "sig_ec.pub.pem", ORDSIG_KEY_PUBLIC, ORDSIG_OPT_TWO_PASSES, nullptr},
    // XPath transforms (here() and a relative path) and XPath Filter 2.0.
    {"XPath", "sig_xpath.xml", "sig_hmac.key", ORDSIG_KEY_HMAC_SECRET, 0, nullptr},
};

void PrintTo(const Case &c, std::ostream *out) { *out << c.label; }

struct Outcome {
    int open = 0;
    int verify = 0;
    int length = 0;
    int filled = 0;
    std::string data;
    std::string lastError;
};

using sigtest::sig_last_error;

// The failure plan of one call (none for a negative `succeed`: the
// allocations are only counted), set only while the layer runs: the test's
// own allocations stay out of it.
class Injection {
public:
    Injection(Source source, long succeed, bool persistent) {
        routed = source;
        if (succeed < 0)
            return;
        if (source == Source::layer)
            ordel_alloc_fail_after(succeed, persistent);
        else if (source == Source::libcrypto)
            cryptoPlan = CryptoPlan{cryptoPlan.calls, succeed, persistent};
    }
    ~Injection() {
        routed = Source::none;
        ordel_alloc_fail_off();
        cryptoPlan.remaining = -1;
    }
    Injection(const Injection &) = delete;
    Injection &operator=(const Injection &) = delete;
};

class SignatureAllocations : public testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        const Case &c = GetParam();
        xml_ = read_file(DATA + c.document);
        ASSERT_FALSE(xml_.empty()) << c.document;
        if (c.doctype != nullptr)
            xml_.insert(xml_.find("<samlp:Response"), c.doctype);
        const std::string key = read_file(DATA + c.key);
        ASSERT_EQ(ORDSIG_NewKeySet(&keys_), 0);
        const int added = ORDSIG_AddKeyMemory(keys_, reinterpret_cast<const unsigned char *>(key.data()),
                                              static_cast<int>(key.size()), c.keyFormat);
        if (added == -ORDSIG_UNAVAILABLE_ERROR)
            GTEST_SKIP() << "built without OpenSSL";
        ASSERT_EQ(added, 1) << sig_last_error();
        buffer_.assign(1 << 16, '\0');
    }
    void TearDown() override { ORDSIG_FreeKeySet(keys_); }

    // One run with the plan in force from the first call to the last, which
    // is the first that does not give the clean run's kind of result (so
    // that the last error is its own); the buffer for the data is made
    // before, the last error read after.
    Outcome call(Source source, long succeed = -1, bool persistent = false) {
        Outcome o;
        ORDSIG_Document *doc = nullptr;
        const ORDSIG_Options options{GetParam().flags, 0, 0, 0};
        {
            const Injection plan(source, succeed, persistent);
            o.open = ORDSIG_OpenMemory(&doc, xml_.data(), xml_.size(), &options);
            if (o.open == 0)
                o.verify = ORDSIG_VerifySignature(doc, 0, keys_);
            if (o.open == 0 && o.verify == ORDSIG_OK)
                o.length = ORDSIG_SignedData(nullptr, 0, doc, 0, 0);
            if (o.length > 0 && o.length < static_cast<int>(buffer_.size()))
                o.filled = ORDSIG_SignedData(reinterpret_cast<unsigned char *>(buffer_.data()), o.length, doc, 0, 0);
        }
        o.lastError = sig_last_error();
        if (o.filled > 0)
            o.data.assign(buffer_.data(), static_cast<size_t>(o.filled));
        ORDSIG_Free(doc);
        return o;
    }

    // The number of allocations a clean run makes from the source (after a
    // first run, which fills libcrypto's caches of fetched algorithms).
    long count(Source source) {
        (void)call(Source::none);
        const long before = source == Source::layer ? ordel_alloc_calls() : cryptoPlan.calls;
        (void)call(source);
        return (source == Source::layer ? ordel_alloc_calls() : cryptoPlan.calls) - before;
    }

    void sweep(Source source, bool cryptoMayFail);

    std::string xml_;
    ORDSIG_KeySet *keys_ = nullptr;
    std::string buffer_;
};

// -10 with the core's words for it (as its own sweep takes them).
bool out_of_memory(const Outcome &o, int rc) {
    return rc == -PARSER_FAILED_ERROR && (o.lastError.find("Out of memory") != std::string::npos ||
                                          o.lastError.find("Error creating XML parser") != std::string::npos);
}

// The result and its reason, without the line the reason names (so that
// the failures of one kind are counted as one).
std::string result_text(const Outcome &o, int rc) {
    std::string reason = o.lastError;
    for (size_t at; (at = reason.find(" (Line: ")) != std::string::npos;)
        reason.erase(at, reason.find(')', at) + 1 - at);
    const char *name = ORDSIG_StatusName(rc);
    return std::to_string(rc) + (rc >= 0 && name != nullptr ? std::string(" (") + name + ")" : "") + ": " + reason;
}

// What is wrong with the outcome of a failed allocation, "" when nothing:
// it must be the clean result, or -10; with libcrypto failing, -999 from the
// verification too.
std::string departure(const Outcome &clean, const Outcome &o, bool cryptoMayFail) {
    if (o.open != 0)
        return out_of_memory(o, o.open) ? "" : "open " + result_text(o, o.open);
    if (o.verify != clean.verify)
        return out_of_memory(o, o.verify) || (cryptoMayFail && o.verify == -999)
                   ? ""
                   : "verification " + result_text(o, o.verify);
    if (o.length != clean.length)
        return out_of_memory(o, o.length) ? "" : "signed data length " + result_text(o, o.length);
    if (o.filled != clean.filled)
        return out_of_memory(o, o.filled) ? "" : "signed data " + result_text(o, o.filled);
    return o.data == clean.data ? "" : "other signed data";
}

void SignatureAllocations::sweep(Source source, bool cryptoMayFail) {
    const Outcome clean = call(Source::none);
    ASSERT_EQ(clean.open, 0) << clean.lastError;
    ASSERT_EQ(clean.verify, ORDSIG_OK) << clean.lastError;
    ASSERT_GT(clean.length, 0);
    ASSERT_EQ(clean.filled, clean.length);
    const long allocations = count(source);
    ASSERT_GT(allocations, 0);
    // Each kind of departure once, with where it was first seen and how
    // often: one report says all that a sweep found.
    struct Seen {
        std::string first;
        int times = 0;
    };
    std::map<std::string, Seen> departures;
    int failed = 0;
    for (const bool persistent : {false, true}) {
        for (long n = 0; n < allocations; ++n) {
            const Outcome o = call(source, n, persistent);
            failed += o.open != 0 || o.verify != clean.verify || o.length != clean.length || o.filled != clean.filled;
            const std::string what = departure(clean, o, cryptoMayFail);
            if (what.empty())
                continue;
            Seen &seen = departures[what];
            if (seen.times++ == 0)
                seen.first = (persistent ? "allocations from " : "allocation ") + std::to_string(n) + " of " +
                             std::to_string(allocations) + " failing";
        }
    }
    for (const auto &[what, seen] : departures)
        ADD_FAILURE() << what << "\n  first with " << seen.first << ", " << seen.times << " times in all";
    EXPECT_GT(failed, 0) << "no injected failure was noticed";
    // And nothing is left behind: the next run is as the first.
    const Outcome again = call(Source::none);
    EXPECT_EQ(again.verify, clean.verify);
    EXPECT_EQ(again.data, clean.data);
}

TEST_P(SignatureAllocations, LayerFailuresEndInOutOfMemory) { sweep(Source::layer, false); }

TEST_P(SignatureAllocations, LibcryptoFailuresGiveNoVerdict) {
    if (!kCryptoHooked)
        GTEST_SKIP() << "libcrypto's allocations cannot be hooked in this build";
    sweep(Source::libcrypto, true);
}

INSTANTIATE_TEST_SUITE_P(Documents, SignatureAllocations, testing::ValuesIn(CASES), case_name<Case>);

}  // namespace
