/*
 * tether51 host contract: everything a host debugger needs to load and drive
 * the tether51 target driver.
 *
 * The shipped driver is a 32-bit Windows DLL; the same twelve exports are
 * built as libtether51.so on Linux. Records the host and the driver share are
 * laid out as the 32-bit host expects them: the byte offsets in the comments
 * hold (and are checked by static_assert) in 32-bit builds. 64-bit builds keep
 * the same fields in the same order with natural pointer sizes.
 */
#ifndef TETHER51_HOST_H
#define TETHER51_HOST_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32) && !defined(_WIN64)
#define T51_CALL __cdecl
#else
#define T51_CALL
#endif

/* ---- Results of the exports ------------------------------------------------ */
enum {
    T51_DONE = 0,
    T51_REFUSED = 1,       /* not connected, target executing, or no host window yet */
    T51_READ_FAILED = 2,
    T51_NOT_HANDLED = 3,
    T51_WRITE_FAILED = 5
};

/* ---- AG_Init codes (only the low 16 bits count) ------------------------------ */
enum {
    T51_INIT_START = 0x0100,
    T51_INIT_PERIPH_MENU = 0x0307,    /* value: pointer to a pointer-sized variable */
    T51_INIT_PERIPH_UPDATE = 0x0308,  /* value: pointer to a pointer-sized variable */
    T51_INIT_ACTIVE_WINDOW_SLOT = 0x0309,
    T51_INIT_HOST_WINDOW = 0x030A,
    T51_INIT_ACCEPTED_030B = 0x030B,
    T51_INIT_BREAKPOINT_LIST = 0x030E,
    T51_INIT_PC_SLOT = 0x030F,
    T51_INIT_HOST_MESSAGE = 0x0311,
    T51_INIT_HOST_SERVICE = 0x0312,
    T51_INIT_FLASH_ERASE = 0x0313,
    T51_INIT_FLASH_DOWNLOAD = 0x0314,
    T51_INIT_EXIT = 0x040C,
    T51_INIT_RESET = 0x040D
};

/* ---- Window messages to the host: the word parameter says what it is ------- */
enum {
    T51_MSG_SERIAL_OUT = 3,   /* lParam: T51SerialBlock*, sent */
    T51_MSG_SERIAL_IN = 4,    /* lParam: T51SerialBlock*, sent */
    T51_MSG_LINK_LOST = 5,    /* lParam: 0, posted */
    T51_MSG_FLASH_TEXT = 6,   /* lParam: const char*, sent */
    T51_MSG_TEXT = 12         /* lParam: const char*, sent */
};

/* ---- HostService requests ---------------------------------------------------- */
enum {
    T51_SERVICE_PROGRESS = 2,       /* argument: T51ProgressRecord* */
    T51_SERVICE_REGISTER_VIEW = 3,  /* argument: T51RegisterView* */
    T51_SERVICE_COMMAND = 4,        /* argument: const char* command text */
    T51_SERVICE_NEXT_RANGE = 15     /* argument: previous T51DownloadRange* or 0; result: next range */
};

typedef uintptr_t(T51_CALL *T51HostService)(uint32_t request, uintptr_t argument);

/* ---- Memory classes: bits 24..31 of a host address ------------------------ */
enum {
    T51_CLASS_EXTERNAL_DATA = 0x01,
    T51_CLASS_DIRECT_DATA = 0xF0,
    T51_CLASS_INDIRECT_DATA = 0xF3,
    T51_CLASS_CODE = 0xFF
};
#define T51_ADDRESS(cls, offset) ((((uint32_t)(cls)) << 24) | ((uint32_t)(offset) & 0xFFFFFFu))

/* AG_MemAcc codes */
enum { T51_MEM_READ = 1, T51_MEM_WRITE = 2, T51_MEM_WRITE_CODE = 3, T51_MEM_READ_CODE = 4 };

