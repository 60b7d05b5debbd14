/* Arrays longer than a debugger shows at once: 300 bytes, and 2100 ints (4200 bytes, more
   than a value is read in one piece). Element i holds i (as a byte) and 3 * i. */
#include "program_done.h"

#define SAMPLES 300
#define WIDE 2100

__xdata unsigned char samples[SAMPLES];
__xdata unsigned int wide[WIDE];

void main(void)
{
    unsigned int i;
    for (i = 0; i < SAMPLES; i++)
        samples[i] = (unsigned char)i;
    for (i = 0; i < WIDE; i++)
        wide[i] = i * 3;
    program_done();
}
