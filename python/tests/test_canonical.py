"""canonicalize() and digest() against xmllint, libxml2's node-set
canonicalization and openssl."""
import pytest

import ordel
from oracles import (C14N_1_1, EXCLUSIVE_1_0, libxml2_c14n, need, need_libxml2, openssl_digest,
                     xmllint_c14n)

# Namespaces used and unused, attributes in and out of them, an entity and a
# default attribute from the internal subset, CDATA, PIs and comments
# around the document element, xml: attributes to inherit.
DOC = b"""<?xml version="1.0"?>
<!DOCTYPE r [<!ENTITY e "entity text"><!ATTLIST item kind CDATA "plain">]>
<!-- before --><?pi before?>
<r xmlns="urn:r" xmlns:a="urn:a" xmlns:unused="urn:u" xml:lang="en" a:z="1" b="2">
  <a:part xml:space="preserve" Id="p1">&e; <![CDATA[<&>]]><!-- inside --></a:part>
  <item xmlns:b="urn:b" b:x="y" Id="i2"><a:leaf/>  <?pi inside?></item>
  <item Id="i3">tail &amp; &#x20AC;</item>
</r>
<!-- after -->
"""
PART = "//*[local-name()='part']"
ITEM1 = "(//*[local-name()='item'])[1]"
ITEM2 = "(//*[local-name()='item'])[2]"

# (name, canonicalize's keywords, the oracle's keywords)
CASES = [
    ("inclusive", {}, {}),
    ("inclusive with comments", {"with_comments": True}, {"with_comments": True}),
    ("exclusive", {"exclusive": True}, {"mode": EXCLUSIVE_1_0}),
    ("exclusive with comments", {"exclusive": True, "with_comments": True},
     {"mode": EXCLUSIVE_1_0, "with_comments": True}),
    ("subset by tag", {"subset": "a:part"}, {"apex": PART}),
    ("subset by tag and position", {"subset": "item[2]"}, {"apex": ITEM2}),
    ("subset by Id", {"subset": "i2", "by_id": True}, {"apex": ITEM1}),
    ("exclusive subset by Id name and value", {"subset": "Id=i3", "by_id": True, "exclusive": True},
     {"apex": ITEM2, "mode": EXCLUSIVE_1_0}),
    ("exclusive subset with a prefix list", {"subset": "item", "exclusive": True,
                                             "prefixes": ["unused", "#default"]},
     {"apex": ITEM1, "mode": EXCLUSIVE_1_0, "prefixes": ["unused", "#default"]}),
    ("prefix list as text", {"subset": "item", "exclusive": True, "prefixes": "unused a"},
     {"apex": ITEM1, "mode": EXCLUSIVE_1_0, "prefixes": ["unused", "a"]}),
    ("exclude by tag", {"exclude": "a:part"}, {"exclude": PART}),
    ("exclude by Id, with comments", {"exclude": "i3", "by_id": True, "with_comments": True},
     {"exclude": ITEM2, "with_comments": True}),
]


@pytest.fixture(scope="module")
def doc_file(tmp_path_factory):
    path = tmp_path_factory.mktemp("c14n") / "doc.xml"
    path.write_bytes(DOC)
    return path


@pytest.mark.parametrize("name,kwargs,oracle", CASES, ids=[c[0] for c in CASES])
def test_canonical_form_and_digest_agree_with_libxml2_and_openssl(name, kwargs, oracle, doc_file):
    need_libxml2()
    need("openssl")
    expected = libxml2_c14n(DOC, **oracle)
    assert ordel.canonicalize(DOC, **kwargs) == expected
    assert ordel.canonicalize(doc_file, **kwargs) == expected
    assert ordel.canonicalize(str(doc_file), **kwargs) == expected
    assert ordel.digest(DOC, **kwargs) == openssl_digest(expected, "sha256")


@pytest.mark.parametrize("mode,kwargs", [("c14n", {}), ("exc-c14n", {"exclusive": True})])
def test_whole_documents_agree_with_xmllint(mode, kwargs, doc_file):
    need("xmllint")
    assert ordel.canonicalize(doc_file, with_comments=True, **kwargs) == xmllint_c14n(doc_file, mode)


@pytest.mark.parametrize("algorithm", ["sha1", "sha256", "sha384", "sha512", "SHA512"])
def test_every_digest_algorithm_agrees_with_openssl(algorithm, doc_file):
    need("openssl")
    canonical = ordel.canonicalize(DOC, exclusive=True)
    expected = openssl_digest(canonical, algorithm.lower())
    assert ordel.digest(DOC, algorithm=algorithm, exclusive=True) == expected
    assert ordel.digest(doc_file, algorithm=algorithm, exclusive=True) == expected


