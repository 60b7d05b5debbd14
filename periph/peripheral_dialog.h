// The base of the seven peripheral windows: a modeless dialog opened from a menu entry,
// placed where it was last closed, reporting its activation to the host and saving its
// rectangle when it closes.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "platform/dialog.h"
#include "tether51/host.h"

namespace t51 {

struct DriverState;

// A run of consecutive SFRs read with one request: the first address, the byte count,
// and per byte in address order the box that shows it (0: read but not shown).
struct SfrGroup {
    uint8_t first;
    uint8_t count;
    std::array<int, 7> boxes;
};

// What a box shows when its group could not be read.
inline constexpr const char *kUnreadValue = "--";

class PeripheralDialog : public Dialog {
public:
    PeripheralDialog(DriverState &state, int resourceId, T51PeripheralMenuEntry *entry);

    // Creates the window, places it (centred the first time, else at the rectangle saved
    // in the descriptor), shows it and fills its boxes. False when no window exists
    // afterwards.
    bool open();

    // Reads the window's registers from the target into its boxes.
    virtual void refresh() {}

    T51PeripheralMenuEntry *entry() const { return entry_; }

protected:
    void refreshGroups(std::span<const SfrGroup> groups);

    void onActivate(unsigned state, WindowHandle other, unsigned minimized) override;
    void onClose() override;
    // A panel has no buttons: Enter does nothing, Escape acts as the close box.
    void onOK() override {}
    void onCancel() override { onClose(); }
    void onDestroyed() override;

private:
    DriverState &state_;
    T51PeripheralMenuEntry *entry_;
};

} // namespace t51
