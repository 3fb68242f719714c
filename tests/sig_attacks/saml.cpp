#include "saml.h"

#include <gtest/gtest.h>

namespace attacks {

std::string signature_template(const std::string &id, const std::string &method, const std::string &methodContent) {
    return "<ds:Signature xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\"><ds:SignedInfo>"
           "<ds:CanonicalizationMethod Algorithm=\"" + std::string(kExclusive) + "\"/>"
           "<ds:SignatureMethod Algorithm=\"" + method + "\">" + methodContent + "</ds:SignatureMethod>"
           "<ds:Reference URI=\"#" + id + "\"><ds:Transforms>"
           "<ds:Transform Algorithm=\"" + kEnveloped + "\"/>"
           "<ds:Transform Algorithm=\"" + kExclusive + "\"/></ds:Transforms>"
           "<ds:DigestMethod Algorithm=\"" + kSha256 + "\"/><ds:DigestValue></ds:DigestValue></ds:Reference>"
           "</ds:SignedInfo><ds:SignatureValue></ds:SignatureValue></ds:Signature>";
}

std::string response_template(SignedPart part, const std::string &nameId, const std::string &signature) {
    const std::string responseSignature =
        part == SignedPart::response ? (signature.empty() ? signature_template("R1") : signature) : "";
    const std::string assertionSignature =
        part == SignedPart::assertion ? (signature.empty() ? signature_template("A1") : signature) : "";
    return "<samlp:Response xmlns:samlp=\"urn:oasis:names:tc:SAML:2.0:protocol\" "
           "xmlns:saml=\"urn:oasis:names:tc:SAML:2.0:assertion\" ID=\"R1\" Version=\"2.0\" "
           "IssueInstant=\"2026-01-01T00:00:00Z\" Destination=\"https://sp.example.com/acs\">"
           "<saml:Issuer>https://idp.example.com</saml:Issuer>" + responseSignature +
           "<samlp:Status><samlp:StatusCode Value=\"urn:oasis:names:tc:SAML:2.0:status:Success\"/></samlp:Status>"
           "<saml:Assertion ID=\"A1\" Version=\"2.0\" IssueInstant=\"2026-01-01T00:00:00Z\">"
           "<saml:Issuer>https://idp.example.com</saml:Issuer>" + assertionSignature +
           "<saml:Subject><saml:NameID>" + nameId + "</saml:NameID></saml:Subject>"
           "<saml:Conditions NotBefore=\"2026-01-01T00:00:00Z\" NotOnOrAfter=\"2026-01-01T00:05:00Z\"/>"
           "<saml:AttributeStatement><saml:Attribute Name=\"role\"><saml:AttributeValue>user</saml:AttributeValue>"
           "</saml:Attribute></saml:AttributeStatement></saml:Assertion></samlp:Response>";
}

std::string with_line_ends(const std::string &signedByXmlsec, LineEnds ends) {
    std::string out;
    for (const char c : signedByXmlsec) {
        if (c != '\n')
            out += c;
        else if (ends == LineEnds::lone_cr)
            out += '\r';
    }
    return out;
}

const std::string &signed_response(SignedPart part) {
    static const std::string assertion = xmlsec_sign(response_template(SignedPart::assertion), idp_key(), saml_ids());
    static const std::string response = xmlsec_sign(response_template(SignedPart::response), idp_key(), saml_ids());
    return part == SignedPart::assertion ? assertion : response;
}

Span element(const std::string &text, const std::string &startTag, size_t from) {
    Span s;
    s.begin = text.find(startTag, from);
    EXPECT_NE(s.begin, std::string::npos) << startTag;
    if (s.begin == std::string::npos)
        return {0, 0};
    const size_t tagEnd = text.find('>', s.begin);
    if (text[tagEnd - 1] == '/') {
        s.end = tagEnd + 1;
        return s;
    }
    // The qualified name ends at the first space, '>' or '/'.
    const size_t nameEnd = text.find_first_of(" >/", s.begin + 1);
    const std::string endTag = "</" + text.substr(s.begin + 1, nameEnd - s.begin - 1) + ">";
    const size_t close = text.find(endTag, s.begin);
    EXPECT_NE(close, std::string::npos) << endTag;
    s.end = close == std::string::npos ? text.size() : close + endTag.size();
    return s;
}

std::string without_signature(const std::string &element) {
    const Span signature = attacks::element(element, "<ds:Signature");
    return element.substr(0, signature.begin) + element.substr(signature.end);
}

std::string digest_value(const std::string &text, int n) {
    size_t at = 0;
    for (int i = 0; i <= n; ++i) {
        at = text.find("<ds:DigestValue>", at);
        EXPECT_NE(at, std::string::npos);
        if (at == std::string::npos)
            return "";
        at += std::string("<ds:DigestValue>").size();
    }
    return text.substr(at, text.find('<', at) - at);
}

long long ordinal_at(const std::string &text, size_t offset) {
    long long n = 1;
    for (size_t i = 0; i < offset; ++i)
        n += text[i] == '<' && text[i + 1] != '/' && text[i + 1] != '!' && text[i + 1] != '?';
    return n;
}

long long line_at(const std::string &text, size_t offset) {
    long long line = 1;
    for (size_t i = 0; i < offset; ++i)
        line += text[i] == '\n' || (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'));
    return line;
}

}  // namespace attacks
