// Text to the clipboard, and a shortcut menu at a point.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// Puts text (in the ANSI code page) on the clipboard as CF_UNICODETEXT and
// CF_TEXT; line ends become CR LF. False when the clipboard is busy.
bool CopyTextToClipboard(HWND Owner, const std::string& Text);
// The clipboard's CF_UNICODETEXT as ANSI text; empty when there is none.
std::string ClipboardText(HWND Owner);

// Shows a shortcut menu of the items at a screen point and waits for a
// choice: the index chosen, or -1 when the menu was dismissed.
int PopupMenu(HWND Owner, POINT Screen, const std::vector<std::string>& Items);
