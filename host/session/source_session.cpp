#include "session/source_session.h"

#include <algorithm>
#include <cctype>
#include <sstream>

#include "harness/driver_library.h"
#include "harness/regular_file.h"
#include "program/debug_info/entry_code.h"
#include "program/mcs51/number.h"

namespace t51::session {

using namespace program::debug;

namespace {
bool allDigits(const std::string &text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// "FILE:LINE": the file and the line's digits. "C:0x12" and "X:label" are memory
// locations, not files.
bool fileAndLine(const std::string &text, std::string &file, std::string &lineText) {
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon <= 1 || !allDigits(text.substr(colon + 1))) return false;
    file = text.substr(0, colon);
    lineText = text.substr(colon + 1);
    return true;
}

std::string baseName(const std::string &path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}
} // namespace

void SourceSession::load(const std::string &hexPath, std::vector<std::string> &notes) {
    info_ = loadDebugInfo(hexPath, source_);
    image_ = {};
    program::HexError hexError;
    if (!program::readIntelHexFile(hexPath, image_, hexError)) image_ = {};
    files_.clear();
    listFile.clear();
    listNext = 0;
    const size_t slash = hexPath.find_last_of("/\\");
    hexDirectory_ = slash == std::string::npos ? "." : hexPath.substr(0, slash);
    for (const std::string &note : info_.notes) notes.push_back("warning: " + note);
    if (source_.empty()) return;
    for (const Warning &w : info_.warnings)
        notes.push_back("warning: " + source_ + ":" + std::to_string(w.line) + ": " + w.message);
    if (info_.warningsLeftOut > 0)
        notes.push_back("warning: " + std::to_string(info_.warningsLeftOut) + " more records of " + source_ +
                        " could not be read (only the first " + std::to_string(info_.warnings.size()) + " are shown)");
    if (info_.fromMapOnly) {
        notes.push_back("no debug information (" + source_ + " gives " + std::to_string(info_.functions.size()) +
                        " functions; build with sdcc --debug for C lines and variables)");
        return;
    }
    notes.push_back("debug information from " + source_ + ": " + std::to_string(info_.functions.size()) +
                    " functions, " + std::to_string(info_.symbols.size()) + " symbols, " +
                    std::to_string(info_.lines.size()) + " line records");
    if (const std::string untyped = untypedLocalsNote(info_); !untyped.empty()) notes.push_back(untyped);
}

std::string untypedLocalsNote(const DebugInfo &info) {
    std::vector<std::string> functions;
    for (const Symbol &s : info.symbols)
        if (s.scope == ScopeKind::Local && s.type.empty() &&
            std::find(functions.begin(), functions.end(), s.function) == functions.end())
            functions.push_back(s.function);
    if (functions.empty()) return {};
    std::string names;
    for (const std::string &f : functions) names += (names.empty() ? "" : ", ") + f;
    return "note: locals of " + names +
           " have no type in the debug information (SDCC overlays the locals of functions that call nothing and "
           "writes no type for them; print shows their first byte): build with sdcc --nooverlay to have them";
}

uint32_t SourceSession::functionBreakAddress(const Function &function) const {
    return bodyStart(info_, function, codeReader());
}

CodeReader SourceSession::codeReader() const {
    return [this](uint32_t address, uint8_t *bytes, uint32_t count) {
        for (uint32_t i = 0; i < count; ++i) {
            bool found = false;
            for (const program::CodeRange &r : image_.ranges)
                if (address + i >= r.start && address + i < r.start + r.bytes.size()) {
                    bytes[i] = r.bytes[address + i - r.start];
                    found = true;
                    break;
                }
            if (!found) return false;
        }
        return true;
    };
}

SourceSession::Resolved SourceSession::resolve(const std::string &text, uint32_t pc, std::vector<uint32_t> &addresses,
                                               std::string &described, std::string &error) const {
    addresses.clear();
    std::string file;
    std::string lineText;
    if (fileAndLine(text, file, lineText)) {
        // FILE:LINE: looked up below
    } else if (allDigits(text) && hasLines()) {
        const auto place = info_.placeAt(pc);
        if (!place) {
            error = "no current source file: name it as FILE:LINE";
            return Resolved::Failed;
        }
        file = place->file;
        lineText = text;
    } else if (const Function *f = info_.function(text); f != nullptr && text.find(':') == std::string::npos) {
        addresses.push_back(functionBreakAddress(*f));
        const auto place = info_.placeAt(addresses.back());
        described = text + "()" + (place ? " at " + place->file + ":" + std::to_string(place->line) : "");
        return Resolved::Found;
    } else {
        return Resolved::NotSource;
    }
    if (!hasLines()) {
        error = loaded() ? "no debug information: " + source_ + " has no line records (build with sdcc --debug)"
                         : "no debug information: load a program built with sdcc --debug";
        return Resolved::Failed;
    }
    uint32_t line = 0;
    if (!program::mcs51::parseLineNumber(lineText, line, error)) return Resolved::Failed;
    const auto found = info_.addressesOf(file, line);
    if (!found) {
        bool known = false;
        for (const std::string &f : info_.files()) known = known || f == file || file.ends_with("/" + f);
        error = known ? "line " + lineText + " of " + file + " has no code, nor does any line after it there"
                      : "no source file '" + file + "' in the debug information";
        return Resolved::Failed;
    }
    addresses = found->addresses;
    described = file + ":" + std::to_string(found->line);
    if (found->moved) described += " (line " + lineText + " has no code)";
    return Resolved::Found;
}

std::string SourceSession::missingValue(const std::string &expression, uint32_t pc, const TargetAccess &target) const {
    const size_t first = expression.find_first_not_of(" \t");
    const size_t last = expression.find_last_not_of(" \t");
    if (first == std::string::npos) return {};
    const Symbol *s = info_.lookup(expression.substr(first, last - first + 1), pc & 0xFFFF);
    if (s == nullptr || (!s->type.empty() && s->type.head().kind == TypeKind::Function)) return {};
    const std::string optimisedOut = "<optimised out>";
    switch (s->space) {
    case Space::Register:
        if (s->registers.empty()) return optimisedOut;
        for (const std::string &r : s->registers)
            if (!target.registerKnown(r)) return "<unavailable>";
        return {};
    case Space::Stack:
    case Space::ExternalStack: return {};
    case Space::None: return optimisedOut;
    default: return !s->onStack && !s->address ? optimisedOut : std::string();
    }
}

SourceSession::Resolved SourceSession::sourcePlace(const std::string &text, const std::string &currentFile,
                                                  std::string &file, uint32_t &line, std::string &error) const {
    std::string lineText;
    if (fileAndLine(text, file, lineText)) {
        // The name the debug information records, when it names this file.
        bool known = false;
        for (const std::string &f : info_.files())
            if (f == file || baseName(f) == baseName(file)) file = f, known = true;
        if (!known) {
            error = "no source file '" + file + "' in the debug information";
            return Resolved::Failed;
        }
    } else if (allDigits(text)) {
        if (currentFile.empty()) {
            error = "no current source file: name it as FILE:LINE";
            return Resolved::Failed;
        }
        file = currentFile;
        lineText = text;
    } else if (const Function *f = info_.function(text); f != nullptr && text.find(':') == std::string::npos) {
        const auto place = info_.placeAt(*f->entry);
        if (!place) {
            error = "no line information for " + text + "()";
            return Resolved::Failed;
        }
        file = place->file;
        line = place->line;
        return Resolved::Found;
    } else {
        return Resolved::NotSource;
    }
    return program::mcs51::parseLineNumber(lineText, line, error) ? Resolved::Found : Resolved::Failed;
}

std::string SourceSession::placeText(uint32_t pc) const {
    const auto place = info_.placeAt(pc & 0xFFFF);
    if (!place) return {};
    return place->function->name + " () at " + place->file + ":" + std::to_string(place->line);
}

const std::vector<std::string> *SourceSession::fileText(const std::string &file) {
    if (auto it = files_.find(file); it != files_.end()) return it->second.empty() ? nullptr : &it->second;
    std::vector<std::string> &lines = files_[file];
    const std::string path = findSource(file);
    if (path.empty()) return nullptr;
    std::string text;
    if (host::readRegularFile(path, text) != host::FileKind::Regular) return nullptr;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines.empty() ? nullptr : &lines;
}

std::string SourceSession::findSource(const std::string &file) const {
    if (file.empty()) return {};
    const bool absolute = file[0] == '/' || file[0] == '\\' || (file.size() > 1 && file[1] == ':');
    if (absolute) return host::fileExists(file) ? file : std::string();
    std::vector<std::string> candidates = {hexDirectory_};
    candidates.insert(candidates.end(), directories_.begin(), directories_.end());
    for (std::string candidate : candidates) {
        if (!candidate.empty() && candidate.back() != '/' && candidate.back() != '\\') candidate += '/';
        candidate += file;
        if (host::fileExists(candidate)) return candidate;
    }
    return host::fileExists(file) ? file : std::string();
}

std::optional<std::string> SourceSession::sourceLine(const std::string &file, uint32_t line) {
    const auto *text = fileText(file);
    if (text == nullptr || line == 0 || line > text->size()) return std::nullopt;
    return (*text)[line - 1];
}

bool SourceSession::sourceLines(const std::string &file, uint32_t first, uint32_t last, std::vector<std::string> &out,
                                std::string &error) {
    const auto *text = fileText(file);
    if (text == nullptr) {
        error = "cannot find the source file " + file + " (use: directory DIR)";
        return false;
    }
    if (first > text->size()) {
        error = "line " + std::to_string(first) + " is past the end of " + file + " (" + std::to_string(text->size()) +
                " lines)";
        return false;
    }
    for (uint32_t n = std::max<uint32_t>(first, 1); n <= last && n <= text->size(); ++n)
        out.push_back(std::to_string(n) + "\t" + (*text)[n - 1]);
    return true;
}

} // namespace t51::session
