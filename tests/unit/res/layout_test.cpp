// The dialog resources checked once, as data, against the tables they were written
// from; and the panels' register groups checked against their layouts.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <span>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "periph/panels.h"
#include "res/dialog_resources.h"

namespace t51::test {
namespace {

constexpr uint32_t kExpectedDialogStyle = DialogPopup | DialogCaption | DialogSystemMenu | DialogModalFrame;

void expectCommonForm(const DialogLayout &d) {
    EXPECT_STREQ(d.fontName, "MS Sans Serif");
    EXPECT_EQ(d.fontPointSize, 8);
    EXPECT_EQ(d.style, kExpectedDialogStyle); // in particular not visible at creation
}

TEST(DialogResources, SetupDialogAsWritten) {
    const DialogLayout *d = res::findDialogResource(100);
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->title, "Target Setup");
    EXPECT_EQ(d->width, 139);
    EXPECT_EQ(d->height, 96);
    expectCommonForm(*d);
    struct Row {
        int id;
        ControlKind kind;
        const char *text;
        int x, y, w, h;
        uint32_t style;
    };
    const Row rows[] = {
        {-1, ControlKind::GroupBox, "Comm Port Settings", 10, 5, 122, 63, 0},
        {-1, ControlKind::StaticText, "COM Port", 13, 25, 38, 8, StyleTextRight},
        {1000, ControlKind::ComboBox, "", 55, 23, 66, 85, StyleDropDownList | StyleVerticalScroll | StyleTabStop},
        {-1, ControlKind::StaticText, "Baudrate", 13, 40, 38, 8, StyleTextRight},
        {1001, ControlKind::ComboBox, "", 55, 38, 66, 95, StyleDropDown | StyleVerticalScroll | StyleTabStop},
        {1, ControlKind::PushButton, "OK", 7, 75, 50, 14, StyleDefaultButton | StyleTabStop},
        {2, ControlKind::PushButton, "Cancel", 82, 75, 50, 14, StyleTabStop},
    };
    ASSERT_EQ(d->controls.size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) {
        const ControlLayout &c = d->controls[i];
        SCOPED_TRACE(rows[i].text);
        EXPECT_EQ(c.id, rows[i].id);
        EXPECT_EQ(c.kind, rows[i].kind);
        EXPECT_STREQ(c.text, rows[i].text);
        EXPECT_EQ((std::vector<int>{c.x, c.y, c.width, c.height}),
                  (std::vector<int>{rows[i].x, rows[i].y, rows[i].w, rows[i].h}));
        EXPECT_EQ(c.style, rows[i].style);
    }
    EXPECT_EQ(d->controls[2].listItems.size(), 32u);
    EXPECT_STREQ(d->controls[2].listItems.back(), "COM32");
    EXPECT_EQ(d->controls[4].listItems.size(), 7u);
    EXPECT_STREQ(d->controls[4].listItems.front(), "2400");
}

// One panel as its table reads: size, columns (label x, label width, box x) and the
// cells row by row ("-" for an empty cell). Columns whose labels do not fit their cells in
// 8-point MS Sans Serif are widened (the Windows tier measures each label), the columns
// after them move over, and the window grows by as much.
struct PanelTable {
    int id;
    const char *title;
    int width, height;
    std::vector<std::array<int, 3>> columns;
    const char *cells;
    size_t registers;
};

const PanelTable kTables[] = {
    {101, "UART", 117, 91, {{7, 26, 35}, {60, 27, 89}},
     "SADEN:1074 SADDR:1075 SCON:1076 SBUF:1077 S2CON:1078 S2BUF:1079 S3CON:1080 S3BUF:1081 S4CON:1082 S4BUF:1083", 10},
    {102, "SPI", 66, 57, {{7, 29, 38}}, "SPCTL:1002 SPDAT:1003 SPSTAT:1004", 3},
    {103, "Ports", 171, 153, {{7, 22, 31}, {59, 26, 88}, {115, 26, 143}},
     "P0:1005 P0M0:1013 P0M1:1019 P1:1006 P1M0:1014 P1M1:1020 P2:1007 P2M0:1015 P2M1:1021 "
     "P3:1008 P3M0:1016 P3M1:1022 P4:1009 P4M0:1017 P4M1:1023 P5:1010 P5M0:1018 P5M1:1024 "
     "P6:1011 P6M0:1025 P6M1:1026 P7:1012 P7M0:1027 P7M1:1028 P1ASF:1029 P_SW1:1030 P_SW2:1031", 27},
    {104, "IAP/ISP/EEPROM", 152, 57, {{7, 42, 52}, {79, 43, 124}},
     "IAP_CMD:1032 IAP_DATA:1035 IAP_TRIG:1033 IAP_ADDRH:1036 IAP_CONTR:1034 IAP_ADDRL:1037", 6},
    {105, "CCP/PCA/PWM", 269, 73, {{7, 23, 31}, {57, 41, 100}, {128, 41, 171}, {198, 41, 241}},
     "CCON:1041 CCAPM0:1054 CCAPM1:1055 CCAPM2:1056 CMOD:1042 PCA_PWM0:1045 PCA_PWM1:1046 PCA_PWM2:1047 "
     "CH:1043 CCAP0H:1048 CCAP1H:1049 CCAP2H:1050 CL:1044 CCAP0L:1051 CCAL1L:1052 CCAP2L:1053", 16},
    {106, "ADC", 83, 57, {{7, 45, 55}}, "ADC_CONTR:1038 ADC_RES:1039 ADC_RESL:1040", 3},
    {107, "Timer", 192, 107, {{7, 48, 58}, {82, 28, 112}, {135, 27, 164}},
     "TCON:1057 TH0:1061 TL0:1062 TMOD:1058 TH1:1063 TL1:1064 AUXR:1059 T2H:1065 T2L:1066 "
     "T4T3M:1060 T3H:1067 T3L:1068 - T4H:1069 T4L:1070 WDT_CONTR:1071 WKTCH:1072 WKTCL:1073", 17},
};

TEST(DialogResources, PanelsAsTheirTablesRead) {
    const uint32_t labelStyle = StyleTextRight | StyleVerticalCenter | StyleGroup;
    const uint32_t boxStyle = StyleBorder | StyleReadOnly | StyleTextCentered | StyleAutoHorizontalScroll | StyleTabStop;
    for (const PanelTable &t : kTables) {
        SCOPED_TRACE(t.title);
        const DialogLayout *d = res::findDialogResource(t.id);
        ASSERT_NE(d, nullptr);
        EXPECT_STREQ(d->title, t.title);
        EXPECT_EQ(d->width, t.width);
        EXPECT_EQ(d->height, t.height);
        expectCommonForm(*d);
        EXPECT_EQ(d->controls.size(), 2 * t.registers);

        std::istringstream cells(t.cells);
        std::string cell;
        size_t index = 0; // cell number in the table
        size_t next = 0;  // control number in the resource
        while (cells >> cell) {
            const auto &column = t.columns[index % t.columns.size()];
            const int y = 7 + 16 * static_cast<int>(index / t.columns.size());
            ++index;
            if (cell == "-") continue;
            SCOPED_TRACE(cell);
            ASSERT_LT(next + 1, d->controls.size());
            const ControlLayout &label = d->controls[next++];
            const ControlLayout &box = d->controls[next++];
            const size_t colon = cell.find(':');
            EXPECT_EQ(label.kind, ControlKind::StaticText);
            EXPECT_EQ(label.text, cell.substr(0, colon));
            EXPECT_EQ(label.id, kNoControlId);
            EXPECT_EQ(label.style, labelStyle);
            EXPECT_EQ((std::vector<int>{label.x, label.y, label.width, label.height}),
                      (std::vector<int>{column[0], y, column[1], 12}));
            EXPECT_EQ(box.kind, ControlKind::Edit);
            EXPECT_EQ(box.id, std::stoi(cell.substr(colon + 1)));
            EXPECT_EQ(box.style, boxStyle);
            EXPECT_EQ((std::vector<int>{box.x, box.y, box.width, box.height}), (std::vector<int>{column[2], y, 21, 12}));
            // Everything lies inside the dialog, the right margin kept at 7 units.
            EXPECT_LE(box.x + box.width, d->width - 7);
            EXPECT_LE(box.y + box.height, d->height);
        }
        EXPECT_EQ(next, d->controls.size());
    }
    EXPECT_EQ(res::findDialogResource(99), nullptr);
    EXPECT_EQ(res::findDialogResource(108), nullptr);
}

// Every box of a panel is filled by exactly one byte of its groups, one request per group.
TEST(PanelGroups, CoverEveryBoxOnceWithinOneRequestEach) {
    struct Panel {
        int resource;
        std::span<const SfrGroup> groups;
        size_t requests;
    };
    const Panel panels[] = {
        {101, UartPanel::registerGroups(), 4}, {102, SpiPanel::registerGroups(), 1},
        {103, PortsPanel::registerGroups(), 12}, {104, IapPanel::registerGroups(), 1},
        {105, CcpPanel::registerGroups(), 4}, {106, AdcPanel::registerGroups(), 1},
        {107, TimerPanel::registerGroups(), 4},
    };
    for (const Panel &p : panels) {
        SCOPED_TRACE(p.resource);
        const DialogLayout *d = res::findDialogResource(p.resource);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(p.groups.size(), p.requests);
        std::multiset<int> shown;
        int previousEnd = 0;
        for (const SfrGroup &g : p.groups) {
            EXPECT_GE(g.count, 1);
            EXPECT_LE(g.count, 7);
            EXPECT_GE(g.first, 0x80);               // SFRs only
            EXPECT_GE(static_cast<int>(g.first), previousEnd); // ascending, not overlapping
            previousEnd = g.first + g.count;
            for (size_t i = 0; i < g.boxes.size(); ++i) {
                if (i >= g.count) EXPECT_EQ(g.boxes[i], 0) << "box past the group's bytes";
                else if (g.boxes[i] != 0) shown.insert(g.boxes[i]);
            }
        }
        std::multiset<int> boxes;
        for (const ControlLayout &c : d->controls)
            if (c.kind == ControlKind::Edit) boxes.insert(c.id);
        EXPECT_EQ(shown, boxes);
    }
}

} // namespace
} // namespace t51::test
