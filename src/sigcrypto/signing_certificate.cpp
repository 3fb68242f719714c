// A certificate against what a XAdES SigningCertificate says of it: its
// issuer and serial number, in the text form or as DER.
#include "sigcrypto/key_parts.h"
#include "sigcrypto/names.h"
#include "sigcrypto/wall.h"

#include <climits>
#include <vector>

namespace ordel::sigcrypto {
namespace {

X509Ptr read_certificate(std::span<const unsigned char> der) {
    if (der.empty() || der.size() > static_cast<std::size_t>(LONG_MAX))
        return nullptr;
    const unsigned char *p = der.data();
    X509Ptr certificate(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
    if (certificate != nullptr && p != der.data() + der.size())
        return nullptr;
    return certificate;
}

// DER's tag and length before content of n bytes.
void put_header(std::vector<unsigned char> &out, unsigned char tag, std::size_t n) {
    out.push_back(tag);
    if (n < 0x80) {
        out.push_back(static_cast<unsigned char>(n));
        return;
    }
    unsigned char bytes[sizeof(std::size_t)];
    int count = 0;
    for (std::size_t v = n; v != 0; v >>= 8)
        bytes[count++] = static_cast<unsigned char>(v & 0xff);
    out.push_back(static_cast<unsigned char>(0x80 | count));
    while (count > 0)
        out.push_back(bytes[--count]);
}

template <class T, class Encode>
std::vector<unsigned char> encoded(const T *object, Encode encode) {
    const int n = encode(object, nullptr);
    std::vector<unsigned char> out(n > 0 ? static_cast<std::size_t>(n) : 0);
    unsigned char *p = out.data();
    if (n <= 0 || encode(object, &p) != n)
        out.clear();
    return out;
}

} // namespace

Result issuer_serial_matches(std::span<const unsigned char> der, std::string_view issuer,
                             std::string_view serial) noexcept {
    return guarded([&] {
        const ErrorMark mark;
        const X509Ptr certificate = read_certificate(der);
        const NamePtr name = parse_name(issuer);
        const BnPtr number = parse_serial(serial);
        if (certificate == nullptr || name == nullptr || number == nullptr)
            return Result{Status::key_error, "the SigningCertificate's issuer or serial cannot be read"};
        BnPtr own(ASN1_INTEGER_to_BN(X509_get0_serialNumber(certificate.get()), nullptr));
        if (own == nullptr)
            return Result{Status::out_of_memory, "out of memory"};
        if (X509_NAME_cmp(name.get(), X509_get_issuer_name(certificate.get())) != 0 || BN_cmp(own.get(), number.get()) != 0)
            return Result{Status::certificate_mismatch,
                          "the SigningCertificate names another issuer and serial than the certificate that verified"};
        return Result{};
    });
}

Result issuer_serial_v2_matches(std::span<const unsigned char> der, std::span<const unsigned char> issuerSerial) noexcept {
    return guarded([&] {
        const ErrorMark mark;
        const X509Ptr certificate = read_certificate(der);
        if (certificate == nullptr)
            return Result{Status::key_error, "the certificate that verified cannot be read"};
        // IssuerSerial ::= SEQUENCE { issuer GeneralNames, serialNumber
        // CertificateSerialNumber }, the issuer one directoryName [4].
        const std::vector<unsigned char> name = encoded(X509_get_issuer_name(certificate.get()), i2d_X509_NAME);
        const std::vector<unsigned char> serial =
            encoded(X509_get0_serialNumber(certificate.get()), i2d_ASN1_INTEGER);
        if (name.empty() || serial.empty())
            return Result{Status::out_of_memory, "out of memory"};
        std::vector<unsigned char> directory, names, whole;
        put_header(directory, 0xa4, name.size());
        directory.insert(directory.end(), name.begin(), name.end());
        put_header(names, 0x30, directory.size());
        names.insert(names.end(), directory.begin(), directory.end());
        put_header(whole, 0x30, names.size() + serial.size());
        whole.insert(whole.end(), names.begin(), names.end());
        whole.insert(whole.end(), serial.begin(), serial.end());
        if (!std::ranges::equal(whole, issuerSerial))
            return Result{Status::certificate_mismatch,
                          "the SigningCertificateV2 names another issuer and serial than the certificate that verified"};
        return Result{};
    });
}

} // namespace ordel::sigcrypto
