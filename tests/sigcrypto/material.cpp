#include "material.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "scratch_folder.h"
#include "shell.h"

namespace sigtest {
namespace {

// RSA keys of the same size, so that the other key's value reaches the
// arithmetic; an EC "other" key on each curve for the same reason; keys that
// no method takes (RSA 512, secp256k1, Ed25519); a second certificate for
// the RSA key; a PKI whose leaves are valid, expired, not yet valid,
// revoked (with the intermediate's CRL), or without digitalSignature.
constexpr const char *kMakeKeys = R"sh(set -e
rsa() { openssl genpkey -algorithm "$1" -pkeyopt rsa_keygen_bits:"$2" -out "$3.key"; }
ec() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:"$1" -out "$2.key"; }
rsa RSA 2048 rsa & rsa RSA 2048 rsa_other & rsa RSA 512 rsa512 & rsa RSA-PSS 1024 rsapss &
for k in ca inter ca2 leaf1 leaf2 leaf3 expired future revoked encipher nonrep escaped other2; do rsa RSA 2048 $k & done
ec P-256 p256; ec P-256 p256_other; ec P-384 p384; ec P-384 p384_other
ec P-521 p521; ec P-521 p521_other; ec secp256k1 k256; ec P-256 ecleaf
openssl genpkey -algorithm ED25519 -out ed25519.key
wait
for key in *.key; do
  openssl pkey -in "$key" -pubout -out "${key%.key}.pub.pem"
  openssl pkey -in "$key" -pubout -outform DER -out "${key%.key}.pub.der"
done
cert() { openssl req -new -x509 -key "$1.key" -subj "/CN=$2" -days 2 -out "$2.crt.pem"; }
cert rsa rsa; cert rsa rsa_again; cert rsa_other rsa_other; cert p256 p256; cert p384 p384; cert ed25519 ed25519

# A small PKI with fixed dates: two roots, an intermediate under the first,
# leaves under the intermediate (and one under the second root).
mkdir issued
authority() {
  : > "$1.index"; echo "$2" > "$1.serial"; echo 01 > "$1.crlnumber"
  cat > "$1.cnf" <<EOF
[ca]
default_ca = this
[this]
database = $1.index
serial = $1.serial
crlnumber = $1.crlnumber
new_certs_dir = issued
default_md = sha256
default_crl_days = 3650
policy = any
preserve = yes
unique_subject = no
[any]
countryName = optional
organizationName = optional
commonName = supplied
[ca_ext]
basicConstraints = critical,CA:true
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[leaf_ext]
basicConstraints = CA:false
keyUsage = critical,digitalSignature
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[nonrep_ext]
basicConstraints = CA:false
keyUsage = critical,nonRepudiation
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[encipher_ext]
basicConstraints = CA:false
keyUsage = critical,keyEncipherment
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
EOF
}
root() {
  openssl req -new -key "$1.key" -subj "$2" -out "$1.csr"
  openssl ca -batch -notext -selfsign -config "$1.cnf" -keyfile "$1.key" -extensions ca_ext \
    -startdate 20200101000000Z -enddate 20450101000000Z -in "$1.csr" -out "$1.crt.pem"
}
# issue CA NAME SUBJECT EXTENSIONS START END (the key is NAME.key)
issue() {
  openssl req -new -utf8 -key "$2.key" -subj "$3" -out "$2.csr"
  openssl ca -batch -notext -config "$1.cnf" -cert "$1.crt.pem" -keyfile "$1.key" -extensions "$4" \
    -startdate "$5" -enddate "$6" -in "$2.csr" -out "$2.crt.pem"
}
# Serials past 64 bits under the intermediate.
authority ca 10; authority inter 4A1B2C3D4E5F60718293A4B5C6D7E8F9; authority ca2 20
root ca "/C=DE/O=Ordel Test/CN=Test Root CA"
root ca2 "/C=DE/O=Ordel Test/CN=Second Root CA"
issue ca inter "/C=DE/O=Ordel Test/CN=Test Intermediate CA" ca_ext 20200101000000Z 20450101000000Z
from=20240101000000Z; to=20400101000000Z
issue inter leaf1 "/C=DE/O=Ordel Test/CN=Leaf One" leaf_ext $from $to
issue inter leaf2 "/C=DE/O=Ordel Test/CN=Leaf Two" leaf_ext $from $to
issue inter leaf3 "/C=DE/O=Ordel Test/CN=Leaf Three" leaf_ext $from $to
issue inter expired "/C=DE/O=Ordel Test/CN=Expired Leaf" leaf_ext 20210101000000Z 20220101000000Z
issue inter future "/C=DE/O=Ordel Test/CN=Future Leaf" leaf_ext 20350101000000Z 20380101000000Z
issue inter revoked "/C=DE/O=Ordel Test/CN=Revoked Leaf" leaf_ext $from $to
issue inter encipher "/C=DE/O=Ordel Test/CN=Encipherment Leaf" encipher_ext $from $to
issue inter nonrep "/C=DE/O=Ordel Test/CN=Non-repudiation Leaf" nonrep_ext $from $to
issue inter ecleaf "/C=DE/O=Ordel Test/CN=EC Leaf" leaf_ext $from $to
issue inter escaped "/C=DE/O=Ordel Test, Ltd./CN=#Jörg \"Q\" <x>;=y " leaf_ext $from $to
issue ca2 other2 "/C=DE/O=Ordel Test/CN=Other Leaf" leaf_ext $from $to
openssl ca -config inter.cnf -cert inter.crt.pem -keyfile inter.key -revoke revoked.crt.pem
openssl ca -config inter.cnf -cert inter.crt.pem -keyfile inter.key -gencrl -out inter.crl.pem
openssl crl -in inter.crl.pem -outform DER -out inter.crl.der
for c in *.crt.pem; do openssl x509 -in "$c" -outform DER -out "${c%.pem}.der"; done
cat leaf1.crt.pem leaf2.crt.pem leaf3.crt.pem > three.pem
cat ca.crt.pem ca2.crt.pem > roots.pem
mkdir cafolder
cp ca.crt.pem cafolder/root.pem; cp ca2.crt.der cafolder/second.crt; echo not a certificate > cafolder/notes.txt

openssl rand -out hmac.bin 32
openssl rand -out hmac_other.bin 32
: > empty.bin
)sh";

