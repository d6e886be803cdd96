// Qt 5.15's offscreen platform plugin keeps its screen past the application's end; that one
// allocation is not ours to free.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libqoffscreen.so\n";
}
