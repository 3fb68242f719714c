// The scan pass: one parse of the document that numbers its elements, notes
// every Id with the element's locator, and reads the ds:Signature elements
// into the model while it checks them against the schema's structure.
// Nothing of the document is kept but the signatures and the Id table; the
// state of the walk is one record per open element.
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "c14n/c14n.h"
#include "c14n/owners.h"
#include "base/last_error.h"
#include "ordelsig.h"
#include "parser/parser.h"
#include "digest/base64.h"
#include "sig/document_input.h"
#include "sig/element_walk.h"
#include "sig/model.h"
#include "sig/speculation.h"
#include "sig/structure.h"

namespace {

// A DigestValue, SignatureValue or certificate longer than this is refused:
// the scan's memory stays bounded by what a real signature needs.
constexpr size_t TEXT_LIMIT = 1 << 20;
// A XAdES SigningCertificate names the signer's certificate and perhaps its
// chain: a few entries, not thousands.
constexpr size_t MAX_XADES_CERTS = 16;
// Each signature costs far more than its bytes; real documents hold a few.
constexpr size_t MAX_SIGNATURES = 1024;
// Id-bearing elements whose locators the scan keeps.
constexpr size_t LOCATED_BY_SCAN = 64;
constexpr size_t OPEN_RESERVE = 16;

// An open element: its role, how far its children have come through its
// content model, and the signature it belongs to.
struct OpenElement {
    Role role = Role::None;
    int stage = 0;
    int signature = -1;  // index into doc->signatures
    int manifest = 0;    // inside the k-th Manifest of that signature
    int ordinal = 0;
};

struct ScanState {
    SigDocument *doc = nullptr;
    // The namespace declarations and xml: attributes of the open elements,
    // outermost first: the prefixes of an XPath expression, and what a
    // speculative run that begins below them must know.
    std::vector<InheritedAttribute> inherited;
    XmlParser *parser = nullptr;
    int ordinal = 0;
    std::vector<OpenElement> open;  // by depth
    std::vector<int> ordinals;      // of the open elements, when a speculative run begins
    ElementWalk walk;               // names and positions, for paths; the Id rule
    std::string text;               // of the open value element
    int refusal = 0;                // the scan's own reason to stop, a negated code
    Speculation speculation;        // the runs made on the way
};

ScanState *state_of(void *userData) { return static_cast<ScanState *>(userData); }

int refuse_document(ScanState *s, int code, const char *reason) {
    if (s->refusal == 0) {
        error_append("%s", reason);
        s->refusal = code;
    }
    return HANDLER_STOP;
}

// A handler's body, with a lack of memory turned into the scan's refusal: an
// exception must not unwind through the parser.
template <class Body>
int guarded(void *userData, Body body) {
    try {
        return body(state_of(userData));
    } catch (const std::bad_alloc &) {
        ScanState *s = state_of(userData);
        s->refusal = 0;
        return refuse_document(s, -PARSER_FAILED_ERROR, "Out of memory");
    }
}

const char *attribute(const AttributeList *list, const char *name) {
    const Attribute *a = reinterpret_cast<const Attribute *>(list->items);
    for (int i = 0; i < list->count; ++i)
        if (a[i].nsUri[0] == '\0' && std::strcmp(a[i].localName[0] != '\0' ? a[i].localName : a[i].qName, name) == 0)
            return a[i].value;
    return nullptr;
}

std::string attribute_text(const AttributeList *list, const char *name) {
    const char *v = attribute(list, name);
    return v != nullptr ? v : "";
}

Locator locate(const ScanState *s, const char *nsUri, const char *qName) {
    const ParserLocation at = parser_tag_location(s->parser);
    Locator l;
    l.ordinal = s->ordinal;
    l.offset = at.offset;
    l.line = at.line;
    l.qName = qName;
    l.nsUri = nsUri;
    l.path = s->walk.path();
    return l;
}

// The ordinals of the open elements, for a speculative run that begins.
const std::vector<int> &open_ordinals(ScanState *s) {
    s->ordinals.clear();
    for (const OpenElement &e : s->open)
        s->ordinals.push_back(e.ordinal);
    return s->ordinals;
}

void note_ids(ScanState *s, const char *nsUri, const char *qName, const AttributeList *list, bool isSignature) {
    const Attribute *a = reinterpret_cast<const Attribute *>(list->items);
    bool named = false;
    for (int i = 0; i < list->count; ++i) {
        if (a[i].kind == ATTR_DECL || !s->walk.is_id(a[i], qName))
            continue;
        if (!named && s->speculation.wants_element()) {
            const std::vector<int> &ordinals = open_ordinals(s);
            s->speculation.element_with_id({ordinals, s->inherited}, isSignature);
        }
        named = true;
        s->doc->ids.note(a[i].value, s->ordinal);
        // The locators of the first few are kept, so that a document with a
        // handful of Ids (a SAML response) needs no locating pass; the rest
        // are found again when a reference names them.
        if (s->doc->located.size() < LOCATED_BY_SCAN)
            s->doc->located.emplace_back(a[i].value, s->ordinal == 1 ? s->doc->root : locate(s, nsUri, qName));
    }
}

SigSignature &signature_at(ScanState *s, int index) { return s->doc->signatures[static_cast<size_t>(index)]; }

// The declarations and xml: attributes an element carries enter what is
// inherited; they leave with it.
void note_inherited(ScanState *s, const AttributeList *list) {
    const Attribute *a = reinterpret_cast<const Attribute *>(list->items);
    for (int i = 0; i < list->count; ++i)
        if (a[i].kind == ATTR_DECL || a[i].kind == ATTR_XML)
            s->inherited.push_back({static_cast<int>(s->open.size()), a[i].kind, a[i].qName, a[i].value, a[i].nsUri,
                                    a[i].localName, a[i].prefix});
}

void drop_inherited(ScanState *s) {
    while (!s->inherited.empty() && static_cast<size_t>(s->inherited.back().depth) > s->open.size())
        s->inherited.pop_back();
}


// What an XPath element's expression needs of where it stands: the
// namespaces in force there (the innermost declaration of each prefix), its
// ordinal and its ancestors up to its Signature, whose names their roles give.
SigXPath xpath_context(const ScanState *s, const AttributeList *list) {
    SigXPath x;
    x.filter = attribute_text(list, "Filter");
    x.ordinal = s->ordinal;
    for (auto b = s->inherited.rbegin(); b != s->inherited.rend(); ++b) {
        if (b->kind != ATTR_DECL)
            continue;
        // xmlns, or xmlns:prefix (whose localName the parser leaves empty)
        const std::string declared = b->qName.size() > 5 ? b->qName.substr(6) : "";
        bool shadowed = false;
        for (const auto &[prefix, uri] : x.namespaces)
            shadowed = shadowed || prefix == declared;
        if (!shadowed)
            x.namespaces.emplace_back(declared, b->value);
    }
    for (size_t i = s->open.size() - 1; i-- > 0;) {
        const OpenElement &e = s->open[i];
        if (e.role == Role::Any || e.role == Role::None)
            break;  // a name the role does not tell
        x.ancestors.push_back({std::string(DSIG_NAMESPACE), role_name(e.role), e.ordinal});
        if (e.role == Role::Signature)
            break;
    }
    return x;
}

// The first broken rule of a signature is the one it reports.
void malformed(ScanState *s, int sig, std::string reason) {
    SigSignature &g = signature_at(s, sig);
    if (g.refusal == 0 || g.refusal == ORDSIG_LIMIT) {
        g.refusal = ORDSIG_MALFORMED;
        g.refusalReason = std::move(reason);
    }
}

void over_limit(ScanState *s, int sig, std::string reason) {
    SigSignature &g = signature_at(s, sig);
    if (g.refusal == 0) {
        g.refusal = ORDSIG_LIMIT;
        g.refusalReason = std::move(reason);
    }
}

SigReference *last_reference(ScanState *s, int sig) {
    SigSignature &g = signature_at(s, sig);
    return g.references.empty() ? nullptr : &g.references.back();
}

// A new element of a signature takes the model's fields it carries.
void take_attributes(ScanState *s, OpenElement &e, const OpenElement &parent, const AttributeList *list) {
    SigSignature &g = signature_at(s, e.signature);
    switch (e.role) {
    case Role::SignedInfo:
        g.signedInfoOrdinal = s->ordinal;
        if (s->speculation.wants_signed_info()) {
            const std::vector<int> &ordinals = open_ordinals(s);
            s->speculation.signed_info({ordinals, s->inherited});
        }
        break;
    case Role::C14nMethod:
        g.c14nMethod = attribute_text(list, "Algorithm");
        break;
    case Role::SignatureMethod:
        g.signatureMethod = attribute_text(list, "Algorithm");
        g.weak = g.weak || uses_sha1(g.signatureMethod);
        break;
    case Role::Reference: {
        const int count = parent.role == Role::Manifest ? static_cast<int>(g.references.size()) - g.signedInfoReferences
                                                        : g.signedInfoReferences;
        // Past the limit nothing more is kept: the refusal is known.
        if (count >= s->doc->limits.maxReferences) {
            over_limit(s, e.signature,
                       "more than " + std::to_string(s->doc->limits.maxReferences) + " references in " +
                           (parent.role == Role::Manifest ? "a Manifest" : "SignedInfo"));
            e.role = Role::Any;
            break;
        }
        SigReference r;
        const char *uri = attribute(list, "URI");
        r.hasUri = uri != nullptr;
        r.uri = uri != nullptr ? uri : "";
        r.type = attribute_text(list, "Type");
        r.id = attribute_text(list, "Id");
        r.manifest = parent.role == Role::Manifest ? parent.manifest : 0;
        g.references.push_back(std::move(r));
        if (parent.role != Role::Manifest)
            ++g.signedInfoReferences;
        break;
    }
    case Role::Transform: {
        SigReference *r = last_reference(s, e.signature);
        if (r == nullptr)
            break;
        if (static_cast<int>(r->transforms.size()) >= s->doc->limits.maxTransforms) {
            over_limit(s, e.signature,
                       "more than " + std::to_string(s->doc->limits.maxTransforms) + " transforms in a Reference");
            e.role = Role::Any;
            break;
        }
        r->transforms.push_back({attribute_text(list, "Algorithm"), "", {}});
        break;
    }
    case Role::XPathExpression:
        if (SigReference *r = last_reference(s, e.signature); r != nullptr && !r->transforms.empty())
            r->transforms.back().xpaths.push_back(xpath_context(s, list));
        break;
    case Role::DigestMethod:
        if (SigReference *r = last_reference(s, e.signature)) {
            r->digestMethod = attribute_text(list, "Algorithm");
            g.weak = g.weak || uses_sha1(r->digestMethod);
        }
        break;
    case Role::Manifest:
        g.manifestOrdinals.push_back(s->ordinal);
        e.manifest = static_cast<int>(g.manifestOrdinals.size());
        break;
    case Role::RetrievalMethod:
        g.keyInfo.retrievalMethod = true;
        break;
    case Role::EcNamedCurve:
        g.keyInfo.ecKeyValues.push_back({attribute_text(list, "URI"), ""});
        break;
    case Role::RsaKeyValue:
        g.keyInfo.rsaKeyValues.push_back({});
        break;
    case Role::X509IssuerSerial:
        g.keyInfo.issuerSerials.push_back({});
        break;
    case Role::XadesSignedProperties:
        // A signature has one QualifyingProperties: the signing certificate
        // and time of a second one, covered or not, would be read by some
        // and not by others.
        if (g.xades.signedPropertiesOrdinal != 0) {
            malformed(s, e.signature, "a second XAdES SignedProperties in the signature");
            e.role = Role::Any;
            break;
        }
        g.xades.signedPropertiesOrdinal = s->ordinal;
        break;
    case Role::XadesSigningCertificate:
        g.xades.hasSigningCertificate = true;
        break;
    case Role::XadesCert:
        if (g.xades.certs.size() >= MAX_XADES_CERTS) {
            over_limit(s, e.signature, "more than 16 certificates in a XAdES SigningCertificate");
            e.role = Role::Any;
            break;
        }
        g.xades.certs.push_back({});
        break;
    case Role::XadesCertDigestMethod:
        if (!g.xades.certs.empty())
            g.xades.certs.back().digestMethod = attribute_text(list, "Algorithm");
        break;
    default:
        break;
    }
}

// The text of a value element, finished.
void take_text(ScanState *s, const OpenElement &e) {
    SigSignature &g = signature_at(s, e.signature);
    std::string text = std::move(s->text);
    s->text.clear();
    auto decoded = [&](const char *what) {
        std::string bytes;
        if (!base64_decode(text, &bytes))
            malformed(s, e.signature, std::string(what) + " is not base64");
        return bytes;
    };
    switch (e.role) {
    case Role::HmacLength:
        g.hasHmacOutput = true;
        g.hmacOutputText = std::move(text);
        break;
    case Role::DigestValue:
        if (SigReference *r = last_reference(s, e.signature))
            r->digestValue = base64_without_spaces(text);
        break;
    case Role::XPathExpression:
        if (SigReference *r = last_reference(s, e.signature); r != nullptr && !r->transforms.empty() &&
                                                             !r->transforms.back().xpaths.empty())
            r->transforms.back().xpaths.back().expression = std::move(text);
        break;
    case Role::SignatureValue:
        g.signatureValue = base64_without_spaces(text);
        break;
    case Role::X509Certificate:
        g.certificates.push_back(base64_without_spaces(text));
        break;
    case Role::X509SKI:
        g.keyInfo.skis.push_back(decoded("X509SKI"));
        break;
    case Role::X509SubjectName:
        g.keyInfo.subjectNames.push_back(std::move(text));
        break;
    case Role::X509IssuerName:
        if (!g.keyInfo.issuerSerials.empty())
            g.keyInfo.issuerSerials.back().issuer = std::move(text);
        break;
    case Role::X509SerialNumber:
        if (!g.keyInfo.issuerSerials.empty())
            g.keyInfo.issuerSerials.back().serial = base64_without_spaces(text);
        break;
    case Role::KeyName:
        g.keyInfo.keyNames.push_back(std::move(text));
        break;
    case Role::Modulus:
        if (!g.keyInfo.rsaKeyValues.empty())
            g.keyInfo.rsaKeyValues.back().modulus = decoded("Modulus");
        break;
    case Role::Exponent:
        if (!g.keyInfo.rsaKeyValues.empty())
            g.keyInfo.rsaKeyValues.back().exponent = decoded("Exponent");
        break;
    case Role::EcPublicKey:
        if (!g.keyInfo.ecKeyValues.empty())
            g.keyInfo.ecKeyValues.back().publicKey = decoded("PublicKey");
        break;
    case Role::XadesSigningTime:
        if (g.xades.signingTime.empty())
            g.xades.signingTime = std::move(text);
        break;
    case Role::XadesCertDigestValue:
        if (!g.xades.certs.empty())
            g.xades.certs.back().digestValue = base64_without_spaces(text);
        break;
    case Role::XadesIssuerName:
        if (!g.xades.certs.empty())
            g.xades.certs.back().issuerName = std::move(text);
        break;
    case Role::XadesSerialNumber:
        if (!g.xades.certs.empty())
            g.xades.certs.back().serial = std::move(text);
        break;
    case Role::XadesIssuerSerialV2:
        if (!g.xades.certs.empty())
            g.xades.certs.back().issuerSerialV2 = base64_without_spaces(text);
        break;
    default:
        break;
    }
}

int scan_start(void *userData, const char *nsUri, const char *localName, const char *qName,
               AttributeList *attributes) {
    return guarded(userData, [&](ScanState *s) {
        if (s->ordinal == INT32_MAX - 1)
            return refuse_document(s, -BAD_XML_ERROR, "Too many elements");
        if (static_cast<int>(s->open.size()) >= s->doc->limits.maxDepth)
            return refuse_document(s, -BAD_XML_ERROR,
                                   ("Elements nested deeper than " + std::to_string(s->doc->limits.maxDepth)).c_str());
        ++s->ordinal;
        OpenElement e;
        e.ordinal = s->ordinal;
        s->walk.start({qName, static_cast<size_t>(s->parser->elementNameLength)});
        s->open.push_back(e);
        note_inherited(s, attributes);
        // Both stay put until the next start tag: the open list grows only there.
        OpenElement &self = s->open.back();
        OpenElement *parent = s->open.size() > 1 ? &s->open[s->open.size() - 2] : nullptr;
        if (s->ordinal == 1)
            s->doc->root = locate(s, nsUri, qName);
        const bool isSignature = std::strcmp(localName, "Signature") == 0 && DSIG_NAMESPACE == nsUri;
        note_ids(s, nsUri, qName, attributes, isSignature);

        const bool insideSignature = parent != nullptr && parent->signature >= 0;
        if (insideSignature) {
            self.signature = parent->signature;
            self.manifest = parent->manifest;
            const Child c = child_role(parent->role, parent->stage, nsUri, localName);
            if (!c.allowed) {
                malformed(s, self.signature,
                          std::string("unexpected element ") + qName + " in " + role_name(parent->role));
                self.role = Role::Any;
            } else {
                parent->stage = c.stage;
                self.role = c.role;
            }
            if (EXC_C14N_NAMESPACE == nsUri && std::strcmp(localName, "InclusiveNamespaces") == 0) {
                SigSignature &g = signature_at(s, self.signature);
                if (parent->role == Role::C14nMethod)
                    g.c14nPrefixes = attribute_text(attributes, "PrefixList");
                else if (parent->role == Role::Transform && !g.references.empty() &&
                         !g.references.back().transforms.empty())
                    g.references.back().transforms.back().prefixList = attribute_text(attributes, "PrefixList");
            }
        }
        // A ds:Signature anywhere is a signature of its own: one nested in
        // another's Object, and one where the schema has none (that makes
        // the outer one malformed, above).
        if (isSignature) {
            if (s->doc->signatures.size() >= MAX_SIGNATURES)
                return refuse_document(s, -BAD_XML_ERROR, "More than 1024 signatures in the document");
            SigSignature g;
            g.where = locate(s, nsUri, qName);
            g.parentOrdinal = parent != nullptr ? parent->ordinal : 0;
            s->speculation.signature(s->ordinal, g.parentOrdinal);
            g.id = attribute_text(attributes, "Id");
            s->doc->signatures.push_back(std::move(g));
            self.signature = static_cast<int>(s->doc->signatures.size() - 1);
            self.manifest = 0;
            self.role = Role::Signature;
            self.stage = 0;
            return HANDLER_GO_ON;
        }
        if (self.signature >= 0 && parent != nullptr && parent->signature >= 0)
            take_attributes(s, self, *parent, attributes);
        return HANDLER_GO_ON;
    });
}

int scan_end(void *userData, const char *, const char *, const char *) {
    return guarded(userData, [&](ScanState *s) {
        OpenElement &e = s->open.back();
        if (e.signature >= 0) {
            if (is_value(e.role))
                take_text(s, e);
            if (const char *missing = content_missing(e.role, e.stage))
                malformed(s, e.signature, std::string(role_name(e.role)) + " without " + missing);
            if (e.role == Role::Signature)
                signature_at(s, e.signature).lastOrdinal = s->ordinal;
        }
        s->walk.end();
        s->open.pop_back();
        drop_inherited(s);
        return HANDLER_GO_ON;
    });
}

int scan_text(void *userData, const char *text, int length) {
    return guarded(userData, [&](ScanState *s) {
        if (s->open.empty() || s->open.back().signature < 0)
            return HANDLER_GO_ON;
        const OpenElement &e = s->open.back();
        if (is_value(e.role)) {
            if (s->text.size() + static_cast<size_t>(length) > TEXT_LIMIT)
                return refuse_document(s, -BAD_XML_ERROR, "Signature element text too long");
            s->text.append(text, static_cast<size_t>(length));
        } else if (is_element_only(e.role)) {
            for (int i = 0; i < length; ++i)
                if (!is_ws_byte(text[i])) {
                    malformed(s, e.signature, std::string("text in ") + role_name(e.role));
                    break;
                }
        }
        return HANDLER_GO_ON;
    });
}

// A comment or processing instruction inside a value would be dropped by a
// reader of the value and kept by another: none is allowed there.
int scan_markup_in_value(ScanState *s, const char *what) {
    if (!s->open.empty() && s->open.back().signature >= 0 && is_value(s->open.back().role))
        malformed(s, s->open.back().signature, std::string(what) + " in " + role_name(s->open.back().role));
    return HANDLER_GO_ON;
}

int scan_comment(void *userData, const char *, int) {
    return guarded(userData, [&](ScanState *s) { return scan_markup_in_value(s, "comment"); });
}

int scan_pi(void *userData, const char *, const char *) {
    return guarded(userData, [&](ScanState *s) { return scan_markup_in_value(s, "processing instruction"); });
}

// Long text arrives in pieces (PF_PIECES), so that the scan holds none of
// it beyond what a Signature's own elements collect; a whitespace run not yet
// ended comes as a piece of its own.
int scan_piece(void *userData, int kind, const char *, const char *text, int length) {
    if (kind == PIECE_WHITESPACE)
        return scan_text(userData, text, length);
    return guarded(userData, [&](ScanState *s) {
        return scan_markup_in_value(s, kind == PIECE_COMMENT ? "comment" : "processing instruction");
    });
}

int scan_doctype(void *userData, const char *, const char *, const char *systemId, int) {
    ScanState *s = state_of(userData);
    if (!s->doc->allowDtd())
        return refuse_document(s, -BAD_XML_ERROR, "Document type declaration not allowed");
    if (systemId != nullptr)
        return refuse_document(s, -BAD_XML_ERROR, "External DTD subset not read");
    return HANDLER_GO_ON;
}

// No file besides the document is ever read: an external entity is refused
// even where a DTD is allowed.
int scan_open_entity(void *userData, Entity *entity, ExternalInput *) {
    ScanState *s = state_of(userData);
    if (s->refusal == 0)
        error_append("External entity '%s' not read", entity->systemId != nullptr ? entity->systemId : "");
    s->refusal = -BAD_XML_ERROR;
    return HANDLER_STOP;
}

int scan_attlist(void *userData, const char *elementName, const char *attributeName, int type, const char *,
                 int, const char *) {
    return guarded(userData, [&](ScanState *s) {
        if (type == ATT_ID)
            s->walk.declare_id(elementName, attributeName);
        return HANDLER_GO_ON;
    });
}

int scan_error(XmlParser *parser) {
    if (parser->errorCode != XERR_ABORTED)
        error_append("Error: %s (Line: %d)", parser->errorText, parser->errorLine);
    return 0;
}

// The scan's handlers, then the speculative runs' (speculation.h), which
// are told of the tag after the scan gave them their elements. A run's
// failure ends only that run.
template <class Scan, class Lanes>
int then_lanes(void *userData, Scan scan, Lanes lanes) {
    const int rc = scan();
    if (rc != HANDLER_STOP)
        if (LaneSet *set = state_of(userData)->speculation.lanes())
            (void)lanes(set);
    return rc;
}

int both_start(void *u, const char *nsUri, const char *localName, const char *qName, AttributeList *attributes) {
    return then_lanes(
        u, [&] { return scan_start(u, nsUri, localName, qName, attributes); },
        [&](LaneSet *set) {
            ScanState *s = state_of(u);
            s->speculation.start_tag(static_cast<int>(s->open.size()), qName, s->parser->elementPrefixLength,
                                     attributes);
            return lanes_start(set, nsUri, localName, qName, attributes);
        });
}

int both_end(void *u, const char *nsUri, const char *localName, const char *qName) {
    return then_lanes(
        u, [&] { return scan_end(u, nsUri, localName, qName); },
        [&](LaneSet *set) {
            const int rc = lanes_end(set, nsUri, localName, qName);
            ScanState *s = state_of(u);
            s->speculation.end_tag(static_cast<int>(s->open.size()) + 1);
            return rc;
        });
}

int both_characters(void *u, const char *text, int length) {
    return then_lanes(
        u, [&] { return scan_text(u, text, length); }, [&](LaneSet *set) { return lanes_characters(set, text, length); });
}

int both_whitespace(void *u, const char *text, int length) {
    return then_lanes(
        u, [&] { return scan_text(u, text, length); }, [&](LaneSet *set) { return lanes_whitespace(set, text, length); });
}

int both_comment(void *u, const char *text, int length) {
    return then_lanes(
        u, [&] { return scan_comment(u, text, length); }, [&](LaneSet *set) { return lanes_comment(set, text, length); });
}

int both_pi(void *u, const char *target, const char *data) {
    return then_lanes(
        u, [&] { return scan_pi(u, target, data); }, [&](LaneSet *set) { return lanes_pi(set, target, data); });
}

int both_piece(void *u, int kind, const char *name, const char *text, int length) {
    return then_lanes(
        u, [&] { return scan_piece(u, kind, name, text, length); },
        [&](LaneSet *set) { return lanes_piece(set, kind, name, text, length); });
}

int both_doctype(void *u, const char *name, const char *publicId, const char *systemId, int hasInternalSubset) {
    return then_lanes(
        u, [&] { return scan_doctype(u, name, publicId, systemId, hasInternalSubset); },
        [&](LaneSet *set) { return lanes_start_doctype(set, name, publicId, systemId, hasInternalSubset); });
}

int both_end_doctype(void *u) {
    return then_lanes(u, [] { return HANDLER_GO_ON; }, [](LaneSet *set) { return lanes_end_doctype(set); });
}

struct ParserDeleter {
    void operator()(XmlParser *p) const { parser_free(p); }
};

// What the scan found wrong with each signature becomes its status.
void settle_refusals(SigDocument *doc) {
    for (SigSignature &g : doc->signatures) {
        if (g.refusal != 0) {
            g.status = g.refusal;
            g.reason = g.refusalReason;
        }
    }
}

}  // namespace