/* The address record of AG_MemAcc: 8 bytes, host-owned. */
typedef struct T51AccessAddress {
    uint32_t address;       /* 0: host address of the first byte */
    uint32_t errorAddress;  /* 4: 0, or the host address of the piece that failed */
} T51AccessAddress;

/* Attribute word bits (AG_MemAtt hands out pointers to these 16-bit words). */
enum {
    T51_ATTR_BP_ENABLED = 0x0008,
    T51_ATTR_BP_QUERY = 0x0010,
    T51_ATTR_BP_DISABLED = 0x0040,
    T51_ATTR_CACHED = 0x8000
};

/* AG_RegAcc register numbers */
enum { T51_REG_R0 = 0, T51_REG_ACC = 20, T51_REG_DPTR = 24, T51_REG_PC = 0x500 };
/* AG_RegAcc and AG_AllReg requests (the low 16 bits of the code) */
enum { T51_REG_READ = 1, T51_REG_WRITE = 2 };

/* AG_GoStep codes */
enum { T51_GO_STOP = 1, T51_GO_STEP = 2, T51_GO_UNTIL = 3, T51_GO = 4 };

/* ---- Breakpoints: the host's doubly linked list ------------------------------ */
enum { T51_BP_ENABLED = 0x10 };

typedef struct T51BreakpointRecord {
    struct T51BreakpointRecord *next;       /* 0: following record, null ends the list */
    struct T51BreakpointRecord **backLink;  /* 4: the link that points at this record, or null */
    uint32_t flags;                         /* 8: bit 0x10 = enabled */
    uint32_t address;                       /* 12: host address (code class) */
    uint8_t hostOwned16[24];                /* 16..39: the host's own fields */
    uint32_t passCount;                     /* 40 */
    uint8_t hostOwned44[8];                 /* 44..51: the host's own fields */
    const char *command;                    /* 52: command text or null */
} T51BreakpointRecord;

/* ---- Flash download ---------------------------------------------------------- */
typedef struct T51DownloadRange {
    uint32_t start;        /* 0: code address in bits 0..15 */
    uint32_t length;       /* 4: 0 ends the list */
    const uint8_t *data;   /* 8 */
    uint32_t total;        /* 12: bytes in all ranges together */
} T51DownloadRange;

typedef struct T51ProgressRecord {
    int32_t job;           /* 0: T51_PROGRESS_START, _END or _POSITION */
    int32_t percent;       /* 4 */
    int32_t reserved;      /* 8: always 0 */
    int32_t fullScale;     /* 12: 100 */
    const char *text;      /* 16 */
} T51ProgressRecord;

enum { T51_PROGRESS_START = 1, T51_PROGRESS_END = 2, T51_PROGRESS_POSITION = 3 };

/* ---- AG_Serial block: six 32-bit words, words 0, 1 and 4 filled ------------- */
typedef struct T51SerialBlock {
    uint32_t word[6];
} T51SerialBlock;

/* ---- Register view (packed records) ------------------------------------------ */
#pragma pack(push, 1)
typedef struct T51RegisterGroup {
    uint8_t zero;          /* 0 */
    uint8_t one;           /* 1 */
    const char *groupName; /* 2 */
} T51RegisterGroup;

typedef struct T51RegisterItem {
    uint8_t itemMarker;     /* 0 */
    uint8_t group;          /* 1 */
    uint8_t reserved;       /* 2 */
    uint16_t number;        /* 3 */
    char itemName[16];      /* 5 */
    uint8_t pcMark;         /* 21 */
    uint8_t present;        /* 22 */
    uint8_t changedMark;    /* 23 */
    uint8_t refreshMark;    /* 24 */
    char valueText[32];     /* 25 */
    uint32_t previousValue; /* 57 */
    uint32_t word61;        /* 61 */
} T51RegisterItem;
#pragma pack(pop)

/* Register view item numbers a host reads: the two 16-bit registers, and the PSW's flags
   from P to CY, each one bit but RS (the two bank select bits) */
