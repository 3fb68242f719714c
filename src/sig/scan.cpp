// The scan pass: one parse of the document that numbers its elements, notes
// every Id and reads the ds:Signature elements into the model. Nothing of the
// document is kept but the signatures and the Id table; the state of the walk
// is one role per open element.
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "c14n/c14n.h"
#include "c14n/owners.h"
#include "ordelcore.h"
#include "ordelcore/errors.h"
#include "parser/char_tables.h"
#include "parser/dtd/dtd.h"
#include "parser/input_stream.h"
#include "sig/model.h"

namespace {

// What an open element is to the signature around it. An element is given a
// role only as the child its parent's role expects, so a ds:Reference
// anywhere but directly in a SignedInfo is nothing.
enum class Role {
    None,
    Signature,
    SignedInfo,
    C14nMethod,
    SignatureMethod,
    HmacLength,
    Reference,
    Transforms,
    Transform,
    DigestMethod,
    DigestValue,
    SignatureValue,
    KeyInfo,
    X509Data,
    X509Certificate,
};

// A DigestValue, SignatureValue or certificate longer than this is refused:
// the scan's memory stays bounded by what a real signature needs.
constexpr size_t TEXT_LIMIT = 1 << 20;

struct ScanState {
    SigDocument *doc = nullptr;
    XmlParser *parser = nullptr;
    int ordinal = 0;
    std::vector<Role> roles;        // by depth
    std::vector<int> openSignatures; // indexes into doc->signatures
    std::string text;               // of the open text element
    // Attributes a DTD declares of type ID, as element and attribute name.
    std::set<std::pair<std::string, std::string>> dtdIds;
    int refusal = 0;  // the scan's own reason to stop, a negated code
};

ScanState *state_of(void *userData) { return static_cast<ScanState *>(userData); }

int refuse(ScanState *s, const char *reason) {
    if (s->refusal == 0) {
        error_append_text(reason);
        s->refusal = -BAD_XML_ERROR;
    }
    return HANDLER_STOP;
}

const char *attribute(const AttributeList *list, const char *name) {
    const Attribute *a = reinterpret_cast<const Attribute *>(list->items);
    for (int i = 0; i < list->count; ++i)
        if (a[i].nsUri[0] == '\0' && std::strcmp(a[i].localName[0] != '\0' ? a[i].localName : a[i].qName, name) == 0)
            return a[i].value;
    return nullptr;
}

// The Id attributes signers use (XML Signature leaves Ids to the
// application): Id, ID, id, wsu:Id, xml:id, the SAML 1.x AssertionID,
// ResponseID and RequestID, and the ID attributes of the DTD.
bool is_id_attribute(const ScanState *s, const Attribute &a, const char *elementName) {
    if (a.kind == ATTR_PLAIN) {
        static constexpr std::string_view NAMES[] = {"Id", "ID", "id", "AssertionID", "ResponseID", "RequestID"};
        const std::string_view name(a.qName, static_cast<size_t>(a.qNameLength));
        for (std::string_view n : NAMES)
            if (n == name)
                return true;
    } else if (a.kind == ATTR_XML) {
        if (std::strcmp(a.localName, "id") == 0)
            return true;
    } else if (std::strcmp(a.localName, "Id") == 0 && WSU_NAMESPACE == a.nsUri) {
        return true;
    }
    return !s->dtdIds.empty() && s->dtdIds.count({elementName, a.qName}) != 0;
}

void note_ids(ScanState *s, const char *qName, const AttributeList *list, int line) {
    const Attribute *a = reinterpret_cast<const Attribute *>(list->items);
    for (int i = 0; i < list->count; ++i) {
        if (!is_id_attribute(s, a[i], qName))
            continue;
        IdOwner &owner = s->doc->ids[a[i].value];
        if (owner.elements == 0 || owner.ordinal != s->ordinal) {
            // A second element with the value makes it ambiguous; the same
            // element may carry it in two Id attributes.
            if (owner.elements == 0) {
                owner.ordinal = s->ordinal;
                owner.line = line;
                owner.qName = qName;
            }
            ++owner.elements;
        }
    }
}

SigSignature &current_signature(ScanState *s) { return s->doc->signatures[static_cast<size_t>(s->openSignatures.back())]; }

// The role of a new element below a parent of role parent.
Role child_role(ScanState *s, Role parent, const char *nsUri, const char *localName, const char *qName,
                const AttributeList *list, int line) {
    if (DSIG_NAMESPACE != nsUri) {
        if (EXC_C14N_NAMESPACE == nsUri && std::strcmp(localName, "InclusiveNamespaces") == 0) {
            const char *prefixes = attribute(list, "PrefixList");
            if (parent == Role::C14nMethod)
                current_signature(s).c14nPrefixes = prefixes != nullptr ? prefixes : "";
            else if (parent == Role::Transform)
                current_signature(s).references.back().transforms.back().prefixList = prefixes != nullptr ? prefixes : "";
        }
        return Role::None;
    }
    if (std::strcmp(localName, "Signature") == 0) {
        SigSignature sig;
        sig.ordinal = s->ordinal;
        sig.line = line;
        sig.qName = qName;
        if (const char *id = attribute(list, "Id"))
            sig.id = id;
        s->doc->signatures.push_back(std::move(sig));
        s->openSignatures.push_back(static_cast<int>(s->doc->signatures.size() - 1));
        return Role::Signature;
    }
    const char *algorithm = attribute(list, "Algorithm");
    const std::string_view name = localName;
    switch (parent) {
    case Role::Signature:
        if (name == "SignedInfo" && current_signature(s).signedInfoOrdinal == 0) {
            current_signature(s).signedInfoOrdinal = s->ordinal;
            return Role::SignedInfo;
        }
        if (name == "SignatureValue")
            return Role::SignatureValue;
        if (name == "KeyInfo")
            return Role::KeyInfo;
        return Role::None;
    case Role::SignedInfo:
        if (name == "CanonicalizationMethod") {
            current_signature(s).c14nMethod = algorithm != nullptr ? algorithm : "";
            return Role::C14nMethod;
        }
        if (name == "SignatureMethod") {
            current_signature(s).signatureMethod = algorithm != nullptr ? algorithm : "";
            return Role::SignatureMethod;
        }
        if (name == "Reference") {
            SigReference ref;
            const char *uri = attribute(list, "URI");
            ref.hasUri = uri != nullptr;
            ref.uri = uri != nullptr ? uri : "";
            ref.line = line;
            current_signature(s).references.push_back(std::move(ref));
            return Role::Reference;
        }
        return Role::None;
    case Role::SignatureMethod:
        return name == "HMACOutputLength" ? Role::HmacLength : Role::None;
    case Role::Reference:
        if (name == "Transforms")
            return Role::Transforms;
        if (name == "DigestMethod") {
            current_signature(s).references.back().digestMethod = algorithm != nullptr ? algorithm : "";
            return Role::DigestMethod;
        }
        return name == "DigestValue" ? Role::DigestValue : Role::None;
    case Role::Transforms:
        if (name == "Transform") {
            current_signature(s).references.back().transforms.push_back({algorithm != nullptr ? algorithm : "", ""});
            return Role::Transform;
        }
        return Role::None;
    case Role::KeyInfo:
        return name == "X509Data" ? Role::X509Data : Role::None;
    case Role::X509Data:
        return name == "X509Certificate" ? Role::X509Certificate : Role::None;
    default:
        return Role::None;
    }
}

bool collects_text(Role role) {
    return role == Role::HmacLength || role == Role::DigestValue || role == Role::SignatureValue ||
           role == Role::X509Certificate;
}

// Base64 text keeps no spaces; the number is read as written.
std::string squeezed(const std::string &text) {
    std::string out;
    for (char c : text)
        if (!is_ws_byte(c))
            out += c;
    return out;
}

void finish_text(ScanState *s, Role role) {
    SigSignature &sig = current_signature(s);
    if (role == Role::HmacLength) {
        sig.hasHmacOutput = true;
        sig.hmacOutputText = s->text;
    }
    std::string value = squeezed(s->text);
    s->text.clear();
    switch (role) {
    case Role::HmacLength: {
        // Not a number of up to 8 digits: 0, which no verifier accepts.
        int n = 0;
        bool ok = !value.empty() && value.size() < 9;
        for (size_t i = 0; ok && i < value.size(); ++i) {
            ok = value[i] >= '0' && value[i] <= '9';
            n = n * 10 + (value[i] - '0');
        }
        sig.hmacOutputLength = ok ? n : 0;
        break;
    }
    case Role::DigestValue:
        sig.references.back().digestValue = std::move(value);
        break;
    case Role::SignatureValue:
        sig.signatureValue = std::move(value);
        break;
    case Role::X509Certificate:
        sig.certificates.push_back(std::move(value));
        break;
    default:
        break;
    }
}

int scan_start(void *userData, const char *nsUri, const char *localName, const char *qName,
               AttributeList *attributes) {
    ScanState *s = state_of(userData);
    ++s->ordinal;
    const InputStream *in = s->parser->input;
    const int line = in != nullptr && in->pos != nullptr ? in->pos->line + 1 : 0;
    if (s->ordinal == 1) {
        s->doc->rootName = qName;
        s->doc->rootLine = line;
    }
    note_ids(s, qName, attributes, line);
    const Role parent = s->roles.empty() ? Role::None : s->roles.back();
    const bool inSignature = !s->openSignatures.empty();
    Role role = Role::None;
    if (inSignature || DSIG_NAMESPACE == nsUri)
        role = child_role(s, inSignature ? parent : Role::None, nsUri, localName, qName, attributes, line);
    s->roles.push_back(role);
    return HANDLER_GO_ON;
}

int scan_end(void *userData, const char *, const char *, const char *) {
    ScanState *s = state_of(userData);
    const Role role = s->roles.back();
    s->roles.pop_back();
    if (collects_text(role))
        finish_text(s, role);
    else if (role == Role::Signature)
        s->openSignatures.pop_back();
    return HANDLER_GO_ON;
}

int scan_text(void *userData, const char *text, int length) {
    ScanState *s = state_of(userData);
    if (s->roles.empty() || !collects_text(s->roles.back()))
        return HANDLER_GO_ON;
    if (s->text.size() + static_cast<size_t>(length) > TEXT_LIMIT)
        return refuse(s, "Signature element text too long");
    s->text.append(text, static_cast<size_t>(length));
    return HANDLER_GO_ON;
}

// Long text arrives in pieces (PF_PIECES), so that the scan holds none of
// it beyond what a Signature's own elements collect; a whitespace run not yet
// ended comes as a piece of its own.
int scan_piece(void *userData, int kind, const char *, const char *text, int length) {
    return kind == PIECE_WHITESPACE ? scan_text(userData, text, length) : HANDLER_GO_ON;
}

int scan_doctype(void *userData, const char *, const char *, const char *systemId, int) {
    ScanState *s = state_of(userData);
    if (!s->doc->allowDtd)
        return refuse(s, "Document type declaration not allowed");
    if (systemId != nullptr)
        return refuse(s, "External DTD subset not read");
    return HANDLER_GO_ON;
}

// No file besides the document is ever read: an external entity is refused
// even where a DTD is allowed.
int scan_open_entity(void *userData, Entity *entity, InputStream *) {
    ScanState *s = state_of(userData);
    if (s->refusal == 0)
        error_append("External entity '%s' not read", entity->systemId != nullptr ? entity->systemId : "");
    s->refusal = -BAD_XML_ERROR;
    return HANDLER_STOP;
}

int scan_attlist(void *userData, const char *elementName, const char *attributeName, int type, const char *,
                 int, const char *) {
    if (type == ATT_ID)
        state_of(userData)->dtdIds.emplace(elementName, attributeName);
    return HANDLER_GO_ON;
}

int scan_error(XmlParser *parser) {
    if (parser->errorCode != XERR_ABORTED)
        error_append("Error: %s (Line: %d)", parser->errorText, parser->errorLine);
    return 0;
}

struct ParserDeleter {
    void operator()(XmlParser *p) const { parser_free(p); }
};

}  // namespace

