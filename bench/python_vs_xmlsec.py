#!/usr/bin/python3
"""The Python package ordel beside python3-xmlsec, verifying the same
documents in one run: a 6 KB SAML response (bench/sig_gen.py) and a signed
metadata aggregate of about 60 MB (made here), both signed by xmlsec1
--sign with an RSA 2048 key that openssl makes (RSA-SHA256, enveloped,
exclusive c14n, SHA-256). Both must accept both documents first.

Per document and way: milliseconds per verification (the best of three
alternating rounds, keys loaded once), the peak resident memory of the
process, and its rise above the memory before the first verification
(what verifying costs; the targets are judged on it), each way in a
process of its own. The ways:
  xmlsec      lxml parses (from bytes, or the file), xmlsec verifies the tree
  ordel       ordel.Verifier.verify: the Result holds the signed data
  ordel-write the same with write=, which takes the signed data as it is
              made (here: counted and dropped) instead of keeping it

    /usr/bin/python3 bench/python_vs_xmlsec.py [--build DIR] [--size BYTES]

Needs: openssl, xmlsec1, python3-xmlsec, python3-lxml, python3-cffi.
"""
import argparse
import json
import os
import resource
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
ID_ATTR = ["--id-attr:ID", "urn:oasis:names:tc:SAML:2.0:protocol:Response",
           "--id-attr:ID", "urn:oasis:names:tc:SAML:2.0:metadata:EntitiesDescriptor"]
TARGET_TIME, TARGET_MEMORY = 0.3, 0.1

AGGREGATE_HEAD = (
    '<md:EntitiesDescriptor xmlns:md="urn:oasis:names:tc:SAML:2.0:metadata" '
    'xmlns:ds="http://www.w3.org/2000/09/xmldsig#" ID="_agg" Name="urn:example:federation">\n'
    '  <ds:Signature><ds:SignedInfo>'
    '<ds:CanonicalizationMethod Algorithm="http://www.w3.org/2001/10/xml-exc-c14n#"/>'
    '<ds:SignatureMethod Algorithm="http://www.w3.org/2001/04/xmldsig-more#rsa-sha256"/>'
    '<ds:Reference URI="#_agg"><ds:Transforms>'
    '<ds:Transform Algorithm="http://www.w3.org/2000/09/xmldsig#enveloped-signature"/>'
    '<ds:Transform Algorithm="http://www.w3.org/2001/10/xml-exc-c14n#"/></ds:Transforms>'
    '<ds:DigestMethod Algorithm="http://www.w3.org/2001/04/xmlenc#sha256"/>'
    '<ds:DigestValue></ds:DigestValue></ds:Reference></ds:SignedInfo>'
    '<ds:SignatureValue></ds:SignatureValue></ds:Signature>\n')
ENTITY = (
    '  <md:EntityDescriptor entityID="https://sp{n}.example.org/shibboleth">\n'
    '    <md:SPSSODescriptor protocolSupportEnumeration="urn:oasis:names:tc:SAML:2.0:protocol">\n'
    '      <md:KeyDescriptor use="signing"><ds:KeyInfo><ds:X509Data><ds:X509Certificate>'
    'MIIC{cert}</ds:X509Certificate></ds:X509Data></ds:KeyInfo></md:KeyDescriptor>\n'
    '      <md:NameIDFormat>urn:oasis:names:tc:SAML:2.0:nameid-format:persistent</md:NameIDFormat>\n'
    '      <md:AssertionConsumerService Binding="urn:oasis:names:tc:SAML:2.0:bindings:HTTP-POST" '
    'Location="https://sp{n}.example.org/Shibboleth.sso/SAML2/POST" index="1"/>\n'
    '    </md:SPSSODescriptor>\n'
    '    <md:Organization><md:OrganizationName xml:lang="en">Organisation {n}</md:OrganizationName>'
    '<md:OrganizationURL xml:lang="en">https://www{n}.example.org/</md:OrganizationURL></md:Organization>\n'
    '  </md:EntityDescriptor>\n')


def write_aggregate(size, path):
    """A metadata aggregate of about size bytes: entities of about 1.3 KB,
    each with a certificate's worth of base64."""
    cert = "QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVo" * 24
    tail = "</md:EntitiesDescriptor>\n"
    with open(path, "w") as out:
        out.write(AGGREGATE_HEAD)
        total, n = len(AGGREGATE_HEAD) + len(tail), 0
        while total < size:
            entity = ENTITY.format(n=n, cert=cert)
            out.write(entity)
            total += len(entity)
            n += 1
        out.write(tail)


def rss_kib():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE") // 1024


# ---- one way in a process of its own -----------------------------------------