enum {
    T51_ITEM_DPTR = 19,
    T51_ITEM_PC = 20,
    T51_ITEM_FLAG_P = 0x101,
    T51_ITEM_FLAG_RS = 0x104,
    T51_ITEM_FLAG_CY = 0x107
};

/* Breakpoints the monitor holds at once */
enum { T51_MONITOR_BREAKPOINTS = 10 };

/* Getter request classes (bits 28..31 of the request word) */
#define T51_REGVIEW_PROBE 0x40000000u
#define T51_REGVIEW_REFRESH 0x80000000u

typedef uint32_t(T51_CALL *T51RegisterGetter)(T51RegisterItem *item, uint32_t request);
typedef uint32_t(T51_CALL *T51RegisterSetter)(T51RegisterItem *item, const void *value);

typedef struct T51RegisterView {
    uint32_t groupCount;        /* 0: 2 */
    uint32_t itemCount;         /* 4: 22 */
    T51RegisterGroup *groups;   /* 8 */
    T51RegisterItem *items;     /* 12 */
    T51RegisterGetter getter;   /* 16 */
    T51RegisterSetter setter;   /* 20 */
} T51RegisterView;

/* ---- Peripheral menu ----------------------------------------------------------- */
struct T51PeripheralMenuEntry;
struct T51PeripheralWindowDescriptor;

typedef void *(T51_CALL *T51PeripheralOpen)(struct T51PeripheralMenuEntry *entry);
typedef void(T51_CALL *T51PeripheralUpdateHook)(void);
typedef struct T51PeripheralWindowDescriptor *(T51_CALL *T51PeripheralCloseHook)(
    struct T51PeripheralWindowDescriptor *descriptor);
typedef void(T51_CALL *T51UpdateAllPeripherals)(void);

typedef struct T51PeripheralWindowDescriptor {
    int32_t status;                     /* 0 */
    void *window;                       /* 4: open window, 0 while closed */
    uint32_t reserved8;                 /* 8 */
    int32_t rectLeft;                   /* 12: -1 = never placed */
    int32_t rectTop;                    /* 16 */
    int32_t rectRight;                  /* 20 */
    int32_t rectBottom;                 /* 24 */
    T51PeripheralUpdateHook updateHook; /* 28 */
    T51PeripheralCloseHook closeHook;   /* 32 */
    uint32_t reserved36;                /* 36 */
} T51PeripheralWindowDescriptor;

typedef struct T51PeripheralMenuEntry {
    int32_t marker;                                   /* 0: 1, or -1 at the end */
    const char *name;                                 /* 4 */
    T51PeripheralOpen open;                           /* 8 */
    uint32_t reserved12;                              /* 12 */
    uint32_t reserved16;                              /* 16 */
    struct T51PeripheralWindowDescriptor *descriptor; /* 20 */
} T51PeripheralMenuEntry;

/* ---- The host's target record and setup request ------------------------------ */
#define T51_TARGET_RECORD_OPTIONS_OFFSET 1300 /* option text inside the record given to EnumRo351 */
#define T51_TARGET_RECORD_SIZE 1400           /* what a host allocates (1300 + room for the text) */
#define T51_SETUP_RECORD_TEXT_OFFSET 20       /* DllZi3Cap code 1: pointer to the option text buffer */
#define T51_OPTION_TEXT_SIZE 42               /* the driver writes at most 41 characters plus NUL */
#define T51_ENUM_ANSWER 8051

/* ---- Host window outside Windows ----------------------------------------------- */
/* On Windows the host hands over its HWND with AG_Init 0x030A. Elsewhere it hands
 * over a pointer to this record, which it owns. */
typedef struct HostWindowRecord {
    /* handle the message and return when done (SendMessageA on Windows) */
    intptr_t (*send)(struct HostWindowRecord *self, unsigned message, uintptr_t wParam, intptr_t lParam);
    /* queue the message and return at once (PostMessageA on Windows) */
    void (*post)(struct HostWindowRecord *self, unsigned message, uintptr_t wParam, intptr_t lParam);
} HostWindowRecord;

