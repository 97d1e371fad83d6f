/*
 * Moves text between the program and the system clipboard, and shows a shortcut menu. Copying
 * prepares both encodings first, then opens the clipboard with a few retries, empties it and hands
 * over one memory block per format; reading goes the other way.
 */
#include "Clipboard.h"

#include <cstring>

namespace {

// The clipboard may be held by another program for a moment.
bool OpenClipboardSoon(HWND Owner) {
  for (int Try = 0; Try < 10; ++Try) {
    if (OpenClipboard(Owner)) return true;
    Sleep(10);
  }
  return false;
}

HGLOBAL GlobalCopy(const void* Data, std::size_t Bytes) {
  // SetClipboardData wants movable memory, which has to be locked to get an address to write to.
  HGLOBAL Memory = GlobalAlloc(GMEM_MOVEABLE, Bytes);
  if (!Memory) return nullptr;
  void* Target = GlobalLock(Memory);
  if (!Target) {
    GlobalFree(Memory);
    return nullptr;
  }
  std::memcpy(Target, Data, Bytes);
  GlobalUnlock(Memory);
  return Memory;
}

}  // namespace

bool CopyTextToClipboard(HWND Owner, const std::string& Text) {
  std::string Crlf;
  for (std::size_t I = 0; I < Text.size(); ++I) {
    // Only a bare LF gains a CR: "a\nb" becomes "a\r\nb", while "a\r\nb" stays as it is.
    if (Text[I] == '\n' && (I == 0 || Text[I - 1] != '\r')) Crlf += '\r';
    Crlf += Text[I];
  }
  // A length of -1 makes the count include the closing null, which CF_UNICODETEXT needs as well.
  const int Wide = MultiByteToWideChar(CP_ACP, 0, Crlf.c_str(), -1, nullptr, 0);
  std::wstring Unicode(static_cast<std::size_t>(Wide > 0 ? Wide : 1), L'\0');
  if (Wide > 0) MultiByteToWideChar(CP_ACP, 0, Crlf.c_str(), -1, Unicode.data(), Wide);
  if (!OpenClipboardSoon(Owner)) return false;
  EmptyClipboard();
  bool Done = true;
  // The clipboard owns the memory once it takes it; freed here only if refused.
  if (HGLOBAL U = GlobalCopy(Unicode.c_str(), Unicode.size() * sizeof(wchar_t))) {
    if (!SetClipboardData(CF_UNICODETEXT, U)) GlobalFree(U), Done = false;
  } else {
    Done = false;
  }
  if (HGLOBAL A = GlobalCopy(Crlf.c_str(), Crlf.size() + 1)) {
    if (!SetClipboardData(CF_TEXT, A)) GlobalFree(A), Done = false;
  } else {
    Done = false;
  }
  CloseClipboard();
  return Done;
}

std::string ClipboardText(HWND Owner) {
  if (!OpenClipboardSoon(Owner)) return {};
  std::string Text;
  if (HANDLE Data = GetClipboardData(CF_UNICODETEXT)) {
    if (const auto* Chars = static_cast<const wchar_t*>(GlobalLock(Data))) {
      const int Bytes = WideCharToMultiByte(CP_ACP, 0, Chars, -1, nullptr, 0, nullptr, nullptr);
      // The count includes the null, so 1 means empty text; the null is written into the string
      // and then cut off.
      if (Bytes > 1) {
        Text.resize(static_cast<std::size_t>(Bytes));
        WideCharToMultiByte(CP_ACP, 0, Chars, -1, Text.data(), Bytes, nullptr, nullptr);
        Text.resize(static_cast<std::size_t>(Bytes) - 1);
      }
      GlobalUnlock(Data);
    }
  }
  CloseClipboard();
  return Text;
}

int PopupMenu(HWND Owner, POINT Screen, const std::vector<std::string>& Items) {
  HMENU Menu = CreatePopupMenu();
  if (!Menu) return -1;
  // Ids start at 1 because TrackPopupMenu returns 0 for a dismissed menu; the final subtraction
  // turns that into -1 and id 1 into index 0.
  for (std::size_t I = 0; I < Items.size(); ++I)
    AppendMenuA(Menu, MF_STRING, I + 1, Items[I].c_str());
  // The owner comes to the front first, or the menu does not close when
  // the user clicks elsewhere.
  SetForegroundWindow(Owner);
  const int Chosen = static_cast<int>(TrackPopupMenu(
      Menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON, Screen.x, Screen.y, 0, Owner, nullptr));
  PostMessageA(Owner, WM_NULL, 0, 0);
  DestroyMenu(Menu);
  return Chosen - 1;
}
