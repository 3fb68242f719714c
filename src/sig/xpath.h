// The XPath transform and XPath Filter 2.0 as parts of a reference's
// node-set (node_set.h), for the expressions a streaming run can answer
// element by element: booleans over the context node's own chain of
// ancestors, its attributes, here() and id(), and the existence of an
// element anywhere in the document.
//
// An expression is parsed once into a small tree (xpath::Ast,
// xpath_parse.cpp); each part (xpath.cpp, xpath_filter2.cpp) compiles the
// tree into what it evaluates per element, and refuses what it cannot
// answer exactly, so that an expression is never guessed at.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sig/node_set.h"

struct SigXPath;
class IdTable;

// The XPath transform's part, or null with *why set to the reason (it quotes the expression).
// With an absolute path (assumed to find an element until a run shows
// otherwise) may_rerun() is true: the first run settles the assumptions, and
// refusals met before they were confirmed wait for the run after it, which
// rerun() asks for when the node-set changed. here() is the XPath element,
// in the XML Signature namespace.
// start() grows the part's stack by depth (std::bad_alloc at a new deepest
// element, none otherwise).
std::unique_ptr<NodeSetPart> xpath_transform_part(const SigXPath &xpath, const IdTable &ids, std::string *why);
// The XPath Filter 2.0 transform's part for its XPath elements in order, or null with *why.
// Its verdicts are final in one run; here() is the XPath element of the
// filter's namespace.
std::unique_ptr<NodeSetPart> filter2_part(const std::vector<SigXPath> &filters, const IdTable &ids, std::string *why);

namespace xpath {

// Bounds on what an expression may make the parser and the parts spend.
inline constexpr size_t MAX_EXPRESSION = 4096;  // bytes
inline constexpr int MAX_NODES = 256;           // of the tree, steps included
inline constexpr int MAX_NESTING = 32;          // parentheses, arguments, unary minus

enum class Axis : unsigned char {
    Child, Descendant, DescendantOrSelf, Self, Parent, Ancestor, AncestorOrSelf, Attribute,
    Other,  // following, preceding, their siblings, namespace: parsed, refused by the parts
};

struct NodeTest {
    enum Type : unsigned char { Name, AnyInNamespace, AnyName, Node, Text, Comment, PI };
    Type type = Node;
    std::string prefix;  // Name (may be empty), AnyInNamespace
    std::string local;   // Name; PI: the target when hasTarget
    bool hasTarget = false;
};

struct Step {
    Axis axis = Axis::Child;
    NodeTest test;
    int position = 0;  // the predicate [n]; 0: none (no other predicate is parsed)
};

enum class Op : unsigned char { Or, And, Eq, Ne, Lt, Le, Gt, Ge, Neg, Literal, Number, Call, Path, Union };

// Where a path starts: the context node, the root (an absolute path), or the
// node-set of here() or id('literal').
enum class Start : unsigned char { Context, Root, Here, Id };

struct Node {
    Op op = Op::Literal;
    int left = -1;   // operand; Call: the argument, -1 for none
    int right = -1;  // second operand
    std::string text;  // Literal; Call: the function's name; Path from id(): its literal
    double number = 0;
    Start start = Start::Context;  // Path
    int firstStep = 0;             // Path: its steps in Ast::steps
    int steps = 0;
};

struct Ast {
    std::vector<Node> nodes;
    std::vector<Step> steps;
    int root = -1;
};

// Parses the expression; false with *why (a short reason, without the text).
// The functions known are not, true, false, boolean, count, id and here.
[[nodiscard]] bool parse(std::string_view expression, Ast *ast, std::string *why);

// The reason of a refusal: unsupported XPath expression "<text>" (why).
std::string unsupported(std::string_view expression, std::string_view why);

}  // namespace xpath

// What the two parts share in compiling a tree.
namespace xpath {

// A node test with its prefix resolved through the XPath element's
// namespaces (the prefix xml is always bound; an unprefixed name is in no
// namespace, whatever the default namespace).
struct ResolvedTest {
    NodeTest::Type type = NodeTest::Node;
    std::string uri;
    std::string local;
    bool hasTarget = false;
};
[[nodiscard]] bool resolve_test(const NodeTest &test, const SigXPath &xpath, ResolvedTest *out, std::string *why);
// The element of the names as the parser gives them (localName empty for a
// name in no namespace) passes the test, as a principal node (an element).
bool element_passes(const ResolvedTest &test, const char *nsUri, const char *localName, const char *qName);

// The nodes of a path from here() (its steps on self, parent, ancestor or
// ancestor-or-self, with or without [1]), as ordinals, 0 for the root node.
// hereUri: the namespace of the XPath element itself (its name is XPath).
[[nodiscard]] bool here_nodes(const Ast &ast, const Node &path, const SigXPath &xpath, const char *hereUri,
                              std::vector<int> *ordinals, std::string *why);
// The elements of id('value'), one for each Id among the value's
// space-separated tokens that an element has, with that token; false with
// *why when several elements have one.
struct IdElement {
    int ordinal;
    std::string id;
};
[[nodiscard]] bool id_elements(const IdTable &ids, std::string_view value, std::vector<IdElement> *out,
                               std::string *why);
// The paths of the union at index (or the one path there), left to right,
// without recursion, each passed to add until it returns false.
enum class UnionWalk { done, notAPath, stopped };
template <class Add>
UnionWalk each_union_path(const Ast &ast, int index, Add add) {
    std::vector<int> pending{index};
    while (!pending.empty()) {
        const Node &n = ast.nodes[static_cast<size_t>(pending.back())];
        pending.pop_back();
        if (n.op == Op::Union) {
            pending.push_back(n.right);
            pending.push_back(n.left);
            continue;
        }
        if (n.op != Op::Path)
            return UnionWalk::notAPath;
        if (!add(n))
            return UnionWalk::stopped;
    }
    return UnionWalk::done;
}

// Some attribute of the list (a namespace declaration aside) has the value:
// confirms that the element the Id table names is the one (its hashes may
// collide).
bool has_attribute_value(const AttributeList *attributes, std::string_view value);

}  // namespace xpath