/* ---- Headless dialogs outside Windows ------------------------------------------ */
/* Outside Windows the driver's dialogs live in memory. A host installs a "user" with
 * t51SetDialogUser (the one export added on Linux); the user answers the modal
 * "Target Setup" dialog and is told when the modeless peripheral windows come and go.
 * A dialog is a T51Dialog; its address is the window handle the driver hands to the
 * host (the descriptor's window, the active-window slot). Everything the user reads or
 * does goes through the T51DialogAccess calls, on the thread that runs the dialog. */
typedef struct T51Dialog T51Dialog;

/* Message numbers and WM_ACTIVATE states, as Windows numbers them. T51_WM_COMMAND with
 * word parameter T51_IDOK or T51_IDCANCEL is what the dialog manager sends for the Enter
 * and Escape keys. */
enum { T51_WM_ACTIVATE = 0x0006, T51_WM_CLOSE = 0x0010, T51_WM_COMMAND = 0x0111 };
enum { T51_WA_INACTIVE = 0, T51_WA_ACTIVE = 1, T51_WA_CLICKACTIVE = 2 };
enum { T51_IDOK = 1, T51_IDCANCEL = 2, T51_NO_CONTROL_ID = -1 };

enum {
    T51_CONTROL_GROUP_BOX = 0,
    T51_CONTROL_STATIC = 1,
    T51_CONTROL_COMBO_BOX = 2,
    T51_CONTROL_PUSH_BUTTON = 3,
    T51_CONTROL_EDIT = 4
};
/* Style bits of T51ControlInfo (the ones a user acts on). */
enum {
    T51_STYLE_READ_ONLY = 1 << 7,      /* edit box the user cannot change */
    T51_STYLE_DROP_DOWN_LIST = 1 << 9, /* combo box: pick from the list only */
    T51_STYLE_DROP_DOWN = 1 << 10,     /* combo box: edit field plus list */
    T51_STYLE_DEFAULT_BUTTON = 1 << 11
};

typedef struct T51ControlInfo {
    int32_t id;     /* T51_NO_CONTROL_ID for labels and frames */
    int32_t kind;   /* T51_CONTROL_* */
    uint32_t style; /* T51_STYLE_* among others */
    int32_t x, y, width, height; /* dialog units */
} T51ControlInfo;

typedef struct T51WindowRect {
    int32_t left, top, right, bottom; /* screen pixels */
} T51WindowRect;

typedef struct T51DialogAccess {
    int (*resourceId)(T51Dialog *dialog);
    const char *(*title)(T51Dialog *dialog);
    int (*isVisible)(T51Dialog *dialog);
    void (*windowRect)(T51Dialog *dialog, T51WindowRect *out);
    /* controls in the dialog's order: 1 and *out filled, or 0 past the end */
    int (*control)(T51Dialog *dialog, int index, T51ControlInfo *out);
    /* text of the control with this id (a combo box: its edit field or selected item);
     * null when there is none; valid until the control changes */
    const char *(*text)(T51Dialog *dialog, int id);
    int (*listCount)(T51Dialog *dialog, int id);
    const char *(*listItem)(T51Dialog *dialog, int id, int index); /* null outside the list */
    int (*selection)(T51Dialog *dialog, int id);                   /* -1: none */

    /* What a person at the screen does. Each returns 1 when the control took it. */
    int (*typeText)(T51Dialog *dialog, int id, const char *text); /* edit fields only */
    int (*choose)(T51Dialog *dialog, int id, int index);          /* pick a list item */
    int (*click)(T51Dialog *dialog, int id);                      /* push button */
    void (*activate)(T51Dialog *dialog); /* click into the window: the active one is deactivated */
    void (*moveWindow)(T51Dialog *dialog, const T51WindowRect *rect); /* drag or resize */
    /* any message, as SendMessage: T51_WM_CLOSE is the close box */
    intptr_t (*sendMessage)(T51Dialog *dialog, unsigned message, uintptr_t wParam, intptr_t lParam);

    /* text of the control at this index in the dialog's order, as control() counts: the
     * caption of a label, frame or button (they may have no id), the current text of the
     * others as text() gives it; null past the end; valid until the control changes */
    const char *(*controlText)(T51Dialog *dialog, int index);
} T51DialogAccess;

