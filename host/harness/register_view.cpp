#include "harness/register_view.h"

#include <cctype>
#include <cstring>

namespace t51::host {
namespace {

bool sameName(const std::string &a, const std::string &b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

} // namespace

std::string registerItemName(const T51RegisterItem &item) {
    std::string name(item.itemName, strnlen(item.itemName, sizeof item.itemName));
    // The program counter item is called "PC  $": the host shows the name up to the blank.
    const size_t blank = name.find(' ');
    if (blank != std::string::npos) name.resize(blank);
    return name;
}

void RegisterView::announce(const T51RegisterView *view) {
    if (view == nullptr) return;
    groupNames_.clear();
    for (uint32_t g = 0; g < view->groupCount && view->groups; ++g)
        groupNames_.push_back(view->groups[g].groupName ? view->groups[g].groupName : "");
    items_ = view->items;
    itemCount_ = view->itemCount;
    getter_ = view->getter;
    setter_ = view->setter;
}

bool RegisterView::refresh() {
    if (!available() || itemCount_ == 0) return false;
    current_ = getter_(&items_[0], T51_REGVIEW_REFRESH) != T51_READ_FAILED;
    return current_;
}

std::vector<RegisterValue> RegisterView::read() {
    std::vector<RegisterValue> out;
    if (!available() || itemCount_ == 0) return out;
    refresh();
    for (uint32_t i = 0; i < itemCount_; ++i) {
        T51RegisterItem &item = items_[i];
        if (!item.present) continue;
        getter_(&item, 0);
        RegisterValue v;
        v.group = item.group < groupNames_.size() ? groupNames_[item.group] : "";
        v.name = registerItemName(item);
        v.text = std::string(item.valueText, strnlen(item.valueText, sizeof item.valueText));
        v.changed = item.changedMark != 0;
        v.isPc = item.pcMark != 0;
        out.push_back(std::move(v));
    }
    return out;
}

T51RegisterItem *RegisterView::find(const std::string &name) const {
    for (uint32_t i = 0; items_ && i < itemCount_; ++i)
        if (items_[i].present && sameName(registerItemName(items_[i]), name)) return &items_[i];
    return nullptr;
}

long RegisterView::maximum(const std::string &name) const {
    const T51RegisterItem *item = find(name);
    if (item == nullptr) return -1;
    uint16_t number;
    memcpy(&number, &item->number, sizeof number);
    if (isWide(number)) return 0xFFFF;
    if (number == T51_ITEM_FLAG_RS) return 3;
    if (number >= T51_ITEM_FLAG_P && number <= T51_ITEM_FLAG_CY) return 1;
    return 0xFF;
}

RegisterSetOutcome RegisterView::set(const std::string &name, uint32_t value) {
    if (!available() || setter_ == nullptr) return RegisterSetOutcome::NoView;
    T51RegisterItem *item = find(name);
    if (item == nullptr) return RegisterSetOutcome::NoSuchRegister;
    const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), 0, 0};
    return setter_(item, bytes) ? RegisterSetOutcome::Done : RegisterSetOutcome::NotTaken;
}

} // namespace t51::host