def test_output_larger_than_the_first_buffer(tmp_path):
    # Entities make the canonical form 60 times the document: past the first
    # buffer, so the length is asked and the run made again.
    need("xmllint")
    xml = (b'<!DOCTYPE a [<!ENTITY k "' + b"0123456789" * 100 + b'">]><a>' + b"&k;" * 600 + b"</a>")
    path = tmp_path / "big.xml"
    path.write_bytes(xml)
    expected = xmllint_c14n(path, "c14n")
    assert len(expected) > 50 * len(xml)
    assert ordel.canonicalize(xml) == expected
    assert ordel.canonicalize(path) == expected


def test_c14n11_where_the_library_has_it():
    # At the apex of a subset, Canonical XML 1.1 inherits xml:lang but not
    # xml:id (the recommendation's section 2.4); 1.0 inherits both.
    need_libxml2()
    xml = b'<a xml:id="i" xml:lang="en"><b/></a>'
    apex = "//*[local-name()='b']"
    assert ordel.canonicalize(xml, subset="b") == libxml2_c14n(xml, apex=apex)
    if not ordel.library_info()["c14n11"]:
        with pytest.raises(NotImplementedError):
            ordel.canonicalize(xml, subset="b", c14n11=True)
        return
    expected = libxml2_c14n(xml, C14N_1_1, apex=apex)
    assert expected == b'<b xml:lang="en"></b>'
    assert ordel.canonicalize(xml, subset="b", c14n11=True) == expected
    assert ordel.digest(xml, subset="b", c14n11=True) == openssl_digest(expected, "sha256")


EXTERNAL = b'<!DOCTYPE a [<!ENTITY x SYSTEM "ext.txt">]><a>&x;</a>'

# (name, document, keywords, text expected in the message)
DOCUMENT_ERRORS = [
    ("not well-formed", b"<a>\n<b></a>", {}, "Line: 2"),
    ("empty", b"", {}, ""),
    ("DOCTYPE refused", b"<!DOCTYPE a []><a/>", {"allow_dtd": False}, "DOCTYPE not allowed"),
    ("external entity refused by default", EXTERNAL, {}, "External entity not allowed: 'ext.txt'"),
]


@pytest.mark.parametrize("name,xml,kwargs,message", DOCUMENT_ERRORS, ids=[c[0] for c in DOCUMENT_ERRORS])
def test_document_errors_carry_the_library_message(name, xml, kwargs, message, tmp_path):
    (tmp_path / "ext.txt").write_bytes(b"external")
    path = tmp_path / "doc.xml"
    path.write_bytes(xml)
    for source in (xml, path):
        with pytest.raises(ordel.DocumentError) as caught:
            ordel.canonicalize(source, **kwargs)
        assert message in str(caught.value)
        assert caught.value.code > 0
        with pytest.raises(ordel.DocumentError):
            ordel.digest(source, **kwargs)


def test_external_entities_only_when_asked(tmp_path):
    need("xmllint")
    (tmp_path / "ext.txt").write_bytes(b"external")
    path = tmp_path / "doc.xml"
    path.write_bytes(EXTERNAL)
    assert ordel.canonicalize(path, external=True) == xmllint_c14n(path, "c14n") == b"<a>external</a>"


def test_a_missing_file_and_a_str_that_is_markup():
    with pytest.raises(ordel.DocumentError, match="no-such-file.xml"):
        ordel.canonicalize("no-such-file.xml")
    with pytest.raises(ordel.DocumentError, match="give a document's text as bytes"):
        ordel.canonicalize("<a/>")


# (keywords, exception, text in its message)
ARGUMENT_ERRORS = [
    ({"subset": "a", "exclude": "b"}, ValueError, "give one of them"),
    ({"by_id": True}, ValueError, "subset or exclude"),
    ({"subset": ""}, ValueError, "non-empty"),
    ({"prefixes": ["a"]}, ValueError, "exclusive"),
    ({"exclusive": True, "c14n11": True}, ValueError, "inclusive"),
    ({"algorithm": "md5"}, ValueError, "sha256"),
]


@pytest.mark.parametrize("kwargs,error,message", ARGUMENT_ERRORS)
def test_argument_errors(kwargs, error, message):
    call = ordel.digest if "algorithm" in kwargs else ordel.canonicalize
    with pytest.raises(error, match=message):
        call(b"<a/>", **kwargs)


@pytest.mark.parametrize("value", [42, None, ["<a/>"]])
def test_documents_are_bytes_or_file_names(value):
    with pytest.raises(TypeError, match="bytes"):
        ordel.canonicalize(value)


def test_bytes_like_inputs():
    for source in (bytearray(b"<a  x='1'/>"), memoryview(b"<a  x='1'/>")):
        assert ordel.canonicalize(source) == b'<a x="1"></a>'
