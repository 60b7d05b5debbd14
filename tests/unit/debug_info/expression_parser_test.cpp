// The expression parser alone, with no program and no target: C's precedence and
// associativity, casts to every kind of type name, literals with their C types, and the
// refusals (bad input, constants too large, hostile length and nesting).
#include <gtest/gtest.h>

#include "program/debug_info/c_expr/parser.h"
#include "program/debug_info/debug_info.h"

namespace t51::program::debug::cexpr {
namespace {

std::string tree(const std::string &text) {
    NodePointer root;
    std::string error;
    if (!parseExpression(text, root, error)) return "error: " + error;
    return toSExpression(*root);
}

TEST(ExpressionParser, TreesFollowCPrecedenceAndAssociativity) {
    struct Case {
        const char *text, *tree;
    };
    const Case cases[] = {
        {"a + b * c", "(+ a (* b c))"},
        {"a - b - c", "(- (- a b) c)"},
        {"(a + b) * c", "(* (+ a b) c)"},
        {"a / b % c", "(% (/ a b) c)"},
        {"-x", "(- x)"},
        {"- -x", "(- (- x))"},
        {"!~+x", "(! (~ (+ x)))"},
        {"*p + 1", "(+ (* p) 1)"},
        {"&log[2]", "(& ([] log 2))"},
        {"a << 2 < b", "(< (<< a 2) b)"},
        {"a >> b >= c", "(>= (>> a b) c)"},
        {"a & b == c", "(& a (== b c))"},
        {"a | b ^ c & d", "(| a (^ b (& c d)))"},
        {"a != b", "(!= a b)"},
        {"a <= b", "(<= a b)"},
        {"a || b && c", "(|| a (&& b c))"},
        {"a ? b : c ? d : e", "(? a b (? c d e))"},
        {"a ? b, c : d", "(? a (, b c) d)"},
        {"a = b = c", "(= a (= b c))"},
        {"x += 1", "(+= x 1)"},
        {"x <<= y >> 1", "(<<= x (>> y 1))"},
        {"x |= 1, y", "(, (|= x 1) y)"},
        {"p->next->v", "(-> (-> p next) v)"},
        {"s.a[2].b", "(. ([] (. s a) 2) b)"},
        {"2[a]", "([] 2 a)"},
        {"sizeof x + 1", "(+ (sizeof x) 1)"},
        {"sizeof (x)", "(sizeof x)"},
        {"sizeof(struct reading)", "(sizeof \"struct reading\")"},
        {"sizeof(int) * 2", "(* (sizeof \"int\") 2)"},
        // casts: basic types in any spelling, <stdint.h> names, structures, memory spaces
        {"(unsigned char)300", "(cast \"unsigned char\" 300)"},
        {"(long)x", "(cast \"long\" x)"},
        {"(long int)x", "(cast \"long\" x)"},
        {"(unsigned)x", "(cast \"unsigned int\" x)"},
        {"(uint32_t)x", "(cast \"unsigned long\" x)"},
        {"(int8_t)x", "(cast \"char\" x)"},
        {"(double)x / 2", "(/ (cast \"float\" x) 2)"},
        {"(float)(int)f", "(cast \"float\" (cast \"int\" f))"},
        {"*(int *)p", "(* (cast \"int *\" p))"},
        {"(struct reading *)p", "(cast \"struct reading *\" p)"},
        {"(const struct reading *)p", "(cast \"struct reading *\" p)"},
        {"(__xdata int *)p", "(cast \"int __xdata *\" p)"},
        {"(char __code *)p", "(cast \"char __code *\" p)"},
        {"(char __data * __xdata *)p", "(cast \"char __data *__xdata *\" p)"},
        {"(int (*)[3])p", "(cast \"int (*)[3]\" p)"},
        {"(void *)0", "(cast \"void *\" 0)"},
        {"(__bit)x", "(cast \"bit\" x)"},
        {"(x)", "x"},
        {"(x) - 1", "(- x 1)"},
        // literals: C90's types on SDCC's sizes
        {"32767", "32767"},
        {"32768", "32768L"},
        {"-32768", "(- 32768L)"},
        {"65535", "65535L"},
        {"0xFFFF", "65535U"},
        {"0x7FFFFFFF", "2147483647L"},
        {"2147483648", "2147483648UL"},
        {"4294967295", "4294967295UL"},
        {"10u", "10U"},
        {"10l", "10L"},
        {"70000U", "70000UL"},
        {"0x10UL", "16UL"},
        {"0x10lu", "16UL"},
        {"017", "15"},
        {"0", "0"},
        {"0b101", "5"},
        {"'A'", "'A'"},
        {"'\\n'", "(char 10)"},
        {"'\\x41'", "'A'"},
        {"'\\0'", "(char 0)"},
        {"'\\377'", "(char 255)"},
        {"'\\''", "(char 39)"},
        {"'\\\\'", "(char 92)"},
        {"1.5", "1.5f"},
        {"2.5e1", "25f"},
        {".5", "0.5f"},
        {"1e3f", "1000f"},
        {"1.0E-2", "0.01f"},
    };
    for (const Case &c : cases) EXPECT_EQ(tree(c.text), c.tree) << c.text;
}

TEST(ExpressionParser, BadInputIsRefusedWithTheReason) {
    struct Case {
        const char *text, *error;
    };
    const Case cases[] = {
        {"", "an expression is missing"},
        {"a +", "an expression is missing"},
        {"(a", "missing )"},
        {"a[1", "missing ]"},
        {"a b", "unexpected 'b'"},
        {"a @ b", "unexpected '@'"},
        {"a ? b", "missing ':' of ?:"},
        {"s.", "a member name must follow ."},
        {"p->1", "a member name must follow ->"},
        {"4294967296", "integer constant 4294967296 is too large: the widest integer type here is unsigned long (32 bits)"},
        {"0x100000000", "integer constant 0x100000000 is too large"},
        {"99999999999999999999999", "integer constant 99999999999999999999999 is too large"},
        {"1ll", "'1ll': long long is not supported"},
        {"1lL", "bad number '1lL'"},
        {"1uu", "bad number '1uu'"},
        {"12x", "bad number '12x'"},
        {"08", "bad number '08'"},
        {"0x", "bad number '0x'"},
        {"1.5q", "bad number '1.5q'"},
        {"''", "empty character constant"},
        {"'ab'", "a character constant holds one character"},
        {"'a", "unclosed character constant"},
        {"'\\q'", "unknown escape \\q"},
        {"'\\x100'", "hexadecimal escape out of range for a char"},
        {"'\\x'", "\\x needs hexadecimal digits"},
        {"\"text\"", "string literals are not supported in expressions"},
        {"x++", "'++' changes a variable: use set var NAME = NAME + 1"},
        {"--x", "'--' changes a variable: use set var NAME = NAME - 1"},
        {"f(1)", "function calls are not supported"},
        {"(long long)x", "long long is not supported"},
        {"(unsigned float)x", "'unsigned float' is not a type"},
        {"(struct)x", "struct needs a name"},
        {"(int", "missing ')' after the type name"},
        {"int", "a type name ('int') where a value was expected"},
    };
    for (const Case &c : cases) {
        const std::string got = tree(c.text);
        EXPECT_EQ(got.substr(0, 7 + std::string(c.error).size()), "error: " + std::string(c.error)) << c.text;
    }
}

TEST(ExpressionParser, HostileLengthAndNestingAreRefusedNotFollowed) {
    const std::string tooLong = "the expression is too long";
    const std::string tooDeep = "the expression nests too deeply (at most 128 levels)";
    struct Case {
        std::string text;
        std::string error; // empty: parses
    };
    const Case cases[] = {
        {std::string(5000, '(') + "x" + std::string(5000, ')'), tooLong},
        {std::string(40000, '-') + "x", tooLong},
        {std::string(2000, '(') + "x" + std::string(2000, ')'), tooDeep},
        {[] {
             std::string s;
             for (int i = 0; i < 2000; ++i) s += "- ";
             return s + "x";
         }(),
         tooDeep},
        {std::string(2000, '!') + "x", tooDeep},
        {std::string(2000, '*') + "p", tooDeep},
        {[] { // a long left-leaning chain: shallow recursion, a deep tree
             std::string s = "1";
             for (int i = 0; i < 1000; ++i) s += "+1";
             return s;
         }(),
         tooDeep},
        {[] { // right-leaning assignments and conditionals
             std::string s;
             for (int i = 0; i < 1000; ++i) s += "a=";
             return s + "1";
         }(),
         tooDeep},
        {[] {
             std::string s;
             for (int i = 0; i < 700; ++i) s += "a?b:";
             return s + "c";
         }(),
         tooDeep},
        {"(int " + std::string(2000, '*') + ")p", tooDeep},
        {std::string(128, '(') + "x" + std::string(128, ')'), ""},
        {[] {
             std::string s;
             for (int i = 0; i < 120; ++i) s += "- ";
             return s + "x";
         }(),
         ""},
    };
    for (const Case &c : cases) {
        const std::string got = tree(c.text);
        if (c.error.empty()) {
            EXPECT_NE(got.rfind("error", 0), 0u) << got;
        } else {
            EXPECT_EQ(got.substr(0, 7 + c.error.size()), "error: " + c.error) << c.text.substr(0, 40);
        }
    }
    // A depth just inside the bound builds the whole tree.
    EXPECT_EQ(tree("((((x + 1))))"), "(+ x 1)");
    EXPECT_EQ(tree("- - -x"), "(- (- (- x)))");
    EXPECT_EQ(tree("---x"), "error: '--' changes a variable: use set var NAME = NAME - 1"); // C's longest token
}

TEST(ExpressionParser, TypeNamesStandAlone) {
    struct Case {
        const char *text, *type; // type empty: not a type name
    };
    const Case cases[] = {
        {"unsigned long", "unsigned long"},
        {"struct reading *", "struct reading *"},
        {"char __xdata *", "char __xdata *"},
        {"int [4]", "int [4]"},
        {"uint8_t", "unsigned char"},
        {"log", ""},
        {"x + 1", ""},
    };
    for (const Case &c : cases) {
        Type type;
        std::string error;
        const bool isType = parseTypeName(c.text, type, error);
        EXPECT_EQ(isType ? typeName(type) : "", c.type) << c.text;
        EXPECT_EQ(error, "") << c.text;
    }
    Type type;
    std::string error;
    EXPECT_FALSE(parseTypeName("unsigned long x", type, error));
    EXPECT_EQ(error, "unexpected 'x' after the type name");
}

} // namespace
} // namespace t51::program::debug::cexpr
