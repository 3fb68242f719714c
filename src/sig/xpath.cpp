// The XPath transform (XML Signature 6.6.3) as a node-set part: the
// expression is evaluated with each node of the document as context node,
// and the node is in when the result, as a boolean, is true.
//
// A streaming run sees an element's chain of ancestors and its attributes,
// nothing after it. So the part answers the expressions whose node-sets are
// drawn from the context node's ancestor-or-self chain (root included), from
// fixed nodes known before the run (here(), its ancestors, id()), and from
// absolute paths whose only question is whether some element exists: that
// one is assumed, recorded, and corrected by a second run (rerun()), which
// also comes when a refusal was met before the assumptions were confirmed.
//
// Per depth the part keeps a frame: the element's ordinal, which node tests
// it passes (one bit a test), and for each tracked set of tests the number of
// chain nodes down to it that pass and the depth of the nearest one. Each
// node's evaluation reads the frames of its parent and of itself only, so it
// costs the size of the expression, whatever the depth.
#include "sig/xpath.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "parser/parser.h"
#include "sig/algorithms.h"
#include "sig/id_table.h"
#include "sig/model.h"

namespace xpath {

bool resolve_test(const NodeTest &test, const SigXPath &xpath, ResolvedTest *out, std::string *why) {
    out->type = test.type;
    out->local = test.local;
    out->hasTarget = test.hasTarget;
    out->uri.clear();
    const bool prefixed = test.type == NodeTest::AnyInNamespace || (test.type == NodeTest::Name && !test.prefix.empty());
    if (!prefixed)
        return true;
    if (test.prefix == "xml") {
        out->uri = XML_NAMESPACE;
        return true;
    }
    for (const auto &[prefix, uri] : xpath.namespaces) {
        if (!prefix.empty() && prefix == test.prefix && !uri.empty()) {
            out->uri = uri;
            return true;
        }
    }
    *why = "prefix " + test.prefix + " not bound";
    return false;
}

bool element_passes(const ResolvedTest &test, const char *nsUri, const char *localName, const char *qName) {
    switch (test.type) {
    case NodeTest::Node:
    case NodeTest::AnyName:
        return true;
    case NodeTest::AnyInNamespace:
        return test.uri == nsUri;
    case NodeTest::Name:
        return test.uri == nsUri && test.local == (nsUri[0] ? localName : qName);
    default:
        return false;
    }
}

namespace {

// One node of the chain from here() up: the XPath element, its ancestors,
// the root node (ordinal 0).
struct HereNode {
    std::string_view uri;
    std::string_view local;
    int ordinal;
    bool root;
};

bool here_node_passes(const ResolvedTest &test, const HereNode &n) {
    if (n.root)
        return test.type == NodeTest::Node;
    switch (test.type) {
    case NodeTest::Node:
    case NodeTest::AnyName:
        return true;
    case NodeTest::AnyInNamespace:
        return test.uri == n.uri;
    case NodeTest::Name:
        return test.uri == n.uri && test.local == n.local;
    default:
        return false;
    }
}

}  // namespace

bool here_nodes(const Ast &ast, const Node &path, const SigXPath &xpath, const char *hereUri,
                std::vector<int> *ordinals, std::string *why) {
    // The ancestors may stop short of the document element (ordinal 1); the
    // root node follows only a list that reaches it.
    const bool complete = xpath.ancestors.empty() ? xpath.ordinal == 1 : xpath.ancestors.back().ordinal == 1;
    std::vector<HereNode> chain;
    chain.push_back({hereUri, "XPath", xpath.ordinal, false});
    for (const SigAncestor &a : xpath.ancestors)
        chain.push_back({a.nsUri, a.localName, a.ordinal, false});
    if (complete)
        chain.push_back({"", "", 0, true});
    ordinals->clear();
    if (path.steps == 0) {
        ordinals->push_back(xpath.ordinal);
        return true;
    }
    if (path.steps > 1) {
        *why = "a path of more than one step from here()";
        return false;
    }
    const Step &step = ast.steps[static_cast<size_t>(path.firstStep)];
    size_t from = 0;
    size_t to = 0;  // the nodes of the axis: chain[from, to)
    switch (step.axis) {
    case Axis::Self: from = 0, to = 1; break;
    case Axis::Parent: from = 1, to = 2; break;
    case Axis::Ancestor: from = 1, to = SIZE_MAX; break;
    case Axis::AncestorOrSelf: from = 0, to = SIZE_MAX; break;
    default:
        *why = "an axis from here() other than self, parent, ancestor, ancestor-or-self";
        return false;
    }
    ResolvedTest test;
    if (!resolve_test(step.test, xpath, &test, why))
        return false;
    // Reverse axes count [n] from the nearest node.
    int position = 0;
    for (size_t i = from; i < to && i < chain.size(); ++i) {
        if (!here_node_passes(test, chain[i]))
            continue;
        ++position;
        if (step.position == 0 || step.position == position)
            ordinals->push_back(chain[i].ordinal);
        if (step.position != 0 && step.position == position)
            return true;
    }
    if (!complete && to > chain.size()) {
        *why = "here()'s ancestors above those the signature shows";
        return false;
    }
    return true;
}

bool id_elements(const IdTable &ids, std::string_view value, std::vector<IdElement> *out, std::string *why) {
    out->clear();
    size_t i = 0;
    while (i < value.size()) {
        if (is_ws_byte(value[i])) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < value.size() && !is_ws_byte(value[end]))
            ++end;
        const std::string_view id = value.substr(i, end - i);
        i = end;
        const auto entry = ids.find(id);
        if (!entry)
            continue;
        if (entry->elements > 1) {
            *why = "the Id " + std::string(id) + " is on more than one element";
            return false;
        }
        out->push_back({entry->ordinal, std::string(id)});
    }
    return true;
}

