// The program: one main window over the tablet component.
#include <windows.h>

#include "Application.h"
#include "main.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  TApplication App;
  App.Initialize();
  App.Title = kApplicationTitle;
  App.CreateForm(fmMain);
  App.Run();
  return 0;
}
