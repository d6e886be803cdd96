// A module for the loader tests: two plain C entry points.
extern "C" __attribute__((visibility("default"))) int OrvaTestAnswer() {
  return 42;
}
extern "C" __attribute__((visibility("default"))) int OrvaTestAdd(int a, int b) {
  return a + b;
}
