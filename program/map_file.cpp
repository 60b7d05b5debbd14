#include "program/map_file.h"
#include "program/map_text.h"

#include <fstream>
#include <sstream>

namespace t51::program {

namespace {

MapSymbols readMap(std::istream &in) {
    MapSymbols table;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string first, name;
        words >> first;
        bool code = false;
        if (first.size() == 2 && first[1] == ':') { // area kind such as C:
            code = first[0] == 'C';
            words >> first;
        }
        if (first.size() != 8 || first.find_first_not_of("0123456789ABCDEFabcdef") != std::string::npos) continue;
        if (!(words >> name) || name.empty() || name[0] != '_') continue;
        const auto address = static_cast<uint32_t>(std::stoul(first, nullptr, 16));
        table.all.emplace(name, address);
        if (code) table.code.emplace(name, address);
    }
    return table;
}

} // namespace

MapSymbols readMapFile(const std::string &path) {
    std::ifstream in(path);
    return readMap(in);
}

MapSymbols readMapText(const std::string &text) {
    std::istringstream in(text);
    return readMap(in);
}

std::string mapFileFor(const std::string &hexPath) {
    for (const char *extension : {".hex", ".ihx", ".HEX", ".IHX"}) {
        const std::string e = extension;
        if (hexPath.size() > e.size() && hexPath.compare(hexPath.size() - e.size(), e.size(), e) == 0)
            return hexPath.substr(0, hexPath.size() - e.size()) + ".map";
    }
    return {};
}

} // namespace t51::program
