// The controls a form holds: windowless ones that the form paints and
// hit-tests, and windowed ones on the common controls.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <functional>
#include <string>

#include "Form.h"
#include "Handles.h"

enum TAnchor : unsigned { akLeft = 1, akTop = 2, akRight = 4, akBottom = 8 };

class TControl : public TComponent {
 public:
  explicit TControl(TForm* AOwner);
  ~TControl() override;

  int Left() const { return FLeft; }
  int Top() const { return FTop; }
  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  RECT BoundsRect() const { return {FLeft, FTop, FLeft + FWidth, FTop + FHeight}; }
  void SetBounds(int Left, int Top, int Width, int Height);
  // Records each anchored side's distance to the form's client edges.
  void SetAnchors(unsigned Anchors);
  // Applies the anchors to a new client size.
  virtual void Align(int ClientWidth, int ClientHeight);
  TForm* Form() const { return FForm; }

  virtual bool Windowed() const { return false; }
  virtual HWND WindowHandle() const { return nullptr; }
  void Invalidate();

  // Windowless controls: painting and the mouse, routed by the form.
  virtual void Paint(HDC) {}
  virtual bool HitTest() const { return false; }
  virtual void MouseEnter() {}
  virtual void MouseLeave() {}
  virtual void MouseDown() {}
  virtual void MouseUp(bool Inside) { (void)Inside; }
  // Windowed controls: WM_COMMAND and WM_NOTIFY reflected from the form.
  virtual void Command(WORD) {}
  virtual bool Notify(NMHDR*, LRESULT&) { return false; }
  // Brings the screen up to date after a burst of changes.
  virtual void Flush() {}
  // The form's font changed.
  virtual void FontChanged() {}

 protected:
  virtual void BoundsChanged() {}

 private:
  TForm* FForm;
  int FLeft = 0, FTop = 0, FWidth = 0, FHeight = 0;
  unsigned FAnchors = akLeft | akTop;
  int FRightMargin = 0, FBottomMargin = 0;
};

enum TAlignment { taLeftJustify, taRightJustify };

// A text in the window font that sizes itself to its text.
class TLabel : public TControl {
 public:
  explicit TLabel(TForm* AOwner) : TControl(AOwner) {}
  const std::string& Caption() const { return FCaption; }
  void SetCaption(const std::string& Value);
  void SetBold(bool Value);
  void SetAlignment(TAlignment Value);
  TAlignment Alignment() const { return FAlignment; }
  void Paint(HDC DC) override;
  void FontChanged() override { AdjustSize(); }

 private:
  void AdjustSize();
  std::string FCaption;
  bool FBold = false;
  TAlignment FAlignment = taLeftJustify;
};

// A flat button showing a picture; its lower-left pixel's colour is
// transparent. It takes no keyboard focus.
class TSpeedButton : public TControl, private TMessageHook {
 public:
  explicit TSpeedButton(TForm* AOwner) : TControl(AOwner) {}
  ~TSpeedButton() override;
  void SetPicture(HBITMAP Picture);  // takes ownership
  int PictureWidth() const { return FPictureWidth; }
  int PictureHeight() const { return FPictureHeight; }
  const std::string& Hint() const { return FHint; }
  void SetHint(const std::string& Value);
  bool Hovered() const { return FHover; }
  bool Pressed() const { return FPressed && FHover; }
  TNotifyEvent OnClick;
  void Click();

  void Paint(HDC DC) override;
  bool HitTest() const override { return true; }
  void MouseEnter() override;
  void MouseLeave() override;
  void MouseDown() override;
  void MouseUp(bool Inside) override;

 protected:
  void BoundsChanged() override;

 private:
  void EnsureTooltip();
  // Mouse messages go to the tooltip through the form's hook: subclassing
  // the form for the tooltip would cost every message a property lookup.
  void HookMessage(UINT Msg, WPARAM wParam, LPARAM lParam) override;
  void HookDetached() override {}
  TUniqueBitmap FPicture;
  int FPictureWidth = 0, FPictureHeight = 0;
  COLORREF FTransparent = 0;
  std::string FHint;
  HWND FTooltip = nullptr;
  bool FHover = false, FPressed = false;
};

