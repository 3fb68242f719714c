#include "sigcrypto/names.h"

#include <openssl/asn1.h>
#include <openssl/objects.h>

#include <array>
#include <cctype>
#include <vector>

#include "base/hex.h"

namespace ordel::sigcrypto {
namespace {

// Names of real certificates are far shorter; the cap bounds the work a
// crafted text can ask for.
constexpr std::size_t kMaxNameText = 4096;
constexpr std::size_t kMaxSerialDigits = 200;

struct ObjectFree {
    void operator()(ASN1_OBJECT *p) const noexcept { ASN1_OBJECT_free(p); }
};
struct TypeFree {
    void operator()(ASN1_TYPE *p) const noexcept { ASN1_TYPE_free(p); }
};
using ObjectPtr = std::unique_ptr<ASN1_OBJECT, ObjectFree>;

// Attribute names as documents write them (RFC 4514 3, and the spellings of
// other toolkits), compared without case.
struct Alias {
    std::string_view name;
    int nid;
};
constexpr std::array kAliases = {
    Alias{"CN", NID_commonName},
    Alias{"C", NID_countryName},
    Alias{"L", NID_localityName},
    Alias{"ST", NID_stateOrProvinceName},
    Alias{"S", NID_stateOrProvinceName},
    Alias{"O", NID_organizationName},
    Alias{"OU", NID_organizationalUnitName},
    Alias{"STREET", NID_streetAddress},
    Alias{"DC", NID_domainComponent},
    Alias{"UID", NID_userId},
    Alias{"E", NID_pkcs9_emailAddress},
    Alias{"EMAIL", NID_pkcs9_emailAddress},
    Alias{"EMAILADDRESS", NID_pkcs9_emailAddress},
    Alias{"SERIALNUMBER", NID_serialNumber},
    Alias{"SN", NID_surname},
    Alias{"GN", NID_givenName},
    Alias{"GIVENNAME", NID_givenName},
    Alias{"T", NID_title},
    Alias{"TITLE", NID_title},
    Alias{"ORGANIZATIONIDENTIFIER", NID_organizationIdentifier},
    Alias{"POSTALCODE", NID_postalCode},
    Alias{"DNQUALIFIER", NID_dnQualifier},
    Alias{"PSEUDONYM", NID_pseudonym},
    Alias{"INITIALS", NID_initials},
    Alias{"GENERATIONQUALIFIER", NID_generationQualifier},
};

bool xml_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trim(std::string_view text) {
    while (!text.empty() && xml_space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && xml_space(text.back()))
        text.remove_suffix(1);
    return text;
}

bool same_letters(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

ObjectPtr attribute_type(std::string_view name) {
    for (const Alias &alias : kAliases)
        if (same_letters(name, alias.name))
            return ObjectPtr(OBJ_nid2obj(alias.nid));
    if (name.size() > 4 && same_letters(name.substr(0, 4), "OID."))
        name.remove_prefix(4);
    const std::string text(name);
    return ObjectPtr(OBJ_txt2obj(text.c_str(), 0));
}

// One attribute value and assertion: a string value (UTF-8), or the BER
// encoding that the '#' form gives, whose string type is kept.
struct Ava {
    ObjectPtr type;
    std::string value;
    int asn1_type = MBSTRING_UTF8;
    bool last_of_rdn = true;
};

class NameReader {
public:
    explicit NameReader(std::string_view text) : text_(text) {}

    bool read(std::vector<Ava> &avas) {
        if (text_.empty())
            return true;
        for (;;) {
            Ava ava;
            if (!read_type(ava) || !read_value(ava))
                return false;
            skip_spaces();
            if (at_ == text_.size()) {
                avas.push_back(std::move(ava));
                return true;
            }
            const char separator = text_[at_++];
            if (separator != ',' && separator != ';' && separator != '+')
                return false;
            ava.last_of_rdn = separator != '+';
            avas.push_back(std::move(ava));
        }
    }

private:
    void skip_spaces() {
        while (at_ < text_.size() && xml_space(text_[at_]))
            ++at_;
    }

    bool read_type(Ava &ava) {
        skip_spaces();
        const std::size_t start = at_;
        while (at_ < text_.size() && text_[at_] != '=' && text_[at_] != ',' && text_[at_] != '+' &&
               text_[at_] != ';')
            ++at_;
        if (at_ == text_.size() || text_[at_] != '=')
            return false;
        const std::string_view name = trim(text_.substr(start, at_ - start));
        ++at_;
        if (name.empty())
            return false;
        ava.type = attribute_type(name);
        return ava.type != nullptr;
    }

    // '\' and two hex digits is a byte; '\' and another character is that
    // character.
    bool read_escape(std::string &out) {
        if (++at_ == text_.size())
            return false;
        if (at_ + 1 < text_.size() && hex_value(text_[at_]) >= 0 && hex_value(text_[at_ + 1]) >= 0) {
            out += static_cast<char>(hex_value(text_[at_]) * 16 + hex_value(text_[at_ + 1]));
            at_ += 2;
        } else {
            out += text_[at_++];
        }
        return true;
    }

    bool read_value(Ava &ava) {
        skip_spaces();
        if (at_ < text_.size() && text_[at_] == '#')
            return read_ber(ava);
        if (at_ < text_.size() && text_[at_] == '"') {
            ++at_;
            while (at_ < text_.size() && text_[at_] != '"') {
                if (text_[at_] == '\\') {
                    if (!read_escape(ava.value))
                        return false;
                } else {
                    ava.value += text_[at_++];
                }
            }
            if (at_ == text_.size())
                return false;
            ++at_;
            return true;
        }
        // Spaces at the end are not the value's unless escaped.
        std::size_t kept = 0;
        while (at_ < text_.size() && text_[at_] != ',' && text_[at_] != ';' && text_[at_] != '+') {
            if (text_[at_] == '\\') {
                if (!read_escape(ava.value))
                    return false;
                kept = ava.value.size();
            } else {
                const char c = text_[at_++];
                ava.value += c;
                if (!xml_space(c))
                    kept = ava.value.size();
            }
        }
        ava.value.resize(kept);
        return true;
    }

    bool read_ber(Ava &ava) {
        ++at_;
        std::string der;
        while (at_ + 1 < text_.size() && hex_value(text_[at_]) >= 0 && hex_value(text_[at_ + 1]) >= 0) {
            der += static_cast<char>(hex_value(text_[at_]) * 16 + hex_value(text_[at_ + 1]));
            at_ += 2;
        }
        const auto *p = reinterpret_cast<const unsigned char *>(der.data());
        std::unique_ptr<ASN1_TYPE, TypeFree> value(d2i_ASN1_TYPE(nullptr, &p, static_cast<long>(der.size())));
        if (value == nullptr || p != reinterpret_cast<const unsigned char *>(der.data()) + der.size())
            return false;
        // A string type (an X.520 DirectoryString and its kin).
        const int type = value->type;
        if (type == V_ASN1_NULL || type == V_ASN1_OBJECT || type == V_ASN1_BOOLEAN || type == V_ASN1_SEQUENCE ||
            type == V_ASN1_SET || type == V_ASN1_OTHER || value->value.asn1_string == nullptr)
            return false;
        const ASN1_STRING *string = value->value.asn1_string;
        ava.value.assign(reinterpret_cast<const char *>(ASN1_STRING_get0_data(string)),
                         static_cast<std::size_t>(ASN1_STRING_length(string)));
        ava.asn1_type = type;
        return true;
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

} // namespace

NamePtr parse_name(std::string_view text) {
    text = trim(text);
    if (text.size() > kMaxNameText)
        return nullptr;
    std::vector<Ava> avas;
    if (!NameReader(text).read(avas))
        return nullptr;
    NamePtr name(X509_NAME_new());
    if (name == nullptr)
        throw std::bad_alloc();
    // The string form lists the RDNs last first; the AVAs of one RDN keep
    // their order.
    std::size_t end = avas.size();
    while (end > 0) {
        std::size_t start = end - 1;
        while (start > 0 && !avas[start - 1].last_of_rdn)
            --start;
        for (std::size_t i = start; i < end; ++i) {
            const Ava &ava = avas[i];
            if (ava.value.size() > kMaxNameText ||
                X509_NAME_add_entry_by_OBJ(name.get(), ava.type.get(), ava.asn1_type,
                                           reinterpret_cast<const unsigned char *>(ava.value.data()),
                                           static_cast<int>(ava.value.size()), -1, i == start ? 0 : -1) != 1)
                return nullptr;
        }
        end = start;
    }
    return name;
}

BnPtr parse_serial(std::string_view text) {
    text = trim(text);
    std::string_view digits = text;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-'))
        digits.remove_prefix(1);
    if (digits.empty() || digits.size() > kMaxSerialDigits)
        return nullptr;
    for (const char c : digits)
        if (c < '0' || c > '9')
            return nullptr;
    const std::string number = (text.front() == '-' ? "-" : "") + std::string(digits);
    BIGNUM *value = nullptr;
    if (BN_dec2bn(&value, number.c_str()) == 0)
        throw std::bad_alloc();
    return BnPtr(value);
}

std::string common_name(const X509_NAME *name) {
    const int at = X509_NAME_get_index_by_NID(name, NID_commonName, -1);
    if (at < 0)
        return {};
    const ASN1_STRING *data = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, at));
    unsigned char *utf8 = nullptr;
    const int length = ASN1_STRING_to_UTF8(&utf8, data);
    if (length < 0)
        return {};
    std::string text(reinterpret_cast<const char *>(utf8), static_cast<std::size_t>(length));
    OPENSSL_free(utf8);
    return text;
}

} // namespace ordel::sigcrypto
