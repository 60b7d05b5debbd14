// Headless dialogs: the controls of a layout kept in memory. A test or a host "user"
// (T51DialogUser) answers modal dialogs and may look at and act on modeless windows.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/dialog.h"
#include "tether51/host.h"

static_assert(static_cast<int>(t51::ControlKind::Edit) == T51_CONTROL_EDIT, "control kinds as the host sees them");
static_assert(static_cast<int>(t51::ControlKind::ComboBox) == T51_CONTROL_COMBO_BOX, "control kinds");
constexpr bool sameBit(uint32_t ours, int hosts) { return ours == static_cast<uint32_t>(hosts); }
static_assert(sameBit(t51::StyleReadOnly, T51_STYLE_READ_ONLY) && sameBit(t51::StyleDropDown, T51_STYLE_DROP_DOWN) &&
                  sameBit(t51::StyleDropDownList, T51_STYLE_DROP_DOWN_LIST) &&
                  sameBit(t51::StyleDefaultButton, T51_STYLE_DEFAULT_BUTTON),
              "style bits as the host sees them");
static_assert(t51::kMsgActivate == unsigned{T51_WM_ACTIVATE} && t51::kMsgClose == unsigned{T51_WM_CLOSE} &&
                  t51::kMsgCommand == unsigned{T51_WM_COMMAND},
              "messages");

namespace {

struct Control {
    const t51::ControlLayout *layout;
    std::string text;
    std::vector<std::string> items;
    int selection = t51::kNoSelection;
};

} // namespace

// The headless window; its address is the window handle.
struct T51Dialog {
    t51::Dialog *owner = nullptr;
    const t51::DialogLayout *layout = nullptr;
    std::vector<Control> controls;
    t51::ScreenRect rect{};
    bool visible = false;
    bool ended = false;
    int result = 0;

    Control *find(int id) {
        if (id == t51::kNoControlId) return nullptr;
        for (Control &c : controls)
            if (c.layout->id == id) return &c;
        return nullptr;
    }
};

