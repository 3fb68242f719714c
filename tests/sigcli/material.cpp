#include "material.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "scratch_folder.h"
#include "shell.h"
#include "text_edit.h"

namespace sigcli_test {
namespace {

// Signers a, b and c with self-signed certificates (a and b also in one
// bundle, for a key rollover); a CA, a leaf it certifies and then revokes
// in a CRL, an intermediate CA and a leaf under it; an HMAC key; a file
// that holds no key.
constexpr const char *kMakeKeys = R"(set -e
rsa() { openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$1.key"; openssl pkey -in "$1.key" -pubout -out "$1.pub.pem"; }
rsa a & rsa b & rsa c & rsa ca & rsa leaf & rsa inter & rsa leaf2 & wait
for s in a b c; do openssl req -new -x509 -key "$s.key" -subj "/CN=signer $s" -days 30 -out "$s.crt"; done
openssl req -new -x509 -key ca.key -subj "/CN=Test CA" -days 60 -out ca.crt
printf 'basicConstraints=CA:FALSE\nkeyUsage=digitalSignature\n' > leaf.ext
printf 'basicConstraints=critical,CA:TRUE\nkeyUsage=keyCertSign,cRLSign\n' > inter.ext
issue() {  # issue KEY SUBJECT ISSUER EXTENSIONS
  openssl req -new -key "$1.key" -subj "/CN=$2" -out "$1.csr"
  openssl x509 -req -in "$1.csr" -CA "$3.crt" -CAkey "$3.key" -CAcreateserial -days 30 -extfile "$4" -out "$1.crt"
}
issue leaf "leaf signer" ca leaf.ext; issue inter "Test intermediate" ca inter.ext
issue leaf2 "leaf under intermediate" inter leaf.ext
mkdir cadb; : > cadb/index.txt; echo 01 > cadb/crlnumber
printf '[ca]\ndefault_ca = d\n[d]\ndatabase = cadb/index.txt\ncrlnumber = cadb/crlnumber\ndefault_md = sha256\ndefault_crl_days = 30\n' > ca.cnf
openssl ca -config ca.cnf -keyfile ca.key -cert ca.crt -revoke leaf.crt
openssl ca -config ca.cnf -keyfile ca.key -cert ca.crt -gencrl -out ca.crl
cat a.crt b.crt > ab.pem
openssl rand -out hmac.bin 32
printf 'no key here\n' > garbage.pem
)";

// The JSON check, by a parser that is not the program's.
constexpr const char *kCheckJson = R"(import json, sys
statuses = {"ok", "not_checked", "mismatch", "unsupported", "ambiguous_id", "not_found", "malformed", "limit",
            "policy", "invalid", "key_refused", "untrusted", "reference_failed", "signs_nothing"}
results = {"valid", "invalid", "not_checked", "error"}
for n, line in enumerate(sys.stdin, 1):
    o = json.loads(line)
    where = "line %d: %s" % (n, line.strip())
    assert isinstance(o, dict) and o.get("format") == 1, where
    t = o.get("type")
    assert t in ("document", "signature", "reference", "summary", "error"), where
    if t in ("document", "signature", "reference"):
        assert isinstance(o.get("file"), str), where
    if t in ("signature", "reference"):
        assert o["status"] in statuses and isinstance(o["reason"], str), where
    if t == "document":
        assert o["result"] in results, where
    if t == "reference":
        c = o["covers"]
        assert c is None or all(isinstance(c[k], int) for k in ("ordinal", "offset", "line")), where
    if t == "error":
        assert isinstance(o["reason"], str), where
)";

sigsupport::ScratchFolder make_folder() {
    if (std::system("openssl version >/dev/null 2>&1") != 0 || std::system("xmlsec1 --version >/dev/null 2>&1") != 0 ||
        std::system("/usr/bin/python3 -c 'import lxml' >/dev/null 2>&1") != 0)
        return sigsupport::ScratchFolder();
    return sigsupport::ScratchFolder("sigcli", sigsupport::ScratchFiles{{"check_json.py", kCheckJson}}, kMakeKeys);
}

} // namespace

const std::string &folder() {
    static const sigsupport::ScratchFolder f = make_folder();
    return f.dir();
}

