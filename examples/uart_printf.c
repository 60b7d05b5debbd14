/* Prints over serial port 0 with printf. Timer 1 in mode 2 is the baud generator: TH1 = 0xFD
   gives 9600 baud from an 11.0592 MHz crystal. The run ends through the simulator interface;
   sim51 sends a frame still in the transmitter before it stops.
       sim51 --run uart_printf.ihx --uart stdout --simif 'xram[0xffff]' */
#include <8051.h>
#include <stdio.h>
#include "simif.h"
#include "uart_putchar.h"

void main(void)
{
    unsigned int i;
    SCON = 0x50; /* mode 1: 8 data bits, receiver on */
    TMOD = 0x20; /* timer 1, mode 2: 8-bit auto-reload */
    TH1 = 0xFD;
    TL1 = 0xFD;
    TR1 = 1;
    TI = 1;      /* the transmitter is free */
    printf("hello from the 8051\n");
    for (i = 1; i <= 5; i++)
        printf("%u squared is %u\n", i, i * i);
    simif_exit(0);
}
