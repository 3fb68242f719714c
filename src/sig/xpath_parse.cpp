// The XPath 1.0 tokenizer and parser (XPath 1.0 sections 2, 3 and 3.7) for
// what the parts can answer: location paths, unions, comparisons, or, and,
// unary minus, literals, numbers and the functions the signature layer
// needs. Arithmetic, variables, filter predicates other than [n] and other
// functions are refused here, with the token that was not understood.
#include <charconv>
#include <cstring>

#include "sig/xpath.h"

namespace xpath {
namespace {

enum class Tok : unsigned char {
    End, LParen, RParen, LBracket, RBracket, Dot, DotDot, At, Comma, ColonColon, Slash, SlashSlash, Pipe,
    Plus, Minus, Eq, Ne, Lt, Le, Gt, Ge, Multiply, NameTest, NodeType, Function, AxisName, OperatorName,
    Literal, Number, Variable, Bad,
};

struct Token {
    Tok type = Tok::End;
    std::string_view text;  // names, literals (without quotes), numbers
};

bool name_start(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80; }
bool name_char(unsigned char c) { return name_start(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }
bool digit(char c) { return c >= '0' && c <= '9'; }
bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// XPath 1.0 section 3.7: the token before decides whether * and an NCName
// are operators.
bool operator_may_follow(Tok t) {
    switch (t) {
    case Tok::End:  // no token before
    // An AxisName token takes its :: with it.
    case Tok::At: case Tok::ColonColon: case Tok::AxisName: case Tok::LParen: case Tok::LBracket: case Tok::Comma:
    case Tok::OperatorName: case Tok::Multiply: case Tok::Slash: case Tok::SlashSlash: case Tok::Pipe:
    case Tok::Plus: case Tok::Minus: case Tok::Eq: case Tok::Ne: case Tok::Lt: case Tok::Le: case Tok::Gt:
    case Tok::Ge:
        return false;
    default:
        return true;
    }
}

class Lexer {
public:
    explicit Lexer(std::string_view text) : text_(text) { advance(); }
    const Token &peek() const { return current_; }
    Token next() {
        Token t = current_;
        advance();
        return t;
    }

private:
    size_t skip_space(size_t i) const {
        while (i < text_.size() && space(text_[i]))
            ++i;
        return i;
    }
    size_t ncname_end(size_t i) const {
        while (i < text_.size() && name_char(static_cast<unsigned char>(text_[i])))
            ++i;
        return i;
    }
    void advance() {
        const Tok before = current_.type == Tok::End && !started_ ? Tok::End : current_.type;
        started_ = true;
        pos_ = skip_space(pos_);
        current_ = Token{};
        if (pos_ >= text_.size())
            return;
        const size_t start = pos_;
        const char c = text_[pos_];
        const char d = pos_ + 1 < text_.size() ? text_[pos_ + 1] : '\0';
        auto single = [&](Tok t, size_t n) {
            current_.type = t;
            current_.text = text_.substr(start, n);
            pos_ += n;
        };
        switch (c) {
        case '(': return single(Tok::LParen, 1);
        case ')': return single(Tok::RParen, 1);
        case '[': return single(Tok::LBracket, 1);
        case ']': return single(Tok::RBracket, 1);
        case '@': return single(Tok::At, 1);
        case ',': return single(Tok::Comma, 1);
        case '|': return single(Tok::Pipe, 1);
        case '+': return single(Tok::Plus, 1);
        case '-': return single(Tok::Minus, 1);
        case '=': return single(Tok::Eq, 1);
        case '$': return single(Tok::Variable, 1);
        case '!': return d == '=' ? single(Tok::Ne, 2) : single(Tok::Bad, 1);
        case '<': return d == '=' ? single(Tok::Le, 2) : single(Tok::Lt, 1);
        case '>': return d == '=' ? single(Tok::Ge, 2) : single(Tok::Gt, 1);
        case '/': return d == '/' ? single(Tok::SlashSlash, 2) : single(Tok::Slash, 1);
        case ':': return d == ':' ? single(Tok::ColonColon, 2) : single(Tok::Bad, 1);
        case '*': return single(operator_may_follow(before) ? Tok::Multiply : Tok::NameTest, 1);
        case '"':
        case '\'': {
            const size_t close = text_.find(c, pos_ + 1);
            if (close == std::string_view::npos)
                return single(Tok::Bad, text_.size() - pos_);
            current_.type = Tok::Literal;
            current_.text = text_.substr(pos_ + 1, close - pos_ - 1);
            pos_ = close + 1;
            return;
        }
        default:
            break;
        }
        if (digit(c) || (c == '.' && digit(d))) {
            size_t i = pos_;
            while (i < text_.size() && digit(text_[i]))
                ++i;
            if (i < text_.size() && text_[i] == '.') {
                ++i;
                while (i < text_.size() && digit(text_[i]))
                    ++i;
            }
            return single(Tok::Number, i - pos_);
        }
        if (c == '.')
            return d == '.' ? single(Tok::DotDot, 2) : single(Tok::Dot, 1);
        if (!name_start(static_cast<unsigned char>(c)))
            return single(Tok::Bad, 1);
        size_t end = ncname_end(pos_);
        if (operator_may_follow(before)) {
            // An OperatorName: and, or, mod, div (anything else is an error
            // of the expression, reported by the parser).
            return single(Tok::OperatorName, end - pos_);
        }
        const size_t after = skip_space(end);
        if (after + 1 < text_.size() && text_[after] == ':' && text_[after + 1] == ':') {
            current_.type = Tok::AxisName;
            current_.text = text_.substr(start, end - start);
            pos_ = after + 2;
            return;
        }
        // A QName or NCName:* is written without spaces around its colon.
        if (end + 1 < text_.size() && text_[end] == ':' && text_[end + 1] == '*') {
            return single(Tok::NameTest, end + 2 - pos_);
        }
        if (end + 1 < text_.size() && text_[end] == ':' && name_start(static_cast<unsigned char>(text_[end + 1])))
            end = ncname_end(end + 1);
        const size_t afterName = skip_space(end);
        if (afterName < text_.size() && text_[afterName] == '(') {
            const std::string_view name = text_.substr(start, end - start);
            const bool nodeType =
                name == "node" || name == "text" || name == "comment" || name == "processing-instruction";
            current_.type = nodeType ? Tok::NodeType : Tok::Function;
            current_.text = name;
            pos_ = end;
            return;
        }
        return single(Tok::NameTest, end - pos_);
    }

    std::string_view text_;
    size_t pos_ = 0;
    bool started_ = false;
    Token current_;
};

struct Parser {
    Lexer lex;
    Ast *ast;
    std::string *why;
    int nesting = 0;

    bool fail(std::string reason) {
        if (why->empty())
            *why = std::move(reason);
        return false;
    }
    bool fail_at(const Token &t) {
        if (t.type == Tok::End)
            return fail("unexpected end");
        return fail("at \"" + std::string(t.text) + "\"");
    }
    bool room() {
        if (ast->nodes.size() + ast->steps.size() >= static_cast<size_t>(MAX_NODES))
            return fail("too long");
        return true;
    }
    // The index of a new node, or -1.
    int add(Node node) {
        if (!room())
            return -1;
        ast->nodes.push_back(std::move(node));
        return static_cast<int>(ast->nodes.size()) - 1;
    }
    bool enter() {
        if (++nesting > MAX_NESTING)
            return fail("nested too deeply");
        return true;
    }

    int binary(Op op, int left, int right) {
        Node n;
        n.op = op;
        n.left = left;
        n.right = right;
        return add(std::move(n));
    }

    int parse_or() {
        int left = parse_and();
        while (left >= 0 && lex.peek().type == Tok::OperatorName && lex.peek().text == "or") {
            lex.next();
            const int right = parse_and();
            left = right < 0 ? -1 : binary(Op::Or, left, right);
        }
        return left;
    }
    int parse_and() {
        int left = parse_equality();
        while (left >= 0 && lex.peek().type == Tok::OperatorName && lex.peek().text == "and") {
            lex.next();
            const int right = parse_equality();
            left = right < 0 ? -1 : binary(Op::And, left, right);
        }
        return left;
    }
    int parse_equality() {
        int left = parse_relational();
        while (left >= 0 && (lex.peek().type == Tok::Eq || lex.peek().type == Tok::Ne)) {
            const Op op = lex.next().type == Tok::Eq ? Op::Eq : Op::Ne;
            const int right = parse_relational();
            left = right < 0 ? -1 : binary(op, left, right);
        }
        return left;
    }
    int parse_relational() {
        int left = parse_unary();
        for (;;) {
            if (left < 0)
                return -1;
            Op op;
            switch (lex.peek().type) {
            case Tok::Lt: op = Op::Lt; break;
            case Tok::Le: op = Op::Le; break;
            case Tok::Gt: op = Op::Gt; break;
            case Tok::Ge: op = Op::Ge; break;
            default: return left;
            }
            lex.next();
            const int right = parse_unary();
            left = right < 0 ? -1 : binary(op, left, right);
        }
    }
    int parse_unary() {
        if (lex.peek().type != Tok::Minus)
            return parse_union();
        lex.next();
        if (!enter())
            return -1;
        const int operand = parse_unary();
        --nesting;
        return operand < 0 ? -1 : binary(Op::Neg, operand, -1);
    }
    int parse_union() {
        int left = parse_path();
        while (left >= 0 && lex.peek().type == Tok::Pipe) {
            lex.next();
            const int right = parse_path();
            left = right < 0 ? -1 : binary(Op::Union, left, right);
        }
        return left;
    }

    static bool starts_step(Tok t) {
        return t == Tok::Dot || t == Tok::DotDot || t == Tok::At || t == Tok::AxisName || t == Tok::NameTest ||
               t == Tok::NodeType;
    }

    bool add_step(Step step) {
        if (!room())
            return false;
        ast->steps.push_back(std::move(step));
        return true;
    }

    // Steps of a relative location path, after a / or // already taken
    // (slashSlash: the descendant-or-self::node() step it stands for first).
    bool parse_relative_steps(Node *path, bool slashSlash) {
        for (;;) {
            if (slashSlash) {
                Step any;
                any.axis = Axis::DescendantOrSelf;
                if (!add_step(std::move(any)))
                    return false;
                ++path->steps;
            }
            if (!parse_step(path))
                return false;
            if (lex.peek().type == Tok::Slash) {
                lex.next();
                slashSlash = false;
            } else if (lex.peek().type == Tok::SlashSlash) {
                lex.next();
                slashSlash = true;
            } else {
                return true;
            }
        }
    }

    bool parse_step(Node *path) {
        Step step;
        Token t = lex.next();
        if (t.type == Tok::Dot || t.type == Tok::DotDot) {
            step.axis = t.type == Tok::Dot ? Axis::Self : Axis::Parent;
            if (!add_step(std::move(step)))
                return false;
            ++path->steps;
            return true;
        }
        if (t.type == Tok::At) {
            step.axis = Axis::Attribute;
            t = lex.next();
        } else if (t.type == Tok::AxisName) {
            static constexpr struct {
                const char *name;
                Axis axis;
            } AXES[] = {
                {"child", Axis::Child}, {"descendant", Axis::Descendant},
                {"descendant-or-self", Axis::DescendantOrSelf}, {"self", Axis::Self}, {"parent", Axis::Parent},
                {"ancestor", Axis::Ancestor}, {"ancestor-or-self", Axis::AncestorOrSelf},
                {"attribute", Axis::Attribute}, {"following", Axis::Other}, {"following-sibling", Axis::Other},
                {"preceding", Axis::Other}, {"preceding-sibling", Axis::Other}, {"namespace", Axis::Other},
            };
            bool known = false;
            for (const auto &a : AXES) {
                if (t.text == a.name) {
                    step.axis = a.axis;
                    known = true;
                }
            }
            if (!known)
                return fail("axis \"" + std::string(t.text) + "\"");
            t = lex.next();
        }
        if (t.type == Tok::NameTest) {
            const size_t colon = t.text.find(':');
            if (t.text == "*") {
                step.test.type = NodeTest::AnyName;
            } else if (colon != std::string_view::npos && t.text.substr(colon + 1) == "*") {
                step.test.type = NodeTest::AnyInNamespace;
                step.test.prefix = t.text.substr(0, colon);
            } else {
                step.test.type = NodeTest::Name;
                if (colon != std::string_view::npos) {
                    step.test.prefix = t.text.substr(0, colon);
                    step.test.local = t.text.substr(colon + 1);
                } else {
                    step.test.local = t.text;
                }
            }
        } else if (t.type == Tok::NodeType) {
            step.test.type = t.text == "node"      ? NodeTest::Node
                             : t.text == "text"    ? NodeTest::Text
                             : t.text == "comment" ? NodeTest::Comment
                                                   : NodeTest::PI;
            lex.next();  // (
            if (step.test.type == NodeTest::PI && lex.peek().type == Tok::Literal) {
                step.test.hasTarget = true;
                step.test.local = lex.next().text;
            }
            if (lex.peek().type != Tok::RParen)
                return fail_at(lex.peek());
            lex.next();
        } else {
            return fail_at(t);
        }
        if (lex.peek().type == Tok::LBracket) {
            lex.next();
            const Token n = lex.next();
            int position = 0;
            const bool integer = n.type == Tok::Number &&
                                 std::from_chars(n.text.data(), n.text.data() + n.text.size(), position).ptr ==
                                     n.text.data() + n.text.size();
            if (!integer || position < 1 || lex.peek().type != Tok::RBracket)
                return fail("a predicate other than [n]");
            lex.next();
            step.position = position;
            if (lex.peek().type == Tok::LBracket)
                return fail("a second predicate");
        }
        if (!add_step(std::move(step)))
            return false;
        ++path->steps;
        return true;
    }

    int parse_path() {
        const Token &t = lex.peek();
        Node path;
        path.op = Op::Path;
        path.firstStep = static_cast<int>(ast->steps.size());
        if (t.type == Tok::Slash || t.type == Tok::SlashSlash) {
            const bool slashSlash = lex.next().type == Tok::SlashSlash;
            path.start = Start::Root;
            if (slashSlash || starts_step(lex.peek().type)) {
                if (!parse_relative_steps(&path, slashSlash))
                    return -1;
            }
            return add(std::move(path));
        }
        if (starts_step(t.type)) {
            if (!parse_relative_steps(&path, false))
                return -1;
            return add(std::move(path));
        }
        const int primary = parse_primary();
        if (primary < 0)
            return -1;
        if (lex.peek().type == Tok::LBracket)
            return fail("a predicate on an expression"), -1;
        if (lex.peek().type != Tok::Slash && lex.peek().type != Tok::SlashSlash)
            return primary;
        // here()/... or id('x')/...: the primary was made a path of no steps.
        Node &from = ast->nodes[static_cast<size_t>(primary)];
        if (from.op != Op::Path)
            return fail_at(lex.peek()), -1;
        const bool slashSlash = lex.next().type == Tok::SlashSlash;
        from.firstStep = static_cast<int>(ast->steps.size());
        Node steps = from;
        if (!parse_relative_steps(&steps, slashSlash))
            return -1;
        ast->nodes[static_cast<size_t>(primary)] = std::move(steps);
        return primary;
    }

    int parse_primary() {
        const Token t = lex.next();
        switch (t.type) {
        case Tok::LParen: {
            if (!enter())
                return -1;
            const int inner = parse_or();
            --nesting;
            if (inner < 0)
                return -1;
            if (lex.peek().type != Tok::RParen)
                return fail_at(lex.peek()), -1;
            lex.next();
            return inner;
        }
        case Tok::Literal: {
            Node n;
            n.op = Op::Literal;
            n.text = t.text;
            return add(std::move(n));
        }
        case Tok::Number: {
            Node n;
            n.op = Op::Number;
            std::from_chars(t.text.data(), t.text.data() + t.text.size(), n.number, std::chars_format::fixed);
            return add(std::move(n));
        }
        case Tok::Function:
            return parse_call(t.text);
        case Tok::Variable:
            return fail("variables"), -1;
        default:
            return fail_at(t), -1;
        }
    }

    int parse_call(std::string_view name) {
        static constexpr struct {
            const char *name;
            int arguments;
        } FUNCTIONS[] = {
            {"not", 1}, {"true", 0}, {"false", 0}, {"boolean", 1}, {"count", 1}, {"id", 1}, {"here", 0},
        };
        int arity = -1;
        for (const auto &f : FUNCTIONS) {
            if (name == f.name)
                arity = f.arguments;
        }
        if (arity < 0)
            return fail("function " + std::string(name) + "()"), -1;
        lex.next();  // (
        if (!enter())
            return -1;
        int argument = -1;
        if (lex.peek().type != Tok::RParen) {
            argument = parse_or();
            if (argument < 0)
                return -1;
        }
        --nesting;
        if (lex.peek().type == Tok::Comma || (argument >= 0) != (arity == 1))
            return fail("arguments of " + std::string(name) + "()"), -1;
        if (lex.peek().type != Tok::RParen)
            return fail_at(lex.peek()), -1;
        lex.next();
        Node n;
        if (name == "here" || name == "id") {
            // Node-sets that a path may go on from.
            n.op = Op::Path;
            n.start = name == "here" ? Start::Here : Start::Id;
            n.firstStep = static_cast<int>(ast->steps.size());
            if (n.start == Start::Id) {
                const Node &literal = ast->nodes[static_cast<size_t>(argument)];
                if (literal.op != Op::Literal)
                    return fail("id() of other than a literal"), -1;
                n.text = literal.text;
            }
            return add(std::move(n));
        }
        n.op = Op::Call;
        n.text = name;
        n.left = argument;
        return add(std::move(n));
    }
};

}  // namespace

bool parse(std::string_view expression, Ast *ast, std::string *why) {
    *ast = Ast{};
    why->clear();
    if (expression.size() > MAX_EXPRESSION)
        return *why = "longer than " + std::to_string(MAX_EXPRESSION) + " bytes", false;
    Parser p{Lexer(expression), ast, why};
    ast->root = p.parse_or();
    if (ast->root < 0)
        return false;
    if (p.lex.peek().type != Tok::End) {
        const Token &t = p.lex.peek();
        const bool arithmetic = t.type == Tok::Plus || t.type == Tok::Minus || t.type == Tok::Multiply ||
                                (t.type == Tok::OperatorName && (t.text == "div" || t.text == "mod"));
        return p.fail(arithmetic ? "arithmetic" : "at \"" + std::string(t.text) + "\""), false;
    }
    return true;
}

std::string unsupported(std::string_view expression, std::string_view why) {
    std::string out = "unsupported XPath expression \"";
    out.append(expression);
    out += '"';
    if (!why.empty()) {
        out += " (";
        out.append(why);
        out += ')';
    }
    return out;
}

}  // namespace xpath