int sig_scan(SigDocument *doc) {
    ScanState state;
    state.doc = doc;
    XmlParser *raw = nullptr;
    if (parser_create(&raw) == nullptr) {
        error_append_text("Error creating XML parser");
        return -PARSER_FAILED_ERROR;
    }
    std::unique_ptr<XmlParser, ParserDeleter> parser(raw);
    state.parser = raw;
    raw->userData = &state;
    ParserEvents &ev = raw->events;
    ev.onStartElement = scan_start;
    ev.onEndElement = scan_end;
    ev.onCharacters = scan_text;
    ev.onWhitespace = scan_text;
    ev.onStartDoctype = scan_doctype;
    ev.onOpenExternalEntity = scan_open_entity;
    ev.onAttlistDecl = scan_attlist;
    ev.onPiece = scan_piece;
    ev.onError = scan_error;
    raw->flags |= PF_UNDEFINED_ENTITY_ERROR | PF_PIECES;

    int parsed;
    if (doc->memory != nullptr) {
        MemorySource memory{doc->memory, doc->memoryLength, 0};
        parsed = parser_parse(raw, read_memory_chunk, &memory);
    } else {
        FilePtr file = open_input(doc->path.c_str());
        if (!file)
            return -OPEN_ERROR;
        parsed = parser_parse(raw, read_file_chunk, file.get());
    }
    if (state.refusal != 0)
        return state.refusal;
    return parsed ? 0 : -BAD_XML_ERROR;
}
