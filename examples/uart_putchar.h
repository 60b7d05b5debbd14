/* printf's output over serial port 0: waits until the transmitter is free (TI), then sends.
   The program sets TI once after setting up the port, to say the transmitter is free. */
#ifndef UART_PUTCHAR_H
#define UART_PUTCHAR_H

int putchar(int c)
{
    while (!TI)
        ;
    TI = 0;
    SBUF = c;
    return c;
}

#endif
