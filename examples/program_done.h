/* The end of every example: the program writes its results, then calls program_done, which
   spins on its first instruction. A run that stops at _program_done has finished. */
#ifndef PROGRAM_DONE_H
#define PROGRAM_DONE_H

void program_done(void);

#endif
