// The DTD reader through the parser's events: DOCTYPE and subsets,
// parameter entities, conditional sections, entity declarations and their
// expansion, element and attribute-list declarations, attribute defaults and
// the expansion limits. Every row also runs with the input (and the external
// files) delivered in small pieces.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "trace.h"

namespace {

// External expansion needs this flag as well as an open handler: the row with PF_NAMESPACES alone
// and 'ext.xml' expects skipped(x) and no open event, although the handler is installed there.
constexpr unsigned DEFAULT = PF_NAMESPACES | PF_EXPAND_EXTERNAL;

// One document and the exact trace it must give. Rows hold pointers to string literals, so nothing
// here owns or frees text.
struct Case {
    const char *input;
    const char *expected;
    // A value given in a row replaces this default and is not added to it. A row that needs one
    // more flag therefore has to spell out DEFAULT | the flag, or external entities stop being
    // read.
    unsigned flags = DEFAULT;
};

// Takes the options by value because it overwrites flags and pieceSize for each run. What the
// caller put in those two has no effect, while openHandler, entityEvents, declarations and files
// reach the rows unchanged.
void run_cases(const std::vector<Case> &cases, DtdTraceOptions options = {}) {
    for (const Case &c : cases) {
        SCOPED_TRACE(c.input);
        options.flags = c.flags;
        // 0 leaves the reads uncapped, 1 breaks after each byte, and 3 and 7 put the breaks
        // elsewhere: the start of a DOCTYPE arrives as "<!D", "OCT", "YPE" at 3 but as "<!DOCTY"
        // first at 7. One expected string serves all four sizes, so neither the events nor the
        // error columns may depend on where a read ends, and a run of text must not fall apart
        // into several chars events.
        for (int piece : {0, 1, 3, 7}) {
            SCOPED_TRACE(piece);
            options.pieceSize = piece;
            EXPECT_EQ(dtd_trace(c.input, options), c.expected);
        }
    }
}

// Silences the entity, notation, element and attlist events only. The parser still takes in the
// declarations, which is why rows run with these options can expect entity text and attribute
// defaults in the trace.
DtdTraceOptions without_declarations() {
    DtdTraceOptions o;
    o.declarations = false;
    return o;
}

TEST(Doctype, NameIdentifiersAndSubsets) {
    DtdTraceOptions o = without_declarations();
    // With no open handler, a system identifier such as 'a.dtd' shows up in the doctype event
    // alone, without the startEntity, open and endEntity events that reading the external subset
    // would add.
    o.openHandler = false;
    // The last doctype field is 1 as soon as there are square brackets, even empty ones.
    // Identifiers are normalized: the public ' -//x  y// ' is trimmed and its inner run of blanks
    // becomes one, and the system ' a.dtd ' is trimmed. Columns count from 1: in the row with
    // SYSTEM twice, the second keyword starts at column 24, where the error is reported. A failure
    // inside the subset comes after the doctype event, a failure in the identifiers before it.
    run_cases({
        {"<!DOCTYPE a><a/>", "startDocument; doctype(a|-|-|0); endDoctype; start a; end a; endDocument"},
        {"<!DOCTYPE a[]><a/>", "startDocument; doctype(a|-|-|1); endDoctype; start a; end a; endDocument"},
        {"<!DOCTYPE a [ ] ><a/>", "startDocument; doctype(a|-|-|1); endDoctype; start a; end a; endDocument"},
        {"<!DOCTYPE a SYSTEM 'a.dtd'[ ]><a/>",
         "startDocument; doctype(a|-|a.dtd|1); endDoctype; start a; end a; endDocument"},
        {"<!DOCTYPE a PUBLIC ' -//x  y// ' \" a.dtd \"><a/>",
         "startDocument; doctype(a|-//x y//|a.dtd|0); endDoctype; start a; end a; endDocument"},
        {"<!DOCTYPE a [<!-- c --><?pi d?>]><a/>",
         "startDocument; doctype(a|-|-|1); comment( c ); pi(pi|d); endDoctype; start a; end a; endDocument"},
        {"<!DOCTYPE a SYSTEM 'x' SYSTEM 'y'><a/>",
         "startDocument; error(18); endDocument => 18 'Invalid doctype declaration' 1:24"},
        {"<!DOCTYPE a><!DOCTYPE a><a/>",
         "startDocument; doctype(a|-|-|0); endDoctype; error(3); endDocument => 3 'Invalid token' 1:13"},
        {"<!DOCTYPEa><a/>", "startDocument; error(8); endDocument => 8 'Whitespace required' 1:10"},
        {"<!DOCTYPE a FOO><a/>",
         "startDocument; error(11); endDocument => 11 'Expected 'PUBLIC or SYSTEM'' 1:13"},
        {"<!DOCTYPE a SYSTEM x><a/>", "startDocument; error(11); endDocument => 11 'Expected 'String'' 1:20"},
        {"<!DOCTYPE a PUBLIC 'p'><a/>", "startDocument; error(8); endDocument => 8 'Whitespace required' 1:23"},
        {"<!DOCTYPE a [] x><a/>",
         "startDocument; doctype(a|-|-|1); error(11); endDocument => 11 'Expected '>'' 1:16"},
        {"<!DOCTYPE a [ x ]><a/>", "startDocument; doctype(a|-|-|1); error(3); endDocument => 3 'Invalid token' 1:15"},
        {"<!DOCTYPE a [<![IGNORE[ ]]>]><a/>",
         "startDocument; doctype(a|-|-|1); error(3); endDocument => 3 'Invalid token' 1:14"},
        // A subset that runs to the end of the input has no error of its own.
        {"<!DOCTYPE a [<!-- c -->",
         "startDocument; doctype(a|-|-|1); comment( c ); endDoctype; error(11); endDocument => 11 'Expected "
         "'document element'' 1:24"},
        {"<a><!DOCTYPE a></a>", "startDocument; start a; error(3); endDocument => 3 'Invalid token' 1:4"},
    }, o);
}

TEST(Doctype, ExternalSubset) {
    DtdTraceOptions o = without_declarations();
    // The comment and the instruction must leave no event, unlike those of an internal subset. In
    // the nested IGNORE, the first ]]> closes only the inner section, so the outer one runs on to
    // the second. The two INCLUDE sections still open at the end of the text are accepted, and the
    // traces expect no error for them.
    o.files["d.dtd"] = "<?xml version='1.0' encoding='UTF-8'?><!-- hidden --><?hidden pi?>"
                       "<![INCLUDE[<!ENTITY e 'inc'>]]>"
                       "<![IGNORE[<!ENTITY e 'ign'> <![IGNORE[ x ]]> ]]> <![ INCLUDE [ <![INCLUDE[";
    // The declaration takes 15 columns and the blank one more, so the stray bracket is at 1:17.
    // The position counts within this file, not within the document that refers to it.
    o.files["bad.dtd"] = "<!ENTITY a 'x'> ]";
    // Two sections are opened and one is closed, so the end of the file comes while one level is
    // still open. Unlike an open INCLUDE, that is an error, placed at column 26, just past the 25
    // characters of text.
    o.files["open.dtd"] = "<![IGNORE[ <![IGNORE[ ]]>";
    // The unknown keyword starts right after the three characters that open the section, hence the
    // error at 1:4.
    o.files["cond.dtd"] = "<![FOO[ ]]>";
    // A file that the handler does not find is no error: 'missing.dtd' gives an open event but no
    // close event, and parsing goes on. After a real error inside an opened file, close still
    // comes, but endEntity and endDoctype do not.
    run_cases({
        {"<!DOCTYPE a SYSTEM 'd.dtd' [<!ENTITY f 'int'>]><a>&e;&f;</a>",
         "startDocument; doctype(a|-|d.dtd|1); startEntity([dtd]); open([dtd]|d.dtd|-); close([dtd]); "
         "endEntity([dtd]); endDoctype; start a; startEntity(e); chars(inc); endEntity(e); startEntity(f); "
         "chars(int); endEntity(f); end a; endDocument"},
        // The internal subset is read first, and the first declaration binds.
        {"<!DOCTYPE a SYSTEM 'd.dtd' [<!ENTITY e 'int'>]><a>&e;</a>",
         "startDocument; doctype(a|-|d.dtd|1); startEntity([dtd]); open([dtd]|d.dtd|-); close([dtd]); "
         "endEntity([dtd]); endDoctype; start a; startEntity(e); chars(int); endEntity(e); end a; endDocument"},
        {"<!DOCTYPE a SYSTEM 'missing.dtd'><a/>",
         "startDocument; doctype(a|-|missing.dtd|0); startEntity([dtd]); open([dtd]|missing.dtd|-); "
         "endEntity([dtd]); endDoctype; start a; end a; endDocument"},
        {"<!DOCTYPE a SYSTEM 'bad.dtd'><a/>",
         "startDocument; doctype(a|-|bad.dtd|0); startEntity([dtd]); open([dtd]|bad.dtd|-); error(3); "
         "close([dtd]); endDocument => 3 'Invalid token' 1:17"},
        {"<!DOCTYPE a SYSTEM 'open.dtd'><a/>",
         "startDocument; doctype(a|-|open.dtd|0); startEntity([dtd]); open([dtd]|open.dtd|-); error(11); "
         "close([dtd]); endDocument => 11 'Expected ']]>'' 1:26"},
        {"<!DOCTYPE a SYSTEM 'cond.dtd'><a/>",
         "startDocument; doctype(a|-|cond.dtd|0); startEntity([dtd]); open([dtd]|cond.dtd|-); error(11); "
         "close([dtd]); endDocument => 11 'Expected 'INCLUDE'' 1:4"},
    }, o);
    // Without an open handler the external subset is not read at all.
    o.openHandler = false;
    // The startEntity([dtd]) and endEntity([dtd]) pair is gone too, and the document still parses
    // without error.
    run_cases({{"<!DOCTYPE a SYSTEM 'd.dtd'><a/>",
                "startDocument; doctype(a|-|d.dtd|0); endDoctype; start a; end a; endDocument"}}, o);
}

TEST(Doctype, ParameterEntities) {
    DtdTraceOptions o;
    // Drops startEntity and endEntity only. The open and close events depend on openHandler and
    // still appear in the last row.
    o.entityEvents = false;
    // Because x is declared in this file, its later use in the body must report ext.pe as the
    // base, giving open(x|x.txt|ext.pe). The entity %x itself is declared in the document and has
    // no base, shown as "-".
    o.files["ext.pe"] = "<!ENTITY e 'from ext'><!ENTITY x SYSTEM 'x.txt'>";
    o.files["x.txt"] = "X";
    // The recursion row shows when references are resolved. In '&#37;p;' the character reference
    // becomes a percent sign at the declaration, so the stored value is %p; and it is expanded
    // only on use, where it meets itself. The error column 5 counts within the replacement text:
    // one added blank plus the three characters of %p; put the reader at column 5. A blank before
    // the semicolon is error 7, at the blank.
    run_cases({
        {"<!DOCTYPE a [<!ENTITY % p '<!ENTITY e \"x\">'> %p; ]><a>&e;</a>",
         "startDocument; doctype(a|-|-|1); entity(pi %p '<!ENTITY e \"x\">'); entity(gi e 'x'); endDoctype; "
         "start a; chars(x); end a; endDocument"},
        // In place of a name, with a space before and after the text.
        {"<!DOCTYPE a [<!ENTITY % n 'e'><!ENTITY%n;'v'>]><a>&e;</a>",
         "startDocument; doctype(a|-|-|1); entity(pi %n 'e'); entity(gi e 'v'); endDoctype; start a; chars(v); "
         "end a; endDocument"},
        // Inside an entity value the text is inserted as it is.
        {"<!DOCTYPE a [<!ENTITY % n 'b'><!ENTITY e 'a%n;c'>]><a>&e;</a>",
         "startDocument; doctype(a|-|-|1); entity(pi %n 'b'); entity(gi e 'abc'); endDoctype; start a; "
         "chars(abc); end a; endDocument"},
        {"<!DOCTYPE a [<!ENTITY % m '(x|y)'><!ELEMENT a %m;>]><a/>",
         "startDocument; doctype(a|-|-|1); entity(pi %m '(x|y)'); element(a|(x|y)); endDoctype; start a; end a; "
         "endDocument"},
        {"<!DOCTYPE a [<!ENTITY % p 'x'> %p ;]><a/>",
         "startDocument; doctype(a|-|-|1); entity(pi %p 'x'); error(7); endDocument => 7 'Whitespace not "
         "allowed here' 1:34"},
        {"<!DOCTYPE a [ % ]><a/>", "startDocument; doctype(a|-|-|1); error(3); endDocument => 3 'Invalid token' 1:15"},
        {"<!DOCTYPE a [<!ENTITY % p '&#37;p;'> %p;]><a/>",
         "startDocument; doctype(a|-|-|1); entity(pi %p '%p;'); error(22); endDocument => 22 'Recursive "
         "reference in entity '%p'' 1:5"},
        // The reference in the literal is read before p is declared.
        {"<!DOCTYPE a [<!ENTITY % p '%p;'>]><a/>",
         "startDocument; doctype(a|-|-|1); entity(pi %p ''); endDoctype; start a; end a; endDocument"},
        {"<!DOCTYPE a [ %q; ]><a/>",
         "startDocument; doctype(a|-|-|1); skipped(%q); endDoctype; start a; end a; endDocument"},
        {"<!DOCTYPE a [ %q; ]><a/>",
         "startDocument; doctype(a|-|-|1); error(6); endDocument => 6 'Reference to undefined entity '%q'' 1:18",
         DEFAULT | PF_UNDEFINED_ENTITY_ERROR},
        // An external one; what it declares records its file as the base.
        {"<!DOCTYPE a [<!ENTITY % x SYSTEM 'ext.pe'> %x; <!ENTITY % none SYSTEM 'none.pe'> %none;]><a>&e;&x;</a>",
         "startDocument; doctype(a|-|-|1); entity(pe %x S=ext.pe); open(%x|ext.pe|-); entity(gi e 'from ext'); "
         "entity(ge x S=x.txt); close(%x); entity(pe %none S=none.pe); open(%none|none.pe|-); endDoctype; start a; "
         "chars(from ext); open(x|x.txt|ext.pe); chars(X); close(x); end a; endDocument"},
    }, o);
}

TEST(Entities, DeclarationsAndContent) {
    DtdTraceOptions o;
    // The escape \xE9 is a single ISO-8859-1 byte and ends at the '<', which is no hex digit. The
    // trace expects the same letter as the two UTF-8 bytes \xC3\xA9, so the file's own encoding
    // declaration has to be honoured although the document has none.
    o.files["ext.xml"] = "<?xml encoding='ISO-8859-1'?><b>caf\xE9</b>";
    // In the first row &#x41; is stored as A, while &amp; and &#10; stay as references in the
    // stored value and are resolved on use. Markup in an entity must balance within it: '<x>' has
    // to be closed there, and '</r>' cannot close an element opened outside. Redeclaring lt
    // changes nothing, since &lt; still gives '<' without entity events. An undefined entity gives
    // a skipped event in content but vanishes silently from an attribute value, so '1&nosuch;2'
    // becomes '12'.
    run_cases({
        {"<!DOCTYPE r [<!ENTITY e 'a&amp;b&#10;c&#x41;'>]><r>x&e;y</r>",
         "startDocument; doctype(r|-|-|1); entity(gi e 'a&amp;b&#10;cA'); endDoctype; start r; chars(x); "
         "startEntity(e); chars(a&b\ncA); endEntity(e); chars(y); end r; endDocument"},
        {"<!DOCTYPE r [<!ENTITY e '<x a=\"1\">t<?p?></x>'>]><r>&e;</r>",
         "startDocument; doctype(r|-|-|1); entity(gi e '<x a=\"1\">t<?p?></x>'); endDoctype; start r; "
         "startEntity(e); start x a='1'; chars(t); pi(p|); end x; endEntity(e); end r; endDocument"},
        {"<!DOCTYPE r [<!ENTITY e '<x>'>]><r>&e;</r>",
         "startDocument; doctype(r|-|-|1); entity(gi e '<x>'); endDoctype; start r; startEntity(e); start x; "
         "error(9); endDocument => 9 'Tag 'x' was not closed' 1:4"},
        {"<!DOCTYPE r [<!ENTITY e '</r>'>]><r>&e;",
         "startDocument; doctype(r|-|-|1); entity(gi e '</r>'); endDoctype; start r; startEntity(e); error(5); "
         "endDocument => 5 'End tag 'r' was not expected here' 1:5"},
        {"<!DOCTYPE r [<!ENTITY e '<!DOCTYPE x>'>]><r>&e;</r>",
         "startDocument; doctype(r|-|-|1); entity(gi e '<!DOCTYPE x>'); endDoctype; start r; startEntity(e); "
         "error(3); endDocument => 3 'Invalid token' 1:1"},
        {"<!DOCTYPE r [<!ENTITY e 'one'><!ENTITY e 'two'><!ENTITY lt 'x'><!ENTITY % e 'pe'>]><r>&e;&lt;</r>",
         "startDocument; doctype(r|-|-|1); entity(gi e 'one'); entity(gi e 'two'); entity(gi lt 'x'); "
         "entity(pi %e 'pe'); endDoctype; start r; startEntity(e); chars(one); endEntity(e); chars(<); end r; "
         "endDocument"},
        {"<!DOCTYPE r [<!ENTITY a '&b;'><!ENTITY b '&a;'>]><r>&a;</r>",
         "startDocument; doctype(r|-|-|1); entity(gi a '&b;'); entity(gi b '&a;'); endDoctype; start r; "
         "startEntity(a); startEntity(b); error(22); endDocument => 22 'Recursive reference in entity 'a'' 1:4"},
        {"<r>&nosuch;<x a='1&nosuch;2'/></r>",
         "startDocument; start r; skipped(nosuch); start x a='12'; end x; end r; endDocument"},
        {"<r>&nosuch;</r>", "startDocument; start r; error(6); endDocument => 6 'Reference to undefined entity "
                            "'nosuch'' 1:12", DEFAULT | PF_UNDEFINED_ENTITY_ERROR},
        {"<!DOCTYPE r [<!ENTITY e 'x'>]><r>&e;</r>",
         "startDocument; doctype(r|-|-|1); entity(gi e 'x'); endDoctype; start r; chars(&e;); end r; endDocument",
         DEFAULT | PF_NO_ENTITY_EXPANSION},
        // External: read through the open handler, with its own encoding.
        {"<!DOCTYPE r [<!ENTITY x SYSTEM 'ext.xml'><!ENTITY m SYSTEM 'missing.xml'>]><r>&x;&m;</r>",
         "startDocument; doctype(r|-|-|1); entity(ge x S=ext.xml); entity(ge m S=missing.xml); endDoctype; "
         "start r; startEntity(x); open(x|ext.xml|-); start b; chars(caf\xC3\xA9); end b; close(x); "
         "endEntity(x); startEntity(m); open(m|missing.xml|-); endEntity(m); end r; endDocument"},
        {"<!DOCTYPE r [<!ENTITY x SYSTEM 'ext.xml'>]><r>&x;</r>",
         "startDocument; doctype(r|-|-|1); entity(ge x S=ext.xml); endDoctype; start r; skipped(x); end r; "
         "endDocument",
         PF_NAMESPACES},
        {"<!DOCTYPE r [<!NOTATION n PUBLIC 'p'><!ENTITY u SYSTEM 'u.bin' NDATA n>]><r>&u;</r>",
         "startDocument; doctype(r|-|-|1); notation(n|p|-); entity(unparsed u S=u.bin N=n); endDoctype; start r; "
         "error(26); endDocument => 26 'Reference to unparsed entity 'u'' 1:80",
         PF_NAMESPACES},
    }, o);
}

// Expansion inside an attribute value raises no startEntity or endEntity, even with those events
// switched on. A line feed that comes out of an entity becomes a space, whether it was stored
// literally or as &#10;, so f gives 'x yx y'. An external entity is refused here, with the column
// just past the reference: &e; fills columns 44 to 46 and the error says 47. A '<' from an entity
// is reported at 1:1 of that entity's text.
TEST(Entities, InAttributeValues) {
    run_cases({
        {"<!DOCTYPE r [<!ENTITY e 'x&#10;y'><!ENTITY f 'x\ny&e;'>]><r a='&e;' b='&f;'/>",
         "startDocument; doctype(r|-|-|1); entity(gi e 'x&#10;y'); entity(gi f 'x\ny&e;'); endDoctype; "
         "start r a='x y' b='x yx y'; end r; endDocument"},
        {"<!DOCTYPE r [<!ENTITY e SYSTEM 'x'>]><r a='&e;'/>",
         "startDocument; doctype(r|-|-|1); entity(ge e S=x); endDoctype; error(19); endDocument => 19 'Invalid "
         "value for attribute 'a'' 1:47"},
        {"<!DOCTYPE r [<!ENTITY e '<'>]><r a='&e;'/>",
         "startDocument; doctype(r|-|-|1); entity(gi e '<'); endDoctype; error(3); endDocument => 3 'Invalid "
         "token' 1:1"},
    });
}

// A declaration that fails gives no event of its own, but those finished before it do, as the two
// notations show. In the first row the percent sign is joined to the name and is therefore read as
// a parameter reference: the blank at column 25 stands where the semicolon is due, which gives
// error 7 and not a complaint about the declaration.
TEST(Entities, DeclarationErrors) {
    run_cases({
        {"<!DOCTYPE r [<!ENTITY %e 'x'>]><r/>",
         "startDocument; doctype(r|-|-|1); error(7); endDocument => 7 'Whitespace not allowed here' 1:25"},
        {"<!DOCTYPE r [<!ENTITY e'x'>]><r/>",
         "startDocument; doctype(r|-|-|1); error(4); endDocument => 4 'Invalid name' 1:24"},
        {"<!DOCTYPE r [<!ENTITY e 'x' y>]><r/>",
         "startDocument; doctype(r|-|-|1); error(11); endDocument => 11 'Expected '>'' 1:29"},
        {"<!DOCTYPE r [<!ENTITY % e SYSTEM 'x' NDATA n>]><r/>",
         "startDocument; doctype(r|-|-|1); error(11); endDocument => 11 'Expected '>'' 1:38"},
        {"<!DOCTYPE r [<!ENTITY e SYSTEM 'x'NDATA n>]><r/>",
         "startDocument; doctype(r|-|-|1); error(8); endDocument => 8 'Whitespace required' 1:35"},
        {"<!DOCTYPE r [<!ENTITY e SYSTEM 'x' FOO>]><r/>",
         "startDocument; doctype(r|-|-|1); error(11); endDocument => 11 'Expected 'NDATA'' 1:36"},
        {"<!DOCTYPE r [<!NOTATION n SYSTEM 's'><!NOTATION m PUBLIC 'p' 's'><!NOTATION k>]><r/>",
         "startDocument; doctype(r|-|-|1); notation(n|-|s); notation(m|p|s); error(4); endDocument => 4 "
         "'Invalid name' 1:78"},
        {"<!DOCTYPE r [<!ENTITYe 'x'>]><r/>",
         "startDocument; doctype(r|-|-|1); error(8); endDocument => 8 'Whitespace required' 1:22"},
        {"<!DOCTYPE r [<!FOO>]><r/>", "startDocument; doctype(r|-|-|1); error(3); endDocument => 3 'Invalid token' 1:14"},
    });
}

// The model is reported as text with its blanks removed, so (a , b)* becomes (a,b)*. Within one
// group the first separator decides: in (a|b,c) the bar fixes the choice and the comma at column
// 30 fails with "Expected '|'". A nested group has a separator of its own, which is why
// (a,(b|c)+,d?)* is accepted.
TEST(Declarations, ElementModels) {
    run_cases({
        {"<!DOCTYPE e [<!ELEMENT e (a , b)* ><!ELEMENT f (a,(b|c)+,d?)*><!ELEMENT g EMPTY><!ELEMENT h ANY>"
         "<!ELEMENT i (#PCDATA|a) ><!ELEMENT j ( #PCDATA ) ><!ELEMENT k (#PCDATA|a|b)*><!ELEMENT l ((a))>]><e/>",
         "startDocument; doctype(e|-|-|1); element(e|(a,b)*); element(f|(a,(b|c)+,d?)*); element(g|EMPTY); "
         "element(h|ANY); element(i|(#PCDATA|a)*); element(j|(#PCDATA)); element(k|(#PCDATA|a|b)*); "
         "element(l|((a))); endDoctype; start e; end e; endDocument"},
        {"<!DOCTYPE e [<!ELEMENT e (#PCDATA|a)>]><e/>",
         "startDocument; doctype(e|-|-|1); error(11); endDocument => 11 'Expected '*'' 1:37"},
        {"<!DOCTYPE e [<!ELEMENT e (a|b,c)>]><e/>",
         "startDocument; doctype(e|-|-|1); error(11); endDocument => 11 'Expected '|'' 1:30"},
        {"<!DOCTYPE e [<!ELEMENT e (a x)>]><e/>",
         "startDocument; doctype(e|-|-|1); error(3); endDocument => 3 'Invalid token' 1:29"},
        {"<!DOCTYPE e [<!ELEMENT e FOO>]><e/>",
         "startDocument; doctype(e|-|-|1); error(18); endDocument => 18 'Invalid ELEMENT declaration' 1:26"},
        {"<!DOCTYPE e [<!ELEMENT e (#FOO)>]><e/>",
         "startDocument; doctype(e|-|-|1); error(11); endDocument => 11 'Expected '#PCDATA'' 1:27"},
        {"<!DOCTYPE e [<!ELEMENT e (a) x>]><e/>",
         "startDocument; doctype(e|-|-|1); error(11); endDocument => 11 'Expected '>'' 1:30"},
        {"<!DOCTYPE e [<!ELEMENT e (a)>]><e/>", "startDocument; doctype(e|-|-|1); element(e|(a)); endDoctype; start e; end e; endDocument"},
    });
}

// One declaration gives one attlist event for each attribute, with the fields element, attribute,
// type, allowed values, default kind and default value. The first row shows the numbers: type 1 is
// CDATA, 2 is ID, 9 is NOTATION and 10 is a plain list; kind 0 is a default value, 1 #FIXED, 2
// #REQUIRED and 3 #IMPLIED. The required c is missing from the element without an error. A bad
// default value fails at the declaration, before an element uses it.
TEST(Declarations, AttributeLists) {
    run_cases({
        {"<!DOCTYPE e [<!ATTLIST e a CDATA 'x' b ( p | q ) #IMPLIED c NOTATION (n) #REQUIRED d ID #FIXED ' i '>]>"
         "<e/>",
         "startDocument; doctype(e|-|-|1); attlist(e|a|1|-|0|x); attlist(e|b|10|(p|q)|3|-); "
         "attlist(e|c|9|(n)|2|-); attlist(e|d|2|-|1|i); endDoctype; start e a='x' d='i'; end e; endDocument"},
        {"<!DOCTYPE e [<!ATTLIST e a FOO>]><e/>",
         "startDocument; doctype(e|-|-|1); error(18); endDocument => 18 'Invalid ATTLIST declaration' 1:28"},
        {"<!DOCTYPE e [<!ATTLIST e a CDATA>]><e/>",
         "startDocument; doctype(e|-|-|1); error(8); endDocument => 8 'Whitespace required' 1:33"},
        {"<!DOCTYPE e [<!ATTLIST e a CDATA #FOO>]><e/>",
         "startDocument; doctype(e|-|-|1); error(18); endDocument => 18 'Invalid ATTLIST declaration' 1:34"},
        {"<!DOCTYPE e [<!ATTLIST e a NOTATION x>]><e/>",
         "startDocument; doctype(e|-|-|1); error(11); endDocument => 11 'Expected '('' 1:37"},
        {"<!DOCTYPE e [<!ATTLIST e a (x y) #IMPLIED>]><e/>",
         "startDocument; doctype(e|-|-|1); error(11); endDocument => 11 'Expected '|'' 1:31"},
        {"<!DOCTYPE e [<!ATTLIST e a (x)#IMPLIED>]><e/>",
         "startDocument; doctype(e|-|-|1); error(8); endDocument => 8 'Whitespace required' 1:31"},
        {"<!DOCTYPE e [<!ATTLIST e a CDATA '<'>]><e/>",
         "startDocument; doctype(e|-|-|1); error(3); endDocument => 3 'Invalid token' 1:35"},
        {"<!DOCTYPE e [<!ENTITY x SYSTEM 'x'><!ATTLIST e a CDATA '&x;'>]><e/>",
         "startDocument; doctype(e|-|-|1); entity(ge x S=x); error(19); endDocument => 19 'Invalid value for "
         "attribute 'a'' 1:60"},
        {"<!DOCTYPE e [<!ATTLIST e a (1|2) '1'>]><e/>",
         "startDocument; doctype(e|-|-|1); attlist(e|a|10|(1|2)|0|1); endDoctype; start e a='1'; end e; endDocument"},
    });
}

// Written attributes come first, in document order, and missing ones with a default follow in the
// order of declaration. A default xmlns:p takes part in namespace lookup, so the written p:b
// resolves through it. Attribute lists match the qualified name: q:e gets no default from the list
// for p:e, though both prefixes mean the same namespace. A value that differs from a #FIXED one is
// passed on as written.
TEST(Declarations, DefaultsAndNormalization) {
    run_cases({
        {"<!DOCTYPE e [<!ATTLIST e a CDATA 'x'>]><r><e/><e a='y'/></r>",
         "startDocument; doctype(e|-|-|1); endDoctype; start r; start e a='x'; end e; start e a='y'; end e; end r; "
         "endDocument"},
        {"<!DOCTYPE e [<!ATTLIST e a NMTOKENS #IMPLIED b CDATA #IMPLIED>]><e a='  x   y  ' b='  x   y  '/>",
         "startDocument; doctype(e|-|-|1); endDoctype; start e a='x y' b='  x   y  '; end e; endDocument"},
        // Only spaces collapse: a TAB, LF or CR from a character reference stays.
        {"<!DOCTYPE e [<!ATTLIST e a NMTOKENS #IMPLIED b ID ' x&#10; y '>]><e a=' x&#9;y  &#13; z '/>",
         "startDocument; doctype(e|-|-|1); endDoctype; start e a='x\ty \r z' b='x\n y'; end e; endDocument"},
        {"<!DOCTYPE e [<!ATTLIST e a NMTOKEN '  x  ' b CDATA '  x  ' c CDATA #IMPLIED d ID #IMPLIED>]>"
         "<e d=' i '/>",
         "startDocument; doctype(e|-|-|1); endDoctype; start e d='i' a='x' b='  x  '; end e; endDocument"},
        {"<!DOCTYPE e [<!ATTLIST e a CDATA '1'><!ATTLIST e a CDATA '2' b CDATA '2' a CDATA '3'>"
         "<!ATTLIST e c CDATA '1'>]><e c='3'/>",
         "startDocument; doctype(e|-|-|1); endDoctype; start e c='3' a='1' b='2'; end e; endDocument"},
        // The first definition binds, also one without a default.
        {"<!DOCTYPE e [<!ATTLIST e a CDATA #IMPLIED><!ATTLIST e a NMTOKENS 'x' b NMTOKENS #IMPLIED>"
         "<!ATTLIST e b CDATA 'y'>]><r><e a=' 1  2 ' b=' 1  2 '/><e/></r>",
         "startDocument; doctype(e|-|-|1); endDoctype; start r; start e a=' 1  2 ' b='1 2'; end e; start e; end e; "
         "end r; endDocument"},
        {"<!DOCTYPE e [<!ATTLIST e b CDATA '2' a CDATA '1' f CDATA #FIXED 'x'>]><e c='3' f='y'/>",
         "startDocument; doctype(e|-|-|1); endDoctype; start e c='3' f='y' b='2' a='1'; end e; endDocument"},
        {"<!DOCTYPE e [<!ATTLIST e xmlns:p CDATA 'urn:x' p:a CDATA 'v'>]><e p:b='1'/>",
         "startDocument; doctype(e|-|-|1); endDoctype; start e p:b='1'{urn:x} xmlns:p='urn:x'"
         "{http://www.w3.org/2000/xmlns/} p:a='v'{urn:x}; end e; endDocument",
         DEFAULT | PF_NSDECL_ATTRIBUTES},
        {"<!DOCTYPE e [<!ATTLIST p:e a CDATA 'x'>]><r xmlns:p='u' xmlns:q='u'><p:e/><q:e/></r>",
         "startDocument; doctype(e|-|-|1); endDoctype; start r; start p:e {u} a='x'; end p:e; start q:e {u}; "
         "end q:e; end r; endDocument"},
        {"<!DOCTYPE e [<!ENTITY v 'a&#9;b'><!ATTLIST e a CDATA '&v;&lt;'>]><e/>",
         "startDocument; doctype(e|-|-|1); endDoctype; start e a='a b<'; end e; endDocument"},
    }, without_declarations());
}

// Builds a document whose entities nest exactly count deep: each one but the last holds an x and a
// reference to the next. For 2 this is e1 = 'x&e2;' and e2 = 'end', so &e1; gives 'xend'. The
// count must be at least 1, because the body refers to e1.
std::string nested_chain(int count) {
    std::string doc = "<!DOCTYPE r [";
    // Stops one short of count because the last entity must not refer further; otherwise the chain
    // would end in an undefined name.
    for (int i = 1; i < count; ++i)
        doc += "<!ENTITY e" + std::to_string(i) + " 'x&e" + std::to_string(i + 1) + ";'>";
    doc += "<!ENTITY e" + std::to_string(count) + " 'end'>]><r>&e1;</r>";
    return doc;
}

// "ok", or the error's code and message without its position.
std::string result_of(const std::string &trace) {
    // Takes the first " => ", so the events before it must not contain those characters.
    size_t at = trace.find(" => ");
    if (at == std::string::npos) return "ok";
    // The start skips the four characters of the arrow, and the last blank in the trace is the one
    // before the position. From "endDocument => 3 'Invalid token' 1:13" this cuts out "3 'Invalid
    // token'".
    return trace.substr(at + 4, trace.rfind(' ') - at - 4);
}

// Written in the form result_of returns, with the code first and no position, because the column
// at which a limit strikes is not part of what these tests fix.
const std::string LIMIT = "25 'Entity expansion limit exceeded'";

TEST(Limits, NestingDepth) {
    DtdTraceOptions o = without_declarations();
    o.entityEvents = false;
    // 64 levels are the deepest nesting that is accepted, and the next line shows that one more
    // fails. Both lines must change together if the limit moves.
    EXPECT_EQ(result_of(dtd_trace(nested_chain(64), o)), "ok");
    EXPECT_EQ(result_of(dtd_trace(nested_chain(65), o)), LIMIT);
    // A chain far beyond the limit must end in the same orderly error, so the depth has to be
    // checked on the way down.
    EXPECT_EQ(result_of(dtd_trace(nested_chain(5000), o)), LIMIT);
    // Parameter entities count as well.
    std::string pe = "<!DOCTYPE r [";
    // When p1 is declared, p2 is not yet known, so the reference in the value adds nothing and p1
    // is stored empty. The same holds along the chain, and %p1; later has nothing to nest.
    for (int i = 1; i < 80; ++i)
        pe += "<!ENTITY % p" + std::to_string(i) + " '%p" + std::to_string(i + 1) + ";'>";
    pe += "<!ENTITY % p80 ''> %p1;]><r/>";
    EXPECT_EQ(result_of(dtd_trace(pe, o)), "ok");  // each value was expanded when it was declared
    std::string nested = "<!DOCTYPE r [";
    // Writing the percent sign as &#37; delays the expansion: p1 is stored as the text %p2; and is
    // resolved only on use. The final %p1; thus starts a chain 80 deep, past the 64 levels
    // allowed.
    for (int i = 1; i < 80; ++i)
        nested += "<!ENTITY % p" + std::to_string(i) + " '&#37;p" + std::to_string(i + 1) + ";'>";
    nested += "<!ENTITY % p80 ''> %p1;]><r/>";
    EXPECT_EQ(result_of(dtd_trace(nested, o)), LIMIT);
}

// Checks the limit on the amount of expansion, apart from depth. The entities nest only 10 deep,
// but each level has ten times the text of the one below: lol is 3 characters, lol1 is 30, and
// lol9 would be 3 times 10 to the 9th, about three billion.
TEST(Limits, Amplification) {
    DtdTraceOptions o = without_declarations();
    o.entityEvents = false;
    const std::string laughs =
        "<!DOCTYPE lolz [<!ENTITY lol 'lol'>"
        "<!ENTITY lol1 '&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;'>"
        "<!ENTITY lol2 '&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;'>"
        "<!ENTITY lol3 '&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;'>"
        "<!ENTITY lol4 '&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;'>"
        "<!ENTITY lol5 '&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;'>"
        "<!ENTITY lol6 '&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;'>"
        "<!ENTITY lol7 '&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;'>"
        "<!ENTITY lol8 '&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;'>"
        "<!ENTITY lol9 '&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;'>]>";
    // Content and attribute values are both tried because they expand differently: the first
    // delivers text as events, the second collects it into one value.
    for (const char *body : {"<lolz>&lol9;</lolz>", "<lolz a='&lol9;'/>"}) {
        SCOPED_TRACE(body);
        DtdTraceOptions quiet = o;
        quiet.declarations = false;
        std::string t = dtd_trace(laughs + body, quiet);
        EXPECT_NE(t.find("=> 25 'Entity expansion limit exceeded'"), std::string::npos) << t.substr(t.size() - 200);
    }
    // The same through parameter entities, which grow the stored values.
    std::string pe = "<!DOCTYPE r [<!ENTITY % l0 'lollollollollollollollollollol'>";
    // Each value refers ten times to the entity declared just before it, so the reference is known
    // and is expanded into the stored value at once. Order matters here: declared the other way
    // round, the references would be undefined and add nothing.
    for (int i = 1; i < 10; ++i) {
        pe += "<!ENTITY % l" + std::to_string(i) + " '";
        for (int k = 0; k < 10; ++k) pe += "%l" + std::to_string(i - 1) + ";";
        pe += "'>";
    }
    pe += "]><r/>";
    // The body uses no entity at all, so the error has to come while the declarations are being
    // stored.
    EXPECT_EQ(result_of(dtd_trace(pe, o)), LIMIT);
}

// Guards against a limit that merely counts references. There are 200000 of them, but each expands
// to at most 19 characters at depth 1. For a five-digit number the declaration and ten references
// take 118 characters of input and give 190 of text, less than twice as much.
TEST(Limits, ManyEntitiesAreFine) {
    // 20000 distinct entities, each used 10 times: well inside both limits.
    std::string doc = "<!DOCTYPE r [";
    std::string body = "<r>";
    for (int i = 0; i < 20000; ++i) {
        doc += "<!ENTITY e" + std::to_string(i) + " 'value number " + std::to_string(i) + " '>";
        for (int k = 0; k < 10; ++k) body += "&e" + std::to_string(i) + ";";
    }
    doc += "]>" + body + "</r>";
    DtdTraceOptions o = without_declarations();
    o.entityEvents = false;
    const std::string t = dtd_trace(doc, o);
    EXPECT_EQ(result_of(t), "ok");
    // Looks for the last entity to show that expansion went on to the end. The blank before the
    // bracket belongs to the value.
    EXPECT_NE(t.find("chars(value number 19999 )"), std::string::npos);
}

}  // namespace
