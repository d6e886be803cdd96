// The web engine and the desktop bus library keep process-lifetime caches that they never free;
// the leak checker of the sanitizer build is told to leave those libraries alone.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libQt5WebKit.so\n"
         "leak:libQt5WebKitWidgets.so\n"
         "leak:libdbus-1.so\n"
         "leak:libfontconfig.so\n"
         "leak:libQt5Gui.so\n"
         "leak:libQt5XcbQpa.so\n"
         "leak:libxcb\n"
         "leak:libX11.so\n"
         "leak:libicu\n"
         "leak:libglib-2.0.so\n"
         "leak:libgobject-2.0.so\n";
}
