// The canonical forms the scan computes while it reads the document, for
// what a verification most likely asks: an Id-bearing element under
// exclusive canonicalization without comments, left without the
// ds:Signature it holds as a child (the enveloped reference of SAML and
// WS-Security), and each SignedInfo under exclusive and inclusive
// canonicalization. A later pass is needed only for what they do not
// answer; what they answer is the same run over the same parse, so the
// bytes are those the later pass would make (an element inside another's
// subtree takes the stretch of that one's bytes where they are the same).
// Bounded: a few lanes, each holding its bytes up to a cap and dropping out
// past it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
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
    // What the scan meets, told before the lanes see the start tag. A
    // ds:Signature with an Id may be left out of the lane of its parent.
    void element_with_id(const ScanPlace &place, bool isSignature);
    void signature(int ordinal, int parentOrdinal);
    void signed_info(const ScanPlace &place);
    // Every start tag, at depth (from 1), after the scan has told the above
    // of it and before the lanes see it; prefixLength that of the qName.
    // Every end tag, after the lanes saw it.
    void start_tag(int depth, const char *qName, int prefixLength, const AttributeList *attributes);
    void end_tag(int depth);

    // After the parse: the runs that ended whole.
    void finish(int parsed, int errorCode, std::vector<SpeculatedRun> *runs);

private:
    static constexpr int ELEMENT_LANES = 4;
    static constexpr int SIGNED_INFO_PAIRS = 2;
    static constexpr int LANES = ELEMENT_LANES + 2 * SIGNED_INFO_PAIRS;


    bool open(const ScanPlace &place);
    bool give(int lane, const ScanPlace &place);
    bool share(int lane, const ScanPlace &place);
    void note_prefix(int depth, std::string_view prefix);
    size_t position(int lane) const;
    bool whole(int lane) const;
    bool shared_whole(int lane) const;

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
    // An element lane whose apex lies in the subtree of another's, running,
    // takes its bytes from that lane's (speculation.cpp tells when): a
    // stretch of them, less the element it leaves out.
    struct Shared {
        int source = -1;  // the lane whose bytes these are; -1: a run of its own
        size_t begin = 0, end = 0;        // its stretch of the source's bytes
        size_t cutBegin = 0, cutEnd = 0;  // the element it leaves out, in that stretch
        // The prefixes the source's elements above the apex utilize, as
        // entries of utilized_ (they stay while the apex is open).
        size_t rendered = 0, renderedEnd = 0;
        bool utilizesRendered = false;  // then its bytes would not be the same
    };
    Shared shared_[ELEMENT_LANES];
    int apexDepth_[ELEMENT_LANES] = {};
    bool apexOpen_[ELEMENT_LANES] = {};
    bool leftOutOpen_[ELEMENT_LANES] = {};  // the element it leaves out has begun, not ended
    // The prefixes the open elements utilize ("" for an element without
    // one), from the first element lane of a run of its own on. A prefix is
    // known by its length and first bytes: two that agree there count as
    // the same, which can only keep a lane from taking another's bytes.
    struct PrefixKey {
        size_t length;
        std::uint64_t head;
        bool operator==(const PrefixKey &) const = default;
    };
    struct Utilized {
        int depth;
        PrefixKey prefix;
    };
    bool tracking_ = false;
    bool prefixesLost_ = false;  // memory ran out: no lane takes another's bytes
    std::vector<Utilized> utilized_;
    int elements_ = 0;     // element lanes given an apex
    int signedInfos_ = 0;  // SignedInfo pairs given one
};
