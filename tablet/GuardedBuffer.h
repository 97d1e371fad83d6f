// A buffer for a driver to write into: room for what it announced, then
// guard bytes it must leave as they are, then a page it cannot touch. A
// driver that writes a little past its size is seen in the guard bytes; one
// that writes far past it faults on the page inside the guarded call. Either
// way it never reaches the program's own memory.
#pragma once

#include <cstddef>
#include <cstdint>

namespace wintabdriver {

class TGuardedBuffer {
 public:
  static constexpr std::size_t kGuardBytes = 64;

  TGuardedBuffer() = default;
  ~TGuardedBuffer();
  TGuardedBuffer(TGuardedBuffer&& Other) noexcept;
  TGuardedBuffer& operator=(TGuardedBuffer&& Other) noexcept;
  TGuardedBuffer(const TGuardedBuffer&) = delete;
  TGuardedBuffer& operator=(const TGuardedBuffer&) = delete;

  // Size zeroed bytes for the driver, the guard bytes armed again; the pages
  // are kept for the next call of the same size or less. False when the
  // system has no memory for them.
  bool Arm(std::size_t Size);
  std::uint8_t* Data() const { return Data_; }
  std::size_t Size() const { return Size_; }
  // Whether the driver wrote into the guard bytes since Arm.
  bool Overrun() const;

 private:
  void Release();
  void* Base = nullptr;
  std::size_t Usable = 0;  // bytes before the no-access page
  std::uint8_t* Data_ = nullptr;
  std::size_t Size_ = 0;
};

}  // namespace wintabdriver
