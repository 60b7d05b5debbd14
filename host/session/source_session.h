// What a debugger knows of the loaded program's source: its debug information, the source
// files' text, and the locations people type (FILE:LINE, LINE, FUNCTION).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "program/debug_info/debug_info.h"
#include "program/debug_info/expression.h"
#include "program/debug_info/frame_registers.h"
#include "program/intel_hex.h"

namespace t51::session {

class SourceSession {
public:
    // Reads NAME.cdb (or NAME.map) beside the HEX file. The notes say what was read,
    // with a warning line for each record that could not be read.
    void load(const std::string &hexPath, std::vector<std::string> &notes);
    const program::debug::DebugInfo &info() const { return info_; }
    bool hasLines() const { return info_.hasLines(); }
    bool loaded() const { return !source_.empty(); }

    // Another place to look for source files (gdb's "directory").
    void addDirectory(const std::string &dir) { directories_.push_back(dir); }

    // A code location: FILE:LINE, LINE (in the file around `pc`), or a function name.
    // True when `text` has one of these forms; then either `addresses` is filled or
    // `error` says why not. `described` says where it went ("calls.c:12", with a note
    // when the line had no code).
    enum class Resolved { NotSource, Found, Failed };
    Resolved resolve(const std::string &text, uint32_t pc, std::vector<uint32_t> &addresses, std::string &described,
                     std::string &error) const;

    // Where a breakpoint on `function` stops: past the code that stores its parameters
    // (read from the program's HEX file), so that they read right there.
    uint32_t functionBreakAddress(const program::debug::Function &function) const;
    // The program's code as the HEX file gives it.
    program::debug::CodeReader codeReader() const;

    // When `expression` is only the name of a variable visible at `pc` that has no value
    // to show: "<optimised out>" when SDCC gave it no location (no registers, no
    // address), "<unavailable>" when a register it lives in is not known in the frame
    // `target` reads (changed by a call and saved nowhere). Empty otherwise.
    std::string missingValue(const std::string &expression, uint32_t pc,
                             const program::debug::TargetAccess &target) const;

    // The source line `text` names, with code or without (for list): FILE:LINE, LINE in
    // `currentFile`, or a function's first line.
    Resolved sourcePlace(const std::string &text, const std::string &currentFile, std::string &file, uint32_t &line,
                         std::string &error) const;

    // "count_calls () at calls.c:12", or empty without a line there.
    std::string placeText(uint32_t pc) const;
    // The text of a source line, or nothing when the file is not found.
    std::optional<std::string> sourceLine(const std::string &file, uint32_t line);
    // Where a source file named in the debug information is: as named when that is an
    // absolute path, else beside the program, else in the directories added, else as
    // named from the working directory. Empty when it is nowhere.
    std::string findSource(const std::string &file) const;
    // Lines [first, last] of a file as "12\t text"; false when it cannot be read.
    bool sourceLines(const std::string &file, uint32_t first, uint32_t last, std::vector<std::string> &out,
                     std::string &error);

    // Where list goes on from.
    std::string listFile;
    uint32_t listNext = 0;

private:
    const std::vector<std::string> *fileText(const std::string &file);

    program::debug::DebugInfo info_;
    program::HexImage image_;
    std::string source_;
    std::string hexDirectory_;
    std::vector<std::string> directories_;
    std::map<std::string, std::vector<std::string>> files_;
};

// One line naming the functions whose locals have no type record and what helps; empty
// when every local has one.
std::string untypedLocalsNote(const program::debug::DebugInfo &info);

} // namespace t51::session