typedef struct T51DialogUser {
    /* Answer a modal dialog: look at it and end it with click(T51_IDOK / T51_IDCANCEL)
     * or T51_WM_CLOSE. Returning without ending it counts as the close box. */
    void (*runModal)(struct T51DialogUser *self, const T51DialogAccess *access, T51Dialog *dialog);
    /* A modeless window now exists (not yet placed or shown). May be null. */
    void (*windowCreated)(struct T51DialogUser *self, const T51DialogAccess *access, T51Dialog *dialog);
    /* The window is gone; the handle means nothing any more. May be null. */
    void (*windowDestroyed)(struct T51DialogUser *self, T51Dialog *dialog);
} T51DialogUser;

/* ---- The exports ---------------------------------------------------------------- */
typedef uint32_t(T51_CALL *T51_AG_Init)(uint32_t code, uintptr_t value);
typedef uint32_t(T51_CALL *T51_AG_MemAcc)(uint32_t code, uint8_t *buffer, T51AccessAddress *address, uint32_t length);
typedef uint32_t(T51_CALL *T51_AG_MemAtt)(uint32_t code, uint32_t unused, uintptr_t *inOut);
typedef uint32_t(T51_CALL *T51_AG_RegAcc)(uint32_t code, uint32_t regNumber, void *value);
typedef uint32_t(T51_CALL *T51_AG_AllReg)(uint32_t code, void *unused);
typedef uint32_t(T51_CALL *T51_AG_BpInfo)(uint32_t code, uint32_t *address);
typedef T51BreakpointRecord *(T51_CALL *T51_AG_BreakFunc)(uint32_t code, uint32_t reserved, uint32_t *address,
                                                           T51BreakpointRecord *record);
typedef uint32_t(T51_CALL *T51_AG_GoStep)(uint32_t code, uint32_t count, uint32_t *address);
typedef uint32_t(T51_CALL *T51_AG_Serial)(uint32_t code, uint32_t a, uint32_t b, uint32_t c);
typedef uint32_t(T51_CALL *T51_AG_HistFunc)(uint32_t a, uint32_t b, uint32_t c, uint32_t d);
typedef int32_t(T51_CALL *T51_EnumRo351)(void *targetRecord, uint32_t code);
typedef int32_t(T51_CALL *T51_DllZi3Cap)(uint32_t code, void *setupRecord);
/* Linux only: installs the user (null removes it); returns the access calls, which a
 * host may also use on the windows it finds in the peripheral descriptors. */
typedef const T51DialogAccess *(*T51_SetDialogUser)(T51DialogUser *user);
/* Linux only: why the last exchange with the monitor that failed did so ("the monitor
 * refused the request", "the monitor did not answer", ...), or null while none has failed
 * since the start. For a host that wants to say more than a result code does. */
typedef const char *(*T51_LinkFailure)(void);

/* The exports themselves, for a host that links the driver instead of loading it. */
#if !defined(_WIN32) && defined(__GNUC__)
#define T51_API __attribute__((visibility("default")))
#else
#define T51_API
#endif
T51_API uint32_t T51_CALL AG_Init(uint32_t code, uintptr_t value);
T51_API uint32_t T51_CALL AG_MemAcc(uint32_t code, uint8_t *buffer, T51AccessAddress *address, uint32_t length);
T51_API uint32_t T51_CALL AG_MemAtt(uint32_t code, uint32_t unused, uintptr_t *inOut);
T51_API uint32_t T51_CALL AG_RegAcc(uint32_t code, uint32_t regNumber, void *value);
T51_API uint32_t T51_CALL AG_AllReg(uint32_t code, void *unused);
T51_API uint32_t T51_CALL AG_BpInfo(uint32_t code, uint32_t *address);
T51_API T51BreakpointRecord *T51_CALL AG_BreakFunc(uint32_t code, uint32_t reserved, uint32_t *address,
                                                   T51BreakpointRecord *record);
