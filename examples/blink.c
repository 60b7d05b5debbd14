/* Ports that blink: a light walks along P1, eight times round, then P1 shows every light on. */
#include <8051.h>
#include "program_done.h"

#define ROUNDS 8

volatile unsigned char blink_steps;

static void pause(void)
{
    volatile unsigned char n;
    for (n = 0; n < 4; n++)
        ;
}

void main(void)
{
    unsigned char round, light;
    for (round = 0; round < ROUNDS; round++) {
        for (light = 0x01; light != 0; light <<= 1) {
            P1 = (unsigned char)~light; /* a light is on where its pin is low */
            pause();
            blink_steps++;
        }
    }
    P1 = 0x00;
    program_done();
}
