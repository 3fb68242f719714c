// A reference's node-set as the intersection of its parts, and the parts
// that select by ordinal.
#include "sig/node_set.h"

#include <new>

namespace {

class SubtreePart final : public NodeSetPart {
public:
    explicit SubtreePart(int ordinal) : ordinal_(ordinal) {}
    unsigned root_content() const override { return 0; }
    unsigned start(const NodeElement &element) override {
        ++depth_;
        if (element.ordinal == ordinal_)
            apexDepth_ = depth_;
        return apexDepth_ != 0 ? NODE_ELEMENT | NODE_CONTENT : 0u;
    }
    void end() override {
        if (depth_-- == apexDepth_)
            apexDepth_ = 0;
    }

private:
    int ordinal_;
    int depth_ = 0;
    int apexDepth_ = 0;  // of the apex while it is open
};

class WithoutSubtreePart final : public NodeSetPart {
public:
    WithoutSubtreePart(int first, int last) : first_(first), last_(last) {}
    unsigned root_content() const override { return NODE_CONTENT; }
    unsigned start(const NodeElement &element) override {
        return element.ordinal >= first_ && element.ordinal <= last_ ? 0u : NODE_ELEMENT | NODE_CONTENT;
    }
    void end() override {}

private:
    int first_;
    int last_;
};

}  // namespace

std::unique_ptr<NodeSetPart> subtree_part(int ordinal) { return std::make_unique<SubtreePart>(ordinal); }

std::unique_ptr<NodeSetPart> without_subtree_part(int first, int last) {
    return std::make_unique<WithoutSubtreePart>(first, last);
}

NodeFilter NodeSet::filter() {
    NodeFilter f;
    f.rootContent = NODE_CONTENT;
    for (const auto &part : parts_)
        f.rootContent &= part->root_content();
    f.start = start_all;
    f.end = end_all;
    f.user = this;
    elements_ = 0;
    return f;
}

bool NodeSet::may_rerun() const {
    for (const auto &part : parts_)
        if (part->may_rerun())
            return true;
    return false;
}

bool NodeSet::rerun() {
    bool again = false;
    for (const auto &part : parts_)
        again = part->rerun() || again;
    return again;
}

// Every part sees every element. A part's refusal matters only for an
// element the others keep: what they leave out is no node of the set.
// A part that runs out of memory (its stack grows at a new depth) stops the
// run: no exception passes through the parser.
unsigned NodeSet::start_all(void *user, const NodeElement &element) {
    NodeSet *set = static_cast<NodeSet *>(user);
    unsigned verdict = NODE_ELEMENT | NODE_CONTENT;
    unsigned keptByOthers = NODE_ELEMENT;
    unsigned without = 0;  // an attribute or namespace node any part leaves out is out
    bool refused = false;
    try {
        for (const auto &part : set->parts_) {
            const unsigned v = part->start(element);
            verdict &= v;
            without |= v & (NODE_WITHOUT_ATTRIBUTES | NODE_WITHOUT_NAMESPACES);
            if ((v & NODE_REFUSED) != 0)
                refused = true;
            else
                keptByOthers &= v;
        }
    } catch (const std::bad_alloc &) {
        return NODE_NO_MEMORY;
    }
    verdict &= NODE_ELEMENT | NODE_CONTENT;
    if (refused && keptByOthers != 0)
        verdict |= NODE_REFUSED;
    if ((verdict & NODE_ELEMENT) != 0) {
        verdict |= without;
        ++set->elements_;
    }
    return verdict;
}

void NodeSet::end_all(void *user) {
    for (const auto &part : static_cast<NodeSet *>(user)->parts_)
        part->end();
}
