/* The simulator interface of sim51 (after ucsim's): one byte of external data memory that
   takes commands. Run a program that uses it with
       sim51 --run PROG.ihx --simif 'xram[0xffff]'
   On a real board nothing answers there; keep that address free. */
#ifndef SIMIF_H
#define SIMIF_H

volatile __xdata __at(0xFFFF) unsigned char simif;

/* Prints one character on the simulator's standard output. */
#define simif_putc(c) do { simif = 'p'; simif = (c); } while (0)
/* Prints a byte as two hex digits. */
#define simif_puthex(b) do { simif = 'x'; simif = (b); } while (0)
/* Ends the run; sim51 exits with this status (0 to 255). 'e' is sim51's own command: ucsim
   ignores it and stops at the 's' that follows (with status 0). */
#define simif_exit(status) do { simif = 'e'; simif = (status); simif = 's'; } while (0)

#endif
