/* Timer 2 of the 8052, both ways a program uses it:
   1. auto-reload: RCAP2 = 65536 - 1000 raises TF2 every 1000 machine cycles; the interrupt
      at 0x002B counts TICKS of them (it must clear TF2 itself);
   2. baud-rate generator: RCLK and TCLK give serial port 0 its clock from Timer 2;
      RCAP2 = 0xFFDC is 9600 baud from an 11.0592 MHz crystal (11059200 / (32 x 36)).
   It reports over the UART and ends with a read of a marker address, as a test set-up
   written for a simulator's "break on read" expects:
       sim51 --run timer2.ihx --cpu 8052 --uart stdout --stop-on xram-read:0xff00 */
#include <8052.h>
#include <stdio.h>
#include "uart_putchar.h"

#define TICKS 20
#define PERIOD 1000u

volatile unsigned char ticks;
volatile __xdata __at(0xFF00) unsigned char end_marker;

void timer2_isr(void) __interrupt(5)
{
    TF2 = 0;
    ticks++;
}

void main(void)
{
    unsigned char counted, reload_high, reload_low;

    RCAP2H = (65536u - PERIOD) >> 8;
    RCAP2L = (65536u - PERIOD) & 0xFF;
    TH2 = RCAP2H;
    TL2 = RCAP2L;
    T2CON = 0x00; /* auto-reload, timer, stopped */
    ET2 = 1;
    EA = 1;
    TR2 = 1;
    while (ticks < TICKS)
        ;
    TR2 = 0;
    EA = 0;
    counted = ticks;
    reload_high = RCAP2H;
    reload_low = RCAP2L;

    RCAP2H = 0xFF;
    RCAP2L = 0xDC;
    TH2 = 0xFF;
    TL2 = 0xDC;
    SCON = 0x50;  /* mode 1: 8 data bits, receiver on */
    T2CON = 0x34; /* RCLK, TCLK, TR2: Timer 2 is the baud clock */
    TI = 1;       /* the transmitter is free */
    printf("timer 2 auto-reload: %u interrupts, reload 0x%02x%02x\n", counted, reload_high, reload_low);
    printf("timer 2 baud clock: 9600 baud\n");
    while (!TI) /* the last byte is out */
        ;
    if (end_marker)
        ;
    while (1)
        ;
}
