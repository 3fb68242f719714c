// The scan's speculative runs: lanes held back until the scan gives them an
// element, then joined to the parse at its start tag, or taking their bytes
// from the lane of an element around theirs.
#include "sig/speculation.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "sig/model.h"

namespace {

// An element's bytes beyond this are not held: the later pass makes them.
constexpr size_t ELEMENT_CAP = size_t{1} << 20;
constexpr size_t SIGNED_INFO_CAP = size_t{64} << 10;
// A lane's stage only passes its bytes on to the collector: a small stage
// keeps a document's memory small.
constexpr int LANE_STAGE = 4096;
// A lane takes its bytes from another's only in a document so far below the
// cap that the other's bytes do not reach it, and under a few prefixes
// rendered above it: each element inside is checked against them.
constexpr size_t SHARED_DOCUMENT = ELEMENT_CAP / 8;
constexpr size_t SHARED_RENDERED = 16;

}  // namespace

Speculation::~Speculation() { lanes_free(set_); }

void Speculation::begin(const SigDocument &doc, XmlParser *parser, const InputSource *input) {
    doc_ = &doc;
    parser_ = parser;
    input_ = input;
}

bool Speculation::open(const ScanPlace &place) {
    if (set_ != nullptr)
        return true;
    if (failed_ || doc_ == nullptr)
        return false;
    failed_ = true;  // until every step below is done
    for (int i = 0; i < LANES; ++i) {
        const bool element = i < ELEMENT_LANES;
        held_[i].cap = element ? ELEMENT_CAP : SIGNED_INFO_CAP;
        C14nLane &lane = lanes_[i];
        lane.sink = nullptr;  // held back
        // Element lanes and the first of each pair exclusive, the second
        // Canonical XML 1.0.
        const bool exclusive = element || (i - ELEMENT_LANES) % 2 == 0;
        lane.options = C14N_OPT_NO_EXTERNAL | (doc_->allowDtd() ? 0u : C14N_OPT_NO_DOCTYPE) |
                       (exclusive ? C14N_OPT_EXCLUSIVE : 0u);
    }
    set_ = lanes_open(parser_, input_, lanes_, LANES);
    if (set_ == nullptr)
        return false;
    // Where the parse stands: the element starting now comes next.
    lanes_resume(set_, static_cast<int>(place.ordinals.size()) - 1, place.ordinals.back() - 1);
    failed_ = false;
    return true;
}

// A lane joins the parse with its own sink at the element starting now,
// told of the open elements above it with what they declare; false when it
// could not (the lane then stays held back).
bool Speculation::give(int lane, const ScanPlace &place) {
    if (!sinks_[lane]) {
        sinks_[lane] = make_sink(LANE_STAGE);
        if (!sinks_[lane])
            return false;
        sink_init_callback(sinks_[lane].get(), collect_bounded, &held_[lane]);
    }
    const int above = static_cast<int>(place.ordinals.size()) - 1;
    attributes_.clear();
    attributes_.reserve(place.inherited.size());
    for (const InheritedAttribute &a : place.inherited)
        if (a.depth <= above)
            attributes_.push_back({a.qName.c_str(), a.value.c_str(), a.nsUri.c_str(), a.localName.c_str(),
                                   a.prefix.c_str(), static_cast<int>(a.qName.size()),
                                   static_cast<int>(a.value.size()), a.kind});
    // One list for each ancestor that declares something, in attributes_.
    lists_.clear();
    ancestors_.clear();
    lists_.reserve(static_cast<size_t>(above));
    ancestors_.reserve(static_cast<size_t>(above));
    for (size_t first = 0; first < attributes_.size();) {
        const int depth = place.inherited[first].depth;
        size_t end = first;
        while (end < attributes_.size() && place.inherited[end].depth == depth)
            ++end;
        const int count = static_cast<int>(end - first);
        lists_.push_back({count, count, count, static_cast<int>(sizeof(Attribute)),
                          reinterpret_cast<char *>(attributes_.data() + first)});
        ancestors_.push_back({depth, place.ordinals[static_cast<size_t>(depth - 1)], nullptr});
        first = end;
    }
    for (size_t i = 0; i < ancestors_.size(); ++i)
        ancestors_[i].inherited = &lists_[i];
    if (lanes_join(set_, lane, sinks_[lane].get(), ancestors_.data(), static_cast<int>(ancestors_.size())) != 0)
        return false;
    subset_[lane] = place.ordinals.back();
    return true;
}

