// The records a 32-bit host shares with the driver, written here from their byte
// layouts as the host debugger lays them out, deliberately not taken from the driver's
// own header: if the two ever drift apart, the checks that fill and read these records
// see it.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

static_assert(sizeof(void *) == 4, "host32 is the 32-bit host");

namespace host32 {

// ---- records the host owns ----------------------------------------------------------

// AG_MemAcc's address record.
struct AccessAddress {
    uint32_t address;      // 0: class tag in bits 24..31, offset below
    uint32_t errorAddress; // 4: 0, or where the transfer failed
};

// One node of the host's breakpoint list. The host keeps its own fields between the
// ones the driver uses; the checks fill them with a pattern the driver must not touch.
struct BreakpointRecord {
    BreakpointRecord *next;      // 0
    BreakpointRecord **backLink; // 4
    uint32_t flags;              // 8: 0x10 enabled
    uint32_t address;            // 12
    uint8_t hostOwned16[24];     // 16..39
    int32_t passCount;           // 40
    uint8_t hostOwned44[8];      // 44..51
    const char *command;         // 52
};

// A piece of the program image, handed out through HostService request 15.
struct DownloadRange {
    uint32_t start;      // 0
    uint32_t length;     // 4: 0 ends the list
    const uint8_t *data; // 8
    uint32_t total;      // 12
};

// The target record given to EnumRo351: the option text sits at byte 1300.
constexpr size_t kOptionOffset = 1300;
constexpr size_t kTargetRecordSize = 1400;
// DllZi3Cap code 1: the record holds a pointer to the option text at byte 20.
constexpr size_t kSetupTextPointerOffset = 20;

// ---- records the driver owns and hands to the host -----------------------------------

struct ProgressRecord {
    int32_t job;        // 0: 1 start, 2 end, 3 position
    int32_t percent;    // 4
    int32_t zero;       // 8
    int32_t fullScale;  // 12: 100
    const char *text;   // 16
};

#pragma pack(push, 1)
struct RegisterGroup {
    uint8_t zero;          // 0
    uint8_t one;           // 1
    const char *groupName; // 2
};

struct RegisterItem {
    uint8_t itemMarker;     // 0
    uint8_t group;          // 1
    uint8_t reserved;       // 2
    uint16_t number;        // 3
    char itemName[16];      // 5
    uint8_t pcMark;         // 21
    uint8_t present;        // 22
    uint8_t changedMark;    // 23
    uint8_t refreshMark;    // 24
    char valueText[32];     // 25
    uint32_t previousValue; // 57
    uint32_t word61;        // 61
};
#pragma pack(pop)

using RegisterGetter = uint32_t(__cdecl *)(RegisterItem *item, uint32_t request);
using RegisterSetter = uint32_t(__cdecl *)(RegisterItem *item, const void *value);

struct RegisterView {
    uint32_t groupCount;   // 0
    uint32_t itemCount;    // 4
    RegisterGroup *groups; // 8
    RegisterItem *items;   // 12
    RegisterGetter getter; // 16
    RegisterSetter setter; // 20
};

struct WindowDescriptor;
struct MenuEntry;
using OpenWindow = void *(__cdecl *)(MenuEntry *entry);
using UpdateHook = void(__cdecl *)();
using CloseHook = WindowDescriptor *(__cdecl *)(WindowDescriptor *descriptor);

struct WindowDescriptor {
    int32_t status;        // 0
    HWND window;           // 4
    uint32_t reserved8;    // 8
    int32_t rect[4];       // 12..27: left, top, right, bottom; left -1 = never placed
    UpdateHook updateHook; // 28
    CloseHook closeHook;   // 32
    uint32_t reserved36;   // 36
};

struct MenuEntry {
    int32_t marker;               // 0: 1, or -1 at the end
    const char *name;             // 4
    OpenWindow open;              // 8
    uint32_t reserved12;          // 12
    uint32_t reserved16;          // 16
    WindowDescriptor *descriptor; // 20
};

static_assert(offsetof(AccessAddress, errorAddress) == 4 && sizeof(AccessAddress) == 8);
static_assert(offsetof(BreakpointRecord, flags) == 8 && offsetof(BreakpointRecord, address) == 12);
static_assert(offsetof(BreakpointRecord, passCount) == 40 && offsetof(BreakpointRecord, command) == 52);
static_assert(offsetof(DownloadRange, data) == 8 && sizeof(DownloadRange) == 16);
static_assert(offsetof(ProgressRecord, text) == 16);
static_assert(sizeof(RegisterGroup) == 6 && offsetof(RegisterGroup, groupName) == 2);
static_assert(offsetof(RegisterItem, number) == 3 && offsetof(RegisterItem, itemName) == 5);
static_assert(offsetof(RegisterItem, valueText) == 25 && offsetof(RegisterItem, word61) == 61 && sizeof(RegisterItem) == 65);
static_assert(offsetof(RegisterView, getter) == 16 && sizeof(RegisterView) == 24);
static_assert(offsetof(WindowDescriptor, updateHook) == 28 && sizeof(WindowDescriptor) == 40);
static_assert(offsetof(MenuEntry, descriptor) == 20 && sizeof(MenuEntry) == 24);

// ---- codes ---------------------------------------------------------------------------

enum : uint32_t {
    InitStart = 0x0100,
    InitMenu = 0x0307,
    InitUpdateAll = 0x0308,
    InitActiveWindow = 0x0309,
    InitHostWindow = 0x030A,
    InitBreakpoints = 0x030E,
    InitPcSlot = 0x030F,
    InitMessage = 0x0311,
    InitService = 0x0312,
    InitErase = 0x0313,
    InitDownload = 0x0314,
    InitExit = 0x040C,
};
enum : uint32_t { ServiceProgress = 2, ServiceRegisterView = 3, ServiceCommand = 4, ServiceNextRange = 15 };
enum : uint32_t { NoticeLinkLost = 5, NoticeFlashText = 6, NoticeText = 12 };
enum : uint32_t { ClassExternal = 0x01, ClassDirect = 0xF0, ClassIndirect = 0xF3, ClassCode = 0xFF };
enum : uint32_t { GoStop = 1, GoStep = 2, GoUntil = 3, Go = 4 };
enum : uint32_t { BpAccept = 11, BpRelease = 10 };
enum : uint32_t { Done = 0, Refused = 1, NotHandled = 3 };

constexpr uint32_t hostAddress(uint32_t cls, uint32_t offset) { return (cls << 24) | (offset & 0xFFFFFF); }

using HostService = uintptr_t(__cdecl *)(uint32_t request, uintptr_t argument);

} // namespace host32
