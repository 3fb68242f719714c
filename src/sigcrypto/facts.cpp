#include "sigcrypto/facts.h"

#include <openssl/bio.h>

#include <array>
#include <ctime>
#include <new>

namespace ordel::sigcrypto {
namespace {

struct BioFree {
    void operator()(BIO *p) const noexcept { BIO_free(p); }
};

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's
// days_from_civil): no time zone, no timegm.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

} // namespace

std::string one_line(const X509_NAME *name) {
    std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
    if (bio == nullptr)
        throw std::bad_alloc();
    if (X509_NAME_print_ex(bio.get(), name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB) < 0)
        return "?";
    char *text = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &text);
    std::string line = length > 0 ? std::string(text, static_cast<std::size_t>(length)) : std::string();
    // The escapes of RFC 4514 leave DEL as it is.
    for (char &c : line)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '?';
    return line;
}

std::string fingerprint(std::span<const unsigned char> bytes) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> md{};
    std::size_t length = 0;
    static constexpr unsigned char kNothing = 0;
    if (EVP_Q_digest(nullptr, "SHA256", nullptr, bytes.empty() ? &kNothing : bytes.data(), bytes.size(), md.data(),
                     &length) != 1)
        return {};
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (std::size_t i = 0; i < length; ++i) {
        if (i != 0)
            text += ':';
        text += kDigits[md[i] >> 4];
        text += kDigits[md[i] & 15];
    }
    return text;
}

std::string key_fingerprint(EVP_PKEY *key) {
    unsigned char *der = nullptr;
    const int length = i2d_PUBKEY(key, &der);
    if (length <= 0)
        return {};
    std::string text;
    try {
        text = fingerprint({der, static_cast<std::size_t>(length)});
    } catch (...) {
        OPENSSL_free(der);
        throw;
    }
    OPENSSL_free(der);
    return text;
}

std::optional<std::int64_t> unix_time(const ASN1_TIME *time) {
    std::tm parts{};
    if (time == nullptr || ASN1_TIME_to_tm(time, &parts) != 1)
        return std::nullopt;
    const std::int64_t days = days_from_civil(std::int64_t{parts.tm_year} + 1900,
                                              static_cast<unsigned>(parts.tm_mon + 1),
                                              static_cast<unsigned>(parts.tm_mday));
    return days * 86400 + parts.tm_hour * 3600 + parts.tm_min * 60 + parts.tm_sec;
}

CertificateFacts certificate_facts(X509 *certificate) {
    CertificateFacts facts;
    facts.subject = one_line(X509_get_subject_name(certificate));
    facts.not_before = unix_time(X509_get0_notBefore(certificate));
    facts.not_after = unix_time(X509_get0_notAfter(certificate));
    return facts;
}

bool outside_validity(const CertificateFacts &facts, std::int64_t time) noexcept {
    return !facts.not_before || !facts.not_after || time < *facts.not_before || time > *facts.not_after;
}

} // namespace ordel::sigcrypto
