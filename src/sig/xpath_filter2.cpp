// XPath Filter 2.0 (its section 3) as a node-set part. Each XPath element's
// expression is evaluated once, with the root node as context, giving a
// node-set S; its filter is the subtree expansion of S (each node of S with
// its descendants, attributes and namespace nodes). Starting from every node
// of the document, the filters apply in order: intersect keeps what is in
// the filter, subtract removes it, union adds it; the transform's output is
// its input intersected with the result (the intersection of parts).
//
// The expressions supported select elements known by their name anywhere
// (/descendant::N, //N, /descendant-or-self::N), fixed elements (id(),
// here() and its ancestors) or the whole document (/). An expansion is a set
// of whole subtrees, so an element and all of its children share a verdict:
// per depth the part keeps which filters the element is inside of.
#include <cstdint>

#include "parser/parser.h"
#include "sig/algorithms.h"
#include "sig/model.h"
#include "sig/xpath.h"

namespace xpath {
namespace {

constexpr size_t MAX_FILTERS = 64;  // one bit each in a frame

enum class Combine : unsigned char { Intersect, Subtract, Union };

struct Filter {
    Combine combine;
    bool root = false;                 // / selected: the whole document
    std::vector<ResolvedTest> names;   // every element that passes one
    std::vector<int> fixed;            // ordinals
    std::vector<std::string> fixedIds;  // for each fixed one, its Id to confirm, or empty
};

class Filter2Part final : public NodeSetPart {
public:
    explicit Filter2Part(std::vector<Filter> filters) : filters_(std::move(filters)) {}

    unsigned root_content() const override {
        std::uint64_t inside = 0;
        for (size_t i = 0; i < filters_.size(); ++i) {
            if (filters_[i].root)
                inside |= std::uint64_t{1} << i;
        }
        return combined(inside) ? NODE_COMMENT | NODE_PI : 0u;
    }

    unsigned start(const NodeElement &element) override {
        if (element.depth == 1)
            stack_.clear();  // a run that ended early before this one
        std::uint64_t inside = stack_.empty() ? 0 : stack_.back();
        bool refused = false;
        for (size_t i = 0; i < filters_.size(); ++i) {
            const std::uint64_t bit = std::uint64_t{1} << i;
            if (inside & bit)
                continue;
            const Filter &f = filters_[i];
            bool starts = f.root;
            for (const ResolvedTest &t : f.names)
                starts = starts || element_passes(t, element.nsUri, element.localName, element.qName);
            for (size_t k = 0; k < f.fixed.size(); ++k) {
                if (f.fixed[k] != element.ordinal)
                    continue;
                starts = true;
                if (!f.fixedIds[k].empty() && !has_attribute_value(element.attributes, f.fixedIds[k]))
                    refused = true;  // not the element of the Id after all
            }
            if (starts)
                inside |= bit;
        }
        stack_.push_back(inside);
        if (refused)
            return NODE_REFUSED;
        return combined(inside) ? NODE_ELEMENT | NODE_CONTENT : 0u;
    }

    void end() override {
        if (!stack_.empty())
            stack_.pop_back();
    }

private:
    bool combined(std::uint64_t inside) const {
        bool in = true;  // every node of the document
        for (size_t i = 0; i < filters_.size(); ++i) {
            const bool filter = (inside >> i & 1) != 0;
            switch (filters_[i].combine) {
            case Combine::Intersect: in = in && filter; break;
            case Combine::Subtract: in = in && !filter; break;
            case Combine::Union: in = in || filter; break;
            }
        }
        return in;
    }

    std::vector<Filter> filters_;
    std::vector<std::uint64_t> stack_;  // by depth: the filters the element is inside of
};

// One path of a filter's union into f.
bool add_path(const Ast &ast, const Node &path, const SigXPath &xpath, const IdTable &ids, Filter *f,
              std::string *why) {
    const Step *steps = ast.steps.data() + path.firstStep;
    switch (path.start) {
    case Start::Here: {
        std::vector<int> ordinals;
        if (!here_nodes(ast, path, xpath, FILTER2_TRANSFORM.data(), &ordinals, why))
            return false;
        for (int ordinal : ordinals) {
            if (ordinal == 0) {
                f->root = true;
            } else {
                f->fixed.push_back(ordinal);
                f->fixedIds.emplace_back();
            }
        }
        return true;
    }
    case Start::Id: {
        if (path.steps > 0)
            return *why = "a path from id()", false;
        std::vector<IdElement> elements;
        if (!id_elements(ids, path.text, &elements, why))
            return false;
        for (IdElement &e : elements) {
            f->fixed.push_back(e.ordinal);
            f->fixedIds.push_back(std::move(e.id));
        }
        return true;
    }
    case Start::Root: {
        if (path.steps == 0)
            return f->root = true;
        const Step &last = steps[path.steps - 1];
        bool form = false;
        if (path.steps == 1)
            form = last.axis == Axis::Descendant || last.axis == Axis::DescendantOrSelf;
        else if (path.steps == 2 && steps[0].axis == Axis::DescendantOrSelf && steps[0].test.type == NodeTest::Node &&
                 steps[0].position == 0)
            form = last.axis == Axis::Child;
        const bool elementTest = last.test.type == NodeTest::Name || last.test.type == NodeTest::AnyInNamespace ||
                                 last.test.type == NodeTest::AnyName;
        if (!form || !elementTest || last.position != 0)
            break;
        ResolvedTest test;
        if (!resolve_test(last.test, xpath, &test, why))
            return false;
        f->names.push_back(std::move(test));
        return true;
    }
    case Start::Context:
        break;
    }
    *why = "a filter other than /, //N, /descendant::N, id(), here()/ancestor::N[1]";
    return false;
}

bool compile_filter(const Ast &ast, const SigXPath &xpath, const IdTable &ids, Filter *f, std::string *why) {
    const UnionWalk walk =
        each_union_path(ast, ast.root, [&](const Node &n) { return add_path(ast, n, xpath, ids, f, why); });
    if (walk == UnionWalk::notAPath)
        *why = "a filter of other than a node-set";
    return walk == UnionWalk::done;
}

}  // namespace
}  // namespace xpath

std::unique_ptr<NodeSetPart> filter2_part(const std::vector<SigXPath> &filters, const IdTable &ids, std::string *why) {
    using namespace xpath;
    if (filters.empty()) {
        *why = "an XPath Filter 2.0 transform without XPath elements";
        return nullptr;
    }
    if (filters.size() > MAX_FILTERS) {
        *why = "an XPath Filter 2.0 transform of more than " + std::to_string(MAX_FILTERS) + " XPath elements";
        return nullptr;
    }
    std::vector<Filter> compiled;
    for (const SigXPath &x : filters) {
        Filter f;
        if (x.filter == "intersect") {
            f.combine = Combine::Intersect;
        } else if (x.filter == "subtract") {
            f.combine = Combine::Subtract;
        } else if (x.filter == "union") {
            f.combine = Combine::Union;
        } else {
            *why = "unsupported XPath Filter 2.0 Filter \"" + x.filter + "\"";
            return nullptr;
        }
        Ast ast;
        std::string reason;
        if (!parse(x.expression, &ast, &reason) || !compile_filter(ast, x, ids, &f, &reason)) {
            *why = unsupported(x.expression, reason);
            return nullptr;
        }
        compiled.push_back(std::move(f));
    }
    return std::make_unique<Filter2Part>(std::move(compiled));
}
