// Resources 101 to 107: the seven peripheral panels. Each is written as its row/column
// table (label text and box id per cell); the controls are generated from it: per
// register a label (x, y, width, 12 high) and its read-only value box (x, y, 21 x 12),
// rows 16 units apart from y = 7, pairs row by row, left to right.
//
// Some columns' labels are wider in the dialog font (8-point MS Sans Serif, whose capitals
// run wider than the average the dialog units are made from) than their cells: "P_SW1"
// takes 37 pixels where its cell gives 30, and right-aligned it lost its first letters.
// Such a column's cell is widened to `fitWidth`, the columns to its right move over by
// as much, and the window grows with them, keeping its 7-unit right margin.
#include <algorithm>
#include <array>
#include <vector>

#include "res/dialog_resources.h"

namespace t51::res {
namespace {

struct PanelColumn {
    int16_t labelX, labelWidth, boxX;
    int16_t fitWidth = 0; // the width the column's longest label needs; 0: it fits
};

struct PanelCell {
    const char *label; // null: no register in this cell
    int boxId;
};

struct PanelTable {
    int id;
    const char *title;
    int16_t width, height;
    std::vector<PanelColumn> columns;
    std::vector<PanelCell> cells; // row by row, one per column
};

constexpr int16_t kFirstRowY = 7;
constexpr int16_t kRowPitch = 16;
constexpr int16_t kLabelHeight = 12;
constexpr int16_t kBoxWidth = 21;
constexpr int16_t kBoxHeight = 12;
constexpr uint32_t kLabelStyle = StyleTextRight | StyleVerticalCenter | StyleGroup;
constexpr uint32_t kBoxStyle = StyleBorder | StyleReadOnly | StyleTextCentered | StyleAutoHorizontalScroll | StyleTabStop;

const std::array<PanelTable, 7> kPanels = {{
    {kUartPanel, "UART", 108, 91, {{7, 22, 31, 26}, {56, 22, 80, 27}},
     {{"SADEN", 1074}, {"SADDR", 1075},
      {"SCON", 1076}, {"SBUF", 1077},
      {"S2CON", 1078}, {"S2BUF", 1079},
      {"S3CON", 1080}, {"S3BUF", 1081},
      {"S4CON", 1082}, {"S4BUF", 1083}}},
    {kSpiPanel, "SPI", 62, 57, {{7, 25, 34, 29}},
     {{"SPCTL", 1002}, {"SPDAT", 1003}, {"SPSTAT", 1004}}},
    {kPortsPanel, "Ports", 159, 153, {{7, 22, 31}, {59, 20, 82, 26}, {109, 20, 131, 26}},
     {{"P0", 1005}, {"P0M0", 1013}, {"P0M1", 1019},
      {"P1", 1006}, {"P1M0", 1014}, {"P1M1", 1020},
      {"P2", 1007}, {"P2M0", 1015}, {"P2M1", 1021},
      {"P3", 1008}, {"P3M0", 1016}, {"P3M1", 1022},
      {"P4", 1009}, {"P4M0", 1017}, {"P4M1", 1023},
      {"P5", 1010}, {"P5M0", 1018}, {"P5M1", 1024},
      {"P6", 1011}, {"P6M0", 1025}, {"P6M1", 1026},
      {"P7", 1012}, {"P7M0", 1027}, {"P7M1", 1028},
      {"P1ASF", 1029}, {"P_SW1", 1030}, {"P_SW2", 1031}}},
    {kIapPanel, "IAP/ISP/EEPROM", 138, 57, {{7, 35, 45, 42}, {72, 36, 110, 43}},
     {{"IAP_CMD", 1032}, {"IAP_DATA", 1035},
      {"IAP_TRIG", 1033}, {"IAP_ADDRH", 1036},
      {"IAP_CONTR", 1034}, {"IAP_ADDRL", 1037}}},
    {kCcpPanel, "CCP/PCA/PWM", 237, 73, {{7, 18, 26, 23}, {52, 32, 86, 41}, {114, 32, 148, 41}, {175, 32, 209, 41}},
     {{"CCON", 1041}, {"CCAPM0", 1054}, {"CCAPM1", 1055}, {"CCAPM2", 1056},
      {"CMOD", 1042}, {"PCA_PWM0", 1045}, {"PCA_PWM1", 1046}, {"PCA_PWM2", 1047},
      {"CH", 1043}, {"CCAP0H", 1048}, {"CCAP1H", 1049}, {"CCAP2H", 1050},
      {"CL", 1044}, {"CCAP0L", 1051}, {"CCAL1L", 1052}, {"CCAP2L", 1053}}},
    {kAdcPanel, "ADC", 80, 57, {{7, 42, 52, 45}},
     {{"ADC_CONTR", 1038}, {"ADC_RES", 1039}, {"ADC_RESL", 1040}}},
    {kTimerPanel, "Timer", 171, 107, {{7, 38, 48, 48}, {72, 22, 96, 28}, {119, 22, 143, 27}},
     {{"TCON", 1057}, {"TH0", 1061}, {"TL0", 1062},
      {"TMOD", 1058}, {"TH1", 1063}, {"TL1", 1064},
      {"AUXR", 1059}, {"T2H", 1065}, {"T2L", 1066},
      {"T4T3M", 1060}, {"T3H", 1067}, {"T3L", 1068},
      {nullptr, 0}, {"T4H", 1069}, {"T4L", 1070},
      {"WDT_CONTR", 1071}, {"WKTCH", 1072}, {"WKTCL", 1073}}},
}};

struct BuiltPanel {
    std::vector<ControlLayout> controls;
    DialogLayout layout;
};

// The columns as placed: each widened to its fit, the ones after it moved over.
std::vector<PanelColumn> placeColumns(const PanelTable &table, int16_t &grown) {
    std::vector<PanelColumn> placed;
    grown = 0;
    for (const PanelColumn &c : table.columns) {
        const auto width = std::max(c.labelWidth, c.fitWidth);
        const auto widening = static_cast<int16_t>(width - c.labelWidth);
        placed.push_back({static_cast<int16_t>(c.labelX + grown), width, static_cast<int16_t>(c.boxX + grown + widening)});
        grown = static_cast<int16_t>(grown + widening);
    }
    return placed;
}

BuiltPanel build(const PanelTable &table) {
    BuiltPanel panel;
    const size_t columns = table.columns.size();
    int16_t grown = 0;
    const std::vector<PanelColumn> placed = placeColumns(table, grown);
    for (size_t i = 0; i < table.cells.size(); ++i) {
        const PanelCell &cell = table.cells[i];
        if (cell.label == nullptr) continue;
        const PanelColumn &column = placed[i % columns];
        const auto y = static_cast<int16_t>(kFirstRowY + kRowPitch * static_cast<int>(i / columns));
        panel.controls.push_back(
            {kNoControlId, ControlKind::StaticText, cell.label, column.labelX, y, column.labelWidth, kLabelHeight, kLabelStyle, {}});
        panel.controls.push_back({cell.boxId, ControlKind::Edit, "", column.boxX, y, kBoxWidth, kBoxHeight, kBoxStyle, {}});
    }
    const auto width = static_cast<int16_t>(table.width + grown);
    panel.layout = {table.id, table.title, width, table.height, kDialogFont, kDialogFontPoints, kDialogStyle, {}};
    return panel;
}

const std::vector<BuiltPanel> &builtPanels() {
    static const std::vector<BuiltPanel> panels = [] {
        std::vector<BuiltPanel> all;
        all.reserve(kPanels.size());
        for (const PanelTable &table : kPanels) {
            all.push_back(build(table));
            all.back().layout.controls = all.back().controls; // the vector is in place now
        }
        return all;
    }();
    return panels;
}

} // namespace

const DialogLayout *panelResource(int id) {
    for (const BuiltPanel &panel : builtPanels())
        if (panel.layout.resourceId == id) return &panel.layout;
    return nullptr;
}

} // namespace t51::res
