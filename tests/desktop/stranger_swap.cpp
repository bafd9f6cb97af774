// Run as another user: swaps two folders of its own, again and again, until
// killed, so that a path through them names one file one moment and another
// the next.
#include <fcntl.h>
#include <sched.h>
#include <stdio.h>

#include <cstdio>

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s FOLDER FOLDER\n", argv[0]);
    return 2;
  }
  for (;;) {
    if (renameat2(AT_FDCWD, argv[1], AT_FDCWD, argv[2], RENAME_EXCHANGE) != 0) {
      std::perror("renameat2");
      return 1;
    }
    sched_yield();
  }
}
