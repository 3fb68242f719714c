// The key set through the public header: the counts the adders return, the
// codes and last-error texts of refusals, and that a refusal changes nothing.
#include "ordelsig.h"

#include "handles.h"
#include "material.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

std::string last_error() {
    char text[4097] = {};
    return ORDSIG_LastError(text, 4096) >= 0 ? text : "(longer than the buffer)";
}

std::string at(const std::string &name) { return sigtest::path(name); }

using sigtest::KeySetOwner;

TEST(KeySetHeader, AddersReturnHowManyTheyAdded) {
    REQUIRE_MATERIAL();
    ASSERT_EQ(ORDSIG_SignatureValuesAvailable(), 1);
    KeySetOwner set;
    ORDSIG_KeySet *keys = set.keys;
    const sigtest::Bytes secret = sigtest::read_bytes(at("hmac.bin"));
    const struct {
        const char *what;
        std::function<int()> call;
        int result;
    } steps[] = {
        {"a bundle of three certificates", [&] { return ORDSIG_AddKeyFile(keys, at("three.pem").c_str(), ORDSIG_KEY_CERTIFICATE); }, 3},
        {"a DER certificate", [&] { return ORDSIG_AddKeyFile(keys, at("leaf1.crt.der").c_str(), ORDSIG_KEY_CERTIFICATE); }, 1},
        {"a public key", [&] { return ORDSIG_AddKeyFile(keys, at("rsa.pub.pem").c_str(), ORDSIG_KEY_PUBLIC); }, 1},
        {"an HMAC key in memory",
         [&] { return ORDSIG_AddKeyMemory(keys, secret.data(), static_cast<int>(secret.size()), ORDSIG_KEY_HMAC_SECRET); }, 1},
        {"two roots", [&] { return ORDSIG_AddTrustedCAs(keys, at("roots.pem").c_str()); }, 2},
        {"a folder of roots", [&] { return ORDSIG_AddTrustedCAs(keys, at("cafolder").c_str()); }, 2},
        {"an intermediate", [&] { return ORDSIG_AddUntrusted(keys, at("inter.crt.pem").c_str()); }, 1},
        {"a DER CRL", [&] { return ORDSIG_AddCrl(keys, at("inter.crl.der").c_str()); }, 1},
        {"the time", [&] { return ORDSIG_SetVerificationTime(keys, 1893456000); }, 0},
        {"the flags", [&] { return ORDSIG_SetKeyFlags(keys, ORDSIG_KEYS_CHECK_PINNED_VALIDITY); }, 0},
        {"the count: pinned keys only", [&] { return ORDSIG_KeyCount(keys); }, 6},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.what);
        // Each call empties the last error first.
        (void)ORDSIG_AddKeyFile(keys, at("missing.pem").c_str(), ORDSIG_KEY_PUBLIC);
        EXPECT_EQ(step.call(), step.result);
        EXPECT_EQ(last_error(), "");
    }

    ORDSIG_KeySet *loaded = nullptr;
    ASSERT_EQ(ORDSIG_LoadKeyFile(&loaded, at("three.pem").c_str(), ORDSIG_KEY_CERTIFICATE), 0);
    EXPECT_EQ(ORDSIG_KeyCount(loaded), 3);
    ORDSIG_FreeKeySet(loaded);
}

