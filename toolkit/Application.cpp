/*
 * Keeps the one application object, pumps the message queue and shows errors that escape event
 * handlers. Run and ProcessMessages both take messages off the queue for ProcessMessage, which
 * offers key-downs to the form they belong to before the normal dispatch. The constructor installs
 * ShowException as the exception handler, so an error passed to HandleException ends in a message
 * box.
 */
#include "Application.h"

#include <commctrl.h>

#include <exception>

#include "Dpi.h"

TApplication* Application = nullptr;

namespace {
void ReportToApplication() noexcept {
  if (Application) Application->ShowException();
}
}  // namespace

TApplication::TApplication() : TComponent(nullptr) {
  Application = this;
  SetExceptionHandler(&ReportToApplication);
}

TApplication::~TApplication() {
  // Cleared first: the owned forms are deleted later, in ~TComponent, and an error there must not
  // reach this object half destroyed.
  SetExceptionHandler(nullptr);
  if (Application == this) Application = nullptr;
}

void TApplication::Initialize() {
  EnableDpiAwareness();
  INITCOMMONCONTROLSEX Controls{sizeof(Controls), ICC_TREEVIEW_CLASSES | ICC_BAR_CLASSES |
                                                      ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
  InitCommonControlsEx(&Controls);  // without it the classes still register on first use
}

void TApplication::ProcessMessage(MSG& Msg) {
  // Only key-downs go to a form first; finding a message's form asks the
  // system, so nothing else pays for it.
  if (Msg.message != WM_KEYDOWN && Msg.message != WM_SYSKEYDOWN) {
    TranslateMessage(&Msg);
    DispatchMessageA(&Msg);
    return;
  }
  try {
    HWND Top = Msg.hwnd ? GetAncestor(Msg.hwnd, GA_ROOT) : nullptr;
    for (std::size_t I = 0; Top && I < ComponentCount(); ++I) {
      auto* Form = dynamic_cast<TForm*>(Components(I));
      if (Form && Form->HandleAllocated() && Form->Handle() == Top) {
        if (Form->PreTranslateKey(Msg)) return;
        break;
      }
    }
  } catch (...) {
    ShowException();
    return;
  }
  TranslateMessage(&Msg);
  DispatchMessageA(&Msg);
}

void TApplication::ProcessMessages() {
  MSG Msg;
  while (PeekMessageA(&Msg, nullptr, 0, 0, PM_REMOVE)) {
    if (Msg.message == WM_QUIT) {
      // Put back in the queue, so that the loop in Run, further up the stack, sees it and ends
      // too.
      PostQuitMessage(static_cast<int>(Msg.wParam));
      return;
    }
    ProcessMessage(Msg);
  }
}

void TApplication::Run() {
  if (!FMainForm) return;
  FMainForm->Show();
  MSG Msg;
  while (GetMessageA(&Msg, nullptr, 0, 0) > 0) ProcessMessage(Msg);
}

void TApplication::ShowException() noexcept {
  ++FErrors;
  std::string Text = "An unknown error occurred.";
  try {
    // Rethrows the exception being handled just to learn its type; outside a catch block this
    // would terminate the program.
    throw;
  } catch (const std::exception& Error) {
    Text = Error.what();
  } catch (...) {
  }
  HWND Owner = FMainForm && FMainForm->HandleAllocated() ? FMainForm->Handle() : nullptr;
  MessageBoxA(Owner, Text.c_str(), Title.c_str(), MB_OK | MB_ICONERROR);
}