T51_API uint32_t T51_CALL AG_GoStep(uint32_t code, uint32_t count, uint32_t *address);
T51_API uint32_t T51_CALL AG_Serial(uint32_t code, uint32_t a, uint32_t b, uint32_t c);
T51_API uint32_t T51_CALL AG_HistFunc(uint32_t a, uint32_t b, uint32_t c, uint32_t d);
T51_API int32_t T51_CALL EnumRo351(void *targetRecord, uint32_t code);
T51_API int32_t T51_CALL DllZi3Cap(uint32_t code, void *setupRecord);
#if !defined(_WIN32)
T51_API const T51DialogAccess *t51SetDialogUser(T51DialogUser *user);
T51_API const char *t51LinkFailure(void);
#endif

#define T51_EXPORT_NAMES                                                                              \
    "AG_Init", "AG_MemAcc", "AG_MemAtt", "AG_RegAcc", "AG_AllReg", "AG_BpInfo", "AG_BreakFunc",       \
        "AG_GoStep", "AG_Serial", "AG_HistFunc", "DllZi3Cap", "EnumRo351"

#ifdef __cplusplus
} /* extern "C" */
#endif

/* ---- Layouts as the 32-bit host sees them ---------------------------------------- */
#if defined(__cplusplus) && UINTPTR_MAX == 0xFFFFFFFFu
static_assert(offsetof(T51BreakpointRecord, backLink) == 4, "layout");
static_assert(offsetof(T51BreakpointRecord, flags) == 8, "layout");
static_assert(offsetof(T51BreakpointRecord, address) == 12, "layout");
static_assert(offsetof(T51BreakpointRecord, passCount) == 40, "layout");
static_assert(offsetof(T51BreakpointRecord, command) == 52, "layout");
static_assert(offsetof(T51DownloadRange, data) == 8 && offsetof(T51DownloadRange, total) == 12, "layout");
static_assert(sizeof(T51DownloadRange) == 16, "layout");
static_assert(offsetof(T51ProgressRecord, text) == 16 && sizeof(T51ProgressRecord) == 20, "layout");
static_assert(sizeof(T51RegisterGroup) == 6 && offsetof(T51RegisterGroup, groupName) == 2, "layout");
static_assert(sizeof(T51RegisterView) == 24, "layout");
static_assert(sizeof(T51PeripheralMenuEntry) == 24 && offsetof(T51PeripheralMenuEntry, descriptor) == 20, "layout");
static_assert(sizeof(T51PeripheralWindowDescriptor) == 40, "layout");
static_assert(offsetof(T51PeripheralWindowDescriptor, updateHook) == 28, "layout");
static_assert(offsetof(T51PeripheralWindowDescriptor, closeHook) == 32, "layout");
#endif
#if defined(__cplusplus)
static_assert(sizeof(T51AccessAddress) == 8, "layout");
static_assert(sizeof(T51SerialBlock) == 24, "layout");
static_assert(sizeof(T51RegisterItem) == 65, "layout");
static_assert(offsetof(T51RegisterItem, number) == 3 && offsetof(T51RegisterItem, itemName) == 5, "layout");
static_assert(offsetof(T51RegisterItem, pcMark) == 21 && offsetof(T51RegisterItem, valueText) == 25, "layout");
static_assert(offsetof(T51RegisterItem, previousValue) == 57 && offsetof(T51RegisterItem, word61) == 61, "layout");
#endif

#endif /* TETHER51_HOST_H */