namespace t51 {

namespace {

// The screen a headless window is placed on, and the size of a dialog unit on it (the
// base units of 8-point MS Sans Serif: 6 x 13 pixels for 4 x 8 dialog units).
constexpr int kScreenWidth = 1024;
constexpr int kScreenHeight = 768;
constexpr int kFrameWidth = 6;    // both borders together
constexpr int kCaptionHeight = 25; // caption and both borders

int pixelsX(int dialogUnits) { return dialogUnits * 6 / 4; }
int pixelsY(int dialogUnits) { return dialogUnits * 13 / 8; }

std::atomic<T51DialogUser *> installedUser{nullptr};
T51Dialog *activeWindow = nullptr; // the window that has last been activated

T51Dialog *windowOf(WindowHandle handle) { return static_cast<T51Dialog *>(handle); }

bool isComboWithEdit(const Control &c) {
    return c.layout->kind == ControlKind::ComboBox && (c.layout->style & StyleDropDownList) == 0;
}

const char *controlText(const Control &c) {
    // A drop-down list shows the selected item; everything else shows its own text.
    if (c.layout->kind == ControlKind::ComboBox && !isComboWithEdit(c))
        return c.selection == kNoSelection ? "" : c.items[static_cast<size_t>(c.selection)].c_str();
    return c.text.c_str();
}

} // namespace

// Reaches the private parts of a Dialog for the dispatch below.
struct DialogDispatch {
    static intptr_t dispatch(T51Dialog *window, unsigned message, uintptr_t wParam, intptr_t lParam) {
        Dialog *dialog = window->owner;
        if (dialog == nullptr) return 0;
        switch (message) {
        case kMsgActivate:
            if ((wParam & 0xFFFF) != kActivateInactive) activeWindow = window;
            else if (activeWindow == window) activeWindow = nullptr;
            dialog->onActivate(static_cast<unsigned>(wParam & 0xFFFF), reinterpret_cast<WindowHandle>(lParam),
                               static_cast<unsigned>((wParam >> 16) & 0xFFFF));
            return 0;
        case kMsgClose:
            // The handler may destroy the window and release the dialog: nothing here
            // touches either afterwards.
            dialog->onClose();
            return 0;
        case kMsgCommand:
            // A button click, or Enter and Escape as the dialog manager reports them: the
            // notification code 0 (BN_CLICKED) in the high word, the id in the low one.
            if ((wParam >> 16) == 0) command(window, static_cast<int>(wParam & 0xFFFF));
            return 0;
        default: return 0; // default handling: nothing to do in memory
        }
    }
    static void command(T51Dialog *window, int id) {
        if (id == kIdOk) window->owner->onOK();
        else if (id == kIdCancel) window->owner->onCancel();
    }
    static T51Dialog *make(Dialog &dialog) {
        auto *window = new T51Dialog;
        window->owner = &dialog;
        window->layout = dialog.layout_;
        for (const ControlLayout &c : dialog.layout_->controls) window->controls.push_back({&c, c.text, {}, kNoSelection});
        const int width = pixelsX(dialog.layout_->width) + kFrameWidth;
        const int height = pixelsY(dialog.layout_->height) + kCaptionHeight;
        window->rect = {0, 0, width, height};
        dialog.window_ = window;
        return window;
    }
    // Forgets the window: tells the user, deactivates it as Windows does before a window
    // goes, frees it. Calls no virtual of the dialog.
    static void unmake(Dialog &dialog, bool tellUser) {
        T51Dialog *window = windowOf(dialog.window_);
        if (window == nullptr) return;
        if (tellUser) {
            T51DialogUser *user = installedUser.load();
            if (user && user->windowDestroyed) user->windowDestroyed(user, window);
        }
        if (activeWindow == window) activeWindow = nullptr;
        dialog.window_ = nullptr;
        delete window;
    }
    static bool initDialog(Dialog &dialog) { return dialog.onInitDialog(); }
    static bool modal(const Dialog &dialog) { return dialog.modal_; }
    static void setModal(Dialog &dialog, bool modal) { dialog.modal_ = modal; }
    static void destroyed(Dialog &dialog) { dialog.onDestroyed(); }
};

// ---- The calls a user makes ------------------------------------------------------------

namespace {

int accessResourceId(T51Dialog *d) { return d ? d->layout->resourceId : 0; }
const char *accessTitle(T51Dialog *d) { return d ? d->layout->title : nullptr; }
int accessIsVisible(T51Dialog *d) { return d && d->visible ? 1 : 0; }

void accessWindowRect(T51Dialog *d, T51WindowRect *out) {
    if (d && out) *out = {d->rect.left, d->rect.top, d->rect.right, d->rect.bottom};
}

int accessControl(T51Dialog *d, int index, T51ControlInfo *out) {
    if (d == nullptr || out == nullptr || index < 0 || static_cast<size_t>(index) >= d->controls.size()) return 0;
    const ControlLayout &c = *d->controls[static_cast<size_t>(index)].layout;
    *out = {c.id, static_cast<int32_t>(c.kind), c.style, c.x, c.y, c.width, c.height};
    return 1;
}

const char *accessText(T51Dialog *d, int id) {
    Control *c = d ? d->find(id) : nullptr;
    return c ? controlText(*c) : nullptr;
}

const char *accessControlText(T51Dialog *d, int index) {
    if (d == nullptr || index < 0 || static_cast<size_t>(index) >= d->controls.size()) return nullptr;
    return controlText(d->controls[static_cast<size_t>(index)]);
}

int accessListCount(T51Dialog *d, int id) {
    Control *c = d ? d->find(id) : nullptr;
    return c ? static_cast<int>(c->items.size()) : 0;
}

const char *accessListItem(T51Dialog *d, int id, int index) {
    Control *c = d ? d->find(id) : nullptr;
    if (c == nullptr || index < 0 || static_cast<size_t>(index) >= c->items.size()) return nullptr;
    return c->items[static_cast<size_t>(index)].c_str();
}

int accessSelection(T51Dialog *d, int id) {
    Control *c = d ? d->find(id) : nullptr;
    return c ? c->selection : kNoSelection;
}

int accessTypeText(T51Dialog *d, int id, const char *text) {
    Control *c = d ? d->find(id) : nullptr;
    if (c == nullptr || text == nullptr) return 0;
    const bool editable = (c->layout->kind == ControlKind::Edit && (c->layout->style & StyleReadOnly) == 0) ||
                          isComboWithEdit(*c);
    if (!editable) return 0;
    c->text = text;
    // Typing into a combo box's edit field leaves no list item selected.
    if (c->layout->kind == ControlKind::ComboBox) c->selection = kNoSelection;
    return 1;
}

int accessChoose(T51Dialog *d, int id, int index) {
    Control *c = d ? d->find(id) : nullptr;
    if (c == nullptr || c->layout->kind != ControlKind::ComboBox) return 0;
    if (index < 0 || static_cast<size_t>(index) >= c->items.size()) return 0;
    c->selection = index;
    c->text = c->items[static_cast<size_t>(index)];
    return 1;
}

int accessClick(T51Dialog *d, int id) {
    Control *c = d ? d->find(id) : nullptr;
    if (c == nullptr || c->layout->kind != ControlKind::PushButton) return 0;
    DialogDispatch::command(d, id);
    return 1;
}

intptr_t accessSendMessage(T51Dialog *d, unsigned message, uintptr_t wParam, intptr_t lParam) {
    return d ? DialogDispatch::dispatch(d, message, wParam, lParam) : 0;
}

void accessActivate(T51Dialog *d) {
    if (d == nullptr || d == activeWindow) return;
    if (T51Dialog *previous = activeWindow)
        DialogDispatch::dispatch(previous, kMsgActivate, kActivateInactive, reinterpret_cast<intptr_t>(d));
    DialogDispatch::dispatch(d, kMsgActivate, kActivateClick, 0);
}

void accessMoveWindow(T51Dialog *d, const T51WindowRect *r) {
    if (d && r) d->rect = {r->left, r->top, r->right, r->bottom};
}

const T51DialogAccess kAccess = {
    accessResourceId, accessTitle,     accessIsVisible, accessWindowRect, accessControl,
    accessText,       accessListCount, accessListItem,  accessSelection,  accessTypeText,
    accessChoose,     accessClick,     accessActivate,  accessMoveWindow, accessSendMessage,
    accessControlText,
};

} // namespace

const T51DialogAccess *setDialogUser(T51DialogUser *user) {
    installedUser.store(user);
    return &kAccess;
}

const T51DialogAccess *dialogAccess() { return &kAccess; }

// ---- Dialog -----------------------------------------------------------------------------

Dialog::Dialog(const DialogLayout *layout) : layout_(layout) {}

// A window still there when its object goes (only at unload) goes silently: the user
// may be gone already.
Dialog::~Dialog() { DialogDispatch::unmake(*this, false); }

int Dialog::doModal() {
    T51DialogUser *user = installedUser.load();
    // Without a user nobody could answer the dialog; one already open cannot run again.
    if (user == nullptr || user->runModal == nullptr || layout_ == nullptr || window_ != nullptr) return kModalFailed;
    T51Dialog *window = DialogDispatch::make(*this);
    DialogDispatch::setModal(*this, true);
    DialogDispatch::initDialog(*this);
    centerWindow();
    window->visible = true;
    user->runModal(user, &kAccess, window);
    if (!window->ended) DialogDispatch::dispatch(window, kMsgClose, 0, 0);
    // A dialog whose handlers would not end it ends as cancelled: nobody is left to answer.
    const int result = window->ended ? window->result : kIdCancel;
    DialogDispatch::setModal(*this, false);
    DialogDispatch::unmake(*this, false);
    return result;
}

bool Dialog::create() {
    if (layout_ == nullptr || window_ != nullptr) return false;
    T51Dialog *window = DialogDispatch::make(*this);
    DialogDispatch::initDialog(*this);
    T51DialogUser *user = installedUser.load();
    if (user && user->windowCreated) user->windowCreated(user, &kAccess, window);
    return true;
}

bool Dialog::onInitDialog() {
    for (const ControlLayout &c : layout_->controls)
        for (const char *item : c.listItems) comboAddString(c.id, item);
    return true;
}

void Dialog::setItemText(int id, const char *text) {
    T51Dialog *w = windowOf(window_);
    if (Control *c = w ? w->find(id) : nullptr) c->text = text ? text : "";
}

std::string Dialog::itemText(int id) const {
    T51Dialog *w = windowOf(window_);
    Control *c = w ? w->find(id) : nullptr;
    return c ? controlText(*c) : std::string();
}

void Dialog::setItemUnsigned(int id, unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, "%u", value);
    setItemText(id, text);
}

