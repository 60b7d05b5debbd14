// The opcode map: one handler per opcode, built once at compile time.
#include "sim/cpu/core.h"

namespace sim {

namespace {

using H = CpuCore::Handler;
using C = CpuCore;

// The table under construction, with a mark per opcode so that a gap fails the build.
struct Table {
    // The empty braces start each handler as null and each mark as false, so buildDispatch can
    // declare a Table inside constant evaluation and an opcode left out stays visibly unfilled.
    std::array<H, 256> handlers{};
    std::array<bool, 256> filled{};
    // Opcode must be 0x00-0xFF; a larger index is not a constant expression and stops the build. A
    // second put for the same opcode silently replaces the first, since the marks reveal gaps but
    // not duplicates.
    constexpr void put(unsigned opcode, H handler)
    {
        handlers[opcode] = handler;
        filled[opcode] = true;
    }
};

// Fills the forms that share a row: x0-x4 are listed per opcode; x5 direct, x6-x7 @Ri,
// x8-xF Rn.
constexpr void row(Table &t, unsigned base, H direct, H indirect, H registerForm)
{
    // Base must be a row start such as 0x20, which puts ADD A,direct at 0x25, ADD A,@R0 and @R1 at
    // 0x26-0x27 and ADD A,Rn at 0x28-0x2F. One handler can serve several opcodes because step
    // passes it the opcode, whose low bits name the register.
    t.put(base + 5, direct);
    t.put(base + 6, indirect);
    t.put(base + 7, indirect);
    for (unsigned n = 8; n < 16; ++n)
        t.put(base + n, registerForm);
}

constexpr Table buildDispatch()
{
    Table t;
    // The top three opcode bits carry bits 8-10 of the target address, so each instruction owns
    // eight opcodes: page 3 gives AJMP 0x61 and ACALL 0x71.
    for (unsigned page = 0; page < 8; ++page) {
        t.put(page << 5 | 0x01, C::ajmp_addr11);
        t.put(page << 5 | 0x11, C::acall_addr11);
    }
    t.put(0x00, C::nop);         t.put(0x02, C::ljmp_addr16);   t.put(0x03, C::rr_a);        t.put(0x04, C::inc_a);
    row(t, 0x00, C::inc_dir, C::inc_ri, C::inc_rn);
    t.put(0x10, C::jbc_bit_rel); t.put(0x12, C::lcall_addr16);  t.put(0x13, C::rrc_a);       t.put(0x14, C::dec_a);
    row(t, 0x10, C::dec_dir, C::dec_ri, C::dec_rn);
    t.put(0x20, C::jb_bit_rel);  t.put(0x22, C::ret);           t.put(0x23, C::rl_a);        t.put(0x24, C::add_a_imm);
    row(t, 0x20, C::add_a_dir, C::add_a_ri, C::add_a_rn);
    t.put(0x30, C::jnb_bit_rel); t.put(0x32, C::reti);          t.put(0x33, C::rlc_a);       t.put(0x34, C::addc_a_imm);
    row(t, 0x30, C::addc_a_dir, C::addc_a_ri, C::addc_a_rn);
    t.put(0x40, C::jc_rel);      t.put(0x42, C::orl_dir_a);     t.put(0x43, C::orl_dir_imm); t.put(0x44, C::orl_a_imm);
    row(t, 0x40, C::orl_a_dir, C::orl_a_ri, C::orl_a_rn);
    t.put(0x50, C::jnc_rel);     t.put(0x52, C::anl_dir_a);     t.put(0x53, C::anl_dir_imm); t.put(0x54, C::anl_a_imm);
    row(t, 0x50, C::anl_a_dir, C::anl_a_ri, C::anl_a_rn);
    t.put(0x60, C::jz_rel);      t.put(0x62, C::xrl_dir_a);     t.put(0x63, C::xrl_dir_imm); t.put(0x64, C::xrl_a_imm);
    row(t, 0x60, C::xrl_a_dir, C::xrl_a_ri, C::xrl_a_rn);
    t.put(0x70, C::jnz_rel);     t.put(0x72, C::orl_c_bit);     t.put(0x73, C::jmp_a_dptr);  t.put(0x74, C::mov_a_imm);
    row(t, 0x70, C::mov_dir_imm, C::mov_ri_imm, C::mov_rn_imm);
    t.put(0x80, C::sjmp_rel);    t.put(0x82, C::anl_c_bit);     t.put(0x83, C::movc_a_a_pc); t.put(0x84, C::div_ab);
    row(t, 0x80, C::mov_dir_dir, C::mov_dir_ri, C::mov_dir_rn);
    t.put(0x90, C::mov_dptr_imm); t.put(0x92, C::mov_bit_c);    t.put(0x93, C::movc_a_a_dptr); t.put(0x94, C::subb_a_imm);
    row(t, 0x90, C::subb_a_dir, C::subb_a_ri, C::subb_a_rn);
    t.put(0xA0, C::orl_c_nbit);  t.put(0xA2, C::mov_c_bit);     t.put(0xA3, C::inc_dptr);    t.put(0xA4, C::mul_ab);
    // The direct column of this row is 0xA5, the reserved opcode; it still needs an entry, or the
    // build fails.
    row(t, 0xA0, C::reserved, C::mov_ri_dir, C::mov_rn_dir);
    t.put(0xB0, C::anl_c_nbit);  t.put(0xB2, C::cpl_bit);       t.put(0xB3, C::cpl_c);       t.put(0xB4, C::cjne_a_imm_rel);
    row(t, 0xB0, C::cjne_a_dir_rel, C::cjne_ri_imm_rel, C::cjne_rn_imm_rel);
    t.put(0xC0, C::push_dir);    t.put(0xC2, C::clr_bit);       t.put(0xC3, C::clr_c);       t.put(0xC4, C::swap_a);
    row(t, 0xC0, C::xch_a_dir, C::xch_a_ri, C::xch_a_rn);
    t.put(0xD0, C::pop_dir);     t.put(0xD2, C::setb_bit);      t.put(0xD3, C::setb_c);      t.put(0xD4, C::da_a);
    // The three columns need not hold the same instruction: 0xD6-0xD7 are XCHD between two DJNZ
    // forms.
    row(t, 0xD0, C::djnz_dir_rel, C::xchd_a_ri, C::djnz_rn_rel);
    t.put(0xE0, C::movx_a_dptr); t.put(0xE2, C::movx_a_ri); t.put(0xE3, C::movx_a_ri);   t.put(0xE4, C::clr_a);
    row(t, 0xE0, C::mov_a_dir, C::mov_a_ri, C::mov_a_rn);
    t.put(0xF0, C::movx_dptr_a); t.put(0xF2, C::movx_ri_a); t.put(0xF3, C::movx_ri_a);   t.put(0xF4, C::cpl_a);
    row(t, 0xF0, C::mov_dir_a, C::mov_ri_a, C::mov_rn_a);
    return t;
}

// Coverage adds up as 16 rows of 11 shared forms, 4 listed ones and 1 AJMP or ACALL, 256 in all.
constexpr bool everyOpcodeHandled(const Table &t)
{
    for (bool filled : t.filled)
        if (!filled)
            return false;
    return true;
}

} // namespace

namespace {
constexpr Table kBuilt = buildDispatch();
static_assert(everyOpcodeHandled(kBuilt), "an opcode has no handler");
} // namespace

// Copied from a constant, so the table is ready before any dynamic initialisation runs. With every
// entry filled, step can index it by any opcode byte without a range or null check.
const std::array<CpuCore::Handler, 256> CpuCore::kDispatch = kBuilt.handlers;

} // namespace sim
