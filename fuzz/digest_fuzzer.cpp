// C14N_String2Digest and C14N_File2Digest: both give the same result, the
// length query matches the filled call, and the digest is the one of the
// canonical text that C14N_String2String returns for the same call.
#include <cstring>

#include "digest/base64.h"
#include "digest/digest.h"
#include "fuzz_support.h"

namespace {

// Hashes the text on its own with the digest chosen by the 0xF000 field and returns it in base64,
// so the library's digest calls have something to be compared with. A field holding none of the
// three named values means SHA-1.
std::string expected_digest(const std::string &text, uint32_t options) {
    unsigned char digest[64];
    int size = 0;
    const auto n = static_cast<uint32_t>(text.size());
    switch (options & 0xF000u) {
    case C14N_DIG_SHA256: {
        Sha256Context c;
        sha256_init(&c);
        sha256_update(&c, text.data(), n);
        sha256_final(digest, &c);
        size = 32;
        break;
    }
    case C14N_DIG_SHA384: {
        Sha512Context c;
        // SHA-384 uses the SHA-512 context and update; only the init and final calls differ.
        sha384_init(&c);
        sha512_update(&c, text.data(), n);
        size = sha384_final(digest, &c);
        break;
    }
    case C14N_DIG_SHA512: {
        Sha512Context c;
        sha512_init(&c);
        sha512_update(&c, text.data(), n);
        size = sha512_final(digest, &c);
        break;
    }
    default: {
        Sha1Context c;
        sha1_init(&c);
        sha1_update(&c, text.data(), n);
        sha1_final(digest, &c);
        size = 20;
        break;
    }
    }
    // The longest digest has 64 bytes, which base64 turns into 4 * 22 = 88 characters; one byte is
    // left over.
    char encoded[89];
    const int length = base64_encode(encoded, digest, size, static_cast<int>(sizeof encoded));
    return std::string(encoded, static_cast<size_t>(length));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::init_scratch();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::init_scratch();
    const fuzz::Request r = fuzz::parse_request(data, size);
    // The path is relative and resolves only because init_scratch has changed the current folder.
    const char *path = fuzz::write_scratch(r.document);

    const fuzz::Outcome memory = fuzz::string_to_digest(r.document, r, r.options);
    const fuzz::Outcome file = fuzz::file_to_digest(path, r, r.options);
    FUZZ_CHECK(memory == file, "String2Digest %s\nFile2Digest %s", fuzz::describe(memory).c_str(),
               fuzz::describe(file).c_str());

    const fuzz::Outcome text = fuzz::string_to_string(r.document, r, r.options);
    // Without a canonical text there is nothing to hash, so the digest call must fail with the
    // very same code.
    if (text.code < 0) {
        FUZZ_CHECK(memory.code == text.code, "String2Digest %s\nString2String %s",
                   fuzz::describe(memory).c_str(), fuzz::describe(text).c_str());
        return 0;
    }
    // An empty canonical text (code 0) also gets here: its digest is that of zero bytes, so the
    // expected code is then 28 for SHA-1, not 0.
    const std::string expected = expected_digest(text.text, r.options);
    FUZZ_CHECK(memory.code == static_cast<int>(expected.size()) && memory.text == expected,
               "String2Digest %s\ndigest of the canonical text \"%s\"",
               fuzz::describe(memory).c_str(), expected.c_str());
    return 0;
}
