// A library whose shape is whole but that the system's loader still refuses:
// it needs a function nothing provides.
extern "C" void numvella_test_provided_by_nothing();

extern "C" __attribute__((visibility("default"))) int SkinH_SetAero(int) {
  numvella_test_provided_by_nothing();
  return 1;
}

extern "C" __attribute__((visibility("default"))) int SkinH_AttachRes(const unsigned char *, int, const char *, int,
                                                                      int, int) {
  return 1;
}
