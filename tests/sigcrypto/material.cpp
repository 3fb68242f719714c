/*
 * Makes the keys, certificates and signatures that the tests use, by running the openssl command
 * line tool in a temporary folder. The first call that needs the folder creates it and runs the
 * key script; later calls share the same folder until the program exits. Signatures and MACs are
 * computed by the tool over a file that holds the same bytes as data(), so a test can hand those
 * bytes and the result to the module under test. Commands run inside the folder, which is why keys
 * are given by bare file name.
 */
#include "material.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace sigtest {
namespace {

// RSA keys of the same size, so that the other key's value reaches the
// arithmetic; an EC "other" key on each curve for the same reason; keys that
// no method takes (RSA 512, secp256k1, Ed25519); a second certificate for
// the RSA key.
constexpr const char *kMakeKeys = R"(set -e
rsa() { openssl genpkey -algorithm "$1" -pkeyopt rsa_keygen_bits:"$2" -out "$3.key"; }
ec() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:"$1" -out "$2.key"; }
rsa RSA 2048 rsa & rsa RSA 2048 rsa_other & rsa RSA 512 rsa512 & rsa RSA-PSS 1024 rsapss &
ec P-256 p256; ec P-256 p256_other; ec P-384 p384; ec P-384 p384_other
ec P-521 p521; ec P-521 p521_other; ec secp256k1 k256
openssl genpkey -algorithm ED25519 -out ed25519.key
wait
for key in *.key; do
  openssl pkey -in "$key" -pubout -out "${key%.key}.pub.pem"
  openssl pkey -in "$key" -pubout -outform DER -out "${key%.key}.pub.der"
done
cert() {
  openssl req -new -x509 -key "$1.key" -subj "/CN=$2" -days 2 -out "$2.crt.pem"
  openssl x509 -in "$2.crt.pem" -outform DER -out "$2.crt.der"
}
cert rsa rsa; cert rsa rsa_again; cert rsa_other rsa_other; cert p256 p256; cert p384 p384
openssl rand -out hmac.bin 32
openssl rand -out hmac_other.bin 32
: > empty.bin
)";

// Returns an empty string when there is no openssl tool to run, "failed" when the folder or the
// script could not be completed, and otherwise the folder's path.
std::string make_material() {
    if (std::system("openssl version >/dev/null 2>&1") != 0)
        return "";
    // mkdtemp overwrites the six X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/ordel-sigcrypto-XXXXXX";
    if (mkdtemp(pattern) == nullptr)
        return "failed";
    const std::string dir = pattern;
    // Uses dir and not path(): path() calls material_dir(), whose static is still being
    // initialised at this point, and entering it again is undefined behaviour.
    write_bytes(dir + "/data", data());
    // The temporary stream closes at the end of the statement, so the script is complete before
    // the shell reads it.
    std::ofstream(dir + "/make-keys.sh") << kMakeKeys;
    if (std::system(("cd '" + dir + "' && sh make-keys.sh >/dev/null 2>&1").c_str()) != 0)
        return "failed";
    return dir;
}

// The folder goes when the test program ends.
struct Folder {
    std::string dir = make_material();
    // The prefix test keeps the other two results of make_material, "" and "failed", away from rm
    // -rf.
    ~Folder() {
        if (dir.starts_with("/tmp/ordel-sigcrypto-"))
            (void)std::system(("rm -rf '" + dir + "'").c_str());
    }
};

} // namespace

const std::string &material_dir() {
    static const Folder folder;
    return folder.dir;
}

std::string path(const std::string &name) { return material_dir() + "/" + name; }

// A file that cannot be opened gives the same empty result as an empty file.
Bytes read_bytes(const std::string &file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    const std::string s = text.str();
    return Bytes(s.begin(), s.end());
}

