// The canonical forms the scan computes while it reads the document, for
// what a verification most likely asks: an Id-bearing element under
// exclusive canonicalization without comments, left without the
// ds:Signature it holds as a child (the enveloped reference of SAML and
// WS-Security), and each SignedInfo under exclusive and inclusive
// canonicalization. A later pass is needed only for what they do not
// answer; what they answer is the same run over the same parse, so the
// bytes are those the later pass would make. Bounded: a few lanes, each
// holding its bytes up to a cap and dropping out past it.
#pragma once

#include <string>
#include <vector>

#include "c14n/lane.h"
#include "c14n/owners.h"
#include "sig/collector.h"

struct SigDocument;

// An attribute of an open element that a lane begun below it must know: a
// namespace declaration or an xml: attribute.
struct InheritedAttribute {
    int depth;  // of its element, from 1
    int kind;   // AttributeKind
    std::string qName, value, nsUri, localName, prefix;
};

// Where the scan stands when it gives a lane its element: the ordinals of
// the open elements (by depth, from 1; the element starting now last) and
// their inherited attributes, outermost first.
struct ScanPlace {
    const std::vector<int> &ordinals;
    const std::vector<InheritedAttribute> &inherited;
};

// A canonical form made by the scan: the subtree of the element of ordinal
// subset without that of exclude (0: none), exclusive or Canonical XML 1.0,
// without comments and without a prefix list.
struct SpeculatedRun {
    int subset = 0;
    int exclude = 0;
    bool exclusive = false;
    std::string bytes;
};

class Speculation {
public:
    Speculation() = default;
    Speculation(const Speculation &) = delete;
    Speculation &operator=(const Speculation &) = delete;
    ~Speculation();

    // What the lanes will run over; they begin when the scan first gives one
    // an element (most documents have no Id), brought to where it stands.
    void begin(const SigDocument &doc, XmlParser *parser, const InputSource *input);
    // The lanes, as userData of the lanes_* handlers; null without them.
    LaneSet *lanes() const { return set_; }

    // Whether the scan should tell of an element with an Id, or of a
    // SignedInfo: a lane would take it.
    bool wants_element() const { return !failed_ && elements_ < ELEMENT_LANES; }
    bool wants_signed_info() const { return !failed_ && signedInfos_ < SIGNED_INFO_PAIRS; }
    // What the scan meets, told before the lanes see the start tag.
    void element_with_id(const ScanPlace &place);
    void signature(int ordinal, int parentOrdinal);
    void signed_info(const ScanPlace &place);

    // After the parse: the runs that ended whole.
    void finish(int parsed, int errorCode, std::vector<SpeculatedRun> *runs);

private:
    static constexpr int ELEMENT_LANES = 4;
    static constexpr int SIGNED_INFO_PAIRS = 2;
    static constexpr int LANES = ELEMENT_LANES + 2 * SIGNED_INFO_PAIRS;


    bool open(const ScanPlace &place);
    bool give(int lane, const ScanPlace &place);

    const SigDocument *doc_ = nullptr;
    XmlParser *parser_ = nullptr;
    const InputSource *input_ = nullptr;
    bool failed_ = false;  // the lanes could not begin: no speculation
    LaneSet *set_ = nullptr;
    C14nLane lanes_[LANES];  // held back until given an element
    SinkPtr sinks_[LANES];
    BoundedCollector held_[LANES];
    int subset_[LANES] = {};
    int exclude_[LANES] = {};
    // What a lane joining is told of the elements above its apex.
    std::vector<Attribute> attributes_;
    std::vector<AttributeList> lists_;
    std::vector<LaneAncestor> ancestors_;
    int elements_ = 0;     // element lanes given an apex
    int signedInfos_ = 0;  // SignedInfo pairs given one
};
