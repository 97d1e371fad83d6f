// The program: one main window over the tablet component.
#include <windows.h>

#include "Application.h"
#include "main.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  wintabdriver::LimitLibrarySearch();
  TApplication App;
  App.Initialize();
  App.Title = kApplicationTitle;
  // A main window that cannot be made (no display, no resources) is said
  // and ends the program with a failure code, rather than a crash.
  try {
    App.CreateForm(fmMain);
  } catch (...) {
    App.ShowException();
    return 1;
  }
  App.Run();
  return 0;
}
