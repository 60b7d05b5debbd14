; tether51 board monitor for a classic 8051 board.
;
; ROM from 0x0000 holds this monitor; program RAM at 0x8000-0xFFFF is read as code and
; written as external data (PSEN and RD combined). User programs are linked at 0x8000 and
; their interrupt vectors are forwarded to 0x8000 plus the vector. See README.md for the
; memory map, what a program must leave alone and what the monitor takes.
;
; The monitor speaks the host's framed protocol on serial port 0 (mode 1, timer 1 as baud
; generator). While the host holds the target stopped, the monitor runs inside the serial
; interrupt at high priority with IE cleared, polling the port. A step or a run leaves by
; RETI into the program:
;   - single step: TI is set before the RETI; the core runs one instruction of the program
;     and then takes the pending serial interrupt (high priority), which brings it back;
;   - run with breakpoints or a stop address: the same step over and over, comparing the
;     program counter after each (the program's code is never patched);
;   - free run (no breakpoint, no stop address): only a received stop byte brings it back.

; ---- Board configuration ----------------------------------------------------------------
; Timer 1 reload for the baud rate, with SMOD set: 256 - fosc / (192 * baud).
; 22.1184 MHz: 0xFF gives 115200 baud. 11.0592 MHz: 0xFF gives 57600 baud.
BAUD_RELOAD = 0xFF
; Polls of the line (1024 machine cycles each) before a frame left unfinished is dropped:
; 90 is about 50 ms at 22.1184 MHz.
GAP_POLLS = 90

USER = 0x8000               ; where programs start and their vectors are

; ---- SFRs and bits ------------------------------------------------------------------------
R_SP = 0x81
R_DPL = 0x82
R_DPH = 0x83
R_PCON = 0x87
R_TCON = 0x88
R_TMOD = 0x89
R_TL1 = 0x8B
R_TH1 = 0x8D
R_SCON = 0x98
R_SBUF = 0x99
R_IE = 0xA8
R_IP = 0xB8
R_T2CON = 0xC8
R_PSW = 0xD0
R_ACC = 0xE0
R_B = 0xF0

B_IE0 = 0x89                ; TCON bits
B_IE1 = 0x8B
B_TR1 = 0x8E
B_TF0 = 0x8D
B_RI = 0x98                 ; SCON bits
B_TI = 0x99
B_TB8 = 0x9B                ; unused in mode 1: the program's handlers are stepped, not run
                            ; (a single step, or a run with breakpoints in them)
B_F0 = 0xD5                 ; PSW: the monitor's own flag while it runs (PSW is saved)
B_PS = 0xBC                 ; IP: serial port at high priority

; ---- The monitor's area at the top of program RAM -------------------------------------------
BUF = 0xFF00                ; 0xFF00-0xFF9F: the request being received (up to 128 data bytes)
BUF_PAGE = 0xFF
BUF_SIZE = 0xA0
SV_R0 = 0xFFA0              ; 8 bytes: R0-R7 of the bank the program was using
SV_B = 0xFFA8
SV_PCL = 0xFFA9             ; PCL PCH PSW ACC DPL DPH in the order the entry pushes them
SV_PCH = 0xFFAA
SV_PSW = 0xFFAB
SV_ACC = 0xFFAC
SV_DPL = 0xFFAD
SV_DPH = 0xFFAE
SV_SP = 0xFFAF              ; the program's SP
SV_IE = 0xFFB0              ; the program's IE
MODE = 0xFFB1
SYNC = 0xFFB2               ; the next sync answer
STOP_ON = 0xFFB3
STOP_H = 0xFFB4
STOP_L = 0xFFB5
IE_BEFORE = 0xFFB6          ; the program's IE when the monitor last left
IE_RUN = 0xFFB7             ; the IE it left with (EA and ES forced on)
MON_BASE = 0xFFB8           ; the program's SP at entry: the monitor's stack starts above it
IE_SET = 0xFFB9             ; IE bits the stepped instruction sets (SETB, MOV IE,#data)
STEP_HANDLERS = 0xFFBC      ; non-zero when a run's breakpoints lie in the program's handlers
IN_T2 = 0xFFBB              ; non-zero while a timer 2 handler the monitor entered runs
LAST_REQ = 0xFFBA           ; the request byte of the last frame: a long wait right after a start
                            ; is the connect's, any other the erase's
SLOTS = 0xFFC0              ; 10 slots of 3 bytes: in use, address high, address low
SLOT_COUNT = 10
ACTIVE_N = 0xFFDF           ; a run's stop address and breakpoints in use: how many,
ACTIVE = 0xFFE0             ; then each as high, low (up to 11): compared after every step
MON_STACK = 16              ; IRAM bytes above the program's SP the monitor uses

MODE_BOOT = 0
MODE_HALTED = 1
MODE_FREE = 2               ; running until a stop byte
MODE_STEPPING = 3           ; running by steps, comparing the PC

; Request bytes, memory spaces and acknowledgement status codes.
C_WRITE = 0x02
C_READ = 0x04
C_BREAK = 0x06
C_REGRUN = 0x08
C_STEP = 0x0C
C_START = 0x10
C_SYNC = 0x11
C_LONGWAIT = 0x12
C_STOP = 0x1B

SP_CONTROL = 0
SP_IRAM = 1
SP_XDATA = 2
SP_DIRECT = 4
SP_CODE = 5

ST_OK = 0x00
ST_CHECKSUM = 0x01
ST_UNKNOWN = 0x02
ST_RANGE = 0x03
ST_SPACE = 0x04

WRITE_MAX = BUF_SIZE - 5    ; the data bytes of a write frame the buffer holds
ERASED = 0xFF

        .area CSEG (ABS,CODE)

; ---- Vectors ------------------------------------------------------------------------------
        .org 0x0000
        ljmp init
        .org 0x0003
        ljmp vector_int0
        .org 0x000B
        ljmp vector_timer0
        .org 0x0013
        ljmp vector_int1
        .org 0x001B
        ljmp vector_timer1
        .org 0x0023
        ljmp serial_isr
        .org 0x002B
        ljmp vector_timer2

; The program's interrupts reach it through these. In a step the monitor's port may be at
; low priority (see run_step); raising it here brings the monitor back right after the jump,
; with the program at the first instruction of its handler (the write to IP holds
; interrupts off for the LJMP). With TB8 clear (a free run, or a breakpoint run whose
; breakpoints lie outside the handlers) the handler runs at full speed: the port, at low
; priority, comes in after its RETI.
vector_int0:
        jnb B_TB8, vector_int0_run
        setb B_PS
vector_int0_run:
        ljmp USER + 0x03
vector_timer0:
        jnb B_TB8, vector_timer0_run
        setb B_PS
vector_timer0_run:
        ljmp USER + 0x0B
vector_int1:
        jnb B_TB8, vector_int1_run
        setb B_PS
vector_int1_run:
        ljmp USER + 0x13
vector_timer1:
        jnb B_TB8, vector_timer1_run
        setb B_PS
vector_timer1_run:
        ljmp USER + 0x1B
vector_timer2:
        jnb B_TB8, vector_timer2_run
        setb B_PS
vector_timer2_run:
        ljmp USER + 0x2B

; ---- Reset --------------------------------------------------------------------------------
init:
        mov R_IE, #0
        mov R_SP, #0x07
        mov R_TMOD, #0x20           ; timer 1: 8-bit auto-reload, the baud clock
        mov R_TH1, #BAUD_RELOAD
        mov R_TL1, #BAUD_RELOAD
        orl R_PCON, #0x80           ; SMOD: double rate
        setb B_TR1
        mov R_SCON, #0x50           ; mode 1, receiver on
        mov R_IP, #0x10             ; serial port at high priority
        ; clear the monitor's variables (0xFFA0-0xFFFF)
        mov dptr, #SV_R0
        mov r0, #0x60
        clr a
init_clear:
        movx @dptr, a
        inc dptr
        djnz r0, init_clear
        ; MODE_BOOT is 0: the first entry below sets the program's start state
        mov b, a
        mov dptr, #0
        mov R_PSW, a
        ; enter the monitor the way every later stop does: through the serial interrupt
        mov R_IE, #0x90
        setb B_TI
init_wait:
        sjmp init_wait

; ---- Entry --------------------------------------------------------------------------------
serial_isr:
        push R_PSW
        push R_ACC
        push R_DPL
        push R_DPH
        jbc B_TI, enter             ; a step has been made
        jnb B_RI, isr_leave
        mov a, R_SBUF               ; a byte while the program runs free: only the stop byte counts
        clr B_RI
        cjne a, #C_STOP, isr_leave
        mov dptr, #MODE             ; the run ends here, whatever kind it was
        mov a, #MODE_HALTED
        movx @dptr, a
        sjmp enter
isr_leave:
        pop R_DPH
        pop R_DPL
        pop R_ACC
        pop R_PSW
        reti

; Saves the program's state into the monitor's area. The stack then holds, from the
; program's SP + 1: PCL PCH PSW ACC DPL DPH.
enter:
        mov dptr, #SV_R0
        mov a, r0
        movx @dptr, a
        inc dptr
        mov a, r1
        movx @dptr, a
        inc dptr
        mov a, r2
        movx @dptr, a
        inc dptr
        mov a, r3
        movx @dptr, a
        inc dptr
        mov a, r4
        movx @dptr, a
        inc dptr
        mov a, r5
        movx @dptr, a
        inc dptr
        mov a, r6
        movx @dptr, a
        inc dptr
        mov a, r7
        movx @dptr, a
        inc dptr
        mov a, b
        movx @dptr, a               ; SV_B
        inc dptr
        mov a, R_SP
        add a, #-5
        mov r0, a
        mov r1, #6
enter_frame:
        mov a, @r0
        movx @dptr, a               ; SV_PCL .. SV_DPH
        inc dptr
        inc r0
        djnz r1, enter_frame
        mov a, R_SP
        add a, #-6
        movx @dptr, a               ; SV_SP
        mov dptr, #MON_BASE
        movx @dptr, a
        mov dptr, #SV_IE
        mov a, R_IE
        movx @dptr, a
        mov R_IE, #0                ; the monitor polls its port
        ; A core that takes the port's interrupt right after the SETB PS of a forwarding
        ; vector (ucsim does; the data book holds it off for the LJMP) stops the program on
        ; that LJMP in ROM: it stands for the handler's first instruction it jumps to.
        mov dptr, #SV_PCH
        movx a, @dptr
        jnz enter_pc
        mov dptr, #SV_PCL
        movx a, @dptr
        cjne a, #<vector_int0, enter_pc_low
enter_pc_low:
        jc enter_pc                 ; not in the forwarding vectors
        cjne a, #<init, enter_pc_high
enter_pc_high:
        jnc enter_pc
        mov R_DPL, a
        mov R_DPH, #0
        clr a
        movc a, @a+dptr
        cjne a, #0x02, enter_pc
        mov a, #1
        movc a, @a+dptr
        mov r2, a
        mov a, #2
        movc a, @a+dptr
        mov dptr, #SV_PCL
        movx @dptr, a
        inc dptr
        mov a, r2
        movx @dptr, a
enter_pc:
        jb B_PS, enter_level
        ; A step lowered the port for a due interrupt of the program, and the instruction
        ; stepped disabled it: the port was taken at low priority, so no handler of the
        ; program was in progress. The core holds the low level for the monitor now, where
        ; the program's handlers must run: end it.
        setb B_PS
        lcall leave_levels
enter_level:

        mov dptr, #MODE
        movx a, @dptr
        jnz entered
        ; the first entry after reset: the program starts at its reset address with SP 7
        mov dptr, #SV_PCL
        clr a
        movx @dptr, a
        inc dptr
        mov a, #>USER
        movx @dptr, a
        mov dptr, #SV_SP
        mov a, #0x07
        movx @dptr, a
        mov dptr, #SV_IE
        clr a
        movx @dptr, a
        sjmp halted

entered:
        lcall restore_ie
        mov dptr, #MODE
        movx a, @dptr
        cjne a, #MODE_STEPPING, entered_stopped
        jnb B_RI, stepping_at
        mov a, R_SBUF
        clr B_RI
        cjne a, #C_STOP, stepping_at
        sjmp halted
stepping_at:
        lcall at_stop
        jc halted
        ljmp run_step
entered_stopped:
        jbc B_TB8, step_done        ; else a free run ended by the stop byte
        sjmp halted

step_done:
        mov dptr, #SV_PCH
        movx a, @dptr
        mov r2, a
        mov dptr, #SV_PCL
        movx a, @dptr
        mov r3, a
        clr a
        lcall send_ack
halted:
        clr B_TB8
        mov dptr, #MODE
        mov a, #MODE_HALTED
        movx @dptr, a
        ljmp command_loop

; The program's IE: the bits it changed since the monitor left (with EA and ES forced on)
; as they are now, the others as they were, and the bits a stepped SETB or MOV IE,#data
; set (EA and ES were on already: the change does not show).
restore_ie:
        mov dptr, #IE_RUN
        movx a, @dptr
        mov b, a
        mov dptr, #SV_IE
        movx a, @dptr
        xrl a, b
        mov r2, a                   ; changed bits
        movx a, @dptr
        anl a, r2
        mov r3, a
        mov a, r2
        cpl a
        mov r2, a
        mov dptr, #IE_BEFORE
        movx a, @dptr
        anl a, r2
        orl a, r3
        mov r3, a
        mov dptr, #IE_SET
        movx a, @dptr
        orl a, r3
        mov dptr, #SV_IE
        movx @dptr, a
        ret

; C set when the saved PC is the stop address or a breakpoint in use.
at_stop:
        mov dptr, #SV_PCH
        movx a, @dptr
        mov r2, a
        mov dptr, #SV_PCL
        movx a, @dptr
        mov r3, a
; C set when R2:R3 is the run's stop address or one of its breakpoints: the list
; cmd_run made of them, so that a step costs the compare of the addresses in use only.
at_address:
        mov dptr, #ACTIVE_N
        movx a, @dptr
        jz at_address_none
        mov r4, a
at_address_next:
        inc dptr
        movx a, @dptr
        inc dptr
        xrl a, r2
        jnz at_address_skip
        movx a, @dptr
        xrl a, r3
        jz at_address_hit
at_address_skip:
        djnz r4, at_address_next
at_address_none:
        clr c
        ret
at_address_hit:
        setb c
        ret

; Makes the run's list of addresses to stop at (see at_address) from the stop address and
; the slots in use.
make_active:
        mov r4, #SLOT_COUNT + 1     ; entries of the slot layout: the stop address first
        mov r5, #0                  ; addresses in the list
        mov r6, #<STOP_ON
        mov r7, #<ACTIVE
make_active_entry:
        mov R_DPH, #>STOP_ON
        mov R_DPL, r6
        movx a, @dptr
        jz make_active_skip
        inc dptr
        movx a, @dptr
        mov r2, a
        inc dptr
        movx a, @dptr
        mov R_DPL, r7
        inc dptr
        movx @dptr, a               ; low
        mov R_DPL, r7
        mov a, r2
        movx @dptr, a               ; high
        inc r7
        inc r7
        inc r5
make_active_skip:
        mov a, r6
        add a, #3
        cjne r6, #<STOP_ON, make_active_more
        mov a, #<SLOTS
make_active_more:
        mov r6, a
        djnz r4, make_active_entry
        mov dptr, #ACTIVE_N
        mov a, r5
        movx @dptr, a
        ret


; C set when one of the program's interrupts (INT0, timer 0, INT1) is requested and enabled,
; with the program's IE in B. EA does not count: the monitor keeps it on whenever the
; program runs.
user_irq_due:
        mov dptr, #SV_IE
        movx a, @dptr
        mov b, a
        clr a
        jnb B_IE0, user_irq_t0
        orl a, #0x01
user_irq_t0:
        jnb B_TF0, user_irq_int1
        orl a, #0x02
user_irq_int1:
        jnb B_IE1, user_irq_test
        orl a, #0x04
user_irq_test:
        anl a, b
        jz user_irq_none
        setb c
        ret
user_irq_none:
        clr c
        ret

; ORs into R4 the IE bits the instruction at DPTR sets and the core would not show (EA and
; ES are on while it runs): SETB of an IE bit, MOV IE,#data, ORL IE,#data. C set, with DPTR
; at the instruction after it, when it writes IE or IP (SETB, CLR, MOV, ORL, ANL).
ie_bits:
        clr a
        movc a, @a+dptr
        mov r2, a                   ; the opcode
        mov a, #1
        movc a, @a+dptr
        mov r3, a                   ; its first operand
        cjne r2, #0xD2, ie_bits_clr
        lcall ie_bit_target
        jnc ie_bits_none
        cjne a, #R_IE, ie_bits_two
        mov a, r3
        anl a, #0x07
        mov b, a
        inc b
        mov a, #0x80
ie_bits_shift:
        rl a
        djnz b, ie_bits_shift
        orl a, r4
        mov r4, a
        sjmp ie_bits_two
ie_bits_clr:
        cjne r2, #0xC2, ie_bits_mov
        lcall ie_bit_target
        jnc ie_bits_none
ie_bits_two:
        inc dptr
        inc dptr
        setb c
        ret
ie_bits_mov:
        mov a, r3                   ; three-byte forms with the register first
        cjne a, #R_IP, ie_bits_mov_ie
        sjmp ie_bits_mov_ip
ie_bits_mov_ie:
        cjne a, #R_IE, ie_bits_none
ie_bits_mov_ip:
        cjne r2, #0x53, ie_bits_or
        sjmp ie_bits_three          ; ANL: sets nothing
ie_bits_or:
        cjne r2, #0x75, ie_bits_or_1
        sjmp ie_bits_data
ie_bits_or_1:
        cjne r2, #0x43, ie_bits_none
ie_bits_data:
        cjne a, #R_IE, ie_bits_three
        mov a, #2
        movc a, @a+dptr
        orl a, r4
        mov r4, a
ie_bits_three:
        inc dptr
        inc dptr
        inc dptr
        setb c
        ret
ie_bits_none:
        clr c
        ret

; The byte address of bit R3 with C set when it is a bit of IE or IP.
ie_bit_target:
        mov a, r3
        anl a, #0xF8
        cjne a, #R_IE, ie_bit_target_ip
        setb c
        ret
ie_bit_target_ip:
        cjne a, #R_IP, ie_bits_none
        setb c
        ret

; Timer 2 (TF2 or EXF2) when ET2 is set and no timer 2 handler the monitor entered runs.
; Its request comes after the port's in the core's polling order, so the port at low
; priority would still win; the monitor enters the handler itself, as the core would: the
; PC onto the program's stack and the PC at the forwarded vector. The handler then runs
; without the core's low level in progress (see README.md).
run_step_t2:
        mov a, b
        jnb acc.5, run_step_go
        mov a, R_T2CON
        anl a, #0xC0
        jz run_step_go
        mov dptr, #IN_T2
        movx a, @dptr
        jnz run_step_go
        mov a, #1
        movx @dptr, a
        mov dptr, #SV_SP
        movx a, @dptr
        add a, #2
        movx @dptr, a
        mov r0, a
        mov dptr, #SV_PCH
        movx a, @dptr
        mov @r0, a
        mov a, #>(USER + 0x2B)
        movx @dptr, a
        dec r0
        mov dptr, #SV_PCL
        movx a, @dptr
        mov @r0, a
        mov a, #<(USER + 0x2B)
        movx @dptr, a
        ; the step ends there, or the run goes on from there
        mov dptr, #MODE
        movx a, @dptr
        cjne a, #MODE_STEPPING, run_step_t2_done
        ljmp stepping_at
run_step_t2_done:
        clr B_TB8
        ljmp step_done

; ---- Leaving for the program ----------------------------------------------------------------
; One step, of a run or on its own. When one of the program's interrupts is due, the port
; drops to low priority for the step: the core then runs the instruction and enters the
; program's interrupt as the chip would without the monitor, and the forwarding vector
; raises the port again, so the step ends on the handler's first instruction. (Inside a
; handler of the program a due interrupt waits for its RETI: the step then runs the rest of
; that handler.)
run_step:
        ; the IE bits the step sets: those of the instruction at the PC and, when that one
        ; writes IE or IP (the core then runs the next one in the same step), the next one's
        mov dptr, #SV_PCL
        movx a, @dptr
        mov r3, a
        inc dptr
        movx a, @dptr
        mov r2, a
        mov R_DPH, a
        mov R_DPL, r3
        clr a
        movc a, @a+dptr
        mov r5, a                   ; the opcode, for the handler decision below
        cjne a, #0x32, run_step_decode
        mov dptr, #IN_T2            ; a RETI ends the timer 2 handler the monitor entered
        clr a
        movx @dptr, a
        mov R_DPH, r2
        mov R_DPL, r3
run_step_decode:
        mov r4, #0
        lcall ie_bits
        mov B_F0, c                 ; two instructions run in this step
        jnc run_step_set
        lcall ie_bits
run_step_set:
        mov dptr, #IE_SET
        mov a, r4
        movx @dptr, a
        lcall user_irq_due
        jnc run_step_t2
        clr B_PS
        lcall handlers_in_step
run_step_go:
        setb B_TI
        ; fall through

; Puts the program's state back and returns into it with EA and ES on. Reached by a jump:
; the monitor's own stack is given up. IE is written last, by the POP right before the
; RETI (a write to IE holds interrupts off for the instruction after it), so that nothing
; can break into the way out whether the monitor runs at an interrupt level or at the
; base level (see leave_levels). The frame, from the program's SP + 1: PCL PCH IE PSW ACC
; DPL DPH.
resume:
        mov dptr, #SV_IE
        movx a, @dptr
        mov dptr, #IE_BEFORE
        movx @dptr, a
        orl a, #0x90
        mov dptr, #IE_RUN
        movx @dptr, a
        mov r2, a
        mov dptr, #SV_SP
        movx a, @dptr
        mov r0, a
        mov dptr, #SV_PCL
        movx a, @dptr
        inc r0
        mov @r0, a
        inc dptr
        movx a, @dptr
        inc r0
        mov @r0, a
        inc dptr
        inc r0
        mov a, r2
        mov @r0, a
        mov r1, #4
resume_frame:
        movx a, @dptr
        inc r0
        mov @r0, a
        inc dptr
        djnz r1, resume_frame
        mov R_SP, r0
        mov dptr, #SV_B
        movx a, @dptr
        mov b, a
        mov dptr, #SV_R0 + 1
        movx a, @dptr
        mov r1, a
        inc dptr
        movx a, @dptr
        mov r2, a
        inc dptr
        movx a, @dptr
        mov r3, a
        inc dptr
        movx a, @dptr
        mov r4, a
        inc dptr
        movx a, @dptr
        mov r5, a
        inc dptr
        movx a, @dptr
        mov r6, a
        inc dptr
        movx a, @dptr
        mov r7, a
        mov dptr, #SV_R0
        movx a, @dptr
        mov r0, a
        pop R_DPH
        pop R_DPL
        pop R_ACC
        pop R_PSW
        pop R_IE
        reti

; ---- Serial port ----------------------------------------------------------------------------
; Sends A and adds it to the sum in R7; A is kept.
putc:
        xch a, r7
        add a, r7
        xch a, r7
        mov R_SBUF, a
putc_wait:
        jnb B_TI, putc_wait
        clr B_TI
        ret

; The same with the wait before the byte instead of after it, so that the next byte is made
; ready while this one is on the wire: putc_start for the first, putc_next for each later,
; putc_finish after the last.
putc_next:
        jnb B_TI, putc_next
        clr B_TI
putc_start:
        xch a, r7
        add a, r7
        xch a, r7
        mov R_SBUF, a
        ret
putc_finish:
        jnb B_TI, putc_finish
        clr B_TI
        ret

; The next byte in A, waiting as long as it takes.
getc:
        jnb B_RI, getc
        mov a, R_SBUF
        clr B_RI
        ret

; The next byte of a frame in A with C clear, or C set when none came within the gap.
; Uses R2 and R3.
getc_gap:
        mov r3, #GAP_POLLS
getc_gap_outer:
        mov r2, #0
getc_gap_inner:
        jb B_RI, getc_gap_got
        djnz r2, getc_gap_inner
        djnz r3, getc_gap_outer
        setb c
        ret
getc_gap_got:
        mov a, R_SBUF
        clr B_RI
        clr c
        ret

; Acknowledgement: 06, status A, R2, R3, 00, 00, 04.
send_ack:
        push R_ACC
        mov a, #0x06
        lcall putc
        pop R_ACC
        lcall putc
        mov a, r2
        lcall putc
        mov a, r3
        lcall putc
        clr a
        lcall putc
        lcall putc
        mov a, #0x04
        ljmp putc

; ---- Requests -------------------------------------------------------------------------------
command_loop:
        lcall getc
        cjne a, #C_SYNC, not_sync
        mov dptr, #SYNC             ; 00 and FF by turns: two answers in a row always differ
        movx a, @dptr
        cpl a
        movx @dptr, a
        cpl a
        lcall putc
        sjmp command_loop
not_sync:
        mov r7, a                   ; the frame's sum so far
        mov dptr, #BUF
        movx @dptr, a
        mov r1, #1
        cjne a, #C_WRITE, frame_fixed
        mov r4, #4                  ; space, address, length
        lcall receive
        jc command_loop
        mov dptr, #BUF + 4
        movx a, @dptr
        inc a                       ; the data and the checksum (0 stands for 256)
        mov r4, a
        sjmp frame_rest
frame_fixed:
        mov r4, #5
        cjne a, #C_READ, frame_1
        sjmp frame_rest
frame_1:
        mov r4, #6
        cjne a, #C_BREAK, frame_2
        sjmp frame_rest
frame_2:
        mov r4, #9
        cjne a, #C_REGRUN, frame_3
        sjmp frame_rest
frame_3:
        mov r4, #1
        cjne a, #C_STEP, frame_4
        sjmp frame_rest
frame_4:
        mov r4, #2
        cjne a, #C_START, frame_5
        sjmp frame_rest
frame_5:
        mov r4, #5
        cjne a, #C_LONGWAIT, command_loop   ; a byte that starts no request is dropped
frame_rest:
        lcall receive
        jc command_loop             ; the frame was left unfinished
        mov r2, #0
        mov r3, #0
        mov a, r7
        jz dispatch
        mov dptr, #BUF              ; a read is refused with its reply's length
        movx a, @dptr
        cjne a, #C_READ, frame_bad_sum
        mov dptr, #BUF + 4
        movx a, @dptr
        mov r4, a
        mov a, #ST_CHECKSUM
        ljmp cmd_read_refuse
frame_bad_sum:
        mov a, #ST_CHECKSUM
        sjmp refuse

; Receives R4 more bytes of a frame (256 when R4 is 0) into the buffer from index R1 on,
; adding them to R7. Bytes past the buffer are counted but not kept. C set on a gap.
receive:
        lcall getc_gap
        jc receive_done
        mov r5, a
        add a, r7
        mov r7, a
        mov a, r1
        cjne a, #BUF_SIZE, receive_room
receive_room:
        jnc receive_skip
        mov R_DPL, a
        mov R_DPH, #BUF_PAGE
        mov a, r5
        movx @dptr, a
        inc r1
receive_skip:
        djnz r4, receive
        clr c
receive_done:
        ret

refuse:
        lcall send_ack
        ljmp command_loop

dispatch:
        mov dptr, #LAST_REQ         ; the request before this one in R6, this one's kept
        movx a, @dptr
        mov r6, a
        mov dptr, #BUF
        movx a, @dptr
        mov dptr, #LAST_REQ
        movx @dptr, a
        cjne a, #C_WRITE, dispatch_1
        ljmp cmd_write
dispatch_1:
        cjne a, #C_READ, dispatch_2
        ljmp cmd_read
dispatch_2:
        cjne a, #C_BREAK, dispatch_3
        ljmp cmd_break
dispatch_3:
        cjne a, #C_REGRUN, dispatch_4
        ljmp cmd_regrun
dispatch_4:
        cjne a, #C_STEP, dispatch_5
        setb B_TB8
        ljmp run_step
dispatch_5:
        cjne a, #C_START, cmd_long_wait
        ; a new session: slots an earlier one could not clear must not stop its runs
        mov dptr, #SLOTS
        mov r4, #SLOT_COUNT * 3
        clr a
clear_slots:
        movx @dptr, a
        inc dptr
        djnz r4, clear_slots
        sjmp ack_ok

; The long wait: the host sends it when it connects (right after the start request) and
; after its erase request. The erase clears program RAM below the monitor's area to what
; an erased part reads, so that a download over an earlier one verifies byte for byte.
; About 0.2 s at 11.0592 MHz, well inside the host's wait for this acknowledgement.
cmd_long_wait:
        mov a, r6
        cjne a, #C_START, cmd_erase
        sjmp ack_ok
cmd_erase:
        mov dptr, #USER
        mov a, #ERASED
        mov r4, #BUF_PAGE - >USER
cmd_erase_page:
        mov r5, #0
cmd_erase_byte:
        movx @dptr, a
        inc dptr
        djnz r5, cmd_erase_byte
        djnz r4, cmd_erase_page
ack_ok:
        mov r2, #0                  ; an acknowledgement of success carries nothing more
        mov r3, #0
        clr a
        sjmp refuse

; Space, address and length of a read or write frame: R5, R2:R3, R4.
parse_header:
        mov dptr, #BUF + 1
        movx a, @dptr
        mov r5, a
        inc dptr
        movx a, @dptr
        mov r2, a
        inc dptr
        movx a, @dptr
        mov r3, a
        inc dptr
        movx a, @dptr
        mov r4, a
        ret

; 04 space addrH addrL length checksum -> 02 data checksum
cmd_read:
        lcall parse_header
        lcall check_range
        jnz cmd_read_refuse
        mov r7, #0
        mov a, #0x02
        lcall putc_start
        mov a, r4
        jz cmd_read_last
cmd_read_next:
        lcall mem_read
        lcall putc_next
        lcall next_address
        djnz r4, cmd_read_next
cmd_read_last:
        mov a, r7
        cpl a
        inc a
        lcall putc_next
        lcall putc_finish
        ljmp command_loop
cmd_read_end:
        mov a, r7
        cpl a
        inc a
        lcall putc
        ljmp command_loop

; A refused read is answered with as many bytes as its data reply (length + 2), so that a
; host counting them is not left with bytes for its next exchange: the acknowledgement
; (06, status, address, 00, 00, 04), cut short or padded with 00.
cmd_read_refuse:
        mov r5, a
        mov a, #0x06
        lcall putc
        mov a, r5
        lcall putc
        mov a, r2
        lcall refuse_byte
        mov a, r3
        lcall refuse_byte
        clr a
        lcall refuse_byte
        lcall refuse_byte
        mov a, #0x04
        lcall refuse_byte
        clr a
cmd_read_refuse_pad:
        lcall refuse_byte
        jc cmd_read_refuse_pad
        ljmp command_loop

; Sends A and counts R4 down with C set, or sends nothing with C clear once R4 is 0.
refuse_byte:
        xch a, r4
        jz refuse_byte_none
        dec a
        xch a, r4
        lcall putc
        setb c
        ret
refuse_byte_none:
        xch a, r4
        clr c
        ret

; 02 space addrH addrL length data checksum -> acknowledgement
cmd_write:
        lcall parse_header
        mov a, r5
        jnz cmd_write_memory
        mov a, r4
        jnz cmd_write_memory
        ; a zero-length write in the control space sets the PC; 0, the host's reset
        ; address, is the program's reset address on this board
        lcall set_pc
        ljmp ack_ok
cmd_write_memory:
        lcall check_range
        jnz cmd_write_refuse
        mov a, r4                   ; more data than the buffer holds: it was not kept
        add a, #0x100 - WRITE_MAX - 1
        mov a, #ST_RANGE
        jc cmd_write_refuse
        lcall check_write
        jnz cmd_write_refuse
        mov a, r4
        jz cmd_write_done
        mov r1, #5
        ; program RAM and external data: a copy loop of their own, the download's pace
        cjne r5, #SP_CODE, cmd_write_not_code
        sjmp cmd_write_copy
cmd_write_not_code:
        cjne r5, #SP_XDATA, cmd_write_next
cmd_write_copy:
        mov R_DPH, #BUF_PAGE
        mov R_DPL, r1
        movx a, @dptr
        mov R_DPH, r2
        mov R_DPL, r3
        movx @dptr, a
        inc r1
        inc r3
        cjne r3, #0, cmd_write_copied
        inc r2
cmd_write_copied:
        djnz r4, cmd_write_copy
        sjmp cmd_write_done
cmd_write_next:
        mov R_DPL, r1
        mov R_DPH, #BUF_PAGE
        movx a, @dptr
        mov r6, a
        lcall mem_write
        inc r1
        lcall next_address
        djnz r4, cmd_write_next
cmd_write_done:
        ljmp ack_ok
cmd_write_refuse:
        ljmp refuse

; Sets the program counter to R2:R3. 0, the host's reset address, is the program's reset
; entry on this board. A program counter moved elsewhere abandons whatever interrupt
; handler of the program it stood in: the core must not go on holding that handler's
; priority level for it (nothing of the program's would be taken again, and no stop byte).
set_pc:
        mov a, r2
        orl a, r3
        jnz set_pc_other
        mov r2, #>USER
set_pc_other:
        mov dptr, #SV_PCL
        movx a, @dptr
        xrl a, r3
        mov b, a
        inc dptr
        movx a, @dptr
        xrl a, r2
        orl a, b
        jz set_pc_same
        lcall leave_levels
        mov dptr, #IN_T2
        clr a
        movx @dptr, a
set_pc_same:
        mov dptr, #SV_PCL
        mov a, r3
        movx @dptr, a
        inc dptr
        mov a, r2
        movx @dptr, a
        ret

; Ends every interrupt level the core holds (the monitor's and a program handler's below
; it): each RETI ends the highest one in progress, and one with none in progress is a
; plain return. IE is clear here, so nothing is taken meanwhile; the monitor goes on at
; the base level, and leaves for the program in a way that is safe there (see resume).
leave_levels:
        lcall leave_level
leave_level:
        reti

next_address:
        inc r3
        cjne r3, #0, next_address_done
        inc r2
next_address_done:
        ret

; 06 mode slot 00 addrH addrL checksum: mode 0 loads the slot, mode 3 clears it.
cmd_break:
        mov dptr, #BUF + 1
        movx a, @dptr
        mov r5, a                   ; mode
        inc dptr
        movx a, @dptr
        mov r4, a                   ; slot
        mov dptr, #BUF + 4
        movx a, @dptr
        mov r2, a
        inc dptr
        movx a, @dptr
        mov r3, a
        mov a, r5
        jz cmd_break_mode
        cjne a, #3, cmd_break_unknown
cmd_break_mode:
        mov a, r4
        cjne a, #SLOT_COUNT, cmd_break_slot
cmd_break_slot:
        jc cmd_break_ok
        mov a, #ST_RANGE
        ljmp refuse
cmd_break_unknown:
        mov a, #ST_UNKNOWN
        ljmp refuse
cmd_break_ok:
        mov b, #3
        mul ab
        add a, #<SLOTS
        mov R_DPL, a
        mov R_DPH, #>SLOTS
        mov a, r5
        cjne a, #3, cmd_break_load
        clr a
        movx @dptr, a
        ljmp ack_ok
cmd_break_load:
        mov a, #1
        movx @dptr, a
        inc dptr
        mov a, r2
        movx @dptr, a
        inc dptr
        mov a, r3
        movx @dptr, a
        ljmp ack_ok

; 08 01 01 00 00 00 00 00 00 F6: the register block.
; 08 00 01 05 pcH pcL (05 stopH stopL | 00 FF FF) checksum: run.
cmd_regrun:
        mov dptr, #BUF + 1
        movx a, @dptr
        jz cmd_run
        cjne a, #1, cmd_regrun_unknown
        ljmp cmd_registers
cmd_regrun_unknown:
        mov a, #ST_UNKNOWN
        ljmp refuse
cmd_run:
        mov dptr, #BUF + 6
        movx a, @dptr
        jz cmd_run_form
        cjne a, #5, cmd_regrun_unknown
cmd_run_form:
        ; the stop address, in the slot layout (in use, high, low)
        mov r5, a
        mov dptr, #BUF + 7
        movx a, @dptr
        mov r2, a
        inc dptr
        movx a, @dptr
        mov r3, a
        mov dptr, #STOP_ON
        mov a, r5
        movx @dptr, a
        inc dptr
        mov a, r2
        movx @dptr, a
        inc dptr
        mov a, r3
        movx @dptr, a
        ; the start address
        mov dptr, #BUF + 4
        movx a, @dptr
        mov r2, a
        inc dptr
        movx a, @dptr
        mov r3, a
        lcall set_pc
        clr a
        lcall send_ack
        ; with no breakpoint and no stop address the program runs free
        mov dptr, #STOP_ON
        mov r4, #SLOT_COUNT + 1
cmd_run_any:
        movx a, @dptr
        jnz cmd_run_stepping
        inc dptr
        inc dptr
        inc dptr
        cjne r4, #SLOT_COUNT + 1, cmd_run_slot
        mov dptr, #SLOTS
cmd_run_slot:
        djnz r4, cmd_run_any
        mov dptr, #MODE
        mov a, #MODE_FREE
        movx @dptr, a
        mov dptr, #IE_SET
        clr a
        movx @dptr, a
        mov dptr, #IN_T2            ; a free run leaves the handler to its RETI
        movx @dptr, a
        clr B_TB8
        ljmp resume
cmd_run_stepping:
        mov dptr, #MODE
        mov a, #MODE_STEPPING
        movx @dptr, a
        lcall make_active
        lcall handlers_hold_breakpoint
        clr a
        addc a, #0
        mov dptr, #STEP_HANDLERS
        movx @dptr, a
        ljmp run_step               ; the first instruction always runs

; ACC B R0-R7 DPH DPL PCH PCL PSW IE IP TCON TMOD SP PCON
cmd_registers:
        mov r7, #0
        mov a, #0x02
        lcall putc
        mov dptr, #SV_ACC
        lcall send_saved
        mov dptr, #SV_B
        lcall send_saved
        ; R0-R7 of the bank the program's PSW names now (the host may have switched it)
        mov dptr, #SV_PSW
        movx a, @dptr
        anl a, #0x18
        mov r3, a
        mov r2, #0
        mov r5, #SP_IRAM
        mov r4, #8
cmd_registers_r:
        lcall mem_read
        lcall putc
        inc r3
        djnz r4, cmd_registers_r
        mov dptr, #SV_DPH
        lcall send_saved
        mov dptr, #SV_DPL
        lcall send_saved
        mov dptr, #SV_PCH
        lcall send_saved
        mov dptr, #SV_PCL
        lcall send_saved
        mov dptr, #SV_PSW
        lcall send_saved
        mov dptr, #SV_IE
        lcall send_saved
        mov a, R_IP
        lcall putc
        mov a, R_TCON
        lcall putc
        mov a, R_TMOD
        lcall putc
        mov dptr, #SV_SP
        lcall send_saved
        mov a, R_PCON
        lcall putc
        ljmp cmd_read_end

send_saved:
        movx a, @dptr
        ljmp putc

; ---- Memory spaces --------------------------------------------------------------------------
; A = 0, or the status that refuses R4 bytes at R2:R3 in space R5.
check_range:
        mov a, r5
        jz check_range_control
        cjne a, #SP_IRAM, check_range_1
        sjmp check_range_256
check_range_1:
        cjne a, #SP_DIRECT, check_range_2
        sjmp check_range_256
check_range_2:
        cjne a, #SP_XDATA, check_range_3
        sjmp check_range_64k
check_range_3:
        cjne a, #SP_CODE, check_range_space
check_range_64k:
        mov a, r3
        add a, r4
        mov b, a
        mov a, r2
        addc a, #0
        jnc check_range_ok
        orl a, b                    ; only an end of exactly 0x10000 fits
        jnz check_range_out
check_range_ok:
        clr a
        ret
check_range_control:
        mov a, r2
        jnz check_range_out
        mov a, r3
        add a, r4
        jc check_range_out
        cjne a, #3, check_range_control_end
check_range_control_end:
        jc check_range_ok
        sjmp check_range_out
check_range_256:
        mov a, r2
        jnz check_range_out
        mov a, r3
        add a, r4
        jnc check_range_ok
        jz check_range_ok
check_range_out:
        mov a, #ST_RANGE
        ret
check_range_space:
        mov a, #ST_SPACE
        ret

; A = 0, or ST_RANGE for a write that would reach the ROM, the monitor's area at the top of
; program RAM, or the monitor's stack in internal RAM. Range already checked.
check_write:
        mov a, r4
        jz check_range_ok
        cjne r5, #SP_CODE, check_write_1
        mov a, r2
        jnb acc.7, check_range_out  ; the ROM
        sjmp check_write_top
check_write_1:
        cjne r5, #SP_XDATA, check_write_2
check_write_top:
        mov a, r3                   ; the high byte of the last address
        add a, r4
        mov b, a
        mov a, r2
        addc a, #0
        xch a, b
        jnz check_write_top_high
        dec b
check_write_top_high:
        mov a, b
        cpl a
        jz check_range_out          ; 0xFFxx: the monitor's area
        sjmp check_range_ok
check_write_2:
        cjne r5, #SP_CONTROL, check_write_iram
        sjmp check_range_ok
; Each RAM byte of the range must lie outside the monitor's stack, and each SFR write must
; leave the serial link as the monitor set it up.
check_write_iram:
        mov a, r3
        mov r6, a
        mov a, r4
        mov r1, a
check_write_iram_next:
        mov a, r6
        cjne r5, #SP_DIRECT, check_write_iram_ram
        jnb acc.7, check_write_iram_ram
        lcall check_sfr
        jnz check_write_refused
        sjmp check_write_iram_skip
check_write_iram_ram:
        mov dptr, #MON_BASE
        mov b, a
        movx a, @dptr
        cpl a                       ; address - base - 1
        add a, b
        cjne a, #MON_STACK, check_write_iram_cmp
check_write_iram_cmp:
        jc check_range_out
check_write_iram_skip:
        inc r6
        djnz r1, check_write_iram_next
        sjmp check_range_ok
check_write_refused:
        ret

; A = 0 when the value written to SFR R6 leaves the link alone, ST_RANGE otherwise: the
; serial port (SCON, SBUF), the baud clock (TL1, TH1, TR1 in TCON, timer 1's half of TMOD,
; SMOD in PCON), the idle and power-down bits of PCON, and the port's priority in IP.
check_sfr:
        mov a, r6
        clr c
        subb a, r3
        add a, #<(BUF + 5)
        mov R_DPL, a
        mov R_DPH, #BUF_PAGE
        movx a, @dptr
        mov b, a                    ; the value
        mov a, r6
        cjne a, #R_SCON, check_sfr_1
        sjmp check_sfr_out
check_sfr_1:
        cjne a, #R_SBUF, check_sfr_2
        sjmp check_sfr_out
check_sfr_2:
        cjne a, #R_TL1, check_sfr_3
        sjmp check_sfr_out
check_sfr_3:
        cjne a, #R_TH1, check_sfr_4
        sjmp check_sfr_out
check_sfr_4:
        cjne a, #R_TCON, check_sfr_5
        mov a, b
        anl a, #0x40                ; TR1
        xrl a, #0x40
        sjmp check_sfr_test
check_sfr_5:
        cjne a, #R_TMOD, check_sfr_6
        mov a, b
        anl a, #0xF0
        xrl a, #0x20                ; timer 1: 8-bit auto-reload
        sjmp check_sfr_test
check_sfr_6:
        cjne a, #R_PCON, check_sfr_7
        mov a, b
        anl a, #0x83
        xrl a, #0x80                ; SMOD on, not idle, not powered down
        sjmp check_sfr_test
check_sfr_7:
        cjne a, #R_IP, check_sfr_ok
        mov a, b
        anl a, #0x10                ; PS
        xrl a, #0x10
check_sfr_test:
        jnz check_sfr_out
check_sfr_ok:
        clr a
        ret
check_sfr_out:
        mov a, #ST_RANGE
        ret

; DPTR -> the saved copy and C set when R3 is one of R0-R7 of the bank the monitor runs in
; (the program's bank at entry).
saved_register:
        mov a, R_PSW
        anl a, #0x18
        mov b, a
        mov a, r3
        clr c
        subb a, b
        jc saved_none
        cjne a, #8, saved_register_cmp
saved_register_cmp:
        jnc saved_none
        add a, #<SV_R0
        mov R_DPL, a
        mov R_DPH, #>SV_R0
        setb c
        ret
saved_none:
        clr c
        ret

; DPTR -> the saved copy and C set when R3 is an SFR the monitor keeps for the program.
saved_sfr:
        mov a, r3
        mov dptr, #SV_SP
        cjne a, #R_SP, saved_sfr_1
        sjmp saved_yes
saved_sfr_1:
        mov dptr, #SV_DPL
        cjne a, #R_DPL, saved_sfr_2
        sjmp saved_yes
saved_sfr_2:
        mov dptr, #SV_DPH
        cjne a, #R_DPH, saved_sfr_3
        sjmp saved_yes
saved_sfr_3:
        mov dptr, #SV_PSW
        cjne a, #R_PSW, saved_sfr_4
        sjmp saved_yes
saved_sfr_4:
        mov dptr, #SV_ACC
        cjne a, #R_ACC, saved_sfr_5
        sjmp saved_yes
saved_sfr_5:
        mov dptr, #SV_B
        cjne a, #R_B, saved_sfr_6
        sjmp saved_yes
saved_sfr_6:
        mov dptr, #SV_IE
        cjne a, #R_IE, saved_none
saved_yes:
        setb c
        ret

; DPTR -> entry (R3 - 0x80) of a table of 4-byte entries at DPTR.
sfr_entry:
        mov a, r3
        anl a, #0x7F
        mov b, #4
        mul ab
        add a, R_DPL
        mov R_DPL, a
        mov a, b
        addc a, R_DPH
        mov R_DPH, a
        clr a
        ret

; A = the byte at R2:R3 in space R5 (range checked).
mem_read:
        cjne r5, #SP_CODE, mem_read_1
        mov R_DPH, r2
        mov R_DPL, r3
        clr a
        movc a, @a+dptr
        ret
mem_read_1:
        cjne r5, #SP_XDATA, mem_read_2
        mov R_DPH, r2
        mov R_DPL, r3
        movx a, @dptr
        ret
mem_read_2:
        cjne r5, #SP_CONTROL, mem_read_3
        mov dptr, #SV_PCH
        mov a, r3
        jz mem_read_saved
        mov dptr, #SV_PCL
        sjmp mem_read_saved
mem_read_3:
        cjne r5, #SP_DIRECT, mem_read_ram
        mov a, r3
        jb acc.7, mem_read_sfr
mem_read_ram:
        lcall saved_register
        jc mem_read_saved
        mov a, r3
        mov r0, a
        mov a, @r0
        ret
mem_read_sfr:
        lcall saved_sfr
        jc mem_read_saved
        mov dptr, #sfr_read_table
        lcall sfr_entry
        jmp @a+dptr
mem_read_saved:
        movx a, @dptr
        ret

; Writes R6 to R2:R3 in space R5 (range checked).
mem_write:
        cjne r5, #SP_CODE, mem_write_1
        sjmp mem_write_x            ; program RAM takes MOVX writes
mem_write_1:
        cjne r5, #SP_XDATA, mem_write_2
mem_write_x:
        mov R_DPH, r2
        mov R_DPL, r3
        sjmp mem_write_saved
mem_write_2:
        cjne r5, #SP_CONTROL, mem_write_3
        mov dptr, #SV_PCH
        mov a, r3
        jz mem_write_saved
        mov dptr, #SV_PCL
        sjmp mem_write_saved
mem_write_3:
        cjne r5, #SP_DIRECT, mem_write_ram
        mov a, r3
        jb acc.7, mem_write_sfr
mem_write_ram:
        lcall saved_register
        jc mem_write_saved
        mov a, r3
        mov r0, a
        mov a, r6
        mov @r0, a
        ret
mem_write_sfr:
        lcall saved_sfr
        jc mem_write_saved
        mov dptr, #sfr_write_table
        lcall sfr_entry
        jmp @a+dptr
mem_write_saved:
        mov a, r6
        movx @dptr, a
        ret

; The SFRs have direct addresses only: one entry per address, 0x80 to 0xFF.
sfr_read_table:
n = 0x80
        .rept 128
        mov a, n
        ret
        nop
n = n + 1
        .endm
sfr_write_table:
n = 0x80
        .rept 128
        mov n, r6
        ret
        nop
n = n + 1
        .endm

; ---- Breakpoint runs: stepping or running the program's handlers -------------------------
; In a breakpoint run, whether the handler the step enters is stepped (TB8 set) or runs at
; full speed (TB8 clear). After its RETI the core runs one instruction of the interrupted
; code before the port comes in: the one at the PC the instruction stepped (opcode R5)
; leads to. The handler may run free only when that PC is known (the stepped instruction
; neither branches nor writes IE or IP: F0) and holds no breakpoint, and no breakpoint of
; the run lies in a handler.
handlers_in_step:
        mov dptr, #MODE
        movx a, @dptr
        cjne a, #MODE_STEPPING, handlers_in_step_done   ; a single step: TB8 is set
        setb B_TB8
        jb B_F0, handlers_in_step_done
        mov dptr, #STEP_HANDLERS
        movx a, @dptr
        jnz handlers_in_step_done
        mov a, r5
        mov dptr, #op_info
        movc a, @a+dptr
        jb acc.7, handlers_in_step_done
        anl a, #0x03
        mov r4, a
        mov dptr, #SV_PCL
        movx a, @dptr
        add a, r4
        mov r3, a
        inc dptr
        movx a, @dptr
        addc a, #0
        mov r2, a
        lcall at_address
        jc handlers_in_step_done
        clr B_TB8
handlers_in_step_done:
        ret

; C set when the stop address or a breakpoint of the run lies in one of the program's
; interrupt handlers: from the target of the LJMP at a forwarded vector, instruction by
; instruction, up to its first RETI (at most 512 bytes on; an address inside an instruction
; counts as in it).
handlers_hold_breakpoint:
        mov r0, #0
hh_vector:
        mov a, r0
        inc r0
        mov dptr, #handler_vectors
        movc a, @a+dptr
        jz hh_none
        mov R_DPL, a
        mov R_DPH, #>USER
        clr a
        movc a, @a+dptr
        cjne a, #0x02, hh_vector    ; no LJMP: no handler there
        mov a, #1
        movc a, @a+dptr
        mov r4, a
        mov a, #2
        movc a, @a+dptr
        mov r5, a                   ; R4:R5 the handler's entry
        mov r1, #<STOP_ON
hh_slot:
        mov R_DPL, r1
        mov R_DPH, #>STOP_ON
        movx a, @dptr
        jz hh_slot_next
        inc dptr
        movx a, @dptr
        mov r2, a
        inc dptr
        movx a, @dptr
        mov r3, a
        lcall hh_in_handler
        jc hh_done
hh_slot_next:
        mov a, r1
        add a, #3
        cjne r1, #<STOP_ON, hh_slot_more
        mov a, #<SLOTS
hh_slot_more:
        mov r1, a
        cjne a, #<(SLOTS + 3 * SLOT_COUNT), hh_slot
        sjmp hh_vector
hh_none:
        clr c
hh_done:
        ret

; C set when R2:R3 lies in the handler from R4:R5 (see above). Uses R6, R7.
hh_in_handler:
        clr c
        mov a, r3
        subb a, r5
        mov a, r2
        subb a, r4
        jc hh_no                    ; before the entry
        cjne a, #2, hh_near
hh_near:
        jnc hh_no                   ; 512 bytes on or more
        mov R_DPH, r4
        mov R_DPL, r5
hh_walk:
        clr c
        mov a, R_DPL
        subb a, r3
        mov a, R_DPH
        subb a, r2
        jnc hh_yes                  ; at the address, or past its start
        clr a
        movc a, @a+dptr
        cjne a, #0x32, hh_walk_on
hh_no:
        clr c
        ret
hh_walk_on:
        mov r6, R_DPL
        mov r7, R_DPH
        mov dptr, #op_info
        movc a, @a+dptr
        anl a, #0x03
        add a, r6
        mov R_DPL, a
        clr a
        addc a, r7
        mov R_DPH, a
        sjmp hh_walk
hh_yes:
        setb c
        ret

handler_vectors:
        .db 0x03, 0x0B, 0x13, 0x1B, 0x2B, 0

; Each opcode's length in bits 0-1; bit 7 set when the PC after it is not the next
; address (jumps, calls, returns, conditional branches).
op_info:
        .db 0x01, 0x82, 0x83, 0x01, 0x01, 0x02, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01   ; 0x00
        .db 0x83, 0x82, 0x83, 0x01, 0x01, 0x02, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01   ; 0x10
        .db 0x83, 0x82, 0x81, 0x01, 0x02, 0x02, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01   ; 0x20
        .db 0x83, 0x82, 0x81, 0x01, 0x02, 0x02, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01   ; 0x30
        .db 0x82, 0x82, 0x02, 0x03, 0x02, 0x02, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01   ; 0x40
        .db 0x82, 0x82, 0x02, 0x03, 0x02, 0x02, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01   ; 0x50
        .db 0x82, 0x82, 0x02, 0x03, 0x02, 0x02, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01   ; 0x60
        .db 0x82, 0x82, 0x02, 0x81, 0x02, 0x03, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02   ; 0x70
        .db 0x82, 0x82, 0x02, 0x01, 0x01, 0x03, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02   ; 0x80
        .db 0x03, 0x82, 0x02, 0x01, 0x02, 0x02, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01   ; 0x90
        .db 0x02, 0x82, 0x02, 0x01, 0x01, 0x01, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02   ; 0xA0
        .db 0x02, 0x82, 0x02, 0x01, 0x83, 0x83, 0x83, 0x83, 0x83, 0x83, 0x83, 0x83, 0x83, 0x83, 0x83, 0x83   ; 0xB0
        .db 0x02, 0x82, 0x02, 0x01, 0x01, 0x02, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01   ; 0xC0
        .db 0x02, 0x82, 0x02, 0x01, 0x01, 0x83, 0x01, 0x01, 0x82, 0x82, 0x82, 0x82, 0x82, 0x82, 0x82, 0x82   ; 0xD0
        .db 0x01, 0x82, 0x01, 0x01, 0x01, 0x02, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01   ; 0xE0
        .db 0x01, 0x82, 0x01, 0x01, 0x01, 0x02, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01   ; 0xF0
