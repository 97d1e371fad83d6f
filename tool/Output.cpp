#include "Output.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string_view>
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

// The console's width in columns: its window's, 80 when it does not say.
int ConsoleColumns(HANDLE Console) {
  CONSOLE_SCREEN_BUFFER_INFO Info{};
  if (!GetConsoleScreenBufferInfo(Console, &Info)) return 80;
  const int Window = Info.srWindow.Right - Info.srWindow.Left + 1;
  const int Columns = Window > 0 ? std::min<int>(Window, Info.dwSize.X) : Info.dwSize.X;
  return Columns > 0 ? Columns : 80;
}

// The column the console's cursor stands at after our last text: a text
// may go on a line that an earlier one began. Both streams share the one
// console, and only the writer's thread touches it.
int g_ConsoleColumn = 0;

// Text broken at spaces so that no row reaches the console's last column
// (a full row leaves the cursor on the next one, and the line end then adds
// an empty row). A word longer than a row is cut. The rows after the first
// are indented two beyond the line's own indent, to read as one line.
std::wstring Wrapped(const std::wstring& Text, int Columns, int& Column) {
  const std::size_t Limit = static_cast<std::size_t>(std::max(Columns - 1, 20));
  std::wstring Out;
  Out.reserve(Text.size() + Text.size() / 16);
  std::size_t From = 0;
  while (From < Text.size()) {
    std::size_t End = Text.find(L'\n', From);
    const bool Ends = End != std::wstring::npos;
    if (!Ends) End = Text.size();
    std::wstring_view Line(Text.data() + From, End - From);
    std::size_t Indent = 0;
    if (Column == 0) Indent = std::min(Line.find_first_not_of(L' '), Line.size());
    const std::size_t Hanging = std::min(Indent + 2, Limit / 2);
    std::size_t At = static_cast<std::size_t>(Column);
    bool FirstRow = true, Spent = false;  // Spent: the break took the line's end too
    while (At + Line.size() > Limit) {
      if (At >= Limit) {
        // An earlier text filled the row: this one starts on the next.
        Out.append(L"\n");
        At = 0;
        FirstRow = false;
        continue;
      }
      const std::size_t Room = Limit - At;
      // The last space within the room, past the line's own indent.
      std::size_t Cut = Line.find_last_of(L' ', Room);
      if (Cut == std::wstring_view::npos || Cut <= (FirstRow ? Indent : 0)) Cut = Room;
      std::wstring_view Row = Line.substr(0, Cut);
      while (!Row.empty() && Row.back() == L' ') Row.remove_suffix(1);
      Out.append(Row);
      Out.append(L"\n");
      Line.remove_prefix(Cut);
      while (!Line.empty() && Line.front() == L' ') Line.remove_prefix(1);
      FirstRow = false;
      At = 0;
      if ((Spent = Line.empty())) break;
      Out.append(Hanging, L' ');
      At = Hanging;
    }
    Out.append(Line);
    At += Line.size();
    if (Ends && !Spent) {
      Out.append(L"\n");
      At = 0;
    }
    Column = static_cast<int>(At);
    From = End + 1;
  }
  return Out;
}

// The one place a text reaches a stream. Every text is UTF-8: a console
// gets it as UTF-16, which it shows right whatever its code page; a file or
// a pipe gets the UTF-8 itself.
void WriteNow(std::FILE* Stream, const std::string& Text) {
  HANDLE Handle = GetStdHandle(Stream == stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
  DWORD Mode = 0;
  if (Handle && Handle != INVALID_HANDLE_VALUE && GetConsoleMode(Handle, &Mode)) {
    std::fflush(Stream);
    // Wrapped for a console only: what goes to a pipe or a file is parsed.
    const std::wstring Wide =
        Wrapped(filenames::Utf8ToWide(Text), ConsoleColumns(Handle), g_ConsoleColumn);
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