// A lowered box frame.
class TBevel : public TControl {
 public:
  explicit TBevel(TForm* AOwner) : TControl(AOwner) {}
  void Paint(HDC DC) override;
};

// A horizontal bar: the back colour, then from the left the share of the
// progress in whole per cent, rounded down.
class TGauge : public TControl {
 public:
  explicit TGauge(TForm* AOwner) : TControl(AOwner) {}
  int MinValue() const { return FMinValue; }
  int MaxValue() const { return FMaxValue; }
  int Progress() const { return FProgress; }
  void SetMinValue(int Value);
  void SetMaxValue(int Value);
  void SetProgress(int Value);
  int PercentDone() const;
  TColor BackColor = 0xFFFFFF;
  TColor ForeColor = 0x000000;
  void Paint(HDC DC) override;
  void Flush() override;

 private:
  int FillWidth() const { return Width() * PercentDone() / 100; }
  int FMinValue = 0, FMaxValue = 100, FProgress = 0;
  int FPaintedFill = -1;
  bool FDirty = false;
};

class TPaintBox;

// Drawing straight onto the screen, clipped to a paint box. It keeps the
// window's own DC and the pen and brush of the current colours.
class TCanvas {
 public:
  explicit TCanvas(TPaintBox& Box) : FBox(Box) {}
  TColor PenColor = 0x000000;
  TColor BrushColor = 0xFFFFFF;
  void Ellipse(int Left, int Top, int Right, int Bottom);

 private:
  TPaintBox& FBox;
  HWND FWindow = nullptr;
  HDC FDC = nullptr;
  TUniquePen FPen;
  TUniqueBrush FBrush;
  TColor FPenMade = 0, FBrushMade = 0;
};

// An area that paints no background of its own; what is drawn on its
// canvas is not kept and vanishes when the form repaints it.
class TPaintBox : public TControl {
 public:
  explicit TPaintBox(TForm* AOwner) : TControl(AOwner), Canvas(*this) {}
  TColor Color = 0xFFFFFF;
  TCanvas Canvas;
};

// Base of the controls that own a child window.
class TWinControl : public TControl {
 public:
  TWinControl(TForm* AOwner, const char* ClassName, DWORD Style, DWORD ExStyle);
  ~TWinControl() override;
  bool Windowed() const override { return true; }
  HWND WindowHandle() const override { return FWindow; }
  void SetFocus();
  bool Focused() const;
  void FontChanged() override;

 protected:
  void BoundsChanged() override;
  HWND FWindow = nullptr;
};

class TTreeView : public TWinControl {
 public:
  explicit TTreeView(TForm* AOwner);
  void SetIndent(int Pixels);
  int Indent() const;
  HTREEITEM Add(HTREEITEM Parent, const std::string& Text);  // appends; null parent: top level
  void Clear();
  std::size_t Count() const;
  std::string Text(HTREEITEM Item) const;
  // Batch updates without repainting each change.
  void BeginUpdate();
  void EndUpdate();
  bool Notify(NMHDR* Header, LRESULT& Result) override;
  HTREEITEM Selected() const;
  // Every node in display order, expanded or not, with its depth (0 at the top).
  void ForEachNode(const std::function<void(HTREEITEM Node, int Level)>& Visit) const;
  // A right click: the node under the pointer is selected first. Screen coordinates.
  std::function<void(TObject* Sender, POINT Screen)> OnContextPopup;

 private:
  int FUpdating = 0;
};

class TButton : public TWinControl {
 public:
  explicit TButton(TForm* AOwner);
  void SetCaption(const std::string& Text);
  std::string Caption() const;
  TNotifyEvent OnClick;
  void Command(WORD Code) override;
};
