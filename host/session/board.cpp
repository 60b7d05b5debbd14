#include "session/board.h"

#include <cctype>

#include "session/text.h"

namespace t51::session {

int comNumberOf(std::string name) {
    if (name.rfind("\\\\.\\", 0) == 0) name = name.substr(4);
    if (name.size() < 4 || name.size() > 6) return 0;
    if (lowerCase(name.substr(0, 3)) != "com") return 0;
    int n = 0;
    for (size_t i = 3; i < name.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(name[i]))) return 0;
        n = n * 10 + (name[i] - '0');
    }
    return n;
}


} // namespace t51::session
