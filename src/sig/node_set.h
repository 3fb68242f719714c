// A reference's node-set, as a canonicalization run selects it element by
// element: the intersection of its parts (the URI's input, the
// enveloped-signature exclusion, each XPath or XPath Filter 2.0 transform),
// each told of every start and end tag in document order.
#pragma once

#include <memory>
#include <vector>

#include "c14n/node_filter.h"

class NodeSetPart {
public:
    virtual ~NodeSetPart() = default;
    // NodeVerdict content bits for the root's children.
    virtual unsigned root_content() const = 0;
    // NodeVerdict bits of the element that starts and of its children.
    virtual unsigned start(const NodeElement &element) = 0;
    // The end tag of the innermost element started.
    virtual void end() = 0;
    // The part makes an assumption that a run may show wrong (an absolute
    // path assumed to find an element): a first run settles it.
    virtual bool may_rerun() const { return false; }
    // After a run: the run showed an assumption of the part wrong, which it
    // has now changed, so that the node-set must be computed again. At most
    // once a part.
    virtual bool rerun() { return false; }
};

// The subtree of the element of one ordinal: a same-document URI's input.
std::unique_ptr<NodeSetPart> subtree_part(int ordinal);
// Everything but the elements of ordinals first..last, a subtree (the
// enveloped-signature transform's Signature).
std::unique_ptr<NodeSetPart> without_subtree_part(int first, int last);

// The parts of one reference, read by a run through filter().
class NodeSet {
public:
    void add(std::unique_ptr<NodeSetPart> part) { parts_.push_back(std::move(part)); }
    bool empty() const { return parts_.empty(); }
    // Whether a run must come first to settle the parts' assumptions, and
    // after it whether they changed.
    bool may_rerun() const;
    bool rerun();
    // Valid while this object lives; the parts see one run only.
    NodeFilter filter();
    // An element was in the node-set in the run so far.
    bool selected_element() const { return elements_ > 0; }

private:
    static unsigned start_all(void *user, const NodeElement &element);
    static void end_all(void *user);
    std::vector<std::unique_ptr<NodeSetPart>> parts_;
    long long elements_ = 0;
};
