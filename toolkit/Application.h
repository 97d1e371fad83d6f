// The application object: title, main form, message loop and the report of
// errors that escape event handlers.
#pragma once

#include <windows.h>

#include <string>

#include "Component.h"
#include "Form.h"

class TApplication : public TComponent {
 public:
  TApplication();
  ~TApplication() override;

  void Initialize();
  std::string Title;

  // Makes a form owned by the application; the first becomes the main form.
  template <class T>
  void CreateForm(T*& Reference) {
    Reference = new T(this);
    if (!FMainForm) {
      FMainForm = Reference;
      FMainForm->QuitOnDestroy = true;
    }
    Reference->DoCreate();
  }
  TForm* MainForm() const { return FMainForm; }

  // Shows the main form and dispatches messages until it closes.
  void Run();
  // Dispatches what is waiting, as the loop would.
  void ProcessMessages();
  void ProcessMessage(MSG& Msg);

  // Shows the error being handled in a message box captioned with the title.
  void ShowException() noexcept;
  // Errors reported so far.
  unsigned ErrorCount() const { return FErrors; }

 private:
  TForm* FMainForm = nullptr;
  unsigned FErrors = 0;
};

extern TApplication* Application;
