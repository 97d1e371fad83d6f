// A sizeable top-level window that owns its controls and components, paints
// its windowless controls and keeps anchored controls in place.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Component.h"
#include "Dpi.h"
#include "Handles.h"

class TControl;

// Sees every message of a form's window before the form's own handling,
// without replacing the window's procedure: whoever subclasses the window
// later is never cut off, and nothing is looked up per message.
class TMessageHook {
 public:
  virtual void HookMessage(UINT Msg, WPARAM wParam, LPARAM lParam) = 0;
  // The window is being destroyed; the hook has been removed.
  virtual void HookDetached() = 0;

 protected:
  ~TMessageHook() = default;
};

// Colours as 0x00BBGGRR, the form that COLORREF has.
using TColor = std::uint32_t;

enum TShiftFlag : unsigned {
  ssShift = 1,
  ssAlt = 2,
  ssCtrl = 4,
  ssLeft = 8,
  ssRight = 16,
  ssMiddle = 32
};
using TShiftState = unsigned;
TShiftState CurrentShiftState();

using TKeyEvent = std::function<void(TObject* Sender, WORD& Key, TShiftState Shift)>;

class TForm : public TComponent {
 public:
  explicit TForm(TComponent* AOwner);
  ~TForm() override;

  // The window, created on first use.
  HWND Handle();
  bool HandleAllocated() const { return FHandle != nullptr; }

  const std::string& Caption() const { return FCaption; }
  void SetCaption(const std::string& Value);
  // Outer position and size; the window takes them when it is created.
  void SetBounds(int Left, int Top, int Width, int Height);
  // The client size the layout is made for; the outer size follows from it.
  void SetClientSize(int Width, int Height);
  int ClientWidth() const { return FClientWidth; }
  int ClientHeight() const { return FClientHeight; }
  int Left();
  int Top();
  void SetMinSize(int Width, int Height) { FMinWidth = Width, FMinHeight = Height; }
  TColor Color() const { return FColor; }
  void SetColor(TColor Value);
  // The window font; controls use it or its bold form.
  void SetFont(const char* Face, int PixelHeight);
  // A font chosen for the window's density; the controls take it at once.
  // FontChoice is that choice (empty after the other SetFont).
  void SetFont(const TFontChoice& Choice);
  const TFontChoice& FontChoice() const { return FFontChoice; }
  HFONT Font() const { return FFont.Get(); }
  HFONT BoldFont() const { return FBoldFont.Get(); }
  void SetIcon(HICON Big, HICON Small);
  // An icon resource, loaded at the sizes the window's density asks for,
  // again whenever the density changes.
  void SetIconResource(HINSTANCE Instance, const char* Name);
  HICON BigIcon() const { return FBigIcon; }
  // The density the window is shown at (before it exists, the screen's).
  int Dpi() const;
  // Records the client size the anchors refer to, without resizing.
  void SetDesignClientSize(int Width, int Height) { FClientWidth = Width, FClientHeight = Height; }
  bool KeyPreview = false;
  // The application's main form ends the message loop when its window goes.
  bool QuitOnDestroy = false;

  TNotifyEvent OnCreate;
  TKeyEvent OnKeyDown;
  // The density changed (the window moved to another screen, or the
  // user's scaling changed): lay out again. The window then takes the
  // rectangle the system suggests.
  TNotifyEvent OnDpiChange;

  // Raised once the form is built; the application calls it.
  void DoCreate();
  void Show();

  // Controls register themselves; windowless ones are painted in this order.
  void AddControl(TControl* Control);
  void RemoveControl(TControl* Control);
  const std::vector<TControl*>& Controls() const { return FControls; }
  void InvalidateRect(const RECT& Area);
  // The windowless control under a client point, topmost first.
  TControl* ControlAt(POINT Point) const;
  // Lays the anchored controls out for the current client size.
  void Realign();
  // Asks for one Flush of every control once the messages already waiting
  // have been handled, so that a burst of changes costs one screen update.
  void RequestFlush();

  void AddMessageHook(TMessageHook* Hook);
  void RemoveMessageHook(TMessageHook* Hook);
  bool HasMessageHook(const TMessageHook* Hook) const;

  // Keyboard handling the message loop gives a form before dispatch.
  // Returns true when the message was consumed.
  bool PreTranslateKey(MSG& Msg);

 protected:
  virtual bool WndProc(UINT Msg, WPARAM wParam, LPARAM lParam, LRESULT& Result);

 private:
  static LRESULT CALLBACK StaticWndProc(HWND Wnd, UINT Msg, WPARAM wParam, LPARAM lParam) noexcept;
  void Paint();
  void MouseMove(POINT Point);
  void MouseLeave();
  void MouseButton(POINT Point, bool Down);
  void LoadIcons();
  void ReplaceFonts(HFONT Normal, HFONT Bold);

  HWND FHandle = nullptr;
  std::string FCaption;
  int FLeft = CW_USEDEFAULT, FTop = CW_USEDEFAULT;
  int FOuterWidth = CW_USEDEFAULT, FOuterHeight = CW_USEDEFAULT;
  int FClientWidth = 0, FClientHeight = 0;
  int FMinWidth = 0, FMinHeight = 0;
  TColor FColor = 0xFFFFFF;
  TUniqueBrush FBackground;
  TUniqueFont FFont, FBoldFont;
  HICON FBigIcon = nullptr, FSmallIcon = nullptr;
  TUniqueIcon FOwnBigIcon, FOwnSmallIcon;
  HINSTANCE FIconInstance = nullptr;
  const char* FIconName = nullptr;
  int FDpi = 0;
  TFontChoice FFontChoice;
  std::vector<TControl*> FControls;
  std::vector<TMessageHook*> FHooks;
  TControl* FHover = nullptr;
  TControl* FCapture = nullptr;
  bool FTrackingLeave = false;
  bool FFlushRequested = false;
};
