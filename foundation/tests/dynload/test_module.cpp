// A library for the loader tests: two of the names a binding asks for.
extern "C" __attribute__((visibility("default"))) int DynTestVersion() {
  return 6;
}
extern "C" __attribute__((visibility("default"))) int DynTestTwice(int v) {
  return 2 * v;
}