bool has_attribute_value(const AttributeList *attributes, std::string_view value) {
    for (int i = 0; attributes != nullptr && i < attributes->count; ++i) {
        const auto *a = static_cast<const Attribute *>(stack_at(const_cast<AttributeList *>(attributes), i));
        if (a->kind != ATTR_DECL && std::string_view(a->value, static_cast<size_t>(a->valueLength)) == value)
            return true;
    }
    return false;
}

namespace {

constexpr int MAX_TESTS = 64;    // one bit each in a frame's mask
constexpr int MAX_MEMBERS = 32;  // of one union

// What a member of a union selects, for a context node.
enum class Member : unsigned char {
    Self,             // the context node, if it passes
    Parent,           // its parent, if it passes
    Ancestors,        // every ancestor that passes (tracked)
    AncestorsOrSelf,  // the same and the context node
    Nearest,          // the nearest ancestor that passes (tracked)
    NearestOrSelf,    // the context node if it passes, else that
    Fixed,            // a node known before the run (fixed_)
    Absolute,         // the elements of the document that pass: only whether one exists
};

struct SetMember {
    Member kind;
    int test = 0;     // bit of the test
    int tracker = -1; // Ancestors..NearestOrSelf
    int fixed = -1;   // Fixed
    int absolute = -1;
};

// A node-set of the expression: a union of members.
struct NodeSetExpr {
    std::vector<SetMember> members;
    std::uint64_t ancestorTests = 0;  // of Ancestors and AncestorsOrSelf: their union, tracked as one
    std::uint64_t selfTests = 0;      // of Self and AncestorsOrSelf
    int tracker = -1;                 // of ancestorTests, for count()
};

// A node known before the run, and where it stands on the current chain.
struct FixedNode {
    int ordinal;     // 0: the root node
    bool fromId;     // confirmed by an attribute value when it starts
    std::string id;
    int depth;       // on the chain at this depth, or -1
};

struct AbsoluteTest {
    int test;
    bool assumed = true;  // some element passes
    bool seen = false;    // one did, in some run
};

enum class Type : unsigned char { Boolean, Number, String, Attribute, Set };

enum class Code : unsigned char {
    Or, And, Not, True, False, ToBoolean, Count, Compare, Negate, Literal, Number, AttributeOf, Set,
};

struct Compiled {
    Code code;
    Type type;
    Op compare = Op::Eq;  // Compare
    int left = -1;
    int right = -1;
    double number = 0;
    std::string text;     // Literal
    int index = -1;       // AttributeOf: attributeTests_; Set, Count: sets_
};

// What an evaluation sees of its context node.
struct Context {
    int parentFrame;                  // frames 0 .. parentFrame are its ancestors
    std::uint64_t selfTests;          // the tests it passes
    const AttributeList *attributes;  // an element's (its frame is parentFrame + 1); null for other nodes
};

struct Value {
    Type type = Type::Boolean;
    bool boolean = false;
    double number = 0;
    std::string_view string;  // String; Attribute: the value when boolean (exists)
};

double string_number(std::string_view s) {
    // XPath's Number after optional white space; anything else is NaN.
    size_t b = 0;
    size_t e = s.size();
    while (b < e && is_ws_byte(s[b]))
        ++b;
    while (e > b && is_ws_byte(s[e - 1]))
        --e;
    s = s.substr(b, e - b);
    size_t i = s.empty() || s[0] != '-' ? 0 : 1;
    size_t digits = 0;
    bool dot = false;
    for (; i < s.size(); ++i) {
        if (s[i] >= '0' && s[i] <= '9')
            ++digits;
        else if (s[i] == '.' && !dot)
            dot = true;
        else
            return NAN;
    }
    if (digits == 0)
        return NAN;
    double n = 0;
    std::from_chars(s.data(), s.data() + s.size(), n, std::chars_format::fixed);
    return n;
}

bool number_boolean(double n) { return n != 0 && !std::isnan(n); }

bool compare_numbers(Op op, double a, double b) {
    switch (op) {
    case Op::Eq: return a == b;
    case Op::Ne: return a != b;
    case Op::Lt: return a < b;
    case Op::Le: return a <= b;
    case Op::Gt: return a > b;
    default: return a >= b;
    }
}

class XPathPart final : public NodeSetPart {
public:
    // Compiles the tree; false with *why.
    bool compile(const Ast &ast, const SigXPath &xpath, const IdTable &ids, std::string *why);

