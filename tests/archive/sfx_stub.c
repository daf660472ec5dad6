/* Stands in for the program part of a self-extracting archive in the
   archive tests: the 7z archive is appended to this executable. */
#include <stdio.h>

int main(void) {
    puts("This program carries a 7z archive behind its code.");
    return 0;
}
