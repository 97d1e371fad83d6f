// Move-only owners of GDI and module handles, each named after what it
// releases.
#pragma once

#include <windows.h>

#include <utility>

// Ties the release of Windows handles to C++ scope, so an early return cannot leak one. The
// template holds one handle and leaves the release call to its traits type, since a bitmap, a
// memory DC, an icon and a window each need a different one. The classes after it pair a call on a
// window or DC with its undoing in the destructor, and can be neither copied nor moved.
template <class H, class Traits>
class TUniqueHandle {
 public:
  TUniqueHandle() = default;
  explicit TUniqueHandle(H Value) : FValue(Value) {}
  TUniqueHandle(TUniqueHandle&& Other) noexcept : FValue(std::exchange(Other.FValue, H{})) {}
  TUniqueHandle& operator=(TUniqueHandle&& Other) noexcept {
    // Other is emptied before the old handle here is closed, so two owners never hold the same
    // handle.
    if (this != &Other) Reset(std::exchange(Other.FValue, H{}));
    return *this;
  }
  TUniqueHandle(const TUniqueHandle&) = delete;
  TUniqueHandle& operator=(const TUniqueHandle&) = delete;
  ~TUniqueHandle() { Reset(); }

  H Get() const { return FValue; }
  explicit operator bool() const { return FValue != H{}; }
  // Closes the handle held, if there is one, then takes ownership of Value; without an argument
  // the owner ends up empty.
  void Reset(H Value = H{}) {
    if (FValue) Traits::Close(FValue);
    FValue = Value;
  }

 private:
  H FValue{};
};

struct TGdiObjectTraits {
  static void Close(HGDIOBJ Object) { DeleteObject(Object); }
};
struct TMemoryDCTraits {
  static void Close(HDC DC) { DeleteDC(DC); }
};
struct TIconTraits {
  static void Close(HICON Icon) { DestroyIcon(Icon); }
};
// A window this code created and no one else destroys.
struct TWindowTraits {
  static void Close(HWND Window) { DestroyWindow(Window); }
};

using TUniqueFont = TUniqueHandle<HFONT, TGdiObjectTraits>;
using TUniqueBrush = TUniqueHandle<HBRUSH, TGdiObjectTraits>;
using TUniquePen = TUniqueHandle<HPEN, TGdiObjectTraits>;
using TUniqueBitmap = TUniqueHandle<HBITMAP, TGdiObjectTraits>;
using TUniqueRegion = TUniqueHandle<HRGN, TGdiObjectTraits>;
using TUniqueMemoryDC = TUniqueHandle<HDC, TMemoryDCTraits>;
using TUniqueIcon = TUniqueHandle<HICON, TIconTraits>;
using TUniqueWindow = TUniqueHandle<HWND, TWindowTraits>;

// A window's DC from GetDC, released to that window.
class TWindowDC {
 public:
  explicit TWindowDC(HWND Window) : FWindow(Window), FDC(GetDC(Window)) {}
  ~TWindowDC() {
    if (FDC) ReleaseDC(FWindow, FDC);
  }
  TWindowDC(const TWindowDC&) = delete;
  TWindowDC& operator=(const TWindowDC&) = delete;
  HDC Get() const { return FDC; }

 private:
  HWND FWindow;
  HDC FDC;
};

// BeginPaint / EndPaint.
class TPaintDC {
 public:
  // BeginPaint runs in the body, after FPaint has been zeroed, and what it fills in must stay
  // untouched for EndPaint.
  explicit TPaintDC(HWND Window) : FWindow(Window) { FDC = BeginPaint(Window, &FPaint); }
  ~TPaintDC() { EndPaint(FWindow, &FPaint); }
  TPaintDC(const TPaintDC&) = delete;
  TPaintDC& operator=(const TPaintDC&) = delete;
  HDC Get() const { return FDC; }
  const RECT& Area() const { return FPaint.rcPaint; }

 private:
  HWND FWindow;
  PAINTSTRUCT FPaint{};
  HDC FDC;
};

// An object selected into a DC for a scope; the previous one goes back.
class TSelectObject {
 public:
  TSelectObject(HDC DC, HGDIOBJ Object) : FDC(DC), FOld(SelectObject(DC, Object)) {}
  // Declare this after the owner of Object: destruction runs in reverse, so the object is
  // deselected before it is deleted.
  ~TSelectObject() {
    if (FOld) SelectObject(FDC, FOld);
  }
  TSelectObject(const TSelectObject&) = delete;
  TSelectObject& operator=(const TSelectObject&) = delete;

 private:
  HDC FDC;
  HGDIOBJ FOld;
};

// SaveDC / RestoreDC, for clipping changes confined to a scope.
class TSavedDC {
 public:
  explicit TSavedDC(HDC DC) : FDC(DC), FState(SaveDC(DC)) {}
  ~TSavedDC() {
    // Restoring by the saved number also drops any states saved later on the same DC; 0 means
    // SaveDC failed.
    if (FState) RestoreDC(FDC, FState);
  }
  TSavedDC(const TSavedDC&) = delete;
  TSavedDC& operator=(const TSavedDC&) = delete;

 private:
  HDC FDC;
  int FState;
};