TEST(KeySetHeader, RefusalsSayWhyAndChangeNothing) {
    REQUIRE_MATERIAL();
    ASSERT_TRUE(sigtest::sh("mkdir -p nocerts && echo x > nocerts/readme.txt"));
    KeySetOwner set;
    ORDSIG_KeySet *keys = set.keys;
    ASSERT_EQ(ORDSIG_AddKeyFile(keys, at("rsa.pub.pem").c_str(), ORDSIG_KEY_PUBLIC), 1);
    const unsigned char byte = 1;
    const std::string missing = at("missing.pem");
    const struct {
        const char *what;
        std::function<int()> call;
        int result;
        std::string error; // a part of the last error; "" for none expected
    } cases[] = {
        {"a missing file", [&] { return ORDSIG_AddKeyFile(keys, missing.c_str(), ORDSIG_KEY_CERTIFICATE); },
         -BAD_PARAM_ERROR, "cannot open '" + missing + "'"},
        {"garbage", [&] { return ORDSIG_AddKeyFile(keys, at("data").c_str(), ORDSIG_KEY_CERTIFICATE); },
         -BAD_PARAM_ERROR, at("data") + ": not a PEM or DER X.509 certificate"},
        {"an empty HMAC file", [&] { return ORDSIG_AddKeyFile(keys, at("empty.bin").c_str(), ORDSIG_KEY_HMAC_SECRET); },
         -BAD_PARAM_ERROR, at("empty.bin") + ": the HMAC key is empty"},
        {"an empty HMAC key in memory", [&] { return ORDSIG_AddKeyMemory(keys, nullptr, 0, ORDSIG_KEY_HMAC_SECRET); },
         -BAD_PARAM_ERROR, "the HMAC key is empty"},
        {"a private key as a public one", [&] { return ORDSIG_AddKeyFile(keys, at("rsa.key").c_str(), ORDSIG_KEY_PUBLIC); },
         -BAD_PARAM_ERROR, "no PEM public key"},
        {"an unknown format", [&] { return ORDSIG_AddKeyFile(keys, at("rsa.pub.pem").c_str(), 9); }, -BAD_PARAM_ERROR,
         "Unknown key format"},
        {"no key set", [&] { return ORDSIG_AddKeyFile(nullptr, at("rsa.pub.pem").c_str(), ORDSIG_KEY_PUBLIC); },
         -BAD_PARAM_ERROR, ""},
        {"no path", [&] { return ORDSIG_AddTrustedCAs(keys, nullptr); }, -BAD_PARAM_ERROR, ""},
        {"bytes missing", [&] { return ORDSIG_AddKeyMemory(keys, nullptr, 5, ORDSIG_KEY_PUBLIC); }, -BAD_PARAM_ERROR, ""},
        {"a negative count", [&] { return ORDSIG_AddKeyMemory(keys, &byte, -1, ORDSIG_KEY_PUBLIC); }, -BAD_PARAM_ERROR, ""},
        {"a folder without certificates", [&] { return ORDSIG_AddTrustedCAs(keys, at("nocerts").c_str()); },
         -BAD_PARAM_ERROR, "no certificate file (*.pem, *.crt) in the folder"},
        {"a certificate as a CRL", [&] { return ORDSIG_AddCrl(keys, at("ca.crt.pem").c_str()); }, -BAD_PARAM_ERROR,
         "no PEM CRL"},
        {"a key as intermediates", [&] { return ORDSIG_AddUntrusted(keys, at("hmac.bin").c_str()); }, -BAD_PARAM_ERROR,
         "not a PEM or DER X.509 certificate"},
        {"unknown flags", [&] { return ORDSIG_SetKeyFlags(keys, 0x10); }, -BAD_PARAM_ERROR, "Unknown key flags"},
        {"a time before 1970", [&] { return ORDSIG_SetVerificationTime(keys, -1); }, -BAD_PARAM_ERROR, "before 1970"},
        {"no handle to make", [&] { return ORDSIG_NewKeySet(nullptr); }, -BAD_PARAM_ERROR, ""},
        {"no handle to count", [&] { return ORDSIG_KeyCount(nullptr); }, -BAD_PARAM_ERROR, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.call(), c.result);
        if (!c.error.empty()) {
            EXPECT_NE(last_error().find(c.error), std::string::npos) << last_error();
        }
        EXPECT_EQ(ORDSIG_KeyCount(keys), 1) << "the set is as it was";
    }
    ORDSIG_KeySet *loaded = keys; // not null before the call
    EXPECT_EQ(ORDSIG_LoadKeyFile(&loaded, missing.c_str(), ORDSIG_KEY_PUBLIC), -BAD_PARAM_ERROR);
    EXPECT_EQ(loaded, nullptr);
    EXPECT_NE(last_error().find("cannot open"), std::string::npos) << last_error();
}

} // namespace
