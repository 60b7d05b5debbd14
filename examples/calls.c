/* A function called a known number of times: a breakpoint on its first instruction is hit
   CALL_TIMES times, and call_count tells how many calls ran. */
#include "program_done.h"

#define CALL_TIMES 10

volatile unsigned char call_count;
volatile unsigned int call_sum;

void count_calls(unsigned char n)
{
    call_count++;
    call_sum += n;
}

void main(void)
{
    unsigned char i;
    for (i = 1; i <= CALL_TIMES; i++)
        count_calls(i);
    program_done();
}
