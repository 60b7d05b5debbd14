// The menu table and descriptors handed to the host, the open functions, the update and
// close hooks, and the two walks over the table.
#include "periph/peripheral_windows.h"

#include <array>
#include <memory>
#include <new>

#include "periph/panels.h"
#include "platform/dialog.h"

namespace t51 {
namespace {

constexpr size_t kPanelCount = 7;

// The window object of each entry while its window exists (the hooks take no argument,
// so this is how an update hook finds its window).
std::array<std::unique_ptr<PeripheralDialog>, kPanelCount> openWindows;

// The state the windows read through: the one that handed out the menu (the host's calls
// into the table carry none).
DriverState *boundState = nullptr;

T51PeripheralWindowDescriptor *T51_CALL closeHook(T51PeripheralWindowDescriptor *descriptor);

template <size_t Index> void T51_CALL updateHook() {
    if (PeripheralDialog *window = openWindows[Index].get()) window->refresh();
}

constexpr T51PeripheralWindowDescriptor closedDescriptor(T51PeripheralUpdateHook update) {
    return {0, nullptr, 0, -1, -1, -1, -1, update, &closeHook, 0};
}

T51PeripheralWindowDescriptor descriptors[kPanelCount] = {
    closedDescriptor(&updateHook<0>), closedDescriptor(&updateHook<1>), closedDescriptor(&updateHook<2>),
    closedDescriptor(&updateHook<3>), closedDescriptor(&updateHook<4>), closedDescriptor(&updateHook<5>),
    closedDescriptor(&updateHook<6>),
};

template <typename Panel, size_t Index> void *T51_CALL openEntry(T51PeripheralMenuEntry *entry);

T51PeripheralMenuEntry menuTable[kPanelCount + 1] = {
    {1, "ADC", &openEntry<AdcPanel, 0>, 0, 0, &descriptors[0]},
    {1, "All Ports", &openEntry<PortsPanel, 1>, 0, 0, &descriptors[1]},
    {1, "All Timers", &openEntry<TimerPanel, 2>, 0, 0, &descriptors[2]},
    {1, "All UARTs", &openEntry<UartPanel, 3>, 0, 0, &descriptors[3]},
    {1, "IAP/ISP/EEPROM", &openEntry<IapPanel, 4>, 0, 0, &descriptors[4]},
    {1, "SPI", &openEntry<SpiPanel, 5>, 0, 0, &descriptors[5]},
    {1, "CCP/PCA/PWM", &openEntry<CcpPanel, 6>, 0, 0, &descriptors[6]},
    {-1, nullptr, nullptr, 0, 0, nullptr},
};

// Picking the entry of an open window closes it; otherwise a new window opens. Returns
// the new window object, or the close hook's result.
template <typename Panel, size_t Index> void *T51_CALL openEntry(T51PeripheralMenuEntry *entry) {
    T51PeripheralWindowDescriptor *descriptor = entry->descriptor;
    if (descriptor->window != nullptr) return descriptor->closeHook(descriptor);
    if (boundState == nullptr) return nullptr;
    std::unique_ptr<PeripheralDialog> window(new (std::nothrow) Panel(*boundState, entry));
    if (!window || !window->open()) return nullptr; // the next pick tries again
    descriptor->window = window->handle();
    openWindows[Index] = std::move(window);
    return openWindows[Index].get();
}

T51PeripheralWindowDescriptor *T51_CALL closeHook(T51PeripheralWindowDescriptor *descriptor) {
    if (descriptor->window == nullptr) return nullptr;
    // Sent, not posted: the window's close handler has run when this returns.
    sendDialogMessage(descriptor->window, kMsgClose, 0, 0);
    descriptor->status = 0;
    descriptor->window = nullptr;
    return descriptor;
}

} // namespace

T51PeripheralMenuEntry *peripheralMenuTable(DriverState &s) {
    boundState = &s;
    return menuTable;
}

void T51_CALL updateAllPeripheralWindows() {
    for (T51PeripheralMenuEntry *entry = menuTable; entry->marker != -1; ++entry)
        if (entry->descriptor && entry->descriptor->updateHook) entry->descriptor->updateHook();
}

void closeAllPeripheralWindows() {
    for (T51PeripheralMenuEntry *entry = menuTable; entry->marker != -1; ++entry)
        if (entry->descriptor && entry->descriptor->window) entry->descriptor->closeHook(entry->descriptor);
}

void releasePeripheralWindow(PeripheralDialog *window) {
    // Only a window that made it into the table is owned here; one whose window went
    // while it was still opening belongs to its open function.
    for (std::unique_ptr<PeripheralDialog> &owned : openWindows)
        if (owned.get() == window) {
            owned.reset();
            return;
        }
}

void resetPeripheralWindowsForTest() {
    closeAllPeripheralWindows();
    for (size_t i = 0; i < kPanelCount; ++i) descriptors[i] = closedDescriptor(descriptors[i].updateHook);
}

} // namespace t51
