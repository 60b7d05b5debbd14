#include "program_done.h"

void program_done(void)
{
    while (1)
        ;
}
