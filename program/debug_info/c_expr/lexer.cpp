#include "program/debug_info/c_expr/lexer.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace t51::program::debug::cexpr {
namespace {

bool isNameStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool isNameChar(char c) { return isNameStart(c) || std::isdigit(static_cast<unsigned char>(c)); }

int digitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 99;
}

// C90's rule with SDCC's sizes: the first type of the list that holds the value.
bool integerTypeFor(uint64_t value, bool decimal, bool suffixU, bool suffixL, IntegerType &type) {
    struct Candidate {
        IntegerType type;
        uint64_t max;
        bool unsignedType, longType;
    };
    static const Candidate candidates[] = {
        {IntegerType::Int, 0x7FFF, false, false},
        {IntegerType::UnsignedInt, 0xFFFF, true, false},
        {IntegerType::Long, 0x7FFFFFFF, false, true},
        {IntegerType::UnsignedLong, 0xFFFFFFFF, true, true},
    };
    for (const Candidate &c : candidates) {
        if (suffixU && !c.unsignedType) continue;
        if (suffixL && !c.longType) continue;
        // An unsuffixed decimal constant is never unsigned int (C90: int, long, unsigned long).
        if (decimal && !suffixU && c.type == IntegerType::UnsignedInt) continue;
        if (value <= c.max) return type = c.type, true;
    }
    return false;
}

bool number(const std::string &text, size_t &at, Token &token, std::string &error) {
    const size_t start = at;
    // A preprocessing number: digits, letters, dots and signed exponents.
    while (at < text.size()) {
        const char c = text[at];
        if ((c == '+' || c == '-') && at > start && std::strchr("eEpP", text[at - 1]) &&
            !(text[start] == '0' && start + 1 < text.size() && (text[start + 1] == 'x' || text[start + 1] == 'X') &&
              (text[at - 1] == 'e' || text[at - 1] == 'E'))) {
            ++at;
            continue;
        }
        if (!isNameChar(c) && c != '.') break;
        ++at;
    }
    const std::string word = text.substr(start, at - start);
    token.text = word;
    token.begin = start;
    token.end = at;
    auto bad = [&] { return error = "bad number '" + word + "'", false; };
    const bool hex = word.size() > 1 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X');
    const bool binary = word.size() > 1 && word[0] == '0' && (word[1] == 'b' || word[1] == 'B');
    if (!hex && !binary && word.find_first_of(".eE") != std::string::npos) {
        // SDCC's double is a float: every floating constant is an IEEE single.
        char *end = nullptr;
        token.real = std::strtod(word.c_str(), &end);
        const std::string suffix = end;
        if (end == word.c_str() || (!suffix.empty() && suffix != "f" && suffix != "F" && suffix != "l" && suffix != "L"))
            return bad();
        token.kind = TokenKind::Floating;
        return true;
    }
    const unsigned base = hex ? 16 : binary ? 2 : word[0] == '0' ? 8 : 10;
    size_t i = hex || binary ? 2 : 0;
    const size_t digitsStart = i;
    uint64_t value = 0;
    bool tooLarge = false;
    for (; i < word.size() && std::isalnum(static_cast<unsigned char>(word[i])); ++i) {
        const int d = digitValue(word[i]);
        if (d >= static_cast<int>(base)) break;
        if (value > (UINT64_MAX - static_cast<uint64_t>(d)) / base) tooLarge = true;
        value = value * base + static_cast<uint64_t>(d);
    }
    if (i == digitsStart) return bad();
    const std::string suffix = word.substr(i);
    bool u = false, l = false;
    int longs = 0;
    for (size_t k = 0; k < suffix.size(); ++k) {
        const char c = suffix[k];
        if ((c == 'u' || c == 'U') && !u) u = true;
        else if (c == 'l' || c == 'L') {
            // "ll" and "LL" only, together
            if (longs == 1 && suffix[k - 1] != c) return bad();
            if (++longs > 2) return bad();
            l = true;
        } else
            return bad();
    }
    if (longs == 2) return error = "'" + word + "': long long is not supported (SDCC's long, 32 bits, is the widest integer here)", false;
    if (tooLarge || !integerTypeFor(value, base == 10, u, l, token.integerType))
        return error = "integer constant " + word + " is too large: the widest integer type here is unsigned long (32 bits)", false;
    token.kind = TokenKind::Integer;
    token.integer = value;
    return true;
}