sigsupport::ScratchFolder make_material() {
    if (std::system("openssl version >/dev/null 2>&1") != 0)
        return sigsupport::ScratchFolder();
    return sigsupport::ScratchFolder(
        "sigcrypto", sigsupport::ScratchFiles{{"data", std::string(data().begin(), data().end())}}, kMakeKeys);
}

} // namespace

const std::string &material_dir() {
    static const sigsupport::ScratchFolder folder = make_material();
    return folder.dir();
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

Bytes from_hex(const std::string &hex) {
    Bytes bytes;
    std::string digits;
    for (const char c : hex)
        if (std::isxdigit(static_cast<unsigned char>(c)))
            digits += c;
    if (digits.size() % 2 != 0)
        digits.insert(digits.begin(), '0');
    for (std::size_t i = 0; i < digits.size(); i += 2)
        bytes.push_back(static_cast<unsigned char>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    return bytes;
}

std::string run(const std::string &command) {
    return sigsupport::shell("cd '" + material_dir() + "' && (" + command + ") 2>/dev/null").out;
}

std::string printed(const std::string &command) {
    std::string out = run(command);
    if (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out.substr(out.find('=') + 1);
}

std::string decimal(const std::string &hex) {
    std::vector<int> digits;
    for (const char c : hex)
        digits.push_back(std::stoi(std::string(1, c), nullptr, 16));
    std::string out;
    while (!digits.empty()) {
        std::vector<int> quotient;
        int rest = 0;
        for (const int d : digits) {
            rest = rest * 16 + d;
            if (!quotient.empty() || rest / 10 != 0)
                quotient.push_back(rest / 10);
            rest %= 10;
        }
        out.insert(out.begin(), static_cast<char>('0' + rest));
        digits = quotient;
    }
    return out.empty() ? "0" : out;
}

std::size_t add(ordel::sigcrypto::KeySet &keys, ordel::sigcrypto::KeyFormat format, const std::string &file) {
    std::size_t added = 0;
    const ordel::sigcrypto::Result result = keys.add_key_file(format, path(file).c_str(), added);
    EXPECT_TRUE(result.ok()) << file << ": " << result.reason;
    return added;
}

ordel::sigcrypto::KeySet load(ordel::sigcrypto::KeyFormat format, const std::string &file) {
    ordel::sigcrypto::KeySet keys;
    add(keys, format, file);
    return keys;
}

std::string text_of(const std::string &file) {
    const Bytes bytes = read_bytes(path(file));
    return std::string(bytes.begin(), bytes.end());
}

ordel::sigcrypto::Verified verify(const ordel::sigcrypto::KeySet &keys, const std::string &method, const Bytes &value,
                                  const ordel::sigcrypto::KeyInfoHints &hints, const Bytes &data,
                                  std::optional<std::string_view> output_length) {
    return ordel::sigcrypto::verify_with_keys(keys, hints,
                                              ordel::sigcrypto::VerifyRequest{method, data, value, output_length});
}

} // namespace sigtest
