// SFR storage, reset values and the handlers of the registers that do more than store:
// ports (pins versus latch), ACC and PSW (parity), IE and IP (hold off interrupts for one
// instruction), TCON (level-triggered interrupt flags follow the pins), serial port 0
// (SCON, SBUF; serial_port.cpp) and the 8052's T2CON (timer2.cpp). The derivative's S2CON
// to S4CON and their buffers are storage only.
#include "sim/cpu/sfr_map.h"

#include "sim/cpu/core.h"

#include <algorithm>
#include <array>
#include <iterator>

namespace sim {

namespace {

// The derivative. Ports read 0xFF after reset (latches high); everything else not noted
// resets to 0.
constexpr SfrDefinition kSfrs[] = {
    {0x80, "P0", 0xFF},        {0x81, "SP", 0x07},        {0x82, "DPL", 0x00},       {0x83, "DPH", 0x00},
    {0x84, "S4CON", 0x00},     {0x85, "S4BUF", 0x00},     {0x87, "PCON", 0x30},      {0x88, "TCON", 0x00},
    {0x89, "TMOD", 0x00},      {0x8A, "TL0", 0x00},       {0x8B, "TL1", 0x00},       {0x8C, "TH0", 0x00},
    {0x8D, "TH1", 0x00},       {0x8E, "AUXR", 0x00},      {0x8F, "INT_CLKO", 0x00},  {0x90, "P1", 0xFF},
    {0x91, "P1M1", 0x00},      {0x92, "P1M0", 0x00},      {0x93, "P0M1", 0x00},      {0x94, "P0M0", 0x00},
    {0x95, "P2M1", 0x00},      {0x96, "P2M0", 0x00},      {0x97, "CLK_DIV", 0x00},   {0x98, "SCON", 0x00},
    {0x99, "SBUF", 0x00},      {0x9A, "S2CON", 0x40},     {0x9B, "S2BUF", 0x00},     {0x9D, "P1ASF", 0x00},
    {0xA0, "P2", 0xFF},        {0xA1, "BUS_SPEED", 0x03}, {0xA2, "P_SW1", 0x00},     {0xA8, "IE", 0x00},
    {0xA9, "SADDR", 0x00},     {0xAA, "WKTCL", 0xFF},     {0xAB, "WKTCH", 0x7F},     {0xAC, "S3CON", 0x00},
    {0xAD, "S3BUF", 0x00},     {0xAF, "IE2", 0x00},       {0xB0, "P3", 0xFF},        {0xB1, "P3M1", 0x00},
    {0xB2, "P3M0", 0x00},      {0xB3, "P4M1", 0x00},      {0xB4, "P4M0", 0x00},      {0xB5, "IP2", 0x00},
    {0xB8, "IP", 0x00},        {0xB9, "SADEN", 0x00},     {0xBA, "P_SW2", 0x00},     {0xBC, "ADC_CONTR", 0x00},
    {0xBD, "ADC_RES", 0x00},   {0xBE, "ADC_RESL", 0x00},  {0xC0, "P4", 0xFF},        {0xC1, "WDT_CONTR", 0x00},
    {0xC2, "IAP_DATA", 0xFF},  {0xC3, "IAP_ADDRH", 0x00}, {0xC4, "IAP_ADDRL", 0x00}, {0xC5, "IAP_CMD", 0x00},
    {0xC6, "IAP_TRIG", 0x00},  {0xC7, "IAP_CONTR", 0x00}, {0xC8, "P5", 0xFF},        {0xC9, "P5M1", 0x00},
    {0xCA, "P5M0", 0x00},      {0xCB, "P6M1", 0x00},      {0xCC, "P6M0", 0x00},      {0xCD, "SPSTAT", 0x00},
    {0xCE, "SPCTL", 0x00},     {0xCF, "SPDAT", 0x00},     {0xD0, "PSW", 0x00},       {0xD1, "T4T3M", 0x00},
    {0xD2, "T4H", 0x00},       {0xD3, "T4L", 0x00},       {0xD4, "T3H", 0x00},       {0xD5, "T3L", 0x00},
    {0xD6, "T2H", 0x00},       {0xD7, "T2L", 0x00},       {0xD8, "CCON", 0x00},      {0xD9, "CMOD", 0x40},
    {0xDA, "CCAPM0", 0x00},    {0xDB, "CCAPM1", 0x00},    {0xDC, "CCAPM2", 0x00},    {0xE0, "ACC", 0x00},
    {0xE1, "P7M1", 0x00},      {0xE2, "P7M0", 0x00},      {0xE8, "P6", 0xFF},        {0xE9, "CL", 0x00},
    {0xEA, "CCAP0L", 0x00},    {0xEB, "CCAP1L", 0x00},    {0xEC, "CCAP2L", 0x00},    {0xF0, "B", 0x00},
    {0xF2, "PCA_PWM0", 0x00},  {0xF3, "PCA_PWM1", 0x00},  {0xF4, "PCA_PWM2", 0x00},  {0xF8, "P7", 0xFF},
    {0xF9, "CH", 0x00},        {0xFA, "CCAP0H", 0x00},    {0xFB, "CCAP1H", 0x00},    {0xFC, "CCAP2H", 0x00},
};

// The classic 8051, from the data book: the registers every member of the family has.
constexpr SfrDefinition kClassicSfrs[] = {
    {0x80, "P0", 0xFF},   {0x81, "SP", 0x07},   {0x82, "DPL", 0x00}, {0x83, "DPH", 0x00},  {0x87, "PCON", 0x00},
    {0x88, "TCON", 0x00}, {0x89, "TMOD", 0x00}, {0x8A, "TL0", 0x00}, {0x8B, "TL1", 0x00},  {0x8C, "TH0", 0x00},
    {0x8D, "TH1", 0x00},  {0x90, "P1", 0xFF},   {0x98, "SCON", 0x00}, {0x99, "SBUF", 0x00}, {0xA0, "P2", 0xFF},
    {0xA8, "IE", 0x00},   {0xB0, "P3", 0xFF},   {0xB8, "IP", 0x00},  {0xD0, "PSW", 0x00},  {0xE0, "ACC", 0x00},
    {0xF0, "B", 0x00},
};

// What the 8052 adds: Timer 2.
constexpr SfrDefinition kTimer2Sfrs[] = {
    {0xC8, "T2CON", 0x00}, {0xCA, "RCAP2L", 0x00}, {0xCB, "RCAP2H", 0x00}, {0xCC, "TL2", 0x00}, {0xCD, "TH2", 0x00},
};

template <size_t N> constexpr bool sortedByAddress(const SfrDefinition (&table)[N])
{
    for (size_t i = 1; i < N; ++i)
        if (table[i - 1].address >= table[i].address)
            return false;
    return true;
}
static_assert(sortedByAddress(kSfrs) && sortedByAddress(kClassicSfrs) && sortedByAddress(kTimer2Sfrs),
              "SFR tables must be sorted and free of duplicates");

// The 8052's table: the classic one with Timer 2's registers merged in by address.
constexpr auto merge8052()
{
    std::array<SfrDefinition, std::size(kClassicSfrs) + std::size(kTimer2Sfrs)> out{};
    size_t a = 0, b = 0;
    for (SfrDefinition &d : out) {
        if (b == std::size(kTimer2Sfrs) || (a < std::size(kClassicSfrs) && kClassicSfrs[a].address < kTimer2Sfrs[b].address))
            d = kClassicSfrs[a++];
        else
            d = kTimer2Sfrs[b++];
    }
    return out;
}
constexpr auto k8052Sfrs = merge8052();

constexpr uint8_t kPortAddresses[] = {0x80, 0x90, 0xA0, 0xB0, 0xC0, 0xC8, 0xE8, 0xF8};
constexpr uint8_t kClassicPorts[] = {0x80, 0x90, 0xA0, 0xB0};

constexpr ChipProfile kChips[] = {
    {ChipModel::Board, "board", "the board's derivative (default): P0-P7, its extended SFR set, 256 bytes RAM", kSfrs,
     kPortAddresses, 256, false},
    {ChipModel::I8051, "8051", "classic 8051: 128 bytes RAM, timers 0 and 1", kClassicSfrs, kClassicPorts, 128, false},
    {ChipModel::I8052, "8052", "classic 8052: 256 bytes RAM, timers 0, 1 and 2", k8052Sfrs, kClassicPorts, 256, true},
};

// P3.2 and P3.3 are the INT0 and INT1 pins.
constexpr unsigned kPort3 = 3;

uint8_t readPort(const Cpu51 &c, uint8_t address, SfrAccess access)
{
    uint8_t latch = c.sfrLatch(address);
    if (access == SfrAccess::ReadModifyWrite)
        return latch;
    int port = portOfSfr(address, c.chip());
    uint8_t pins = static_cast<uint8_t>(latch & c.portInput(static_cast<unsigned>(port)));
    if (port == static_cast<int>(kPort3))
        pins = static_cast<uint8_t>(pins & ~CpuCore::externalInterruptPinsLow(c));
    return pins;
}

void writeAcc(Cpu51 &c, uint8_t, uint8_t value) { CpuCore::setA(c, value); }

// P is not writable: it always shows the parity of A.
void writePsw(Cpu51 &c, uint8_t, uint8_t value)
{
    c.setSfrLatch(sfr::PSW, static_cast<uint8_t>((value & ~flag::P) | __builtin_parity(c.acc())));
}

void writeInterruptControl(Cpu51 &c, uint8_t address, uint8_t value)
{
    c.setSfrLatch(address, value);
    CpuCore::blockInterruptOneInstruction(c);
}

void writeTcon(Cpu51 &c, uint8_t, uint8_t value)
{
    c.setSfrLatch(sfr::TCON, value);
    CpuCore::mirrorLevelInterrupts(c);
}

} // namespace

const ChipProfile &chipProfile(ChipModel model) { return kChips[static_cast<size_t>(model)]; }

std::span<const ChipProfile> chipProfiles() { return kChips; }

const ChipProfile *findChip(std::string_view name)
{
    for (const ChipProfile &chip : kChips)
        if (name == chip.name)
            return &chip;
    return nullptr;
}

std::span<const SfrDefinition> derivativeSfrs() { return kSfrs; }

const SfrDefinition *findSfr(uint8_t address, const ChipProfile &chip)
{
    auto it = std::lower_bound(chip.sfrs.begin(), chip.sfrs.end(), address,
                               [](const SfrDefinition &d, uint8_t a) { return d.address < a; });
    return it != chip.sfrs.end() && it->address == address ? &*it : nullptr;
}

int portOfSfr(uint8_t address, const ChipProfile &chip)
{
    auto it = std::find(chip.ports.begin(), chip.ports.end(), address);
    return it == chip.ports.end() ? -1 : static_cast<int>(it - chip.ports.begin());
}

void CpuCore::installSfrHandlers(Cpu51 &c)
{
    for (uint8_t port : c.chip().ports)
        c.setSfrHandler(port, readPort, nullptr);
    c.setSfrHandler(sfr::ACC, nullptr, writeAcc);
    c.setSfrHandler(sfr::PSW, nullptr, writePsw);
    c.setSfrHandler(sfr::IE, nullptr, writeInterruptControl);
    c.setSfrHandler(sfr::IP, nullptr, writeInterruptControl);
    c.setSfrHandler(sfr::TCON, nullptr, writeTcon);
    c.setSfrHandler(sfr::SCON, nullptr, CpuCore::writeScon);
    c.setSfrHandler(sfr::SBUF, CpuCore::readSbuf, CpuCore::writeSbuf);
    if (c.chip().timer2)
        c.setSfrHandler(sfr::T2CON, nullptr, CpuCore::writeT2con);
}

void CpuCore::resetSfrs(Cpu51 &c)
{
    c.sfr_.fill(0);
    for (const SfrDefinition &d : c.chip().sfrs)
        c.sfr_[d.address & 0x7F] = d.resetValue;
}

} // namespace sim
