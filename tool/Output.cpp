#include "Output.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <utility>

#include "FileNames.h"

namespace infotool {
namespace {

// Texts wait here for a thread of their own: a console held by a selection
// (QuickEdit) or a pipe nobody reads must stall only that thread, never the
// message loop that takes the driver's packets.
struct TWriter {
  std::mutex Lock;
  std::condition_variable Wake, Drained;
  std::deque<std::pair<std::FILE*, std::string>> Queue;
  bool Writing = false;
  enum { NotStarted, Running, Failed } State = NotStarted;
};

TWriter& Writer() {
  static TWriter* const Instance = new TWriter;  // outlives every thread
  return *Instance;
}

// The one place a text reaches a stream. Every text is UTF-8: a console
// gets it as UTF-16, which it shows right whatever its code page; a file or
// a pipe gets the UTF-8 itself.
void WriteNow(std::FILE* Stream, const std::string& Text) {
  HANDLE Handle = GetStdHandle(Stream == stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
  DWORD Mode = 0;
  if (Handle && Handle != INVALID_HANDLE_VALUE && GetConsoleMode(Handle, &Mode)) {
    std::fflush(Stream);
    const std::wstring Wide = filenames::Utf8ToWide(Text);
    // Older consoles refuse very long writes: a piece at a time.
    constexpr std::size_t kPiece = 8192;
    for (std::size_t At = 0; At < Wide.size();) {
      DWORD Written = 0;
      const DWORD Count = static_cast<DWORD>(std::min(kPiece, Wide.size() - At));
      if (!WriteConsoleW(Handle, Wide.data() + At, Count, &Written, nullptr) || Written == 0) break;
      At += Written;
    }
    return;
  }
  std::fwrite(Text.data(), 1, Text.size(), Stream);
  std::fflush(Stream);
}

DWORD WINAPI WriterThread(void*) {
  TWriter& W = Writer();
  std::unique_lock<std::mutex> Held(W.Lock);
  for (;;) {
    W.Wake.wait(Held, [&] { return !W.Queue.empty(); });
    auto Next = std::move(W.Queue.front());
    W.Queue.pop_front();
    W.Writing = true;
    Held.unlock();
    WriteNow(Next.first, Next.second);
    Held.lock();
    W.Writing = false;
    if (W.Queue.empty()) W.Drained.notify_all();
  }
}

void Send(std::FILE* Stream, std::string Text) {
  TWriter& W = Writer();
  {
    const std::lock_guard<std::mutex> Held(W.Lock);
    if (W.State == TWriter::NotStarted) {
      HANDLE Thread = CreateThread(nullptr, 0, &WriterThread, nullptr, 0, nullptr);
      W.State = Thread ? TWriter::Running : TWriter::Failed;
      if (Thread) CloseHandle(Thread);
    }
    if (W.State == TWriter::Running) {
      W.Queue.emplace_back(Stream, std::move(Text));
      W.Wake.notify_one();
      return;
    }
  }
  // Without the thread the text still goes out, on the caller's thread.
  WriteNow(Stream, Text);
}

}  // namespace

void DataText(const std::string& Text) { Send(stdout, Text); }

void DataLine(const std::string& Line) { Send(stdout, Line + "\n"); }

void ErrorLine(const std::string& Line) { Send(stderr, "PelkWinTabInfo: " + Line + "\n"); }

void ErrorText(const std::string& Text) { Send(stderr, Text); }

bool FlushOutput(unsigned TimeoutMs) {
  TWriter& W = Writer();
  std::unique_lock<std::mutex> Held(W.Lock);
  const auto Done = [&] { return W.Queue.empty() && !W.Writing; };
  if (TimeoutMs == kWaitForever) {
    W.Drained.wait(Held, Done);
    return true;
  }
  return W.Drained.wait_for(Held, std::chrono::milliseconds(TimeoutMs), Done);
}

std::string ToUtf8(const std::string& Ansi) {
  if (Ansi.empty()) return {};
  const int Size = static_cast<int>(Ansi.size());
  const int Wide = MultiByteToWideChar(CP_ACP, 0, Ansi.data(), Size, nullptr, 0);
  if (Wide <= 0) return {};
  std::wstring Text(static_cast<std::size_t>(Wide), L'\0');
  MultiByteToWideChar(CP_ACP, 0, Ansi.data(), Size, Text.data(), Wide);
  const int Bytes =
      WideCharToMultiByte(CP_UTF8, 0, Text.data(), Wide, nullptr, 0, nullptr, nullptr);
  if (Bytes <= 0) return {};
  std::string Utf8(static_cast<std::size_t>(Bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, Text.data(), Wide, Utf8.data(), Bytes, nullptr, nullptr);
  return Utf8;
}

}  // namespace infotool