    unsigned root_content() const override;
    unsigned start(const NodeElement &element) override;
    void end() override;
    bool may_rerun() const override { return !absolute_.empty() && !reran_; }
    bool rerun() override;

private:
    struct Tracker {
        std::uint64_t tests;
    };
    struct Frame {
        int ordinal;
        std::uint64_t tests;
    };
    struct Count {
        std::int32_t count;    // chain nodes down to the frame that pass
        std::int32_t nearest;  // the depth of the nearest one, -1
    };

    // Compiling.
    int compile_node(const Ast &ast, int index, int nesting);
    int add(Compiled c);
    bool add_path(const Ast &ast, const Node &path, NodeSetExpr *set);
    int test_bit(const ResolvedTest &test);
    int tracker_of(std::uint64_t tests);
    int fixed_of(int ordinal, const std::string *id);
    bool fail(std::string reason) {
        if (why_->empty())
            *why_ = std::move(reason);
        return false;
    }

    // Evaluating.
    Value eval(int index, const Context &c) const;
    bool boolean(int index, const Context &c) const;
    bool set_nonempty(const NodeSetExpr &set, const Context &c) const;
    double set_count(const NodeSetExpr &set, const Context &c) const;
    bool verdict(const Context &c) const { return boolean(root_, c); }
    const Count &count_at(int frame, int tracker) const {
        return counts_[static_cast<size_t>(frame) * trackers_.size() + static_cast<size_t>(tracker)];
    }
    void push_frame(int ordinal, std::uint64_t tests);
    bool assumptions_confirmed() const {
        for (const AbsoluteTest &a : absolute_) {
            if (a.assumed && !a.seen)
                return false;
        }
        return true;
    }
    void reset();

    const SigXPath *xpath_ = nullptr;
    const IdTable *ids_ = nullptr;
    std::string *why_ = nullptr;

    std::vector<Compiled> code_;
    int root_ = -1;
    std::vector<ResolvedTest> tests_;
    std::vector<ResolvedTest> attributeTests_;
    std::vector<Tracker> trackers_;
    std::vector<NodeSetExpr> sets_;
    std::vector<FixedNode> fixed_;
    std::vector<AbsoluteTest> absolute_;
    bool reran_ = false;
    // A refusal met while an assumption was not yet confirmed: it may be the
    // assumption's, so the run is made again once the assumptions are known.
    bool deferred_ = false;

    // The tests each kind of node other than an element passes.
    std::uint64_t rootTests_ = 0;
    std::uint64_t textTests_ = 0;
    std::uint64_t commentTests_ = 0;
    std::uint64_t piTests_ = 0;
    std::uint64_t otherTests_ = 0;  // attributes, namespace nodes

