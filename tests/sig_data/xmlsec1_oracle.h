// xmlsec1 as the oracle of these tests: it signs a template inside a case
// folder (where its detached references resolve against the current
// directory) and verifies the result, storing the bytes of each reference.
// The keys are those of tests/sigcrypto/material.cpp.
#pragma once

#include <string>
#include <vector>

#include "algorithms.h"
#include "handles.h"
#include "material.h"
#include "ordelsig.h"
#include "text_edit.h"

namespace sigdata {

using sigsupport::kBase64;
using sigsupport::kDsig;
using sigsupport::kEnveloped;
using sigsupport::kExclusive;
using sigsupport::kInclusive;
using sigsupport::kRsaSha256;
using sigsupport::kSha256;

// An empty folder of its own under the material folder.
std::string case_folder(const std::string &name);

// The standard output of a command run inside dir; ok when it exited 0.
struct Ran {
    bool ok = false;
    std::string out;
};
Ran run_in(const std::string &dir, const std::string &command);

void write_file(const std::string &file, const std::string &bytes);

using sigsupport::replaced;

// A ds:Transforms element of the algorithms, "" for none.
std::string transforms(const std::vector<std::string> &algorithms);

// xmlsec1 --sign of xml inside dir with the arguments (keys, Id
// attributes): the signed document, or "" with a failure of the test.
std::string xmlsec1_sign(const std::string &dir, const std::string &xml, const std::string &arguments);

// What xmlsec1 --verify --store-references said of a document inside dir:
// its verdict and the bytes each reference hashed, in order.
struct Stored {
    bool verified = false;
    std::vector<std::string> references;
};
Stored xmlsec1_verify(const std::string &dir, const std::string &xml, const std::string &arguments);

// The SHA-256 of bytes by openssl, base64 (the bytes pass through a file
// of dir); "" with a failure of the test when openssl fails.
std::string openssl_sha256(const std::string &dir, const std::string &bytes);

// Every reference of signature 0 ok and its verified data, byte for byte,
// what xmlsec1 stored.
void expect_same_data(ORDSIG_Document *doc, const Stored &stored);

}  // namespace sigdata

