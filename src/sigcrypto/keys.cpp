// Loading the caller's key: a certificate, a public key or HMAC key bytes.
#include "sigcrypto/key_parts.h"
#include "sigcrypto/wall.h"

#include <openssl/ec.h>
#include <openssl/obj_mac.h>
#include <openssl/objects.h>
#include <openssl/pem.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace ordel::sigcrypto {
namespace {

// Keys are small; the cap bounds what a wrong path (a device, a huge file)
// can make the caller spend.
constexpr std::size_t kMaxKeyFile = std::size_t{1} << 20;

// The curves the ECDSA methods take (XML Signature 1.1 names P-256, P-384
// and P-521), with the byte length of each one's order.
struct Curve {
    int nid;
    const char *name;
    // Rounded up to whole bytes: 521 bits need 66, since 65 bytes hold only 520. An r||s value for
    // that curve is therefore 132 bytes.
    std::size_t order_bytes;
};
constexpr std::array kCurves = {
    Curve{NID_X9_62_prime256v1, "P-256", 32},
    Curve{NID_secp384r1, "P-384", 48},
    Curve{NID_secp521r1, "P-521", 66},
};

struct BioFree {
    void operator()(BIO *p) const noexcept { BIO_free(p); }
};
using BioPtr = std::unique_ptr<BIO, BioFree>;

Result refuse(std::string reason) { return Result{Status::key_error, std::move(reason)}; }

// Searches the whole input because PEM files may carry text before the first block. The readers
// use the answer to choose one decoder and do not fall back to the other.
bool looks_pem(std::span<const unsigned char> bytes) {
    const std::string_view text(reinterpret_cast<const char *>(bytes.data()), bytes.size());
    return text.find("-----BEGIN ") != std::string_view::npos;
}

// Certificates and public keys are never encrypted; a PEM block that asks
// for a password is refused instead of prompting on the caller's terminal.
int no_password(char *, int, int, void *) { return -1; }

// The BIO reads straight from the caller's bytes, which must outlive it. The size test protects
// the cast to int, as a negative length would make libcrypto treat the data as a C string.
// load_key_bytes caps the size far lower, so the readers take null to mean a failed allocation.
BioPtr memory_bio(std::span<const unsigned char> bytes) {
    if (bytes.size() > static_cast<std::size_t>(INT_MAX))
        return nullptr;
    return BioPtr(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
}

// The two overloads let decode_der release whichever type it was instantiated for.
void decode_free(X509 *x) { X509_free(x); }
void decode_free(EVP_PKEY *k) { EVP_PKEY_free(k); }

// One whole DER object: d2i_* stops at the end of the first one, and bytes
// after it would mean the file is not what the caller thinks.
template <class T, class Decode>
T *decode_der(std::span<const unsigned char> bytes, Decode decode) {
    if (bytes.empty() || bytes.size() > static_cast<std::size_t>(LONG_MAX))
        return nullptr;
    // The decoder advances this pointer past what it consumed. If an object ends at byte 300 of
    // 301, p stops one short of the end and the object is freed and refused.
    const unsigned char *p = bytes.data();
    T *object = decode(nullptr, &p, static_cast<long>(bytes.size()));
    if (object != nullptr && p != bytes.data() + bytes.size()) {
        decode_free(object);
        return nullptr;
    }
    // Ownership passes to the caller, which puts the pointer straight into a smart pointer.
    return object;
}

// The key's kind, and for EC its curve; other key types are refused here.
Result classify(KeyParts &parts) {
    EVP_PKEY *pkey = parts.pkey.get();
    switch (EVP_PKEY_get_base_id(pkey)) {
    case EVP_PKEY_RSA:
        parts.kind = KeyKind::rsa;
        return {};
    case EVP_PKEY_RSA_PSS:
        parts.kind = KeyKind::rsa_pss;
        return {};
    case EVP_PKEY_EC: {
        parts.kind = KeyKind::ec;
        std::array<char, 80> name{};
        std::size_t length = 0;
        // Fails for a key given by explicit parameters instead of a named group, and such a key is
        // refused.
        if (EVP_PKEY_get_group_name(pkey, name.data(), name.size(), &length) != 1)
            return refuse("EC key without a named curve");
        parts.curve.assign(name.data(), length);
        // The group name may be libcrypto's short name, such as "prime256v1", or a NIST name, such
        // as "P-256". The second lookup covers the NIST form, so both reach the same table entry.
        int nid = OBJ_sn2nid(parts.curve.c_str());
        if (nid == NID_undef)
            nid = EC_curve_nist2nid(parts.curve.c_str());
        // A match replaces the name with the table's spelling and sets the order length. Another
        // named curve, such as secp256k1, still loads, but keeps libcrypto's name and order_bytes
        // 0.
        for (const Curve &curve : kCurves)
            if (curve.nid == nid) {
                parts.curve = curve.name;
                parts.order_bytes = curve.order_bytes;
            }
        return {};
    }
    default: {
        const char *type = EVP_PKEY_get0_type_name(pkey);
        return refuse(std::string("unsupported key type: ") + (type != nullptr ? type : "unknown"));
    }
    }
}

Result read_certificate(std::span<const unsigned char> bytes, KeyParts &parts) {
    X509Ptr certificate;
    if (looks_pem(bytes)) {
        BioPtr bio = memory_bio(bytes);
        if (bio == nullptr)
            throw std::bad_alloc();
        // Takes the first certificate block and skips blocks of other types, so in a file with a
        // chain the caller's own certificate has to come first.
        certificate.reset(PEM_read_bio_X509(bio.get(), nullptr, no_password, nullptr));
        if (certificate == nullptr)
            return refuse("no PEM certificate (BEGIN CERTIFICATE) in the file");
    } else {
        certificate.reset(decode_der<X509>(bytes, d2i_X509));
        if (certificate == nullptr)
            return refuse("not a PEM or DER X.509 certificate");
    }
    // A null output only measures the encoding; the second call writes it. Encoding again gives
    // PEM and DER input the same stored form, which check_keyinfo_certificate compares byte for
    // byte.
    const int length = i2d_X509(certificate.get(), nullptr);
    if (length <= 0)
        return Result{Status::crypto_error, crypto_reason("certificate does not encode")};
    parts.certificate.resize(static_cast<std::size_t>(length));
    // i2d_X509 moves the pointer it is given, so it gets a separate variable.
    unsigned char *out = parts.certificate.data();
    i2d_X509(certificate.get(), &out);
    // This takes a reference of its own, so the key stays valid after the certificate is freed on
    // return.
    parts.pkey.reset(X509_get_pubkey(certificate.get()));
    if (parts.pkey == nullptr)
        return refuse(crypto_reason("the certificate's public key does not decode"));
    return classify(parts);
}

// Leaves parts.certificate empty, which makes check_keyinfo_certificate compare public keys
// instead of whole certificates.
Result read_public_key(std::span<const unsigned char> bytes, KeyParts &parts) {
    if (looks_pem(bytes)) {
        BioPtr bio = memory_bio(bytes);
        if (bio == nullptr)
            throw std::bad_alloc();
        parts.pkey.reset(PEM_read_bio_PUBKEY(bio.get(), nullptr, no_password, nullptr));
        if (parts.pkey == nullptr)
            return refuse("no PEM public key (BEGIN PUBLIC KEY) in the file");
    } else {
        parts.pkey.reset(decode_der<EVP_PKEY>(bytes, d2i_PUBKEY));
        if (parts.pkey == nullptr)
            return refuse("not a PEM or DER public key (SubjectPublicKeyInfo)");
    }
    return classify(parts);
}

// The bytes are the key exactly as given, with no decoding or trimming: a newline at the end of a
// key file is part of the key.
Result read_secret(std::span<const unsigned char> bytes, KeyParts &parts) {
    if (bytes.empty())
        return refuse("the HMAC key is empty");
    parts.kind = KeyKind::hmac;
    parts.secret = SecretBytes(bytes);
    return {};
}

// The file's bytes into one buffer of the cap's size, wiped after use: an
// HMAC key leaves no copy behind in growing storage.
class FileBytes {
public:
    // The extra byte tells a file of exactly 1 MiB, which is accepted, from a larger one.
    FileBytes() : data_(std::make_unique<unsigned char[]>(kMaxKeyFile + 1)) {}
    ~FileBytes() { OPENSSL_cleanse(data_.get(), size_); }
    FileBytes(const FileBytes &) = delete;
    FileBytes &operator=(const FileBytes &) = delete;

    // "" when read, else the reason.
    std::string read(const char *path) {
        std::FILE *file = std::fopen(path, "rb");
        if (file == nullptr)
            return std::string("cannot open '") + path + "': " + std::strerror(errno);
        // fread may return less than asked, so the loop runs until it gets nothing or the extra
        // byte is filled. While the condition holds, at least one byte of room is left.
        while (size_ <= kMaxKeyFile) {
            const std::size_t got = std::fread(data_.get() + size_, 1, kMaxKeyFile + 1 - size_, file);
            size_ += got;
            if (got == 0)
                break;
        }
        // The error flag has to be read before fclose, after which the stream no longer exists.
        const bool failed = std::ferror(file) != 0;
        std::fclose(file);
        if (failed)
            return std::string("cannot read '") + path + "'";
        if (size_ > kMaxKeyFile)
            return std::string("'") + path + "' is larger than a key can be (1 MiB)";
        return {};
    }
    // Valid only while this object lives, since the destructor wipes and frees the storage.
    [[nodiscard]] std::span<const unsigned char> bytes() const { return {data_.get(), size_}; }

private:
    std::unique_ptr<unsigned char[]> data_;
    std::size_t size_ = 0;
};

} // namespace

std::string crypto_reason(const char *fallback) {
    // Peeking leaves the error in the queue; the caller's ErrorMark removes it later. With no
    // error queued, or no text for its code, the result is the fallback alone.
    const unsigned long code = ERR_peek_last_error();
    const char *text = code != 0 ? ERR_reason_error_string(code) : nullptr;
    return std::string(fallback) + (text != nullptr ? std::string(": ") + text : std::string());
}

const char *kind_name(KeyKind kind) noexcept {
    switch (kind) {
    case KeyKind::rsa: return "an RSA public key";
    case KeyKind::rsa_pss: return "an RSA-PSS public key";
    case KeyKind::ec: return "an EC public key";
    case KeyKind::hmac: break;
    }
    return "an HMAC secret key";
}

// The key is built in a separate KeyParts and moved into `key` only on success, so a failed load
// leaves the caller's previous key in place.
Result load_key_bytes(KeyFormat format, std::span<const unsigned char> bytes, Key &key) noexcept {
    return guarded([&] {
        if (bytes.size() > kMaxKeyFile)
            return refuse("larger than a key can be (1 MiB)");
        // Declared before the parts, so it is destroyed after them and also clears errors raised
        // while they are freed.
        const ErrorMark mark;
        auto parts = std::make_unique<KeyParts>();
        Result result;
        switch (format) {
        case KeyFormat::certificate: result = read_certificate(bytes, *parts); break;
        case KeyFormat::public_key: result = read_public_key(bytes, *parts); break;
        case KeyFormat::hmac_secret: result = read_secret(bytes, *parts); break;
        }
        if (result.ok())
            key = Key(std::move(parts));
        return result;
    });
}

Result load_key_file(KeyFormat format, const char *path, Key &key) noexcept {
    return guarded([&] {
        if (path == nullptr)
            return refuse("no key file named");
        FileBytes file;
        // These reasons already quote the path, so the prefix below is added only to failures from
        // load_key_bytes.
        if (std::string reason = file.read(path); !reason.empty())
            return refuse(std::move(reason));
        // A secret is copied into the key's own SecretBytes here, so wiping the file buffer on
        // return does not affect the loaded key.
        Result result = load_key_bytes(format, file.bytes(), key);
        if (!result.ok())
            result.reason = std::string(path) + ": " + result.reason;
        return result;
    });
}

} // namespace ordel::sigcrypto