    std::vector<Frame> frames_;  // frames_[0]: the root node
    std::vector<Count> counts_;  // frames_.size() x trackers_.size()
};

int XPathPart::add(Compiled c) {
    code_.push_back(std::move(c));
    return static_cast<int>(code_.size()) - 1;
}

int XPathPart::test_bit(const ResolvedTest &test) {
    for (size_t i = 0; i < tests_.size(); ++i) {
        const ResolvedTest &t = tests_[i];
        if (t.type == test.type && t.uri == test.uri && t.local == test.local && t.hasTarget == test.hasTarget)
            return static_cast<int>(i);
    }
    if (tests_.size() >= static_cast<size_t>(MAX_TESTS))
        return fail("too many node tests"), -1;
    tests_.push_back(test);
    return static_cast<int>(tests_.size()) - 1;
}

int XPathPart::tracker_of(std::uint64_t tests) {
    for (size_t i = 0; i < trackers_.size(); ++i) {
        if (trackers_[i].tests == tests)
            return static_cast<int>(i);
    }
    trackers_.push_back({tests});
    return static_cast<int>(trackers_.size()) - 1;
}

int XPathPart::fixed_of(int ordinal, const std::string *id) {
    for (size_t i = 0; i < fixed_.size(); ++i) {
        if (fixed_[i].ordinal == ordinal) {
            if (id != nullptr && !fixed_[i].fromId) {
                fixed_[i].fromId = true;
                fixed_[i].id = *id;
            }
            return static_cast<int>(i);
        }
    }
    fixed_.push_back({ordinal, id != nullptr, id != nullptr ? *id : std::string(), ordinal == 0 ? 0 : -1});
    return static_cast<int>(fixed_.size()) - 1;
}

// The members of one path (a part of a union), appended to set.
bool XPathPart::add_path(const Ast &ast, const Node &path, NodeSetExpr *set) {
    auto member = [&](SetMember m) {
        if (set->members.size() >= static_cast<size_t>(MAX_MEMBERS))
            return fail("too large a union");
        set->members.push_back(m);
        return true;
    };
    const Step *steps = ast.steps.data() + path.firstStep;
    if (path.start == Start::Here) {
        std::vector<int> ordinals;
        if (!here_nodes(ast, path, *xpath_, DSIG_NAMESPACE.data(), &ordinals, why_))
            return false;
        for (int ordinal : ordinals) {
            if (!member({Member::Fixed, 0, -1, fixed_of(ordinal, nullptr)}))
                return false;
        }
        return true;
    }
    if (path.start == Start::Id) {
        if (path.steps > 0)
            return fail("a path from id()");
        std::vector<IdElement> elements;
        if (!id_elements(*ids_, path.text, &elements, why_))
            return false;
        for (const IdElement &e : elements) {
            if (!member({Member::Fixed, 0, -1, fixed_of(e.ordinal, &e.id)}))
                return false;
        }
        return true;
    }
    if (path.start == Start::Root) {
        if (path.steps == 0)
            return member({Member::Fixed, 0, -1, fixed_of(0, nullptr)});
        // The forms that select every element passing one test:
        // /descendant::T, /descendant-or-self::T, //T, //self::T,
        // //ancestor-or-self::T, //descendant-or-self::T.
        const Step *last = &steps[path.steps - 1];
        bool form = false;
        if (path.steps == 1)
            form = last->axis == Axis::Descendant || last->axis == Axis::DescendantOrSelf;
        else if (path.steps == 2 && steps[0].axis == Axis::DescendantOrSelf && steps[0].test.type == NodeTest::Node &&
                 steps[0].position == 0)
            form = last->axis == Axis::Child || last->axis == Axis::Self || last->axis == Axis::AncestorOrSelf ||
                   last->axis == Axis::DescendantOrSelf || last->axis == Axis::Descendant;
        const bool elementTest = last->test.type == NodeTest::Name || last->test.type == NodeTest::AnyInNamespace ||
                                 last->test.type == NodeTest::AnyName;
        if (!form || last->position != 0 || !elementTest)
            return fail("an absolute path other than /, //N, /descendant::N, //ancestor-or-self::N");
        ResolvedTest test;
        if (!resolve_test(last->test, *xpath_, &test, why_))
            return false;
        const int bit = test_bit(test);
        if (bit < 0)
            return false;
        absolute_.push_back({bit});
        return member({Member::Absolute, bit, -1, -1, static_cast<int>(absolute_.size()) - 1});
    }
    if (path.steps != 1)
        return fail("a relative path of more than one step");
    const Step &step = steps[0];
    ResolvedTest test;
    if (!resolve_test(step.test, *xpath_, &test, why_))
        return false;
    const bool onSelf = step.axis == Axis::Self || step.axis == Axis::AncestorOrSelf;
    if (test.type == NodeTest::PI && test.hasTarget && onSelf)
        return fail("a processing instruction's target on the context node");
    if (step.axis == Axis::Attribute)
        return fail("an attribute step other than @name");
    const int bit = test_bit(test);
    if (bit < 0)
        return false;
    const std::uint64_t mask = std::uint64_t{1} << bit;
    switch (step.axis) {
    case Axis::Self:
    case Axis::Parent:
        if (step.position > 1)
            return true;  // a one-node axis has no second node
        if (step.axis == Axis::Self)
            set->selfTests |= mask;
        return member({step.axis == Axis::Self ? Member::Self : Member::Parent, bit});
    case Axis::Ancestor:
    case Axis::AncestorOrSelf: {
        const bool orSelf = step.axis == Axis::AncestorOrSelf;
        if (step.position > 1)
            return fail("a predicate other than [1] on a chain");
        if (step.position == 1)
            return member({orSelf ? Member::NearestOrSelf : Member::Nearest, bit, tracker_of(mask)});
        set->ancestorTests |= mask;
        if (orSelf)
            set->selfTests |= mask;
        return member({orSelf ? Member::AncestorsOrSelf : Member::Ancestors, bit, tracker_of(mask)});
    }
    default:
        return fail("an axis other than self, parent, ancestor, ancestor-or-self");
    }
}

// The index of the compiled node, or -1.
int XPathPart::compile_node(const Ast &ast, int index, int nesting) {
    if (nesting > MAX_NODES)
        return fail("nested too deeply"), -1;
    const Node &n = ast.nodes[static_cast<size_t>(index)];
    Compiled c;
    switch (n.op) {
    case Op::Or:
    case Op::And: {
        c.code = n.op == Op::Or ? Code::Or : Code::And;
        c.type = Type::Boolean;
        c.left = compile_node(ast, n.left, nesting + 1);
        c.right = c.left < 0 ? -1 : compile_node(ast, n.right, nesting + 1);
        return c.right < 0 ? -1 : add(std::move(c));
    }
    case Op::Eq: case Op::Ne: case Op::Lt: case Op::Le: case Op::Gt: case Op::Ge: {
        c.code = Code::Compare;
        c.type = Type::Boolean;
        c.compare = n.op;
        c.left = compile_node(ast, n.left, nesting + 1);
        c.right = c.left < 0 ? -1 : compile_node(ast, n.right, nesting + 1);
        if (c.right < 0)
            return -1;
        // A node-set of the chain has no string-values here: only its
        // boolean compares (with a boolean).
        const Type l = code_[static_cast<size_t>(c.left)].type;
        const Type r = code_[static_cast<size_t>(c.right)].type;
        if ((l == Type::Set && r != Type::Boolean) || (r == Type::Set && l != Type::Boolean))
            return fail("a comparison of a node-set's string-values"), -1;
        return add(std::move(c));
    }
    case Op::Neg:
        c.code = Code::Negate;
        c.type = Type::Number;
        c.left = compile_node(ast, n.left, nesting + 1);
        if (c.left >= 0 && code_[static_cast<size_t>(c.left)].type != Type::Number)
            return fail("unary minus of other than a number"), -1;
        return c.left < 0 ? -1 : add(std::move(c));
    case Op::Literal:
        c.code = Code::Literal;
        c.type = Type::String;
        c.text = n.text;
        return add(std::move(c));
    case Op::Number:
        c.code = Code::Number;
        c.type = Type::Number;
        c.number = n.number;
        return add(std::move(c));
    case Op::Call: {
        if (n.text == "true" || n.text == "false") {
            c.code = n.text == "true" ? Code::True : Code::False;
            c.type = Type::Boolean;
            return add(std::move(c));
        }
        c.left = compile_node(ast, n.left, nesting + 1);
        if (c.left < 0)
            return -1;
        const Type argument = code_[static_cast<size_t>(c.left)].type;
        if (n.text == "count") {
            if (argument != Type::Set && argument != Type::Attribute)
                return fail("count() of other than a node-set"), -1;
            if (argument == Type::Set) {
                for (const SetMember &m : sets_[static_cast<size_t>(code_[static_cast<size_t>(c.left)].index)].members) {
                    if (m.kind == Member::Absolute)
                        return fail("count() of an absolute path"), -1;
                }
            }
            c.code = Code::Count;
            c.type = Type::Number;
            return add(std::move(c));
        }
        c.code = n.text == "not" ? Code::Not : Code::ToBoolean;
        c.type = Type::Boolean;
        return add(std::move(c));
    }
    case Op::Path:
    case Op::Union: {
        // @name of the context node: a node-set of at most one attribute.
        if (n.op == Op::Path && n.start == Start::Context && n.steps == 1 &&
            ast.steps[static_cast<size_t>(n.firstStep)].axis == Axis::Attribute) {
            const Step &step = ast.steps[static_cast<size_t>(n.firstStep)];
            if (step.test.type != NodeTest::Name || step.position > 1)
                return fail("an attribute step other than @name"), -1;
            ResolvedTest test;
            if (!resolve_test(step.test, *xpath_, &test, why_))
                return -1;
            attributeTests_.push_back(test);
            c.code = Code::AttributeOf;
            c.type = Type::Attribute;
            c.index = static_cast<int>(attributeTests_.size()) - 1;
            return add(std::move(c));
        }
        NodeSetExpr set;
        switch (each_union_path(ast, index, [&](const Node &p) { return add_path(ast, p, &set); })) {
        case UnionWalk::done: break;
        case UnionWalk::notAPath: return fail("a union of other than paths"), -1;
        case UnionWalk::stopped: return -1;
        }
        if (set.ancestorTests != 0)
            set.tracker = tracker_of(set.ancestorTests);
        sets_.push_back(std::move(set));
        c.code = Code::Set;
        c.type = Type::Set;
        c.index = static_cast<int>(sets_.size()) - 1;
        return add(std::move(c));
    }
    }
    return fail("an expression"), -1;
}

bool XPathPart::compile(const Ast &ast, const SigXPath &xpath, const IdTable &ids, std::string *why) {
    xpath_ = &xpath;
    ids_ = &ids;
    why_ = why;
    root_ = compile_node(ast, ast.root, 0);
    why_ = nullptr;
    xpath_ = nullptr;
    ids_ = nullptr;
    if (root_ < 0)
        return false;
    for (size_t i = 0; i < tests_.size(); ++i) {
        const std::uint64_t bit = std::uint64_t{1} << i;
        switch (tests_[i].type) {
        case NodeTest::Node:
            rootTests_ |= bit, textTests_ |= bit, commentTests_ |= bit, piTests_ |= bit, otherTests_ |= bit;
            break;
        case NodeTest::Text: textTests_ |= bit; break;
        case NodeTest::Comment: commentTests_ |= bit; break;
        case NodeTest::PI: piTests_ |= bit; break;  // with a target: never on the context node (refused)
        default: break;
        }
    }
    reset();
    return true;
}

void XPathPart::push_frame(int ordinal, std::uint64_t tests) {
    const size_t depth = frames_.size();
    frames_.push_back({ordinal, tests});
    for (size_t t = 0; t < trackers_.size(); ++t) {
        Count c{0, -1};
        if (depth > 0)
            c = counts_[(depth - 1) * trackers_.size() + t];
        if ((tests & trackers_[t].tests) != 0) {
            ++c.count;
            c.nearest = static_cast<std::int32_t>(depth);
        }
        counts_.push_back(c);
    }
}

void XPathPart::reset() {
    frames_.clear();
    counts_.clear();
    for (FixedNode &f : fixed_)
        f.depth = f.ordinal == 0 ? 0 : -1;
    push_frame(0, rootTests_);
}

bool XPathPart::rerun() {
    if (reran_)
        return false;
    reran_ = true;
    bool wrong = false;
    for (AbsoluteTest &a : absolute_) {
        if (a.assumed && !a.seen) {
            a.assumed = false;
            wrong = true;
        }
    }
    const bool again = wrong || deferred_;
    deferred_ = false;
    reset();
    return again;
}

bool XPathPart::set_nonempty(const NodeSetExpr &set, const Context &c) const {
    for (const SetMember &m : set.members) {
        const std::uint64_t bit = std::uint64_t{1} << m.test;
        switch (m.kind) {
        case Member::Self:
            if (c.selfTests & bit) return true;
            break;
        case Member::Parent:
            if (frames_[static_cast<size_t>(c.parentFrame)].tests & bit) return true;
            break;
        case Member::Ancestors:
        case Member::Nearest:
            if (count_at(c.parentFrame, m.tracker).count > 0) return true;
            break;
        case Member::AncestorsOrSelf:
        case Member::NearestOrSelf:
            if ((c.selfTests & bit) || count_at(c.parentFrame, m.tracker).count > 0) return true;
            break;
        case Member::Fixed:
            return true;
        case Member::Absolute:
            if (absolute_[static_cast<size_t>(m.absolute)].assumed) return true;
            break;
        }
    }
    return false;
}

// The number of distinct nodes of the union: the chain's nodes by depth
// (those of the tracked union of the ancestor members counted at once, the
// context node, then each single node not counted yet), and the fixed nodes
// off the chain.
double XPathPart::set_count(const NodeSetExpr &set, const Context &c) const {
    const int selfDepth = c.parentFrame + 1;
    const bool selfIn = (c.selfTests & set.selfTests) != 0;
    long long n = set.tracker >= 0 ? count_at(c.parentFrame, set.tracker).count : 0;
    if (selfIn)
        ++n;
    std::array<int, MAX_MEMBERS> points{};
    size_t used = 0;
    std::array<int, MAX_MEMBERS> offChain{};
    size_t off = 0;
    for (const SetMember &m : set.members) {
        const std::uint64_t bit = std::uint64_t{1} << m.test;
        int depth = -1;
        switch (m.kind) {
        case Member::Parent:
            if (frames_[static_cast<size_t>(c.parentFrame)].tests & bit)
                depth = c.parentFrame;
            break;
        case Member::Nearest:
            depth = count_at(c.parentFrame, m.tracker).nearest;
            break;
        case Member::NearestOrSelf:
            depth = (c.selfTests & bit) ? selfDepth : count_at(c.parentFrame, m.tracker).nearest;
            break;
        case Member::Fixed: {
            const FixedNode &f = fixed_[static_cast<size_t>(m.fixed)];
            if (f.depth < 0) {
                bool seen = false;
                for (size_t i = 0; i < off; ++i)
                    seen = seen || offChain[i] == m.fixed;
                if (!seen) {
                    offChain[off++] = m.fixed;
                    ++n;
                }
                continue;
            }
            depth = f.depth;
            break;
        }
        case Member::Absolute:
            // Refused in count() when compiling.
        default:
            continue;  // Self, Ancestors, AncestorsOrSelf: counted above
        }
        if (depth < 0)
            continue;
        const bool counted = depth == selfDepth ? selfIn
                                                : (frames_[static_cast<size_t>(depth)].tests & set.ancestorTests) != 0;
        if (counted)
            continue;
        bool seen = false;
        for (size_t i = 0; i < used; ++i)
            seen = seen || points[i] == depth;
        if (!seen) {
            points[used++] = depth;
            ++n;
        }
    }
    return static_cast<double>(n);
}

bool XPathPart::boolean(int index, const Context &c) const {
    const Compiled &k = code_[static_cast<size_t>(index)];
    switch (k.code) {
    case Code::Or: return boolean(k.left, c) || boolean(k.right, c);
    case Code::And: return boolean(k.left, c) && boolean(k.right, c);
    case Code::Not: return !boolean(k.left, c);
    case Code::True: return true;
    case Code::False: return false;
    case Code::ToBoolean: return boolean(k.left, c);
    case Code::Set: return set_nonempty(sets_[static_cast<size_t>(k.index)], c);
    default: break;
    }
    const Value v = eval(index, c);
    switch (v.type) {
    case Type::Number: return number_boolean(v.number);
    case Type::String: return !v.string.empty();
    default: return v.boolean;
    }
}

Value XPathPart::eval(int index, const Context &c) const {
    const Compiled &k = code_[static_cast<size_t>(index)];
    Value v;
    v.type = k.type;
    switch (k.code) {
    case Code::Literal:
        v.string = k.text;
        return v;
    case Code::Number:
        v.number = k.number;
        return v;
    case Code::Negate:
        v.number = -eval(k.left, c).number;
        return v;
    case Code::Count: {
        const Compiled &of = code_[static_cast<size_t>(k.left)];
        v.number = of.type == Type::Attribute ? (eval(k.left, c).boolean ? 1 : 0)
                                              : set_count(sets_[static_cast<size_t>(of.index)], c);
        return v;
    }
    case Code::AttributeOf: {
        const ResolvedTest &test = attributeTests_[static_cast<size_t>(k.index)];
        for (int i = 0; c.attributes != nullptr && i < c.attributes->count; ++i) {
            const auto *a = static_cast<const Attribute *>(stack_at(const_cast<AttributeList *>(c.attributes), i));
            if (a->kind == ATTR_DECL || test.uri != a->nsUri)
                continue;
            if (test.local == (a->localName[0] ? a->localName : a->qName)) {
                v.boolean = true;
                v.string = std::string_view(a->value, static_cast<size_t>(a->valueLength));
                break;
            }
        }
        return v;
    }
    case Code::Compare:
        break;
    default:
        v.boolean = boolean(index, c);
        return v;
    }
    // XPath 1.0 section 3.4.
    const Value a = eval(k.left, c);
    const Value b = eval(k.right, c);
    const bool equality = k.compare == Op::Eq || k.compare == Op::Ne;
    auto to_number = [](const Value &x) {
        switch (x.type) {
        case Type::Number: return x.number;
        case Type::String: return string_number(x.string);
        default: return x.boolean ? 1.0 : 0.0;
        }
    };
    v.type = Type::Boolean;
    const bool aNodes = a.type == Type::Attribute;
    const bool bNodes = b.type == Type::Attribute;
    if (aNodes || bNodes) {
        const Value &other = aNodes ? b : a;
        if (other.type == Type::Boolean || other.type == Type::Set) {
            // The node-set as a boolean.
            const double x = aNodes ? (a.boolean ? 1 : 0) : to_number(a);
            const double y = bNodes ? (b.boolean ? 1 : 0) : to_number(b);
            v.boolean = equality ? ((x == y) == (k.compare == Op::Eq)) : compare_numbers(k.compare, x, y);
            return v;
        }
        // A node (an attribute) whose string-value compares true.
        if ((aNodes && !a.boolean) || (bNodes && !b.boolean))
            return v;
        const bool asNumbers = !equality || other.type == Type::Number;
        if (asNumbers) {
            const double x = aNodes ? string_number(a.string) : to_number(a);
            const double y = bNodes ? string_number(b.string) : to_number(b);
            v.boolean = compare_numbers(k.compare, x, y);
        } else {
            v.boolean = (a.string == b.string) == (k.compare == Op::Eq);
        }
        return v;
    }
    if (equality) {
        if (a.type == Type::Boolean || b.type == Type::Boolean || a.type == Type::Set || b.type == Type::Set) {
            const bool x = boolean(k.left, c);
            const bool y = boolean(k.right, c);
            v.boolean = (x == y) == (k.compare == Op::Eq);
        } else if (a.type == Type::Number || b.type == Type::Number) {
            v.boolean = compare_numbers(k.compare, to_number(a), to_number(b));
        } else {
            v.boolean = (a.string == b.string) == (k.compare == Op::Eq);
        }
        return v;
    }
    const double x = a.type == Type::Set ? (boolean(k.left, c) ? 1 : 0) : to_number(a);
    const double y = b.type == Type::Set ? (boolean(k.right, c) ? 1 : 0) : to_number(b);
    v.boolean = compare_numbers(k.compare, x, y);
    return v;
}

unsigned XPathPart::root_content() const {
    const Context comment{0, commentTests_, nullptr};
    const Context pi{0, piTests_, nullptr};
    return (verdict(comment) ? NODE_COMMENT : 0u) | (verdict(pi) ? NODE_PI : 0u);
}

unsigned XPathPart::start(const NodeElement &element) {
    if (element.depth == 1 && frames_.size() != 1)
        reset();  // a run that ended early before this one
    std::uint64_t tests = 0;
    for (size_t i = 0; i < tests_.size(); ++i) {
        if (element_passes(tests_[i], element.nsUri, element.localName, element.qName))
            tests |= std::uint64_t{1} << i;
    }
    const int parent = static_cast<int>(frames_.size()) - 1;
    push_frame(element.ordinal, tests);
    bool refused = false;
    for (FixedNode &f : fixed_) {
        if (f.ordinal != element.ordinal)
            continue;
        f.depth = parent + 1;
        if (f.fromId && !has_attribute_value(element.attributes, f.id))
            refused = true;  // not the element of the Id after all
    }
    for (AbsoluteTest &a : absolute_)
        a.seen = a.seen || (tests >> a.test & 1) != 0;
    if (refused)
        return NODE_REFUSED;

    const bool self = verdict({parent, tests, element.attributes});
    const int here = parent + 1;
    // The element's attributes and namespace nodes (every element has one,
    // for xml) answer alike here: they pass node() only, have no attributes,
    // and have the element as parent. In without their element is a
    // node-set the run does not render: refused.
    const bool others = verdict({here, otherTests_, nullptr});
    if (others && !self) {
        if (!assumptions_confirmed()) {
            deferred_ = true;
            return 0;
        }
        return NODE_REFUSED;
    }
    unsigned bits = self ? NODE_ELEMENT : 0u;
    if (self && !others)
        bits |= NODE_WITHOUT_ATTRIBUTES | NODE_WITHOUT_NAMESPACES;
    if (verdict({here, textTests_, nullptr}))
        bits |= NODE_TEXT;
    if (verdict({here, commentTests_, nullptr}))
        bits |= NODE_COMMENT;
    if (verdict({here, piTests_, nullptr}))
        bits |= NODE_PI;
    return bits;
}

void XPathPart::end() {
    const int depth = static_cast<int>(frames_.size()) - 1;
    if (depth <= 0)
        return;
    for (FixedNode &f : fixed_) {
        if (f.depth == depth)
            f.depth = -1;
    }
    frames_.pop_back();
    counts_.resize(counts_.size() - trackers_.size());
}

}  // namespace
}  // namespace xpath

std::unique_ptr<NodeSetPart> xpath_transform_part(const SigXPath &xpath, const IdTable &ids, std::string *why) {
    xpath::Ast ast;
    std::string reason;
    auto part = std::make_unique<xpath::XPathPart>();
    if (!xpath::parse(xpath.expression, &ast, &reason) || !part->compile(ast, xpath, ids, &reason)) {
        *why = xpath::unsupported(xpath.expression, reason);
        return nullptr;
    }
    return part;
}
