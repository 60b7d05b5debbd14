/* A self-check that reports through the simulator interface alone, with no UART: it
   computes the CRC-8 (polynomial 0x07) of "123456789", prints it ("crc8 f4") and ends the run
   with the CRC as the exit status (0xF4 = 244 when the routine is right).
       sim51 --run simif_exit.ihx --simif 'xram[0xffff]'; echo $? */
#include "simif.h"

static const char message[] = "123456789";
static const char label[] = "crc8 ";

static unsigned char crc8(const char *text)
{
    unsigned char crc = 0;
    unsigned char bit;
    while (*text) {
        crc ^= (unsigned char)*text++;
        for (bit = 0; bit < 8; bit++)
            crc = (crc & 0x80) ? (unsigned char)((crc << 1) ^ 0x07) : (unsigned char)(crc << 1);
    }
    return crc;
}

void main(void)
{
    unsigned char crc = crc8(message);
    const char *p;
    for (p = label; *p; p++)
        simif_putc(*p);
    simif_puthex(crc);
    simif_putc('\n');
    simif_exit(crc);
}