unsigned Dialog::itemUnsigned(int id) const {
    const std::string text = itemText(id);
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    uint64_t value = 0;
    size_t digits = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) {
        value = value * 10 + static_cast<unsigned>(text[i] - '0');
        if (value > 0xFFFFFFFFu) return 0;
    }
    return digits ? static_cast<unsigned>(value) : 0;
}

int Dialog::comboAddString(int id, const char *text) {
    T51Dialog *w = windowOf(window_);
    Control *c = w ? w->find(id) : nullptr;
    if (c == nullptr || c->layout->kind != ControlKind::ComboBox) return kNoSelection;
    c->items.emplace_back(text ? text : "");
    return static_cast<int>(c->items.size()) - 1;
}

int Dialog::comboSetCurSel(int id, int index) {
    T51Dialog *w = windowOf(window_);
    Control *c = w ? w->find(id) : nullptr;
    if (c == nullptr || c->layout->kind != ControlKind::ComboBox) return kNoSelection;
    // An index outside the list clears the selection, as CB_SETCURSEL does.
    if (index < 0 || static_cast<size_t>(index) >= c->items.size()) {
        c->selection = kNoSelection;
        if (isComboWithEdit(*c)) c->text.clear();
        return kNoSelection;
    }
    c->selection = index;
    c->text = c->items[static_cast<size_t>(index)];
    return index;
}

