/* A small sensor log for source-level debugging: a structure, an array of them, a pointer
   walk, a register-held local, a recursive function and a float average. */
#include "program_done.h"

struct reading {
    unsigned char channel;
    int value;
    long stamp;
};

#define READINGS 5

struct reading log[READINGS];
__xdata unsigned int history[4];
float average;
unsigned char depth_reached;
__bit ready;

static unsigned char factorial_depth(unsigned char n) __reentrant
{
    unsigned char below;
    if (n <= 1) {
        depth_reached = 1;
        return 1;
    }
    below = factorial_depth(n - 1);
    return below + 1;
}

static void fill(struct reading *r, unsigned char channel, int value)
{
    r->channel = channel;
    r->value = value;
    r->stamp = (long)value * 1000;
}

static int total(const struct reading *first, unsigned char count)
{
    int sum = 0;
    const struct reading *p;
    for (p = first; p != first + count; p++)
        sum += p->value;
    return sum;
}

void main(void)
{
    unsigned char i;
    int sum;
    for (i = 0; i < READINGS; i++)
        fill(&log[i], i, (int)i * 10 - 5);
    sum = total(log, READINGS);
    history[0] = sum;
    average = (float)sum / READINGS;
    ready = 1;
    depth_reached = factorial_depth(4);
    program_done();
}
