// The document's texts that name certificates: distinguished names
// (X509IssuerName, X509SubjectName) and serial numbers.
#pragma once

#include "sigcrypto/key_parts.h"

#include <string>
#include <string_view>

namespace ordel::sigcrypto {

// A distinguished name in the string form of RFC 4514 (also read: the ';'
// separator and quoted values of RFC 1779, spaces around separators, the
// attribute names E, EMAIL, S and OID.n.n, any case of an attribute name), as
// libcrypto's name, to compare with X509_NAME_cmp (which ignores the case
// and runs of spaces of string values). Null for a text that is not one.
[[nodiscard]] NamePtr parse_name(std::string_view text);

// A decimal X509SerialNumber (surrounding XML white space allowed; a sign
// allowed), or null.
[[nodiscard]] BnPtr parse_serial(std::string_view text);

// The first commonName of the name in UTF-8, or "".
[[nodiscard]] std::string common_name(const X509_NAME *name);

} // namespace ordel::sigcrypto