bool SigDocument::allowDtd() const { return (flags & ORDSIG_OPT_ALLOW_DTD) != 0; }

int sig_scan(SigDocument *doc) {
    ScanState state;
    state.doc = doc;
    // A SAML response or an invoice nests a few levels deep: no growth step
    // for them.
    try {
        state.open.reserve(OPEN_RESERVE);
    } catch (const std::bad_alloc &) {
        return out_of_memory_joined();
    }
    XmlParser *raw = nullptr;
    if (parser_create(&raw) == nullptr) {
        return out_of_memory_joined();
    }
    std::unique_ptr<XmlParser, ParserDeleter> parser(raw);
    state.parser = raw;
    raw->userData = &state;
    ParserEvents &ev = raw->events;
    ev.onStartElement = both_start;
    ev.onEndElement = both_end;
    ev.onCharacters = both_characters;
    ev.onWhitespace = both_whitespace;
    ev.onComment = both_comment;
    ev.onProcessingInstruction = both_pi;
    ev.onStartDoctype = both_doctype;
    ev.onEndDoctype = both_end_doctype;
    ev.onOpenExternalEntity = scan_open_entity;
    ev.onAttlistDecl = scan_attlist;
    ev.onPiece = both_piece;
    ev.onError = scan_error;
    // Declarations come as attributes, for the prefixes of XPath expressions.
    raw->flags |= PF_UNDEFINED_ENTITY_ERROR | PF_PIECES | PF_NSDECL_ATTRIBUTES;

    if (!doc->path.empty())
        if (const int rc = sig_open_document(doc); rc != 0)
            return rc;
    InputSource input;
    MemorySource memory{};
    if (const int rc = sig_document_source(*doc, &input, &memory); rc != 0)
        return rc;
    // What the runs made on the way report of their own failures is no
    // error of the scan.
    const int errorsBefore = error_length();
    if ((doc->flags & ORDSIG_OPT_TWO_PASSES) == 0)
        state.speculation.begin(*doc, raw, &input);
    const int parsed = input.kind == INPUT_MEMORY ? parser_parse(raw, read_memory_chunk, input.memory)
                                         : parser_parse(raw, read_file_chunk, input.file);
    if (state.refusal != 0)
        return state.refusal;
    if (!parsed)
        return raw->errorCode == XERR_NO_MEMORY ? -PARSER_FAILED_ERROR : -BAD_XML_ERROR;
    try {
        state.speculation.finish(parsed, raw->errorCode, &doc->speculated);
    } catch (const std::bad_alloc &) {
        doc->speculated.clear();
    }
    error_truncate(errorsBefore);
    doc->ids.seal();
    settle_refusals(doc);
    return 0;
}