void write_bytes(const std::string &file, const Bytes &bytes) {
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

std::string hex(const Bytes &bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// The parentheses make the redirection cover the whole command, even one with several parts. Only
// exit status 0 counts as success.
bool sh(const std::string &command) {
    return std::system(("cd '" + material_dir() + "' && (" + command + ") >/dev/null 2>&1").c_str()) == 0;
}

const Bytes &data() {
    // Canonical SignedInfo bytes in the final product; any bytes do here.
    static const Bytes bytes = [] {
        const std::string text =
            "<ds:SignedInfo xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\"><ds:CanonicalizationMethod "
            "Algorithm=\"http://www.w3.org/2001/10/xml-exc-c14n#\"></ds:CanonicalizationMethod></ds:SignedInfo>";
        return Bytes(text.begin(), text.end());
    }();
    return bytes;
}

// The old sig.out is removed first, so a failed command yields empty bytes and not the previous
// signature. The options go into the shell command line as they are.
Bytes openssl_sign(const std::string &hash, const std::string &key, const std::string &options) {
    std::remove(path("sig.out").c_str());
    EXPECT_TRUE(sh("openssl dgst -" + hash + " -sign " + key + " " + options + " -out sig.out data"))
        << hash << " " << key << " " << options;
    return read_bytes(path("sig.out"));
}

Bytes openssl_hmac(const std::string &hash, const std::string &key_file) {
    std::remove(path("mac.out").c_str());
    // Hex lets the key hold any byte, including zero, which a command line argument cannot carry.
    // A 32-byte key becomes 64 digits.
    const std::string key = hex(read_bytes(path(key_file)));
    EXPECT_TRUE(sh("openssl dgst -" + hash + " -mac HMAC -macopt hexkey:" + key + " -binary -out mac.out data"));
    return read_bytes(path("mac.out"));
}

// Turns a DER ECDSA signature into r followed by s, each left-padded with zeros to half bytes, so
// the result is 2 * half long. With half = 32, a 33-byte INTEGER loses its leading zero and fits
// exactly, while a 31-byte one gains a zero in front.
Bytes der_to_raw(const Bytes &der, std::size_t half) {
    // SEQUENCE { INTEGER r, INTEGER s }, short lengths except the outer one
    // (P-521 values pass 127 bytes).
    std::size_t at = 0;
    auto byte = [&]() -> unsigned {
        if (at >= der.size())
            throw std::runtime_error("short DER");
        return der[at++];
    };
    auto length = [&]() -> std::size_t {
        std::size_t n = byte();
        if (n < 0x80)
            return n;
        // Long form: the low seven bits count the length bytes that follow. For 81 88 that is one
        // byte, giving 136, which is two P-521 INTEGERs of 2 + 66 bytes.
        std::size_t value = 0;
        for (std::size_t count = n & 0x7f; count > 0; --count)
            value = value << 8 | byte();
        return value;
    };
    if (byte() != 0x30)
        throw std::runtime_error("no SEQUENCE");
    // Called only to step over the outer length; each INTEGER brings its own.
    length();
    Bytes raw;
    for (int part = 0; part < 2; ++part) {
        if (byte() != 0x02)
            throw std::runtime_error("no INTEGER");
        std::size_t n = length();
        while (n > 0 && der.at(at) == 0) { // the sign byte
            ++at;
            --n;
        }
        // Must come before the padding, where half - n would wrap around as an unsigned value.
        if (n > half)
            throw std::runtime_error("INTEGER longer than the curve's order");
        raw.insert(raw.end(), half - n, 0);
        raw.insert(raw.end(), der.begin() + static_cast<long>(at), der.begin() + static_cast<long>(at + n));
        at += n;
    }
    return raw;
}

ordel::sigcrypto::Key load(ordel::sigcrypto::KeyFormat format, const std::string &file) {
    ordel::sigcrypto::Key key;
    const ordel::sigcrypto::Result result = ordel::sigcrypto::load_key_file(format, path(file).c_str(), key);
    // EXPECT and not ASSERT, which cannot be used in a function that returns a value. After a
    // failed load the test is marked as failed but goes on with the key returned here.
    EXPECT_TRUE(result.ok()) << file << ": " << result.reason;
    return key;
}

} // namespace sigtest
