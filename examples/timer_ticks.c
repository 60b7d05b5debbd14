/* Timer 0 counts machine cycles in mode 2 (8-bit auto-reload from TH0 = 0); its interrupt
   counts overflows until TICKS have passed. */
#include <8051.h>
#include "program_done.h"

#define TICKS 10

volatile unsigned char ticks;

void timer0_isr(void) __interrupt(1)
{
    ticks++;
}

void main(void)
{
    TMOD = 0x02; /* timer 0, mode 2 */
    TH0 = 0x00;
    TL0 = 0x00;
    ET0 = 1;
    EA = 1;
    TR0 = 1;
    while (ticks < TICKS)
        ;
    TR0 = 0;
    EA = 0;
    program_done();
}
