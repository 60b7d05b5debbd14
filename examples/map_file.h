// Label addresses from an SDCC linker map (NAME.map): lines such as
//   "C:   00000062  _count_calls        calls"   (code)
//   "     00000008  _call_count         calls"   (data)
// Header-only, for tests and tools that need to find a label by name.
#pragma once

#include <cstdint>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>

namespace t51::examples {

class MapFile {
public:
    // Reads the file; an unreadable file leaves the map empty.
    explicit MapFile(const std::string &path) {
        std::ifstream in(path);
        std::string line;
        while (std::getline(in, line)) addLine(line);
    }

    std::optional<uint32_t> address(const std::string &label) const {
        const auto it = labels_.find(label);
        if (it == labels_.end()) return std::nullopt;
        return it->second;
    }
    bool empty() const { return labels_.empty(); }

private:
    void addLine(const std::string &line) {
        std::istringstream in(line);
        std::string first, name;
        in >> first;
        if (first.size() == 2 && first[1] == ':') in >> first; // area kind prefix such as "C:"
        if (first.size() != 8 || first.find_first_not_of("0123456789ABCDEFabcdef") != std::string::npos) return;
        if (!(in >> name) || name.empty() || name[0] != '_') return;
        labels_.emplace(name, static_cast<uint32_t>(std::stoul(first, nullptr, 16)));
    }

    std::map<std::string, uint32_t> labels_;
};

} // namespace t51::examples
