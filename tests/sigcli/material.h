// What the program tests work on, made at test time in one scratch folder:
// keys and certificates by the openssl program, documents signed by xmlsec1
// (an independent signer), and the program run on them.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace sigcli_test {

// The folder (made on first use): "" when openssl, xmlsec1 or Debian's
// python3 with lxml is missing, "failed" when the keys could not be made.
const std::string &folder();
std::string path(const std::string &name);
std::string read(const std::string &name);
void write(const std::string &name, const std::string &bytes);
// Runs a shell command inside the folder; true when it exits 0.
bool sh(const std::string &command);

// The order template: an enveloped signature over the document element
// (URI "#order-1"), RSA-SHA256, exclusive canonicalization. The words of
// the call replace its parts.
struct Order {
    std::string item = "ten pens";
    std::string method = "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256";
    std::string digest = "http://www.w3.org/2001/04/xmlenc#sha256";
    std::string signatureId = "sig-1";
    std::string keyInfo = "";   // e.g. "<ds:KeyInfo><ds:X509Data/></ds:KeyInfo>"
    std::string extraReference = "";  // a second ds:Reference in the SignedInfo
    std::string object = "";    // a ds:Object after the KeyInfo
};
std::string order_template(const Order &order);

// The template signed by xmlsec1 with the signer options (as
// "--privkey-pem a.key"); "" when it fails (the test fails too).
std::string sign(const std::string &xml, const std::string &signer, const std::string &extra = "");

// The program, run inside the folder: its exit status, standard output and
// standard error. stdinFile: a file of the folder given as standard input.
struct Ran {
    int status = -1;
    std::string out, err;
};
Ran run(const std::string &args, const std::string &stdinFile = "");

// Every line of out is a JSON object by Debian's python3, with "format" 1,
// a known "type", "file" where a document is concerned and the enumerated
// statuses; "" when so, else what is wrong.
std::string json_problems(const std::string &out);

bool has_line(const std::string &text, const std::string &line);
bool has_line_starting(const std::string &text, const std::string &start);

} // namespace sigcli_test

#define REQUIRE_MATERIAL()                                                                     \
    do {                                                                                       \
        if (!ORDSIG_SignatureValuesAvailable())                                                \
            GTEST_SKIP() << "built without OpenSSL";                                           \
        if (sigcli_test::folder().empty())                                                     \
            GTEST_SKIP() << "openssl, xmlsec1 or python3-lxml is not installed";                \
        ASSERT_NE(sigcli_test::folder(), "failed") << "openssl could not make the keys";       \
    } while (0)