int Dialog::comboGetCurSel(int id) const {
    T51Dialog *w = windowOf(window_);
    Control *c = w ? w->find(id) : nullptr;
    return c ? c->selection : kNoSelection;
}

int Dialog::comboCount(int id) const {
    T51Dialog *w = windowOf(window_);
    Control *c = w ? w->find(id) : nullptr;
    return c ? static_cast<int>(c->items.size()) : 0;
}

void Dialog::centerWindow() {
    T51Dialog *w = windowOf(window_);
    if (w == nullptr) return;
    const int width = w->rect.right - w->rect.left;
    const int height = w->rect.bottom - w->rect.top;
    const int left = (kScreenWidth - width) / 2;
    const int top = (kScreenHeight - height) / 2;
    w->rect = {left, top, left + width, top + height};
}

void Dialog::moveWindow(int x, int y, int width, int height, Repaint) {
    if (T51Dialog *w = windowOf(window_)) w->rect = {x, y, x + width, y + height};
}

ScreenRect Dialog::windowRect() const {
    T51Dialog *w = windowOf(window_);
    return w ? w->rect : ScreenRect{};
}

void Dialog::showWindow() {
    T51Dialog *w = windowOf(window_);
    if (w == nullptr || w->visible) return;
    w->visible = true;
    // Showing a top-level window activates it.
    accessActivate(w);
}

void Dialog::updateWindow() {} // nothing to paint in memory

void Dialog::destroyWindow() {
    T51Dialog *w = windowOf(window_);
    if (w == nullptr || DialogDispatch::modal(*this)) return;
    // Windows deactivates the active window before it goes.
    if (activeWindow == w) DialogDispatch::dispatch(w, kMsgActivate, kActivateInactive, 0);
    DialogDispatch::unmake(*this, true);
    DialogDispatch::destroyed(*this); // last: it may release this object
}

void Dialog::endDialog(int result) {
    T51Dialog *w = windowOf(window_);
    if (w == nullptr) return;
    w->ended = true;
    w->result = result;
    // A modeless window that is ended is only hidden, as with EndDialog.
    if (!DialogDispatch::modal(*this)) w->visible = false;
}

intptr_t Dialog::sendMessage(unsigned message, uintptr_t wParam, intptr_t lParam) {
    T51Dialog *w = windowOf(window_);
    return w ? DialogDispatch::dispatch(w, message, wParam, lParam) : 0;
}

intptr_t sendDialogMessage(WindowHandle window, unsigned message, uintptr_t wParam, intptr_t lParam) {
    return window ? DialogDispatch::dispatch(windowOf(window), message, wParam, lParam) : 0;
}

} // namespace t51