void Speculation::element_with_id(const ScanPlace &place, bool isSignature) {
    if (elements_ >= ELEMENT_LANES || !open(place))
        return;
    const int lane = elements_;
    if (!isSignature && share(lane, place)) {
        ++elements_;
        return;
    }
    if (!give(lane, place))
        return;
    apexDepth_[lane] = static_cast<int>(place.ordinals.size());
    apexOpen_[lane] = true;
    if (!tracking_) {
        // A few levels, a prefix or two each.
        utilized_.reserve(16);
        tracking_ = true;
    }
    ++elements_;
}

// Exclusive canonicalization writes the namespace declarations an element
// visibly utilizes unless its nearest output ancestor rendered the same
// (Exclusive XML Canonicalization 1.0, section 3): over the subtree of an
// element, a run over an ancestor writes what a run of the element's own
// writes, but for the declarations of the prefixes that the ancestor run's
// elements above it utilize. While no element of the subtree utilizes one
// of those, its bytes are that stretch of the ancestor run's. A
// ds:Signature is not taken so: its parent's lane may leave it out.
bool Speculation::share(int lane, const ScanPlace &place) {
    const size_t size = doc_->file ? static_cast<size_t>(doc_->identity.size) : doc_->memoryLength;
    if (!tracking_ || prefixesLost_ || size > SHARED_DOCUMENT)
        return false;
    const int depth = static_cast<int>(place.ordinals.size());
    for (int source = 0; source < elements_; ++source) {
        if (shared_[source].source >= 0 || !apexOpen_[source] || leftOutOpen_[source] || !sinks_[source] ||
            sinks_[source]->marking != 0 || apexDepth_[source] >= depth)
            continue;
        Shared &s = shared_[lane];
        s.source = source;
        s.begin = position(source);
        s.renderedEnd = utilized_.size();
        s.rendered = s.renderedEnd;
        while (s.rendered > 0 && utilized_[s.rendered - 1].depth >= apexDepth_[source])
            --s.rendered;
        // Under an element without a prefix, nearly every element of a
        // document written so utilizes the default namespace: it runs on its
        // own.
        bool defaultRendered = false;
        for (size_t r = s.rendered; r < s.renderedEnd; ++r)
            defaultRendered = defaultRendered || utilized_[r].prefix.length == 0;
        if (s.renderedEnd - s.rendered > SHARED_RENDERED || defaultRendered) {
            s = Shared{};
            return false;
        }
        subset_[lane] = place.ordinals.back();
        apexDepth_[lane] = depth;
        apexOpen_[lane] = true;
        return true;
    }
    return false;
}

// The bytes a lane of its own has made so far.
size_t Speculation::position(int lane) const { return held_[lane].bytes.size() + static_cast<size_t>(sinks_[lane]->used); }

void Speculation::note_prefix(int depth, std::string_view prefix) {
    PrefixKey key{prefix.size(), 0};
    std::memcpy(&key.head, prefix.data(), std::min(prefix.size(), sizeof key.head));
    utilized_.push_back({depth, key});
    // Against the prefixes rendered above the lanes that take their bytes
    // from another's.
    for (int i = 0; i < elements_; ++i) {
        Shared &s = shared_[i];
        if (s.source < 0 || !apexOpen_[i] || s.utilizesRendered)
            continue;
        for (size_t r = s.rendered; r < s.renderedEnd && !s.utilizesRendered; ++r)
            s.utilizesRendered = utilized_[r].prefix == key;
    }
}

void Speculation::start_tag(int depth, const char *qName, int prefixLength, const AttributeList *attributes) {
    if (!tracking_)
        return;
    try {
        note_prefix(depth, std::string_view(qName, static_cast<size_t>(prefixLength)));
        const Attribute *a = reinterpret_cast<const Attribute *>(attributes->items);
        for (int i = 0; i < attributes->count; ++i)
            if (a[i].kind == ATTR_NS)
                note_prefix(depth, a[i].prefix);
    } catch (const std::bad_alloc &) {
        // Without the prefixes no lane takes another's bytes from here on,
        // nor keeps what it took.
        prefixesLost_ = true;
        for (Shared &s : shared_)
            s.utilizesRendered = true;
    }
}