bool escape(const std::string &text, size_t &at, uint64_t &value, std::string &error) {
    // at: just after the backslash
    if (at >= text.size()) return error = "unfinished escape in a character constant", false;
    const char c = text[at++];
    switch (c) {
    case 'n': value = '\n'; return true;
    case 't': value = '\t'; return true;
    case 'r': value = '\r'; return true;
    case 'a': value = '\a'; return true;
    case 'b': value = '\b'; return true;
    case 'f': value = '\f'; return true;
    case 'v': value = '\v'; return true;
    case '\\': case '\'': case '"': case '?': value = static_cast<unsigned char>(c); return true;
    case 'x': {
        value = 0;
        size_t digits = 0;
        while (at < text.size() && digitValue(text[at]) < 16) {
            value = value * 16 + static_cast<uint64_t>(digitValue(text[at++]));
            if (++digits > 2 && value > 0xFF) return error = "hexadecimal escape out of range for a char", false;
        }
        if (digits == 0) return error = "\\x needs hexadecimal digits", false;
        return true;
    }
    default:
        if (c >= '0' && c <= '7') {
            value = static_cast<uint64_t>(c - '0');
            for (int k = 0; k < 2 && at < text.size() && text[at] >= '0' && text[at] <= '7'; ++k)
                value = value * 8 + static_cast<uint64_t>(text[at++] - '0');
            if (value > 0xFF) return error = "octal escape out of range for a char", false;
            return true;
        }
        return error = std::string("unknown escape \\") + c, false;
    }
}

bool character(const std::string &text, size_t &at, Token &token, std::string &error) {
    const size_t start = at++;
    if (at >= text.size() || text[at] == '\'') return error = "empty character constant", false;
    uint64_t value = 0;
    if (text[at] == '\\') {
        ++at;
        if (!escape(text, at, value, error)) return false;
    } else {
        value = static_cast<unsigned char>(text[at++]);
    }
    if (at >= text.size()) return error = "unclosed character constant", false;
    if (text[at] != '\'') return error = "a character constant holds one character", false;
    ++at;
    token.kind = TokenKind::Character;
    token.integer = value;
    token.text = text.substr(start, at - start);
    token.begin = start;
    token.end = at;
    return true;
}

const char *const kPunctuators[] = {
    "<<=", ">>=", "->", "++", "--", "<<", ">>", "<=", ">=", "==", "!=", "&&", "||", "+=", "-=", "*=", "/=",
    "%=",  "&=",  "^=", "|=", "(",  ")",  "[",  "]",  ".",  ",",  "?",  ":",  "+",  "-",  "*",  "/",  "%",
    "&",   "|",   "^",  "~",  "!",  "<",  ">",  "=",
};

} // namespace

const char *integerTypeName(IntegerType type) {
    switch (type) {
    case IntegerType::Int: return "int";
    case IntegerType::UnsignedInt: return "unsigned int";
    case IntegerType::Long: return "long";
    case IntegerType::UnsignedLong: return "unsigned long";
    }
    return "int";
}

bool tokenize(const std::string &text, std::vector<Token> &tokens, std::string &error) {
    tokens.clear();
    if (text.size() > kMaxExpressionLength)
        return error = "the expression is too long (" + std::to_string(text.size()) + " characters; at most " +
                       std::to_string(kMaxExpressionLength) + ")",
               false;
    size_t at = 0;
    for (;;) {
        while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
        Token token;
        token.begin = token.end = at;
        if (at >= text.size()) {
            tokens.push_back(token);
            return true;
        }
        const char c = text[at];
        if (std::isdigit(static_cast<unsigned char>(c)) ||
            (c == '.' && at + 1 < text.size() && std::isdigit(static_cast<unsigned char>(text[at + 1])))) {
            if (!number(text, at, token, error)) return false;
        } else if (isNameStart(c)) {
            while (at < text.size() && isNameChar(text[at])) ++at;
            token.kind = TokenKind::Identifier;
            token.text = text.substr(token.begin, at - token.begin);
            token.end = at;
        } else if (c == '\'') {
            if (!character(text, at, token, error)) return false;
        } else if (c == '"') {
            return error = "string literals are not supported in expressions", false;
        } else {
            for (const char *p : kPunctuators) {
                const size_t n = std::strlen(p);
                if (text.compare(at, n, p) == 0) {
                    token.kind = TokenKind::Punctuator;
                    token.text = p;
                    at += n;
                    token.end = at;
                    break;
                }
            }
            if (token.kind != TokenKind::Punctuator) return error = "unexpected '" + std::string(1, c) + "'", false;
        }
        tokens.push_back(token);
    }
}

} // namespace t51::program::debug::cexpr
