// A helper program that ends the way its arguments say, for tests of starting and waiting for helpers:
//   exit N       exits with status N
//   signal N     kills itself with signal N
//   sleep MS     sleeps MS milliseconds, then exits with 0
//   byte-order   exits with 1 on a big-endian processor, 2 on a little-endian one
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s exit N | signal N | sleep MS | byte-order\n", argv[0]);
    return 64;
  }
  const char* what = argv[1];
  int n = argc > 2 ? atoi(argv[2]) : 0;
  if (strcmp(what, "exit") == 0) return n;
  if (strcmp(what, "signal") == 0) {
    signal(n, SIG_DFL);
    raise(n);
    return 65;
  }
  if (strcmp(what, "sleep") == 0) {
    struct timespec ts = {n / 1000, (long)(n % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0) {
    }
    return 0;
  }
  if (strcmp(what, "byte-order") == 0) {
    const unsigned one = 1;
    unsigned char first;
    memcpy(&first, &one, 1);
    return first == 0 ? 1 : 2;
  }
  fprintf(stderr, "%s: unknown request %s\n", argv[0], what);
  return 64;
}
