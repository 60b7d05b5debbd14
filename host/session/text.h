// Words of what a person types: split, skipped over, compared without case.
#pragma once

#include <string>
#include <vector>

namespace t51::session {

// Splits at white space.
std::vector<std::string> splitWords(const std::string &line);
// The text after the first `count` words, with the blanks around it taken off.
std::string restAfterWords(const std::string &line, size_t count);

std::string lowerCase(std::string text);

} // namespace t51::session
