// What SDCC's debug information (the .cdb file written with --debug) says about a
// program: modules, functions with their code ranges, symbols with their types and
// places, structures, and the C line table. Read from the text by readCdb(); a program
// without a .cdb gets the functions and globals its .map names (no lines, no types).
#pragma once

#include <cstdint>
#include <map>
#include <unordered_map>
#include <optional>
#include <string>
#include <vector>

#include "program/debug_info/types.h"

namespace t51::program::debug {

// Where a symbol lives, from the record's address-space letter.
enum class Space {
    Code,      // C, D
    Xdata,     // F
    Pdata,     // P: a page of external RAM
    Data,      // E: direct internal RAM (also H, bit-addressable bytes)
    Idata,     // G: indirect internal RAM
    Bit,       // H with a bit type, or J: a bit address
    Sfr,       // I
    Register,  // R: registers of the active bank
    Stack,     // on the stack, at an offset from the frame pointer
    ExternalStack,
    None,      // Z: functions, undefined
};

const char *spaceName(Space space);

enum class ScopeKind { Global, File, Local };

struct Symbol {
    std::string name;
    ScopeKind scope = ScopeKind::Global;
    std::string module;   // File: the module; Local: the function's module when given
    std::string function; // Local: the function it belongs to
    int level = 0, block = 0;
    int sequence = -1; // SDCC's scope number: a function's parameters sit just before its body
    Type type;
    Space space = Space::None;
    bool onStack = false;
    int stackOffset = 0;
    std::vector<std::string> registers; // "r7", lowest byte first
    std::optional<uint32_t> address;    // from the linker records
    bool isParameter = false;           // set when the function's records say so
    size_t record = 0;                  // its line in the .cdb (0: made from a linker record)
};

struct Function {
    std::string name;
    std::string module;
    bool fileScope = false; // static
    Type type;              // DF,... : the return type follows the DF
    std::optional<uint32_t> entry, end; // end: the address of its last instruction
    bool isInterrupt = false;
    int interruptNumber = 0;
    int registerBank = 0;
    bool reentrant = false;
    bool hasLines = false;
};

struct Member {
    std::string name;
    uint32_t offset = 0;
    Type type;
};

struct Structure {
    std::string name;
    std::string module;
    uint32_t size = 0; // worked out by index() from the members
    std::vector<Member> members;
    size_t record = 0; // its line in the .cdb
    // Why it has no layout, empty when it has one: a structure that contains itself (or
    // one that does), or one larger than any memory. Such a structure has no size, and
    // structure() does not return it.
    std::string noLayout;
};

struct LineRecord {
    uint32_t address = 0;
    std::string file;
    uint32_t line = 0;
    int level = 0, block = 0;
    int sequence = -1;
};

struct Warning {
    size_t line = 0; // 1-based line of the file
    std::string message;
};

struct SourcePlace {
    std::string file;
    uint32_t line = 0;
    const Function *function = nullptr;
};

struct LineAddresses {
    std::vector<uint32_t> addresses; // where the line's code starts, lowest first
    uint32_t line = 0;               // the line that has them: the one asked for or a later one
    bool moved = false;
};

// The largest object any memory of the 8051 can hold (24-bit addresses, code banks
// included): a type claiming more comes from a corrupt record.
constexpr uint64_t kMaxObjectSize = 0x1000000;

class DebugInfo {
public:
    // Records read so far; index() must run before the queries.
    std::vector<std::string> modules;
    std::vector<Function> functions;
    std::vector<Symbol> symbols;
    std::vector<Structure> structures;
    std::vector<LineRecord> lines;
    // The first kMaxWarnings records that could not be read or were left out; the count
    // of the others in warningsLeftOut.
    static constexpr size_t kMaxWarnings = 10;
    std::vector<Warning> warnings;
    size_t warningsLeftOut = 0;
    // What was wrong with the files themselves (a .cdb that is a directory or a FIFO).
    std::vector<std::string> notes;
    bool fromMapOnly = false;

    void warn(size_t line, std::string message);

    // Lays out the structures (warning of those that contain themselves), leaves out the
    // symbols too large for any memory, sorts the line table and marks the functions'
    // ranges. Call once after the records are in.
    void index();

    bool hasLines() const { return !lines.empty(); }
    // The function whose code holds `address`.
    const Function *functionAt(uint32_t address) const;
    const Function *function(const std::string &name) const;
    // The C line whose code holds `address`, inside a function that has line records.
    std::optional<SourcePlace> placeAt(uint32_t address) const;
    // True when a line's code starts exactly here.
    bool isLineStart(uint32_t address) const;
    // `file` matches by its name or by the end of its path. Without code on `line`, the
    // next line of the same file that has code, within the same function.
    std::optional<LineAddresses> addressesOf(const std::string &file, uint32_t line) const;
    // The source files named in the line records.
    std::vector<std::string> files() const;

    // The symbol called `name` visible at `pc`: the locals and parameters of the function
    // there first, then its module's statics, then the globals. `inFunction` names the
    // function when `name` is a local of some other function (for "not in scope here").
    const Symbol *lookup(const std::string &name, uint32_t pc, std::string *inFunction = nullptr) const;
    // Another register-held local of the same function that SDCC gave a register of
    // `symbol`'s too: its information does not say which of them the register holds
    // where. nullptr when the home is `symbol`'s alone.
    // `reg`, when given: only another that SDCC gave that register.
    const Symbol *sharesHomeWith(const Symbol &symbol, const std::string &reg = {}) const;
    // The locals of `function` (parameters first when known).
    std::vector<const Symbol *> localsOf(const Function &function) const;
    // The structure called `name` (from `module` when there are several); nullptr when
    // there is none or it has no layout.
    const Structure *structure(const std::string &name, const std::string &module = {}) const;
    // The structure's record whatever its layout, to show its declaration.
    const Structure *declaredStructure(const std::string &name, const std::string &module = {}) const;
    // The size in bytes of a value of `type` (pointers, arrays and structures resolved);
    // none for a structure without a layout or a size over kMaxObjectSize.
    std::optional<uint32_t> knownSize(const Type &type) const;
    // knownSize, 0 where it is unknown.
    uint32_t sizeOf(const Type &type) const;
    // Every global and static variable name, and every function name (for completion).
    std::vector<std::string> names() const;

private:
    struct LineIndex {
        uint32_t address;
        size_t record;
    };
    void layOutStructures();
    void leaveOutOversizedSymbols();

    std::vector<LineIndex> byAddress_;
    std::vector<size_t> functionsByEntry_;
    std::unordered_map<std::string, std::vector<size_t>> structuresByName_;
};

// Reads the text of a .cdb file. Unknown or malformed records become warnings naming
// their line; the rest is read.
DebugInfo readCdb(const std::string &text);
// The .cdb beside NAME.hex/NAME.ihx, read and indexed; without one, the .map's labels
// (code labels as functions, the rest as globals of unknown type). `source` says which
// file was read; empty when neither was found.
DebugInfo loadDebugInfo(const std::string &hexPath, std::string &source);

// Describes a type as C writes it: "unsigned int", "struct reading *", "int [4]".
std::string typeName(const Type &type);

// A code address by name: "fill+0x4" in the function of the debug information that holds
// it, else from the nearest code label at or below it ("_main+0x12"); empty when neither
// names it. `info` may be null (no program loaded).
std::string codeAddressName(const DebugInfo *info, const std::map<std::string, uint32_t> &codeLabels, uint32_t address);

} // namespace t51::program::debug
