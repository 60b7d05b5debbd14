/* A call that takes a few ms at full speed on sim51 (tens under a sanitizer): the target
   reaches its return well before a run limit of a few hundred ms, yet after the driver's
   first poll of the monitor, so the driver notices the stop only at its next poll. */
#include "program_done.h"

#define TURNS 16000UL

volatile unsigned long turns;

void slow_call(void)
{
    unsigned long i;
    for (i = 0; i < TURNS; i++)
        turns++;
}

void main(void)
{
    slow_call();
    program_done();
}
