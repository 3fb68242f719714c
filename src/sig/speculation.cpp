// The scan's speculative runs: lanes that wait parked until the scan gives
// them an element.
#include "sig/speculation.h"

#include <climits>

#include "sig/model.h"

namespace {

// An element's bytes beyond this are not held: the later pass makes them.
constexpr size_t ELEMENT_CAP = size_t{1} << 20;
constexpr size_t SIGNED_INFO_CAP = size_t{64} << 10;
// A lane's stage only passes its bytes on to the collector, and the parked
// lanes write nothing: small stages keep a document's memory small.
constexpr int LANE_STAGE = 4096;
constexpr int PARKED_STAGE = 64;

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
    parkedSink_ = make_sink(PARKED_STAGE);
    if (!parkedSink_)
        return false;
    sink_init_callback(parkedSink_.get(), refuse, nullptr);
    for (int i = 0; i < LANES; ++i) {
        const bool element = i < ELEMENT_LANES;
        held_[i].cap = element ? ELEMENT_CAP : SIGNED_INFO_CAP;
        C14nLane &lane = lanes_[i];
        lane.sink = parkedSink_.get();
        // Parked until the scan names its element.
        lane.sel.subsetOrdinal = INT32_MAX;
        // Element lanes and the first of each pair exclusive, the second
        // Canonical XML 1.0.
        const bool exclusive = element || (i - ELEMENT_LANES) % 2 == 0;
        lane.options = C14N_OPT_NO_EXTERNAL | (doc_->allowDtd() ? 0u : C14N_OPT_NO_DOCTYPE) |
                       (exclusive ? C14N_OPT_EXCLUSIVE : 0u);
    }
    set_ = lanes_open(parser_, input_, lanes_, LANES);
    if (set_ == nullptr)
        return false;
    // The open elements above the one starting now, with what they declare.
    std::vector<Attribute> list;
    size_t next = 0;
    const int above = static_cast<int>(place.ordinals.size()) - 1;
    for (int depth = 1; depth <= above; ++depth) {
        list.clear();
        for (; next < place.inherited.size() && place.inherited[next].depth == depth; ++next) {
            const InheritedAttribute &a = place.inherited[next];
            list.push_back({a.qName.c_str(), a.value.c_str(), a.nsUri.c_str(), a.localName.c_str(), a.prefix.c_str(),
                            static_cast<int>(a.qName.size()), static_cast<int>(a.value.size()), a.kind});
        }
        ItemVector attributes{static_cast<int>(list.size()), static_cast<int>(list.size()),
                              static_cast<int>(list.size()), static_cast<int>(sizeof(Attribute)),
                              reinterpret_cast<char *>(list.data())};
        if (!lanes_enter_ancestor(set_, depth, place.ordinals[static_cast<size_t>(depth - 1)], &attributes)) {
            lanes_free(set_);
            set_ = nullptr;
            return false;
        }
    }
    lanes_resume(set_, above, place.ordinals.back() - 1);
    failed_ = false;
    return true;
}

// A lane's own sink, made when it gets its element; false without memory
// (the lane then stays parked).
bool Speculation::give(int lane, int subset, int exclude) {
    if (!sinks_[lane]) {
        sinks_[lane] = make_sink(LANE_STAGE);
        if (!sinks_[lane])
            return false;
        sink_init_callback(sinks_[lane].get(), collect_bounded, &held_[lane]);
    }
    subset_[lane] = subset;
    lanes_assign(set_, lane, subset, exclude, sinks_[lane].get());
    return true;
}

void Speculation::element_with_id(const ScanPlace &place) {
    if (elements_ < ELEMENT_LANES && open(place) && give(elements_, place.ordinals.back(), 0))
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
    const int ordinal = place.ordinals.back();
    const int first = ELEMENT_LANES + 2 * signedInfos_++;
    for (int lane = first; lane < first + 2; ++lane)
        (void)give(lane, ordinal, 0);
}

void Speculation::finish(int parsed, int errorCode, std::vector<SpeculatedRun> *runs) {
    if (set_ == nullptr)
        return;
    lanes_finish(set_, parsed, errorCode);
    for (int i = 0; i < LANES; ++i) {
        if (subset_[i] == 0 || !sinks_[i] || lanes_[i].result != 0 || held_[i].tooLarge || held_[i].noMemory || !sinks_[i]->finished)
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
