// The tokens of a C expression as a debugger reads them: names, numbers and character
// constants with their C types, and the punctuators. The text's length is bounded here,
// before anything else looks at it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace t51::program::debug::cexpr {

// Longer input is refused: a watch or a command line is far shorter, and a bound here
// keeps every later stage small.
constexpr size_t kMaxExpressionLength = 4096;

enum class TokenKind { End, Identifier, Integer, Floating, Character, String, Punctuator };

// The C type of an integer constant: C90's choice among int, unsigned int, long and
// unsigned long (SDCC's long, 32 bits, is the widest integer here).
enum class IntegerType { Int, UnsignedInt, Long, UnsignedLong };

struct Token {
    TokenKind kind = TokenKind::End;
    std::string text; // as written
    size_t begin = 0, end = 0;
    uint64_t integer = 0; // Integer, Character
    IntegerType integerType = IntegerType::Int;
    double real = 0; // Floating
};

// False with `error` saying what is wrong and where: an unknown character, a bad number,
// a constant too large for every integer type, an unclosed character constant.
bool tokenize(const std::string &text, std::vector<Token> &tokens, std::string &error);

const char *integerTypeName(IntegerType type);

} // namespace t51::program::debug::cexpr
