// What another user leaves in a shared folder under the skin library's name:
// the two operations the game calls, and code that runs as whoever loads it.
// Here that code only leaves a mark, at the path the test gives.
#include <cstdio>
#include <cstdlib>

__attribute__((constructor)) static void runsAsThePlayer() {
  if (const char *mark = std::getenv("NUMVELLA_TEST_STRANGER_MARK")) {
    if (std::FILE *f = std::fopen(mark, "w")) std::fclose(f);
  }
}

extern "C" __attribute__((visibility("default"))) int SkinH_SetAero(int) { return 1; }
extern "C" __attribute__((visibility("default"))) int SkinH_AttachRes(const unsigned char *, int, const char *, int,
                                                                      int, int) {
  return 1;
}
