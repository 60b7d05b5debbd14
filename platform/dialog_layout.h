// The form of a dialog resource: what res/ writes once and both dialog backends build
// their windows from. Sizes and positions are in dialog units.
#pragma once

#include <cstdint>
#include <span>

namespace t51 {

enum class ControlKind : uint8_t { GroupBox, StaticText, ComboBox, PushButton, Edit };

// Control styles by meaning; the Win32 backend turns them into WS_/SS_/ES_/CBS_/BS_ bits.
enum ControlStyle : uint32_t {
    StyleTabStop = 1u << 0,
    StyleGroup = 1u << 1,
    StyleBorder = 1u << 2,
    StyleVerticalScroll = 1u << 3,
    StyleTextRight = 1u << 4,        // static text
    StyleTextCentered = 1u << 5,     // static text or edit
    StyleVerticalCenter = 1u << 6,   // static text
    StyleReadOnly = 1u << 7,         // edit: the user cannot change the text
    StyleAutoHorizontalScroll = 1u << 8,
    StyleDropDownList = 1u << 9,     // combo box: pick from the list, no typing
    StyleDropDown = 1u << 10,        // combo box: edit field plus list
    StyleDefaultButton = 1u << 11,
};

// Dialog styles by meaning.
enum DialogStyle : uint32_t {
    DialogPopup = 1u << 0,
    DialogCaption = 1u << 1,
    DialogSystemMenu = 1u << 2,
    DialogModalFrame = 1u << 3,
    DialogVisible = 1u << 4, // none of our resources carries it: windows are shown once placed
};

inline constexpr int kNoControlId = -1;

struct ControlLayout {
    int id = kNoControlId;
    ControlKind kind = ControlKind::StaticText;
    const char *text = "";
    int16_t x = 0, y = 0, width = 0, height = 0;
    uint32_t style = 0; // ControlStyle bits
    // Initial list contents of a combo box, added in this order (CB_ADDSTRING).
    std::span<const char *const> listItems{};
};

struct DialogLayout {
    int resourceId = 0;
    const char *title = "";
    int16_t width = 0, height = 0;
    const char *fontName = "";
    int16_t fontPointSize = 0;
    uint32_t style = 0; // DialogStyle bits
    std::span<const ControlLayout> controls{};

    const ControlLayout *control(int id) const {
        for (const ControlLayout &c : controls)
            if (c.id == id && id != kNoControlId) return &c;
        return nullptr;
    }
};

} // namespace t51
