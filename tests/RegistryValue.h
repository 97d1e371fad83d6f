// A registry value set for a test's length, then put back as it was: tests
// that must not touch the user's own Documents folder or browser point them
// elsewhere with it.
#pragma once

#include <windows.h>

#include <string>

// Saves a registry value's type and data, writes a new value in its place, and undoes that when
// the object is destroyed. The constructor must read the old value before it writes; the
// destructor opens the key again and writes the old data back, or deletes the value if there was
// none. Objects for the same value must end in the reverse order of their making.
class TRegistryValue {
 public:
  TRegistryValue(HKEY Root, const wchar_t* Key, const wchar_t* Name, DWORD Type,
                 const std::wstring& Value)
      : FRoot(Root), FKey(Key), FName(Name ? Name : L"") {
    HKEY Handle = nullptr;
    if (RegCreateKeyExW(Root, Key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &Handle, nullptr) !=
        ERROR_SUCCESS)
      return;
    DWORD OldType = 0, Size = 0;
    if (RegQueryValueExW(Handle, Name, nullptr, &OldType, nullptr, &Size) == ERROR_SUCCESS) {
      FOld.resize(Size / sizeof(wchar_t) + 1);
      RegQueryValueExW(Handle, Name, nullptr, &OldType, reinterpret_cast<BYTE*>(FOld.data()),
                       &Size);
      FOld.resize(Size / sizeof(wchar_t));
      FHadOld = true;
      FOldType = OldType;
    }
    // The size is in bytes and counts the closing null: L"ab" takes (2 + 1) * 2 = 6.
    FSet =
        RegSetValueExW(Handle, Name, 0, Type, reinterpret_cast<const BYTE*>(Value.c_str()),
                       static_cast<DWORD>((Value.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
    RegCloseKey(Handle);
  }
  ~TRegistryValue() {
    HKEY Handle = nullptr;
    if (RegOpenKeyExW(FRoot, FKey.c_str(), 0, KEY_ALL_ACCESS, &Handle) != ERROR_SUCCESS) return;
    // An empty name means the key's default value, which the API takes as null.
    const wchar_t* Name = FName.empty() ? nullptr : FName.c_str();
    if (FHadOld)
      RegSetValueExW(Handle, Name, 0, FOldType, reinterpret_cast<const BYTE*>(FOld.data()),
                     static_cast<DWORD>(FOld.size() * sizeof(wchar_t)));
    else
      RegDeleteValueW(Handle, Name);
    RegCloseKey(Handle);
  }
  bool Set() const { return FSet; }

 private:
  HKEY FRoot;
  std::wstring FKey, FName, FOld;
  bool FHadOld = false, FSet = false;
  DWORD FOldType = REG_SZ;
};

inline constexpr wchar_t kShellFoldersKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
