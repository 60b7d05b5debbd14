// The register window the driver describes to the host: two groups, 22 items, and the
// getter and setter the host calls for them.
#include "target_access/register_view.h"

#include <cstdio>
#include <cstring>

#include <mutex>

#include "state/driver_state.h"
#include "state/host_link.h"
#include "target_access/register_file.h"

namespace t51 {
namespace {

// Item numbers: what the getter shows and the setter changes. Those a host reads too are
// its own names; the PSW's flags follow each other from P (bit 0) to CY (bit 7).
enum ItemNumber : uint16_t {
    kItemR0 = 0,
    kItemR7 = 7,
    kItemAcc = 16,
    kItemB = 17,
    kItemSp = 18,
    kItemDptr = T51_ITEM_DPTR,
    kItemPc = T51_ITEM_PC,
    kItemPsw = 0x100,
    kItemFlagP = T51_ITEM_FLAG_P,
    kItemFlagF1,
    kItemFlagOv,
    kItemFlagRs,
    kItemFlagF0,
    kItemFlagAc,
    kItemFlagCy,
    kItemClosing,
};
static_assert(kItemFlagRs == int{T51_ITEM_FLAG_RS} && kItemFlagCy == int{T51_ITEM_FLAG_CY},
              "the PSW's flags as the host numbers them");

T51RegisterGroup groups[] = {
    {0, 1, "Regs"},
    {0, 1, "Sys"},
};

// marker, group, reserved, number, name, pcMark, present; the display fields start at 0.
T51RegisterItem items[] = {
    {1, 0, 0, kItemR0, "R0", 0, 1, 0, 0, "", 0, 0},
    {1, 0, 0, kItemR0 + 1, "R1", 0, 1, 0, 0, "", 0, 0},
    {1, 0, 0, kItemR0 + 2, "R2", 0, 1, 0, 0, "", 0, 0},
    {1, 0, 0, kItemR0 + 3, "R3", 0, 1, 0, 0, "", 0, 0},
    {1, 0, 0, kItemR0 + 4, "R4", 0, 1, 0, 0, "", 0, 0},
    {1, 0, 0, kItemR0 + 5, "R5", 0, 1, 0, 0, "", 0, 0},
    {1, 0, 0, kItemR0 + 6, "R6", 0, 1, 0, 0, "", 0, 0},
    {1, 0, 0, kItemR0 + 7, "R7", 0, 1, 0, 0, "", 0, 0},
    {1, 1, 0, kItemAcc, "A", 0, 1, 0, 0, "", 0, 0},
    {1, 1, 0, kItemB, "B", 0, 1, 0, 0, "", 0, 0},
    {1, 1, 0, kItemSp, "SP", 0, 1, 0, 0, "", 0, 0},
    {1, 1, 0, kItemDptr, "DPTR", 0, 1, 0, 0, "", 0, 0},
    {1, 1, 0, kItemPc, "PC  $", 1, 1, 0, 0, "", 0, 0},
    {1, 1, 0, kItemPsw, "PSW", 0, 1, 0, 0, "", 0, 0},
    {1, 1, 0, kItemFlagP, "P", 0, 1, 0, 0, "", 0, 0},
    {1, 1, 0, kItemFlagF1, "F1", 0, 1, 0, 0, "", 0, 0},
    {1, 1, 0, kItemFlagOv, "OV", 0, 1, 0, 0, "", 0, 0},
    {1, 1, 0, kItemFlagRs, "RS", 0, 1, 0, 0, "", 0, 0},
    {1, 1, 0, kItemFlagF0, "F0", 0, 1, 0, 0, "", 0, 0},
    {1, 1, 0, kItemFlagAc, "AC", 0, 1, 0, 0, "", 0, 0},
    {1, 1, 0, kItemFlagCy, "CY", 0, 1, 0, 0, "", 0, 0},
    {1, 1, 0, kItemClosing, "", 0, 0, 0, 0, "", 0, 0},
};

constexpr uint32_t kGroupCount = sizeof groups / sizeof groups[0];
constexpr uint32_t kItemCount = sizeof items / sizeof items[0];
static_assert(kGroupCount == 2 && kItemCount == 22, "the host is told 2 groups and 22 items");

constexpr uint8_t kRsShift = 3;
constexpr uint8_t kRsBits = 0x18;

// The PSW bits behind the flag items P to CY; RS covers bits 3 and 4.
constexpr uint8_t kFlagShift[] = {0, 1, 2, kRsShift, 5, 6, 7};
bool isRsItem(uint16_t number) { return number == kItemFlagRs; }

// The PSW flag field an item shows: one bit, or bits 3 and 4 as 0 to 3 for RS.
uint32_t pswField(uint8_t psw, uint16_t number) {
    if (isRsItem(number)) return (psw & kRsBits) >> kRsShift;
    return (psw >> kFlagShift[number - kItemFlagP]) & 1u;
}

uint8_t withPswField(uint8_t psw, uint16_t number, uint8_t input) {
    if (isRsItem(number)) return static_cast<uint8_t>((psw & ~kRsBits) | ((input & 3u) << kRsShift));
    const auto mask = static_cast<uint8_t>(1u << kFlagShift[number - kItemFlagP]);
    return static_cast<uint8_t>((input & 1u) ? (psw | mask) : (psw & ~mask));
}

enum class ValueKind { Byte, Flag, Word, None };

struct ShownValue {
    uint32_t value;
    ValueKind kind;
};

ShownValue valueOf(const RegisterRecord &r, uint16_t number) {
    if (number <= kItemR7) return {r.r[number], ValueKind::Byte};
    switch (number) {
    case kItemAcc: return {r.acc, ValueKind::Byte};
    case kItemB: return {r.b, ValueKind::Byte};
    case kItemSp: return {r.sp, ValueKind::Byte};
    case kItemDptr: return {(uint32_t{r.dph} << 8) | r.dpl, ValueKind::Word};
    case kItemPsw: return {r.psw, ValueKind::Byte};
    default: break;
    }
    if (number >= kItemFlagP && number <= kItemFlagCy) return {pswField(r.psw, number), ValueKind::Flag};
    return {0, ValueKind::None};
}

// Values that the last refresh could not read from the target carry this mark, so that
// nobody takes them for the target's registers; values never read show as unknown.
constexpr char kNotCurrentMark[] = " (old)";
constexpr size_t kNotCurrentMarkLength = sizeof kNotCurrentMark - 1;
constexpr char kUnknownText[] = "??";

enum class Currency { Current, NotCurrent, Unknown };

Currency recordCurrency(const DriverState::RegisterSnapshot &snapshot) {
    if (snapshot.failure) return Currency::Current;
    return snapshot.everRead ? Currency::NotCurrent : Currency::Unknown;
}

// What the item's text says of its value.
Currency shownCurrency(const T51RegisterItem &item) {
    const size_t length = strnlen(item.valueText, sizeof item.valueText);
    if (std::strcmp(item.valueText, kUnknownText) == 0) return Currency::Unknown;
    const bool marked = length >= kNotCurrentMarkLength &&
                        std::memcmp(item.valueText + length - kNotCurrentMarkLength, kNotCurrentMark,
                                    kNotCurrentMarkLength) == 0;
    return marked ? Currency::NotCurrent : Currency::Current;
}

void formatText(T51RegisterItem &item, const char *format, unsigned value, Currency currency) {
    if (currency == Currency::Unknown) {
        std::snprintf(item.valueText, sizeof item.valueText, "%s", kUnknownText);
        return;
    }
    std::snprintf(item.valueText, sizeof item.valueText, format, value);
    if (currency == Currency::NotCurrent)
        std::strncat(item.valueText, kNotCurrentMark, sizeof item.valueText - 1 - std::strlen(item.valueText));
}

// Rewrites the text only when the value differs from the one last shown, or no text is
// shown yet, or the record's currency changed, so an unchanged register window costs no
// formatting. Returns true when only the currency made it rewrite the text.
bool updateText(T51RegisterItem &item, const ShownValue &shown, Currency currency) {
    const uint32_t previous = item.previousValue;
    const bool hasText = item.valueText[0] != '\0';
    const bool currencyChanged = hasText && shownCurrency(item) != currency;
    const char *format = nullptr;
    bool valueChanged = false;
    switch (shown.kind) {
    case ValueKind::Byte:
        format = "0x%02X";
        valueChanged = shown.value != (previous & 0xFF);
        break;
    case ValueKind::Flag:
        format = "%u";
        valueChanged = shown.value != (previous & 0xFF);
        break;
    case ValueKind::Word:
        format = "0x%04X";
        valueChanged = shown.value != (previous & 0xFFFF);
        break;
    case ValueKind::None: return false;
    }
    if (hasText && !valueChanged && !currencyChanged) return false;
    formatText(item, format, shown.value, currency);
    return hasText && !valueChanged;
}

uint32_t showProgramCounter(T51RegisterItem &item, uint32_t pc, Currency currency) {
    const bool hasText = item.valueText[0] != '\0';
    if (pc != item.previousValue || !hasText || shownCurrency(item) != currency) {
        formatText(item, "0x%04X", pc & 0xFFFF, currency);
        item.refreshMark = 1;
    }
    item.previousValue = pc;
    item.changedMark = 0; // the program counter is never marked as changed
    return pc;
}

uint32_t showItem(const DriverState::RegisterSnapshot &snapshot, T51RegisterItem &item) {
    const RegisterRecord &r = snapshot.record;
    const Currency currency = recordCurrency(snapshot);
    item.refreshMark = 0;
    const uint16_t number = item.number;
    if (number == kItemPc) return showProgramCounter(item, r.pc, currency);

    const ShownValue shown = valueOf(r, number);
    const bool onlyCurrencyChanged = updateText(item, shown, currency);
    if (shown.value != item.previousValue) {
        item.changedMark = 1;
        item.refreshMark = 1;
    } else if (item.changedMark == 1) {
        // The highlight goes away one request after the value stopped changing.
        item.changedMark = 0;
        item.refreshMark = 1;
    }
    if (onlyCurrencyChanged) item.refreshMark = 1; // the same value, now with or without the mark
    item.previousValue = shown.value;
    item.word61 = 0;
    return shown.value;
}

// The items are one table that every caller of the getter writes into.
std::mutex itemsMutex;

constexpr uint32_t kRequestClassMask = 0xF0000000u;

} // namespace

T51RegisterGroup *registerGroups() { return groups; }
T51RegisterItem *registerItems() { return items; }

void announceRegisterView(DriverState &s, T51RegisterGetter getter, T51RegisterSetter setter) {
    T51RegisterView view{kGroupCount, kItemCount, groups, items, getter, setter};
    hostServiceRequest(s, T51_SERVICE_REGISTER_VIEW, reinterpret_cast<uintptr_t>(&view));
}

uint32_t getRegisterItem(DriverState &s, T51RegisterItem *item, uint32_t request) {
    if (!s.connected) return 0;
    switch (request & kRequestClassMask) {
    case T51_REGVIEW_PROBE: return T51_REGVIEW_PROBE;
    case T51_REGVIEW_REFRESH: {
        // Does nothing while the target runs (without waiting for the run's lock), and the
        // host still gets the program counter the record holds.
        const bool current = static_cast<bool>(refreshRegisters(s));
        s.handPcToHost();
        return current ? s.registerSnapshot().record.pc : uint32_t{T51_READ_FAILED};
    }
    default: {
        // An item request without its item has nothing to show. It reads the record alone,
        // under the record's own lock, so a register window never waits behind a step or a
        // refresh in progress on another thread.
        if (item == nullptr) return 0;
        const DriverState::RegisterSnapshot snapshot = s.registerSnapshot();
        std::lock_guard guard(itemsMutex);
        return showItem(snapshot, *item);
    }
    }
}

uint32_t setRegisterItem(DriverState &s, T51RegisterItem *item, const void *value) {
    // Refused while the target runs, and held from there to the last write: a step or run
    // claims the target under the same lock.
    const auto claim = s.claimForRegisterWindow();
    if (!claim) return 0;
    // Without the item there is no register to change; without the value nothing to change it to.
    if (item == nullptr || value == nullptr) return 0;
    const auto *bytes = static_cast<const uint8_t *>(value);
    const uint16_t number = item->number;
    uint32_t mask = 0;
    s.editRegisters([&](RegisterRecord &r) {
        if (number <= kItemR7) {
            r.r[number] = bytes[0];
            mask = regmask::kR0 << number;
        } else if (number >= kItemFlagP && number <= kItemFlagCy) {
            r.psw = withPswField(r.psw, number, bytes[0]);
            mask = regmask::kPsw;
        } else {
            switch (number) {
            case kItemAcc:
                r.acc = bytes[0];
                mask = regmask::kAcc;
                break;
            case kItemB:
                r.b = bytes[0];
                mask = regmask::kB;
                break;
            case kItemSp:
                r.sp = bytes[0];
                mask = regmask::kSp;
                break;
            case kItemDptr:
                r.dpl = bytes[0];
                r.dph = bytes[1];
                mask = regmask::kDptr;
                break;
            case kItemPc:
                // Reaches the target and pc now; currentPc follows with the next refresh.
                r.pc = 0xFF000000u | (uint32_t{bytes[1]} << 8) | bytes[0];
                mask = regmask::kPc;
                break;
            case kItemPsw:
                r.psw = bytes[0];
                mask = regmask::kPsw;
                break;
            default: break; // an item the setter does not change
            }
        }
    });
    // A write-back the monitor did not acknowledge is not reported as taken.
    const bool written = mask == 0 || static_cast<bool>(writeBackRegisters(s, mask));
    checkLink(s);
    return written ? 1 : 0;
}

} // namespace t51
