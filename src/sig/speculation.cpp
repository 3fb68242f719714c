// The scan's speculative runs: lanes held back until the scan gives them an
// element, then joined to the parse at its start tag.
#include "sig/speculation.h"

#include "sig/model.h"

namespace {

// An element's bytes beyond this are not held: the later pass makes them.
constexpr size_t ELEMENT_CAP = size_t{1} << 20;
constexpr size_t SIGNED_INFO_CAP = size_t{64} << 10;
// A lane's stage only passes its bytes on to the collector: a small stage
// keeps a document's memory small.
constexpr int LANE_STAGE = 4096;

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

void Speculation::element_with_id(const ScanPlace &place) {
    if (elements_ < ELEMENT_LANES && open(place) && give(elements_, place))
        ++elements_;
}

void Speculation::signature(int ordinal, int parentOrdinal) {
    for (int i = 0; set_ != nullptr && i < elements_; ++i)
        if (subset_[i] == parentOrdinal && exclude_[i] == 0) {
            exclude_[i] = ordinal;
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

void Speculation::finish(int parsed, int errorCode, std::vector<SpeculatedRun> *runs) {
    if (set_ == nullptr)
        return;
    lanes_finish(set_, parsed, errorCode);
    auto whole = [&](int i) {
        return subset_[i] != 0 && sinks_[i] && lanes_[i].result == 0 && !held_[i].tooLarge && !held_[i].noMemory &&
               sinks_[i]->finished;
    };
    int count = 0;
    for (int i = 0; i < LANES; ++i)
        count += whole(i) ? 1 : 0;
    runs->reserve(static_cast<size_t>(count));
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
