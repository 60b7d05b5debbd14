// Group lists of the seven panels: per group the first SFR address, the byte count and
// the box of each byte (0: read but not shown).
#include "periph/panels.h"

#include "res/dialog_resources.h"

namespace t51 {
namespace {

constexpr SfrGroup kAdcGroups[] = {
    {0xBC, 3, {1038, 1039, 1040}}, // ADC_CONTR ADC_RES ADC_RESL
};

constexpr SfrGroup kPortsGroups[] = {
    {0x80, 1, {1005}},                                     // P0
    {0x90, 7, {1006, 1020, 1014, 1019, 1013, 1021, 1015}}, // P1 P1M1 P1M0 P0M1 P0M0 P2M1 P2M0
    {0x9D, 1, {1029}},                                     // P1ASF
    {0xA0, 1, {1007}},                                     // P2
    {0xA2, 1, {1030}},                                     // P_SW1
    {0xB0, 5, {1008, 1022, 1016, 1023, 1017}},             // P3 P3M1 P3M0 P4M1 P4M0
    {0xBA, 1, {1031}},                                     // P_SW2
    {0xC0, 1, {1009}},                                     // P4
    {0xC8, 5, {1010, 1024, 1018, 1026, 1025}},             // P5 P5M1 P5M0 P6M1 P6M0
    {0xE1, 2, {1028, 1027}},                               // P7M1 P7M0
    {0xE8, 1, {1011}},                                     // P6
    {0xF8, 1, {1012}},                                     // P7
};

constexpr SfrGroup kTimerGroups[] = {
    {0x88, 7, {1057, 1058, 1062, 1064, 1061, 1063, 1059}}, // TCON TMOD TL0 TL1 TH0 TH1 AUXR
    {0xAA, 2, {1073, 1072}},                               // WKTCL WKTCH
    {0xC1, 1, {1071}},                                     // WDT_CONTR
    {0xD1, 7, {1060, 1069, 1070, 1067, 1068, 1065, 1066}}, // T4T3M T4H T4L T3H T3L T2H T2L
};

constexpr SfrGroup kUartGroups[] = {
    {0x84, 2, {1082, 1083}},             // S4CON S4BUF
    {0x98, 4, {1076, 1077, 1078, 1079}}, // SCON SBUF S2CON S2BUF
    // One request spans 0xA9 to 0xAD; 0xAA and 0xAB belong to the wake-up timer.
    {0xA9, 5, {1075, 0, 0, 1080, 1081}}, // SADDR - - S3CON S3BUF
    {0xB9, 1, {1074}},                   // SADEN
};

constexpr SfrGroup kIapGroups[] = {
    {0xC2, 6, {1035, 1036, 1037, 1032, 1033, 1034}}, // IAP_DATA ADDRH ADDRL CMD TRIG CONTR
};

constexpr SfrGroup kSpiGroups[] = {
    {0xCD, 3, {1004, 1002, 1003}}, // SPSTAT SPCTL SPDAT
};

constexpr SfrGroup kCcpGroups[] = {
    {0xD8, 5, {1041, 1042, 1054, 1055, 1056}}, // CCON CMOD CCAPM0 CCAPM1 CCAPM2
    {0xE9, 4, {1044, 1051, 1052, 1053}},       // CL CCAP0L CCAL1L CCAP2L
    {0xF2, 3, {1045, 1046, 1047}},             // PCA_PWM0 PCA_PWM1 PCA_PWM2
    {0xF9, 4, {1043, 1048, 1049, 1050}},       // CH CCAP0H CCAP1H CCAP2H
};

} // namespace

AdcPanel::AdcPanel(DriverState &state, T51PeripheralMenuEntry *entry) : PeripheralDialog(state, res::kAdcPanel, entry) {}
PortsPanel::PortsPanel(DriverState &state, T51PeripheralMenuEntry *entry) : PeripheralDialog(state, res::kPortsPanel, entry) {}
TimerPanel::TimerPanel(DriverState &state, T51PeripheralMenuEntry *entry) : PeripheralDialog(state, res::kTimerPanel, entry) {}
UartPanel::UartPanel(DriverState &state, T51PeripheralMenuEntry *entry) : PeripheralDialog(state, res::kUartPanel, entry) {}
IapPanel::IapPanel(DriverState &state, T51PeripheralMenuEntry *entry) : PeripheralDialog(state, res::kIapPanel, entry) {}
SpiPanel::SpiPanel(DriverState &state, T51PeripheralMenuEntry *entry) : PeripheralDialog(state, res::kSpiPanel, entry) {}
CcpPanel::CcpPanel(DriverState &state, T51PeripheralMenuEntry *entry) : PeripheralDialog(state, res::kCcpPanel, entry) {}

std::span<const SfrGroup> AdcPanel::registerGroups() { return kAdcGroups; }
std::span<const SfrGroup> PortsPanel::registerGroups() { return kPortsGroups; }
std::span<const SfrGroup> TimerPanel::registerGroups() { return kTimerGroups; }
std::span<const SfrGroup> UartPanel::registerGroups() { return kUartGroups; }
std::span<const SfrGroup> IapPanel::registerGroups() { return kIapGroups; }
std::span<const SfrGroup> SpiPanel::registerGroups() { return kSpiGroups; }
std::span<const SfrGroup> CcpPanel::registerGroups() { return kCcpGroups; }

} // namespace t51
