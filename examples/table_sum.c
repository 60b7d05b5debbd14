/* A table in code memory summed into external RAM: the sum lands at 0x0100 (16 bits, low
   byte first, as SDCC stores an int) and every running total at 0x0200 onwards. */
#include "program_done.h"

#define ENTRIES 16

static __code const unsigned int table[ENTRIES] = {
    1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144, 233, 377, 610, 987, 1597,
};

__xdata __at(0x0100) volatile unsigned int table_sum;
__xdata __at(0x0200) volatile unsigned int running_totals[ENTRIES];

void main(void)
{
    unsigned char i;
    unsigned int sum = 0;
    for (i = 0; i < ENTRIES; i++) {
        sum += table[i];
        running_totals[i] = sum;
    }
    table_sum = sum;
    program_done();
}
