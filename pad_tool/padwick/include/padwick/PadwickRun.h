#pragma once
// Padwick's start, after the application object exists: the library, the main dialog and its loop.
namespace padwick {

// The exit code: 1 when the library does not start, else the event loop's result.
int Run();
// The window icon from the program's resources.
void InitResources();

}  // namespace padwick
