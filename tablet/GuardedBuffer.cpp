/*
 * Places a block of the requested size so that it ends at a fill pattern, which itself ends at an
 * inaccessible page. Arm allocates or reuses the pages and resets zeros and pattern, the driver
 * writes through Data, and Overrun then checks the pattern. The four fields are cleared together,
 * so a released or moved-from object is empty and can be armed again.
 */
#include "GuardedBuffer.h"

#include <windows.h>

#include <cstring>
#include <utility>

namespace wintabdriver {
namespace {

// Not zero and not a common value, so a driver's own zeros and small
// numbers past the end show.
constexpr std::uint8_t kGuardFill = 0xA5;

std::size_t PageSize() {
  SYSTEM_INFO Info;
  GetSystemInfo(&Info);
  return Info.dwPageSize ? Info.dwPageSize : 4096;
}

}  // namespace

TGuardedBuffer::~TGuardedBuffer() { Release(); }

TGuardedBuffer::TGuardedBuffer(TGuardedBuffer&& Other) noexcept
    : Base(std::exchange(Other.Base, nullptr)),
      Usable(std::exchange(Other.Usable, 0)),
      Data_(std::exchange(Other.Data_, nullptr)),
      Size_(std::exchange(Other.Size_, 0)) {}

TGuardedBuffer& TGuardedBuffer::operator=(TGuardedBuffer&& Other) noexcept {
  // Without this test a self-move would free the pages it is about to keep.
  if (this != &Other) {
    Release();
    Base = std::exchange(Other.Base, nullptr);
    Usable = std::exchange(Other.Usable, 0);
    Data_ = std::exchange(Other.Data_, nullptr);
    Size_ = std::exchange(Other.Size_, 0);
  }
  return *this;
}

void TGuardedBuffer::Release() {
  // MEM_RELEASE requires size 0 and the address VirtualAlloc returned, hence Base and not Data_.
  if (Base) VirtualFree(Base, 0, MEM_RELEASE);
  Base = nullptr;
  Usable = 0;
  Data_ = nullptr;
  Size_ = 0;
}

bool TGuardedBuffer::Arm(std::size_t Size) {
  const std::size_t Need = Size + kGuardBytes;
  if (Need < Size) return false;
  if (!Base || Need > Usable) {
    Release();
    const std::size_t Page = PageSize();
    const std::size_t Pages = (Need + Page - 1) / Page;
    if (Pages > (SIZE_MAX / Page) - 1) return false;
    const std::size_t Total = (Pages + 1) * Page;
    Base = VirtualAlloc(nullptr, Total, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (!Base) return false;
    DWORD Old = 0;
    if (!VirtualProtect(static_cast<std::uint8_t*>(Base) + Pages * Page, Page, PAGE_NOACCESS,
                        &Old)) {
      Release();
      return false;
    }
    Usable = Pages * Page;
  }
  // The guard bytes end where the no-access page begins.
  Size_ = Size;
  // With 4096-byte pages and Size 100, one page is usable: data starts at offset 3932, the guard
  // at 4032. The start moves with Size, so its alignment does too.
  Data_ = static_cast<std::uint8_t*>(Base) + Usable - kGuardBytes - Size;
  std::memset(Data_, 0, Size);
  std::memset(Data_ + Size, kGuardFill, kGuardBytes);
  return true;
}

bool TGuardedBuffer::Overrun() const {
  if (!Data_) return false;
  for (std::size_t I = 0; I < kGuardBytes; ++I)
    if (Data_[Size_ + I] != kGuardFill) return true;
  return false;
}

}  // namespace wintabdriver