void Speculation::end_tag(int depth) {
    if (!tracking_)
        return;
    for (int i = 0; i < elements_; ++i) {
        const int source = shared_[i].source;
        if (apexOpen_[i] && depth == apexDepth_[i]) {
            apexOpen_[i] = false;
            if (source >= 0)
                shared_[i].end = position(source);
        } else if (leftOutOpen_[i] && depth == apexDepth_[i] + 1) {
            leftOutOpen_[i] = false;
            if (source >= 0)
                shared_[i].cutEnd = position(source);
        }
    }
    while (!utilized_.empty() && utilized_.back().depth >= depth)
        utilized_.pop_back();
}

void Speculation::signature(int ordinal, int parentOrdinal) {
    for (int i = 0; set_ != nullptr && i < elements_; ++i)
        if (subset_[i] == parentOrdinal && exclude_[i] == 0) {
            exclude_[i] = ordinal;
            leftOutOpen_[i] = true;
            if (shared_[i].source >= 0)
                shared_[i].cutBegin = position(shared_[i].source);
            else
                lanes_assign(set_, i, 0, ordinal);
        }
}

void Speculation::signed_info(const ScanPlace &place) {
    if (signedInfos_ == SIGNED_INFO_PAIRS || !open(place))
        return;
    const int first = ELEMENT_LANES + 2 * signedInfos_++;
    for (int lane = first; lane < first + 2; ++lane)
        (void)give(lane, place);
}

bool Speculation::whole(int lane) const {
    return subset_[lane] != 0 && sinks_[lane] && lanes_[lane].result == 0 && !held_[lane].tooLarge &&
           !held_[lane].noMemory && sinks_[lane]->finished;
}

bool Speculation::shared_whole(int lane) const {
    const Shared &s = shared_[lane];
    return s.source >= 0 && whole(s.source) && !apexOpen_[lane] && !leftOutOpen_[lane] && !s.utilizesRendered;
}

void Speculation::finish(int parsed, int errorCode, std::vector<SpeculatedRun> *runs) {
    if (set_ == nullptr)
        return;
    lanes_finish(set_, parsed, errorCode);
    int count = 0;
    for (int i = 0; i < LANES; ++i)
        count += whole(i) || (i < ELEMENT_LANES && shared_whole(i)) ? 1 : 0;
    runs->reserve(static_cast<size_t>(count));
    // The stretches first, while their sources still hold their bytes.
    for (int i = 0; i < ELEMENT_LANES; ++i) {
        if (!shared_whole(i))
            continue;
        const Shared &s = shared_[i];
        const std::string &from = held_[s.source].bytes;
        SpeculatedRun r;
        r.subset = subset_[i];
        r.exclude = exclude_[i];
        r.exclusive = true;
        if (exclude_[i] == 0) {
            r.bytes.assign(from, s.begin, s.end - s.begin);
        } else {
            r.bytes.reserve(s.end - s.begin - (s.cutEnd - s.cutBegin));
            r.bytes.append(from, s.begin, s.cutBegin - s.begin).append(from, s.cutEnd, s.end - s.cutEnd);
        }
        runs->push_back(std::move(r));
    }
    for (int i = 0; i < LANES; ++i) {
        if (!whole(i))
            continue;
        SpeculatedRun r;
        r.subset = subset_[i];
        r.exclude = exclude_[i];
        r.exclusive = (lanes_[i].options & C14N_OPT_EXCLUSIVE) != 0;
        r.bytes = std::move(held_[i].bytes);
        runs->push_back(std::move(r));
    }
    lanes_free(set_);
    set_ = nullptr;
}

const std::string *SigDocument::speculated_bytes(int subset, int exclude, const C14nChoice &choice) const {
    if (choice.withComments || choice.version11 || (choice.prefixList != nullptr && choice.prefixList[0] != '\0'))
        return nullptr;
    for (const SpeculatedRun &r : speculated)
        if (r.subset == subset && r.exclude == exclude && r.exclusive == choice.exclusive)
            return &r.bytes;
    return nullptr;
}
