/* Built twice, for the 8051 with sdcc --debug and natively with gcc -g -O0, and run under
   dbg51 and gdb with the same scenario: recursion, pointers into every memory space,
   structures, unsigned 8, 16 and 32-bit arithmetic, floats, and a loop whose counter
   lives in a register across a call. */
#include <stdint.h>

#ifdef __SDCC
#define XDATA __xdata
#define IDATA __idata
#define PDATA __pdata
#define CODE __code
#define REENTRANT __reentrant
void program_done(void);
#else
#define XDATA
#define IDATA
#define PDATA
#define CODE
#define REENTRANT
static void program_done(void) {}
#endif

struct point {
    uint8_t tag;
    int16_t x;
    uint32_t weight;
};

XDATA struct point points[3];
IDATA uint8_t small[4];
PDATA uint16_t paged[2];
CODE const uint8_t table[4] = {3, 5, 7, 11};
uint32_t crc;
float scale;
uint8_t visits;
XDATA struct point *XDATA last;

static uint16_t fact(uint8_t n) REENTRANT
{
    uint16_t below;
    if (n <= 1)
        return 1;
    below = fact(n - 1);
    return below * n;
}

static void place(XDATA struct point *p, uint8_t tag, int16_t x)
{
    p->tag = tag;
    p->x = x;
    p->weight = (uint32_t)(uint16_t)x * 3u;
    last = p;
    visits++;
}

static uint32_t mix(uint32_t a, uint8_t b)
{
    uint32_t r;
    r = a * 33u;
    r = r + b;
    return r;
}

static uint8_t leaf(uint8_t a, uint8_t b)
{
    uint8_t t;
    t = a + b;
    return t;
}

static uint8_t bump(uint8_t v)
{
    visits++;
    return v + 1;
}

static float halve(float f)
{
    return f / 2;
}

/* Reentrant with a local on the stack: the second parameter is passed on the stack too. */
static uint8_t countdown(uint8_t n, uint8_t step) REENTRANT
{
    uint8_t seen[2];
    seen[0] = n;
    seen[1] = step;
    if (n <= step)
        return seen[1];
    return seen[0] + countdown(n - step, step + 1);
}

int main(void)
{
    uint8_t i, k;
    uint16_t sum = 0;
    uint8_t acc = 0;
    for (i = 0; i < 3; i++) {
        place(&points[i], i, (int16_t)(i * 7 - 4));
        sum += table[i];
    }
    small[0] = 200;
    small[1] = leaf(small[0], 100);
    paged[0] = 65000u;
    paged[1] = paged[0] + 600u;
    crc = mix(0xFFFFFF00ul, small[0]);
    scale = halve(7.0f);
    sum += fact(5);
    for (k = 0; k < 4; k++)
        acc += bump(k);
    acc += countdown(7, 1);
    program_done();
    return sum == acc;
}