def measure(way, doc, key, reps):
    """Runs in the child: prints {"ms": per verification, "peak", "rise"} in KiB."""
    in_memory = os.path.getsize(doc) < 1_000_000
    data = open(doc, "rb").read() if in_memory else None
    source = data if in_memory else doc
    if way == "xmlsec":
        import xmlsec
        from lxml import etree
        pem = xmlsec.Key.from_file(key, xmlsec.constants.KeyDataFormatPem)

        def verify():
            # A parser per document: one used again after a verification
            # fails on a large file.
            parser = etree.XMLParser(huge_tree=True, resolve_entities=False)
            root = etree.fromstring(data, parser) if in_memory else etree.parse(doc, parser).getroot()
            xmlsec.tree.add_ids(root, ["ID"])
            sig = xmlsec.tree.find_node(root, xmlsec.constants.NodeSignature)
            ctx = xmlsec.SignatureContext()
            ctx.key = pem
            ctx.verify(sig)  # raises when it does not verify
            return root
    else:
        import ordel
        verifier = ordel.Verifier(pubkeys=[key])
        counted = [0]

        def count(s, r, chunk):
            counted[0] += len(chunk)

        if way == "ordel":
            def verify():
                return verifier.verify(source).data
        else:
            def verify():
                return verifier.verify(source, write=count)
    before = rss_kib()
    result = verify()
    del result
    start = time.perf_counter()
    for _ in range(reps):
        result = verify()
        del result
    seconds = (time.perf_counter() - start) / reps
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    print(json.dumps({"ms": seconds * 1000, "peak": peak, "rise": peak - before}))


def run_way(way, doc, key, reps, env):
    out = subprocess.run([sys.executable, __file__, "--measure", way, doc, key, str(reps)],
                         env=env, stdout=subprocess.PIPE, check=True, text=True).stdout
    return json.loads(out)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", help="the build folder with the libraries (default build-bench, else build)")
    parser.add_argument("--size", type=int, default=60_000_000, help="bytes of the aggregate")
    parser.add_argument("--measure", nargs=4, help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.measure:
        way, doc, key, reps = args.measure
        return measure(way, doc, key, int(reps))

    build = args.build or next((os.path.join(ROOT, b) for b in ("build-bench", "build")
                                if os.path.isdir(os.path.join(ROOT, b))), None)
    if build is None:
        sys.exit("no build folder: give --build DIR")
    env = dict(os.environ, ORDEL_LIBRARY_DIR=os.path.abspath(build),
               PYTHONPATH=os.path.join(ROOT, "python"))
    with tempfile.TemporaryDirectory() as tmp:
        key = os.path.join(tmp, "key.pem")
        pub = os.path.join(tmp, "pub.pem")
        subprocess.run(["openssl", "genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048",
                        "-out", key], check=True, stderr=subprocess.DEVNULL)
        subprocess.run(["openssl", "pkey", "-in", key, "-pubout", "-out", pub], check=True)
        templates = {"saml-6k": os.path.join(tmp, "saml.template.xml"),
                     "aggregate": os.path.join(tmp, "aggregate.template.xml")}
        subprocess.run([sys.executable, os.path.join(HERE, "sig_gen.py"), "6000", templates["saml-6k"]], check=True)
        write_aggregate(args.size, templates["aggregate"])
        docs = {}
        for name, template in templates.items():
            docs[name] = os.path.join(tmp, name + ".xml")
            subprocess.run(["xmlsec1", "--sign", "--privkey-pem", key, *ID_ATTR, "--output", docs[name],
                            template], check=True)
            os.remove(template)

        reps = {"saml-6k": 2000, "aggregate": 3}
        ways = ["xmlsec", "ordel", "ordel-write"]
        print(f"{'document':<10} {'way':<12} {'ms/doc':>9} {'peak KiB':>9} {'rise KiB':>9}")
        for name, doc in docs.items():
            runs = {way: [] for way in ways}
            for _ in range(3):  # alternating rounds
                for way in ways:
                    runs[way].append(run_way(way, doc, pub, reps[name], env))
            best = {way: {k: min(r[k] for r in rs) for k in ("ms", "peak", "rise")} for way, rs in runs.items()}
            for way in ways:
                b = best[way]
                print(f"{name:<10} {way:<12} {b['ms']:9.3f} {b['peak']:9d} {b['rise']:9d}")
            base = best["xmlsec"]
            for way in ways[1:]:
                t = best[way]["ms"] / base["ms"]
                rise = best[way]["rise"] / max(base["rise"], 1)
                print(f"  {way}: {t:.2f} of xmlsec's time (target {TARGET_TIME}), "
                      f"{rise:.2f} of its memory rise (target {TARGET_MEMORY}), "
                      f"{best[way]['peak'] / base['peak']:.2f} of its peak; "
                      f"{'met' if t <= TARGET_TIME and rise <= TARGET_MEMORY else 'NOT met'}")
            print(f"  ({name}: {os.path.getsize(doc)} bytes, {reps[name]} verifications a round)")


if __name__ == "__main__":
    main()
