#include "sigcrypto/decode.h"

#include <openssl/pem.h>

#include <climits>
#include <new>
#include <string_view>

namespace ordel::sigcrypto {
namespace {

struct BioFree {
    void operator()(BIO *p) const noexcept { BIO_free(p); }
};
using BioPtr = std::unique_ptr<BIO, BioFree>;

Result refuse(std::string reason) { return Result{Status::key_error, std::move(reason)}; }

bool looks_pem(std::span<const unsigned char> bytes) {
    const std::string_view text(reinterpret_cast<const char *>(bytes.data()), bytes.size());
    return text.find("-----BEGIN ") != std::string_view::npos;
}

// Certificates, public keys and CRLs are never encrypted; a PEM block that
// asks for a password is refused instead of prompting on the caller's
// terminal.
int no_password(char *, int, int, void *) { return -1; }

BioPtr memory_bio(std::span<const unsigned char> bytes) {
    if (bytes.size() > static_cast<std::size_t>(INT_MAX))
        throw std::bad_alloc();
    BioPtr bio(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
    if (bio == nullptr)
        throw std::bad_alloc();
    return bio;
}

void decode_free(X509 *x) { X509_free(x); }
void decode_free(EVP_PKEY *k) { EVP_PKEY_free(k); }
void decode_free(X509_CRL *c) { X509_CRL_free(c); }

// One whole DER object: d2i_* stops at the end of the first one, and bytes
// after it would mean the file is not what the caller thinks.
template <class T, class Decode>
T *decode_der(std::span<const unsigned char> bytes, Decode decode) {
    if (bytes.empty() || bytes.size() > static_cast<std::size_t>(LONG_MAX))
        return nullptr;
    const unsigned char *p = bytes.data();
    T *object = decode(nullptr, &p, static_cast<long>(bytes.size()));
    if (object != nullptr && p != bytes.data() + bytes.size()) {
        decode_free(object);
        return nullptr;
    }
    return object;
}

// The reader stops with "no start line" at the end of the text; any other
// error is a block that does not decode. (A read that succeeds adds no error,
// so the latest one is the failed read's.)
bool at_end_of_pem() {
    const unsigned long code = ERR_peek_last_error();
    return ERR_GET_LIB(code) == ERR_LIB_PEM && ERR_GET_REASON(code) == PEM_R_NO_START_LINE;
}

template <class Ptr, class Read>
Result read_pem_blocks(std::span<const unsigned char> bytes, std::vector<Ptr> &out, Read read, const char *what) {
    BioPtr bio = memory_bio(bytes);
    std::vector<Ptr> found;
    for (;;) {
        Ptr object(read(bio.get(), nullptr, no_password, nullptr));
        if (object == nullptr)
            break;
        found.push_back(std::move(object));
    }
    if (!at_end_of_pem())
        return refuse(crypto_reason((std::string(what) + " " + std::to_string(found.size() + 1) +
                                     " of the PEM text does not decode").c_str()));
    out = std::move(found);
    return {};
}

} // namespace

Result decode_certificates(std::span<const unsigned char> bytes, std::vector<X509Ptr> &out) {
    out.clear();
    if (looks_pem(bytes)) {
        if (Result r = read_pem_blocks(bytes, out, PEM_read_bio_X509, "certificate"); !r.ok())
            return r;
        if (out.empty())
            return refuse("no PEM certificate (BEGIN CERTIFICATE) in the file");
        return {};
    }
    X509Ptr certificate(decode_der<X509>(bytes, d2i_X509));
    if (certificate == nullptr)
        return refuse("not a PEM or DER X.509 certificate");
    out.push_back(std::move(certificate));
    return {};
}

Result decode_public_key(std::span<const unsigned char> bytes, PkeyPtr &out) {
    if (looks_pem(bytes)) {
        out.reset(PEM_read_bio_PUBKEY(memory_bio(bytes).get(), nullptr, no_password, nullptr));
        if (out == nullptr)
            return refuse("no PEM public key (BEGIN PUBLIC KEY) in the file");
        return {};
    }
    out.reset(decode_der<EVP_PKEY>(bytes, d2i_PUBKEY));
    if (out == nullptr)
        return refuse("not a PEM or DER public key (SubjectPublicKeyInfo)");
    return {};
}

Result decode_crls(std::span<const unsigned char> bytes, std::vector<CrlPtr> &out) {
    out.clear();
    if (looks_pem(bytes)) {
        if (Result r = read_pem_blocks(bytes, out, PEM_read_bio_X509_CRL, "CRL"); !r.ok())
            return r;
        if (out.empty())
            return refuse("no PEM CRL (BEGIN X509 CRL) in the file");
        return {};
    }
    CrlPtr crl(decode_der<X509_CRL>(bytes, d2i_X509_CRL));
    if (crl == nullptr)
        return refuse("not a PEM or DER X.509 CRL");
    out.push_back(std::move(crl));
    return {};
}

X509Ptr decode_der_certificate(std::span<const unsigned char> bytes) {
    return X509Ptr(decode_der<X509>(bytes, d2i_X509));
}

std::vector<unsigned char> certificate_der(X509 *certificate) {
    const int length = i2d_X509(certificate, nullptr);
    if (length <= 0)
        throw std::bad_alloc();
    std::vector<unsigned char> der(static_cast<std::size_t>(length));
    unsigned char *out = der.data();
    i2d_X509(certificate, &out);
    return der;
}

} // namespace ordel::sigcrypto