std::string path(const std::string &name) { return folder() + "/" + name; }

std::string read(const std::string &name) {
    std::ifstream in(path(name), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write(const std::string &name, const std::string &bytes) {
    std::ofstream(path(name), std::ios::binary) << bytes;
}

bool sh(const std::string &command) {
    return std::system(("cd '" + folder() + "' && (" + command + ") >/dev/null 2>&1").c_str()) == 0;
}

std::string order_template(const Order &o) {
    std::string xml =
        "<doc:Order xmlns:doc=\"urn:example:order\" Id=\"order-1\">\n"
        "  <doc:Item>@ITEM@</doc:Item>\n"
        "  <doc:Note Id=\"note-1\">deliver on Monday</doc:Note>\n"
        "  <ds:Signature xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\" Id=\"@SIGID@\">\n"
        "    <ds:SignedInfo>\n"
        "      <ds:CanonicalizationMethod Algorithm=\"http://www.w3.org/2001/10/xml-exc-c14n#\"/>\n"
        "      <ds:SignatureMethod Algorithm=\"@METHOD@\"/>\n"
        "      <ds:Reference URI=\"#order-1\">\n"
        "        <ds:Transforms>\n"
        "          <ds:Transform Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\"/>\n"
        "          <ds:Transform Algorithm=\"http://www.w3.org/2001/10/xml-exc-c14n#\"/>\n"
        "        </ds:Transforms>\n"
        "        <ds:DigestMethod Algorithm=\"@DIGEST@\"/>\n"
        "        <ds:DigestValue></ds:DigestValue>\n"
        "      </ds:Reference>@EXTRA@\n"
        "    </ds:SignedInfo>\n"
        "    <ds:SignatureValue/>@KEYINFO@@OBJECT@\n"
        "  </ds:Signature>\n"
        "</doc:Order>\n";
    sigsupport::put(xml, "@ITEM@", o.item);
    sigsupport::put(xml, "@SIGID@", o.signatureId);
    sigsupport::put(xml, "@METHOD@", o.method);
    sigsupport::put(xml, "@DIGEST@", o.digest);
    sigsupport::put(xml, "@EXTRA@", o.extraReference);
    sigsupport::put(xml, "@KEYINFO@", o.keyInfo);
    sigsupport::put(xml, "@OBJECT@", o.object);
    return xml;
}

std::string sign(const std::string &xml, const std::string &signer, const std::string &extra) {
    write("template.xml", xml);
    std::remove(path("signed.xml").c_str());
    const bool ok = sh("xmlsec1 --sign " + signer + " " + extra +
                       " --id-attr:Id urn:example:order:Order --id-attr:Id urn:example:order:Note"
                       " --id-attr:Id http://www.w3.org/2000/09/xmldsig#:Manifest"
                       " --output signed.xml template.xml");
    EXPECT_TRUE(ok) << "xmlsec1 could not sign with " << signer;
    return ok ? read("signed.xml") : "";
}

Ran run(const std::string &args, const std::string &stdinFile) {
    std::remove(path("stderr.txt").c_str());
    const std::string command = "cd '" + folder() + "' && '" + ORDELSIG_PROGRAM + "' " + args +
                                (stdinFile.empty() ? " </dev/null" : " <'" + stdinFile + "'") + " 2>stderr.txt";
    const sigsupport::ShellRun s = sigsupport::shell(command);
    Ran r;
    r.out = s.out;
    r.status = s.status != -1 && WIFEXITED(s.status) ? WEXITSTATUS(s.status) : -1;
    r.err = read("stderr.txt");
    return r;
}

std::string json_problems(const std::string &out) {
    write("json.out", out);
    const sigsupport::ShellRun s = sigsupport::shell("cd '" + folder() + "' && /usr/bin/python3 check_json.py <json.out 2>&1");
    if (s.status == -1)
        return "cannot run python3";
    if (!s.ok() && s.out.empty())
        return "python3 failed";
    return s.out;
}

bool has_line(const std::string &text, const std::string &line) {
    return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

bool has_line_starting(const std::string &text, const std::string &start) {
    return ("\n" + text).find("\n" + start) != std::string::npos;
}

} // namespace sigcli_test
