#include "DriverCheck.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <map>
#include <set>
#include <utility>

#include "DriverCalls.h"
#include "DriverReport.h"
#include "FileNames.h"
#include "Folders.h"
#include "GuardedBuffer.h"
#include "InfoText.h"
#include "Machine.h"
#include "Output.h"
#include "ShownText.h"
#include "WintabDriver.h"

namespace infotool {
namespace {

using V = TRuleVerdict;

// A call this slow freezes, for as long, a program that makes it on its
// window's thread; Windows' own input expects an answer well within it.
constexpr double kSlowCallMs = 1000;
// How long a posted context message may take to arrive.
constexpr DWORD kMessageWaitMs = 150;
constexpr char kWindowClass[] = "PelkWinTabInfoDriverCheck";
constexpr char kContextName[] = "PelkWinTabInfo driver check";

struct TRuleText {
  const char* Key;
  const char* Rule;
  const char* Interface;
  const char* Hurts;
};

// In the order they are shown and run.
const TRuleText kRules[] = {
    {"library.file", "The driver's library",
     "programs load wintab32.dll from their own folder or the system folder of their width",
     "nobody: it says which file answered"},
    {"library.otherwidth", "The other width's driver",
     "on 64-bit Windows, 64-bit programs load the copy in System32 and 32-bit programs the one "
     "in SysWOW64: both are there, of the same version",
     "programs of the other width find no tablet, or a driver of another release"},
    {"library.beside", "No stray copy beside the program",
     "a wintab32.dll in a program's own folder is loaded before the installed driver",
     "programs started from that folder talk to that copy, not to the installed driver"},
    {"library.window", "The six calls every tablet program makes",
     "WTInfoA, WTOpenA, WTClose, WTPacket, WTEnable and WTGetA are exported by name",
     "programs that need them find no driver and show no tablet"},
    {"library.exports", "The interface's other calls",
     "all 37 of the interface's functions are exported by name",
     "programs that bind a missing one at start-up refuse the driver"},
    {"items.size", "Item sizes agree",
     "WTInfoA with no buffer answers the item's size; with a buffer it copies that many bytes "
     "and answers the same",
     "programs that size a buffer from the query read a cut or padded item"},
    {"items.overrun", "No item is written past its size",
     "WTInfoA never writes more than the size its query answered",
     "programs that size their buffer from the query have their memory overwritten (crashes "
     "that look like theirs)"},
    {"items.faults", "Every item read returns",
     "WTInfoA answers every item it has, and 0 for one it does not have",
     "programs without a guard crash when they read that item"},
    {"items.text", "Texts end inside their size",
     "a text item ends with a zero byte counted in its size",
     "programs read past the end of the text into other memory"},
    {"items.types", "Items of a fixed type have its size",
     "UINT, BOOL, DWORD and WTPKT items 4 bytes, versions 2, byte items (CSR_BUTTONS and the "
     "like) 1, AXIS 16, three axes 48, button maps 32, a context record 172",
     "programs that read an item into a variable of its type get a wrong value or overwritten "
     "memory"},
    {"items.category", "The largest-item size covers every item",
     "WTInfoA(0, 0, NULL) answers the size of the largest item, so one buffer of it holds any",
     "programs that read every item into one buffer of that size have it overrun"},
    {"counts.devices", "Devices counted", "devices are numbered 0 to IFC_NDEVICES - 1",
     "programs that walk the devices by the count miss one, or read one that is not there"},
    {"counts.cursors", "Cursors counted", "cursors are numbered 0 to IFC_NCURSORS - 1",
     "programs that count cursors from 0 never see the last one (often the eraser)"},
    {"counts.contexts", "Contexts counted",
     "IFC_NCONTEXTS is how many contexts can be open at once",
     "programs that check the count before they open a context give up"},
    {"counts.extensions", "Extensions counted", "extensions are numbered 0 to IFC_NEXTENSIONS - 1",
     "programs that look for an extension (express keys, touch rings) by the count miss it"},
    {"defaults.digitizing", "The default digitizing context's record",
     "the whole record of WTI_DEFCONTEXT (index 0) holds what its field items say",
     "programs that read the record and programs that read the fields open different contexts"},
    {"defaults.system", "The default system context's record",
     "the whole record of WTI_DEFSYSCTX (index 0) holds what its field items say",
     "programs that read the record and programs that read the fields open different contexts"},
    {"defaults.pktdata", "Default contexts ask for what the device has",
     "the default contexts' lcPktData lies inside the device's DVC_PKTDATA",
     "programs that open a default context are promised fields the device never fills"},
    {"defaults.output", "The system context covers the desktop",
     "the default system context's screen area (lcSysOrg, lcSysExt) is the whole desktop "
     "(every monitor) or one whole monitor",
     "the pointer cannot reach part of the screen, or the pen lands off the pointer"},
    {"context.digitizing", "A digitizing context opens",
     "WTOpenA opens the default digitizing context",
     "drawing programs that use a digitizing context get no pen"},
    {"context.system", "A system context opens",
     "WTOpenA opens the default system context (the pen moves the pointer)",
     "programs that use a system context (most of them) get no pen"},
    {"context.granted", "The grant is told, within what was asked",
     "WTGetA answers the context as opened; its lcPktData holds no field that was not asked for",
     "programs whose packet layout follows what they asked read every packet wrongly"},
    {"context.set", "A context can be changed",
     "WTSetA changes an open context and WTGetA reads the change back",
     "programs that follow a display change or a new canvas keep the old mapping"},
    {"context.enable", "Enable and overlap answer",
     "WTEnable and WTOverlap answer non-zero on an open context",
     "programs that check the answer take their context for lost"},
    {"context.messages", "Context messages arrive",
     "with CXO_MESSAGES, WT_CTXOPEN, WT_CTXUPDATE, WT_CTXOVERLAP and WT_CTXCLOSE are posted "
     "with the context's handle",
     "programs that wait for them never see their context open, change or close"},
    {"context.second", "A second context beside the first",
     "a second context opens while the first is open, where IFC_NCONTEXTS allows",
     "a second tablet program (or window) gets no pen while the first runs"},
    {"context.closed", "Calls on a closed context fail",
     "WTGetA, WTEnable, WTQueueSizeGet and WTPacketsPeek answer 0 for a closed handle",
     "programs that test whether their context still lives are told a closed one is open"},
    {"context.afterclose", "Nothing names a closed context",
     "after WTClose returns, no message names the closed handle but its WT_CTXCLOSE",
     "programs that take a message for a context they no longer have crash or draw into a "
     "closed canvas"},
    {"queue.size", "A new context has a queue",
     "WTQueueSizeGet answers the size of a new context's packet queue",
     "programs that read packets with WTPacketsGet get none"},
    {"queue.resize", "The queue can be resized",
     "WTQueueSizeSet(N) accepted means WTQueueSizeGet answers N; refused leaves a working queue",
     "programs that ask for a longer queue lose packets, or their whole queue"},
    {"time.calls", "Every call answers at once",
     "every call returns at once; a call that takes a second or more freezes the program that "
     "makes it",
     "programs that call the driver on their window's thread freeze; a call that never returns "
     "hangs them"},
};

std::string Join(const std::vector<std::string>& Parts, const char* Between = ", ") {
  std::string Out;
  for (const std::string& P : Parts) Out += (Out.empty() ? "" : Between) + P;
  return Out;
}

// At most a few of a long list, and how many more.
std::string Some(const std::vector<std::string>& Parts, std::size_t Most = 4) {
  if (Parts.size() <= Most) return Join(Parts);
  std::vector<std::string> First(Parts.begin(), Parts.begin() + static_cast<std::ptrdiff_t>(Most));
  return Join(First) + " and " + std::to_string(Parts.size() - Most) + " more";
}

std::string Lower(std::string Text) {
  for (char& C : Text)
    if (C >= 'A' && C <= 'Z') C = static_cast<char>(C - 'A' + 'a');
  return Text;
}

std::string CategoryName(std::uint32_t Category) {
  if (Category == WTI_INTERFACE) return "WTI_INTERFACE";
  if (Category == WTI_STATUS) return "WTI_STATUS";
  if (Category == WTI_DEFCONTEXT) return "WTI_DEFCONTEXT";
  if (Category == WTI_DEFSYSCTX) return "WTI_DEFSYSCTX";
  const std::pair<std::uint32_t, const char*> Lists[] = {{WTI_DEVICES, "WTI_DEVICES"},
                                                         {WTI_CURSORS, "WTI_CURSORS"},
                                                         {WTI_EXTENSIONS, "WTI_EXTENSIONS"}};
  for (const auto& [Base, Name] : Lists)
    if (Category >= Base && Category < Base + 100)
      return std::string(Name) + "+" + std::to_string(Category - Base);
  return std::to_string(Category);
}

// What an item is: a text, a value of a fixed size, or of a size of its own.
struct TItemShape {
  bool Text = false;
  std::uint32_t Size = 0;  // 0: any
};

TItemShape ShapeOf(std::uint32_t Category, std::uint32_t Index) {
  const TItemShape Text{true, 0}, Any{false, 0};
  const auto Fixed = [](std::uint32_t Size) { return TItemShape{false, Size}; };
  if (Category == WTI_INTERFACE) {
    if (Index == IFC_WINTABID) return Text;
    if (Index == IFC_SPECVERSION || Index == IFC_IMPLVERSION) return Fixed(2);
    return Index <= IFC_NMANAGERS ? Fixed(4) : Any;
  }
  if (Category == WTI_STATUS) return Index >= 1 && Index <= STA_SYSBTNUSE ? Fixed(4) : Any;
  if (Category == WTI_DEFCONTEXT || Category == WTI_DEFSYSCTX) {
    if (Index == 0) return Fixed(sizeof(LOGCONTEXTA));
    if (Index == CTX_NAME) return Text;
    return Index <= CTX_SYSSENSY ? Fixed(4) : Any;
  }
  if (Category >= WTI_DEVICES && Category < WTI_DEVICES + 100) {
    switch (Index) {
      case DVC_NAME:
      case DVC_PNPID:
        return Text;
      case DVC_X:
      case DVC_Y:
      case DVC_Z:
      case DVC_NPRESSURE:
      case DVC_TPRESSURE:
        return Fixed(sizeof(AXIS));
      case DVC_ORIENTATION:
      case DVC_ROTATION:
        return Fixed(3 * sizeof(AXIS));
      default:
        return Index >= DVC_HARDWARE && Index <= DVC_ZMARGIN ? Fixed(4) : Any;
    }
  }
  if (Category >= WTI_CURSORS && Category < WTI_CURSORS + 100) {
    switch (Index) {
      case CSR_NAME:
      case CSR_BTNNAMES:
        return Text;
      case CSR_BUTTONS:
      case CSR_BUTTONBITS:
      case CSR_NPBUTTON:
      case CSR_TPBUTTON:
        return Fixed(1);
      case CSR_BUTTONMAP:
      case CSR_SYSBTNMAP:
        return Fixed(32);
      case CSR_NPBTNMARKS:
      case CSR_TPBTNMARKS:
        return Fixed(8);
      case CSR_NPRESPONSE:
      case CSR_TPRESPONSE:
        return Any;
      default:
        return Index >= CSR_ACTIVE && Index <= CSR_TYPE ? Fixed(4) : Any;
    }
  }
  if (Category >= WTI_EXTENSIONS && Category < WTI_EXTENSIONS + 100) {
    if (Index == EXT_NAME) return Text;
    if (Index == EXT_TAG || Index == EXT_MASK) return Fixed(4);
    if (Index == EXT_SIZE) return Fixed(8);
  }
  return Any;
}

// Every item read, as the driver answered it, by category and index.
struct TSeenItem {
  std::uint32_t Category = 0, Index = 0;
  bool SizeKnown = false, Faulted = false, TooLarge = false, Overrun = false;
  std::uint32_t Reported = 0, Fetched = 0;
  std::vector<std::uint8_t> Bytes;
};

void KeepItem(void* Context, const wintabdriver::TItemRead& R) {
  auto& Items = *static_cast<std::map<std::uint64_t, TSeenItem>*>(Context);
  TSeenItem& I = Items[(static_cast<std::uint64_t>(R.Category) << 32) | R.Index];
  I.Category = R.Category;
  I.Index = R.Index;
  I.SizeKnown = R.SizeKnown;
  I.Faulted = R.Faulted;
  I.TooLarge = R.TooLarge;
  I.Overrun = R.Overrun;
  I.Reported = R.Reported;
  I.Fetched = R.Fetched;
  I.Bytes.assign(R.Bytes, R.Bytes + R.Size);
}

std::string ItemName(const TSeenItem& I) {
  return CategoryName(I.Category) + " item " + std::to_string(I.Index);
}

// A size query, guarded: 0 also when the driver faults.
std::uint32_t SizeQuery(std::uint32_t Category, std::uint32_t Index) {
  std::uint32_t Size = 0;
  auto Query = [&] { Size = wintabdriver::Info(Category, Index, nullptr); };
  try {
    if (!CallDriver(
            "WTInfoA(" + CategoryName(Category) + ", " + std::to_string(Index) + ", size query)",
            Query))
      return 0;
  } catch (const std::exception&) {
    return 0;
  }
  return Size;
}

LRESULT CALLBACK CheckWindowProc(HWND Window, UINT Message, WPARAM W, LPARAM L) {
  return DefWindowProcA(Window, Message, W, L);
}

struct TContextMessage {
  UINT Offset;  // from the context's message base
  WPARAM WParam;
  LPARAM LParam;
  // Which context it is about: packets and cursor changes name it in lParam.
  bool Names(HCTX H) const {
    const bool InLParam = Offset == WT_PACKET - WT_DEFBASE || Offset == WT_CSRCHANGE - WT_DEFBASE ||
                          Offset == WT_PACKETEXT - WT_DEFBASE;
    return (InLParam ? static_cast<WPARAM>(LParam) : WParam) == reinterpret_cast<WPARAM>(H);
  }
};

class TRun {
 public:
  TRun(TDriverCheck& Check, HMODULE Library) : Check(Check), Library(Library) {
    Check.Rows.clear();
    for (const TRuleText& R : kRules)
      Check.Rows.push_back(
          {R.Key, R.Rule, R.Interface, "the check ended before it", V::NotMeasured, R.Hurts});
  }
  void All();

 private:
  TRuleRow& Row(const char* Key) {
    for (TRuleRow& R : Check.Rows)
      if (R.Key == Key) return R;
    return Check.Rows.back();
  }
  void Set(const char* Key, V Verdict, std::string Seen) {
    TRuleRow& R = Row(Key);
    R.Verdict = Verdict;
    R.Seen = std::move(Seen);
  }

  void LibraryRules();
  void ItemRules();
  void CountRules();
  void DefaultRules();
  void ContextRules();
  void TimeRule();

  bool ReadRecord(std::uint32_t Category, LOGCONTEXTA& Out);
  void RecordAgrees(const char* Key, std::uint32_t Category, const LOGCONTEXTA* Record);
  HCTX Open(LOGCONTEXTA Log, bool& Faulted);
  template <class R, class F>
  bool Call(const char* Name, R& Result, F Do) {
    auto Run = [&] { Result = Do(); };
    return CallDriver(Name, Run);
  }
  void Pump(DWORD WaitMs, UINT Want = 0, WPARAM For = 0);
  bool Arrived(UINT Offset, HCTX For) const {
    for (const TContextMessage& M : Messages)
      if (M.Offset == Offset && M.WParam == reinterpret_cast<WPARAM>(For)) return true;
    return false;
  }

  TDriverCheck& Check;
  HMODULE Library;
  std::map<std::uint64_t, TSeenItem> Items;
  std::uint32_t Devices = 0, Cursors = 0, Contexts = 0, Extensions = 0;
  HWND Window = nullptr;
  UINT MessageBase = WT_DEFBASE;
  std::vector<TContextMessage> Messages;
  int MostOpen = 0;
  // The default contexts' whole records, read once for every rule.
  LOGCONTEXTA Dig{}, Sys{};
  bool HaveDig = false, HaveSys = false;
};

void TRun::LibraryRules() {
  const std::string Path = ModulePath(Library);
  Check.Library = Path;
  recording::TLibraryFile File;
  const bool Described = Describe(Path, File);
  const bool Builtin = wintabdriver::WineBuiltin(Library);
  Set("library.file", V::Ok,
      recording::ShownText(Path) +
          (Described ? ", " + std::to_string(File.Size) + " bytes" : std::string()) +
          (File.FileVersion.empty() ? ", no version resource" : ", version " + File.FileVersion) +
          ", " + std::to_string(sizeof(void*) * 8) + "-bit" +
          (Builtin ? "; Wine's own driver, not a vendor's" : ""));

  // The system folder of this width, and the other width's.
  wchar_t Folder[MAX_PATH];
  UINT Length = GetSystemDirectoryW(Folder, MAX_PATH);
  const std::string Own = Length > 0 && Length < MAX_PATH
                              ? filenames::WideToUtf8(std::wstring(Folder, Length))
                              : std::string();
  std::string Other;
  bool Wow64 = sizeof(void*) == 8;
  if (sizeof(void*) == 8) {
    Length = GetSystemWow64DirectoryW(Folder, MAX_PATH);
    if (Length > 0 && Length < MAX_PATH)
      Other = filenames::WideToUtf8(std::wstring(Folder, Length));
  } else {
    BOOL Is = FALSE;
    using TIsWow64 = BOOL(WINAPI*)(HANDLE, PBOOL);
    auto IsWow64 = reinterpret_cast<TIsWow64>(reinterpret_cast<void (*)()>(
        GetProcAddress(GetModuleHandleA("kernel32.dll"), "IsWow64Process")));
    Wow64 = IsWow64 && IsWow64(GetCurrentProcess(), &Is) && Is;
    // A 32-bit program sees the 64-bit system folder only by this name.
    Length = GetWindowsDirectoryW(Folder, MAX_PATH);
    if (Wow64 && Length > 0 && Length < MAX_PATH)
      Other = filenames::WideToUtf8(std::wstring(Folder, Length)) + "\\Sysnative";
  }
  if (!Wow64) {
    Set("library.otherwidth", V::NotMeasured, "32-bit Windows: programs of one width only");
  } else {
    recording::TLibraryFile Mine, Theirs;
    const bool HaveMine = !Own.empty() && Describe(JoinPath(Own, "wintab32.dll"), Mine);
    const bool HaveTheirs = !Other.empty() && Describe(JoinPath(Other, "wintab32.dll"), Theirs);
    const char* OtherBits = sizeof(void*) == 8 ? "32-bit" : "64-bit";
    const char* OwnBits = sizeof(void*) == 8 ? "64-bit" : "32-bit";
    const auto Version = [](const recording::TLibraryFile& F) {
      return F.FileVersion.empty() ? std::string("no version") : "version " + F.FileVersion;
    };
    if (!HaveMine || !HaveTheirs) {
      std::vector<std::string> Missing;
      if (!HaveMine) Missing.push_back(std::string("the ") + OwnBits + " copy (" + Own + ")");
      if (!HaveTheirs) Missing.push_back(std::string("the ") + OtherBits + " copy (" + Other + ")");
      Set("library.otherwidth", V::Deviates,
          recording::ShownText(Join(Missing, " and ")) + ": not there");
    } else if (Mine.FileVersion != Theirs.FileVersion) {
      Set("library.otherwidth", V::Deviates,
          std::string(OwnBits) + " " + Version(Mine) + ", " + OtherBits + " " + Version(Theirs));
    } else {
      Set("library.otherwidth", V::Ok,
          std::string("both system folders hold wintab32.dll, ") + Version(Mine));
    }
  }

  // A copy in this program's folder that is not the one that answered.
  const std::string Program = ModulePath(nullptr);
  const std::string Beside =
      JoinPath(Program.substr(0, Program.find_last_of('\\')), "wintab32.dll");
  recording::TLibraryFile Copy;
  if (!Describe(Beside, Copy))
    Set("library.beside", V::Ok, "no wintab32.dll in the program's folder");
  else if (Builtin && !Copy.WineBuiltin)
    // Wine names its own module after the file it found, and loaded itself instead.
    Set("library.beside", V::Deviates,
        recording::ShownText(Beside) + " is there, and Wine's own driver answered in its place");
  else if (Lower(Beside) == Lower(Path))
    Set("library.beside", V::Ok, "the driver answered from the program's own folder");
  else
    Set("library.beside", V::Deviates,
        recording::ShownText(Beside) + " is there, and " + recording::ShownText(Path) +
            " answered");

  std::vector<std::string> Window, Others;
  const std::set<std::string> Six = {"WTInfoA",  "WTOpenA",  "WTClose",
                                     "WTPacket", "WTEnable", "WTGetA"};
  int Count = 0;
#define PL_CHECK_EXPORT(name, result, params) \
  ++Count;                                    \
  if (!GetProcAddress(Library, #name)) (Six.count(#name) ? Window : Others).push_back(#name);
  PL_WINTAB_ENTRY_POINTS(PL_CHECK_EXPORT)
#undef PL_CHECK_EXPORT
  Set("library.window", Window.empty() ? V::Ok : V::Deviates,
      Window.empty() ? "all six exported" : "not exported: " + Join(Window));
  Set("library.exports", Others.empty() ? V::Ok : V::Deviates,
      Others.empty() ? "all " + std::to_string(Count - 6) + " others exported"
                     : "not exported: " + Some(Others, 8));
}

void TRun::ItemRules() {
  // Every item the dump reads, as the driver answers it.
  wintabdriver::SetItemObserver(&KeepItem, &Items);
  TDriverReport Report;
  try {
    ReadDriverReport(Report, {}, Check.Library);
  } catch (...) {
    wintabdriver::SetItemObserver(nullptr, nullptr);
    throw;
  }
  wintabdriver::SetItemObserver(nullptr, nullptr);

  std::vector<std::string> Size, Overrun, Faults, Text, Types;
  std::uint32_t Largest = 0;
  std::size_t Answered = 0, Texts = 0, Typed = 0;
  for (const auto& [Key, I] : Items) {
    if (I.Overrun)
      Overrun.push_back(ItemName(I) + ": size " + std::to_string(I.Reported) + ", written past it");
    else if (I.Faulted)
      Faults.push_back(ItemName(I));
    if (!I.SizeKnown || I.Faulted || I.TooLarge || I.Reported == 0) continue;
    ++Answered;
    Largest = std::max(Largest, I.Reported);
    if (I.Fetched != I.Reported)
      Size.push_back(ItemName(I) + ": size " + std::to_string(I.Reported) + ", read " +
                     std::to_string(I.Fetched));
    const TItemShape Shape = ShapeOf(I.Category, I.Index);
    if (Shape.Text && I.Fetched) {
      ++Texts;
      if (std::find(I.Bytes.begin(), I.Bytes.end(), 0) == I.Bytes.end())
        Text.push_back(ItemName(I) + " (" + std::to_string(I.Bytes.size()) + " bytes)");
    }
    if (Shape.Size) {
      ++Typed;
      if (I.Reported != Shape.Size)
        Types.push_back(ItemName(I) + ": " + std::to_string(I.Reported) + " bytes, not " +
                        std::to_string(Shape.Size));
    }
  }
  const std::string Of = std::to_string(Answered) + " items";
  if (!Answered)
    Set("items.size", V::NotMeasured, "no item answered");
  else
    Set("items.size", Size.empty() ? V::Ok : V::Deviates,
        Size.empty() ? "each of " + Of + " read as large as its size query said" : Some(Size));
  if (!Answered && Overrun.empty())
    Set("items.overrun", V::NotMeasured, "no item answered");
  else
    Set("items.overrun", Overrun.empty() ? V::Ok : V::Deviates,
        Overrun.empty() ? "none of " + Of +
                              " written past its size (guard bytes and a no-access page after "
                              "each)"
                        : Some(Overrun));
  Set("items.faults", Faults.empty() ? V::Ok : V::Deviates,
      Faults.empty() ? "no read faulted (" + std::to_string(Items.size()) + " reads)"
                     : "the driver faulted in WTInfoA for " + Some(Faults));
  if (!Texts)
    Set("items.text", V::NotMeasured, "no text item answered");
  else
    Set("items.text", Text.empty() ? V::Ok : V::Deviates,
        Text.empty() ? "every text ends inside its size (" + std::to_string(Texts) + " texts)"
                     : "no zero byte inside the size: " + Some(Text));
  if (!Typed)
    Set("items.types", V::NotMeasured, "no item of a fixed type answered");
  else
    Set("items.types", Types.empty() ? V::Ok : V::Deviates,
        Types.empty() ? "every one has its type's size (" + std::to_string(Typed) + " items)"
                      : Some(Types));
  // The whole context records are items too.
  for (const std::uint32_t Category : {WTI_DEFCONTEXT, WTI_DEFSYSCTX})
    Largest = std::max(Largest, SizeQuery(Category, 0));
  const std::uint32_t Whole = SizeQuery(0, 0);
  if (!Largest)
    Set("items.category", V::NotMeasured, "no item answered");
  else
    Set("items.category", Whole >= Largest ? V::Ok : V::Deviates,
        "answers " + std::to_string(Whole) + "; the largest item is " + std::to_string(Largest) +
            " bytes");

  const auto Dword = [&](std::uint32_t Category, std::uint32_t Index) -> std::uint32_t {
    const auto It = Items.find((static_cast<std::uint64_t>(Category) << 32) | Index);
    if (It == Items.end() || It->second.Bytes.empty()) return 0;
    return infotext::LowDword(It->second.Bytes.data(), It->second.Bytes.size());
  };
  Devices = Dword(WTI_INTERFACE, IFC_NDEVICES);
  Cursors = Dword(WTI_INTERFACE, IFC_NCURSORS);
  Contexts = Dword(WTI_INTERFACE, IFC_NCONTEXTS);
  Extensions = Dword(WTI_INTERFACE, IFC_NEXTENSIONS);
}

std::string Numbers(const std::vector<std::uint32_t>& List) {
  std::vector<std::string> Parts;
  for (std::uint32_t N : List) Parts.push_back(std::to_string(N));
  return Parts.empty() ? std::string("none") : Some(Parts, 8);
}

void TRun::CountRules() {
  {
    std::vector<std::uint32_t> Answer;
    const std::uint32_t Probe = std::min<std::uint32_t>(Devices, kMaxDevices) + 1;
    for (std::uint32_t I = 0; I <= Probe; ++I)
      if (SizeQuery(WTI_DEVICES + I, DVC_NAME) || SizeQuery(WTI_DEVICES + I, DVC_HARDWARE))
        Answer.push_back(I);
    bool Match = Answer.size() == std::min(Devices, Probe);
    for (std::size_t I = 0; Match && I < Answer.size(); ++I) Match = Answer[I] == I;
    const std::string Seen =
        "IFC_NDEVICES says " + std::to_string(Devices) + "; devices answering: " + Numbers(Answer);
    if (Devices == 0 && Answer.empty())
      Set("counts.devices", V::NotMeasured, Seen + " (no tablet)");
    else
      Set("counts.devices", Match ? V::Ok : V::Deviates, Seen);
  }
  {
    std::vector<std::uint32_t> Answer, Beyond;
    for (std::uint32_t I = 0; I < kMaxCursors; ++I)
      if (SizeQuery(WTI_CURSORS + I, CSR_NAME) || SizeQuery(WTI_CURSORS + I, CSR_PKTDATA)) {
        Answer.push_back(I);
        if (I >= Cursors) Beyond.push_back(I);
      }
    const std::string Seen =
        "IFC_NCURSORS says " + std::to_string(Cursors) + "; cursors answering: " + Numbers(Answer);
    if (Cursors == 0 && Answer.empty())
      Set("counts.cursors", V::NotMeasured, Seen + " (no cursor)");
    else
      Set("counts.cursors", Beyond.empty() ? V::Ok : V::Deviates,
          Beyond.empty() ? Seen : Seen + ", beyond the count: " + Numbers(Beyond));
  }
  {
    std::uint32_t Answer = 0;
    for (; Answer < kMaxExtensions; ++Answer) {
      const TItemRead Name = ReadInfo(WTI_EXTENSIONS + Answer, EXT_NAME,
                                      CategoryName(WTI_EXTENSIONS + Answer) + ", EXT_NAME");
      if (Name.Result != TItemRead::Answered ||
          infotext::Text(Name.Bytes.data(), Name.Bytes.size()).empty())
        break;
    }
    Set("counts.extensions", Answer == Extensions ? V::Ok : V::Deviates,
        "IFC_NEXTENSIONS says " + std::to_string(Extensions) + "; " + std::to_string(Answer) +
            (Answer == 1 ? " extension answers" : " extensions answer"));
  }
}

bool TRun::ReadRecord(std::uint32_t Category, LOGCONTEXTA& Out) {
  const TItemRead R = ReadInfo(Category, 0, CategoryName(Category) + ", whole record");
  if (R.Result != TItemRead::Answered) return false;
  Out = LOGCONTEXTA{};
  std::memcpy(&Out, R.Bytes.data(), std::min(R.Bytes.size(), sizeof(Out)));
  return true;
}

void TRun::RecordAgrees(const char* Key, std::uint32_t Category, const LOGCONTEXTA* Whole) {
  if (!Whole) {
    Set(Key, V::NotMeasured, "the whole record does not answer");
    return;
  }
  const LOGCONTEXTA& Record = *Whole;
  std::vector<std::string> Differ;
  int Compared = 0;
  const auto* Bytes = reinterpret_cast<const std::uint8_t*>(&Record);
  for (std::uint32_t Index = CTX_NAME; Index <= CTX_SYSSENSY; ++Index) {
    const TItemRead Item =
        ReadInfo(Category, Index, CategoryName(Category) + ", " + std::to_string(Index));
    if (Item.Result != TItemRead::Answered) continue;
    ++Compared;
    if (Index == CTX_NAME) {
      const std::string Field = infotext::Text(Record.lcName, sizeof(Record.lcName));
      const std::string Own = infotext::Text(Item.Bytes.data(), Item.Bytes.size());
      if (Field != Own)
        Differ.push_back("CTX_NAME: record \"" + recording::ShownText(Field) + "\", item \"" +
                         recording::ShownText(Own) + "\"");
      continue;
    }
    // The record's fields follow the items' order, 4 bytes each after the name.
    const std::size_t At = LCNAMELEN + (Index - CTX_OPTIONS) * 4;
    std::uint32_t Field = 0;
    std::memcpy(&Field, Bytes + At, 4);
    const std::uint32_t Own = infotext::LowDword(Item.Bytes.data(), Item.Bytes.size());
    // The status is the context's state of the moment, not a setting.
    if (Index != CTX_STATUS && Field != Own)
      Differ.push_back("item " + std::to_string(Index) + ": record " +
                       std::to_string(static_cast<std::int32_t>(Field)) + ", item " +
                       std::to_string(static_cast<std::int32_t>(Own)));
  }
  if (!Compared)
    Set(Key, V::NotMeasured, "no field item answers");
  else
    Set(Key, Differ.empty() ? V::Ok : V::Deviates,
        Differ.empty() ? "the record and its " + std::to_string(Compared) + " field items agree"
                       : Some(Differ));
}

void TRun::DefaultRules() {
  HaveDig = ReadRecord(WTI_DEFCONTEXT, Dig);
  HaveSys = ReadRecord(WTI_DEFSYSCTX, Sys);
  RecordAgrees("defaults.digitizing", WTI_DEFCONTEXT, HaveDig ? &Dig : nullptr);
  RecordAgrees("defaults.system", WTI_DEFSYSCTX, HaveSys ? &Sys : nullptr);
  {
    std::vector<std::string> Outside;
    bool Stated = false;
    for (const auto& [Have, Log, Name] :
         {std::tuple{HaveDig, &Dig, "digitizing"}, std::tuple{HaveSys, &Sys, "system"}}) {
      if (!Have) continue;
      const TItemRead Device =
          ReadInfo(WTI_DEVICES + Log->lcDevice, DVC_PKTDATA,
                   CategoryName(WTI_DEVICES + Log->lcDevice) + ", DVC_PKTDATA");
      if (Device.Result != TItemRead::Answered) continue;
      Stated = true;
      const std::uint32_t Has = infotext::LowDword(Device.Bytes.data(), Device.Bytes.size());
      if (Log->lcPktData & ~Has)
        Outside.push_back(std::string(Name) + " asks for " +
                          infotext::BitNames(Log->lcPktData & ~Has, infotext::kPacketDataBits));
    }
    if (!Stated)
      Set("defaults.pktdata", V::NotMeasured,
          "no default context answers, or the device does not state DVC_PKTDATA");
    else
      Set("defaults.pktdata", Outside.empty() ? V::Ok : V::Deviates,
          Outside.empty() ? "inside DVC_PKTDATA"
                          : Join(Outside, "; ") + ", not in the device's DVC_PKTDATA");
  }
  {
    const std::vector<recording::TMonitor> Monitors = DesktopMonitors();
    if (!HaveSys || Monitors.empty()) {
      Set("defaults.output", V::NotMeasured,
          !HaveSys ? "no default system context" : "the system names no monitor");
    } else {
      // The screen area the system cursor follows: the lcSys fields.
      const std::int32_t X = Sys.lcSysOrgX, Y = Sys.lcSysOrgY, W = Sys.lcSysExtX,
                         H = Sys.lcSysExtY < 0 ? -Sys.lcSysExtY : Sys.lcSysExtY;
      recording::TMonitor All = Monitors.front();
      bool One = false;
      for (const recording::TMonitor& M : Monitors) {
        All.Left = std::min(All.Left, M.Left);
        All.Top = std::min(All.Top, M.Top);
        All.Right = std::max(All.Right, M.Right);
        All.Bottom = std::max(All.Bottom, M.Bottom);
        One = One || (X == M.Left && Y == M.Top && W == M.Right - M.Left && H == M.Bottom - M.Top);
      }
      const bool Whole =
          X == All.Left && Y == All.Top && W == All.Right - All.Left && H == All.Bottom - All.Top;
      const auto Area = [](std::int32_t L, std::int32_t T, std::int32_t Wd, std::int32_t Ht) {
        return std::to_string(Wd) + " x " + std::to_string(Ht) + " at " + std::to_string(L) + ", " +
               std::to_string(T);
      };
      Set("defaults.output", Whole || One ? V::Ok : V::Deviates,
          "screen area " + Area(X, Y, W, H) + "; the desktop " +
              Area(All.Left, All.Top, All.Right - All.Left, All.Bottom - All.Top) + " on " +
              std::to_string(Monitors.size()) + (Monitors.size() == 1 ? " monitor" : " monitors") +
              (Whole ? ""
               : One ? " (it covers one whole monitor)"
                     : ""));
    }
  }
}

void TRun::Pump(DWORD WaitMs, UINT Want, WPARAM For) {
  const ULONGLONG Until = GetTickCount64() + WaitMs;
  for (;;) {
    MSG Msg;
    bool Got = false;
    while (PeekMessageA(&Msg, Window, 0, 0, PM_REMOVE)) {
      if (Msg.message >= MessageBase && Msg.message < MessageBase + 16) {
        Messages.push_back({Msg.message - MessageBase, Msg.wParam, Msg.lParam});
        Got = Got || (Want && Msg.message - MessageBase == Want && Msg.wParam == For);
      } else {
        DispatchMessageA(&Msg);
      }
    }
    if (Got || GetTickCount64() >= Until) return;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
}

HCTX TRun::Open(LOGCONTEXTA Log, bool& Faulted) {
  std::strncpy(Log.lcName, kContextName, sizeof(Log.lcName) - 1);
  Log.lcOptions |= CXO_MESSAGES;
  // A record without a message base would have the notices posted as window
  // messages 0 to 15 (WM_CREATE, WM_DESTROY, ...): the check's own ask for
  // the usual base, as the watch's do.
  if (!Log.lcMsgBase) Log.lcMsgBase = WT_DEFBASE;
  // Opened disabled: the pen does not reach a context of the check's own.
  HCTX Handle = nullptr;
  Faulted = !Call("WTOpenA", Handle, [&] { return WinTab.WTOpenA(Window, &Log, FALSE); });
  if (Handle) {
    Pump(kMessageWaitMs, WT_CTXOPEN - WT_DEFBASE, reinterpret_cast<WPARAM>(Handle));
    // The grant is read by the granted-context rule; the base, by the first.
    MessageBase = Log.lcMsgBase ? Log.lcMsgBase : WT_DEFBASE;
  }
  return Handle;
}

const char* MessageName(UINT Offset) {
  static const char* const Names[] = {"WT_PACKET",     "WT_CTXOPEN",    "WT_CTXCLOSE",
                                      "WT_CTXUPDATE",  "WT_CTXOVERLAP", "WT_PROXIMITY",
                                      "WT_INFOCHANGE", "WT_CSRCHANGE",  "WT_PACKETEXT"};
  return Offset < std::size(Names) ? Names[Offset] : "a message of the context's base";
}

std::string HandleText(HCTX H) {
  char Text[32];
  std::snprintf(Text, sizeof(Text), "0x%llX",
                static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(H)));
  return Text;
}

void TRun::ContextRules() {
  const char* Later[] = {"context.digitizing", "context.system", "context.granted",
                         "context.set",        "context.enable", "context.messages",
                         "context.second",     "context.closed", "context.afterclose",
                         "queue.size",         "queue.resize",   "counts.contexts"};
  if (!WinTab.WTOpenA || !WinTab.WTClose) {
    for (const char* Key : Later) Set(Key, V::NotMeasured, "WTOpenA or WTClose is not exported");
    return;
  }
  WNDCLASSA Class{};
  Class.lpfnWndProc = &CheckWindowProc;
  Class.hInstance = GetModuleHandleA(nullptr);
  Class.lpszClassName = kWindowClass;
  RegisterClassA(&Class);  // a second check in the process finds it registered
  Window = CreateWindowExA(0, kWindowClass, kContextName, WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                           Class.hInstance, nullptr);
  if (!Window) {
    for (const char* Key : Later) Set(Key, V::NotMeasured, "the check's window could not be made");
    return;
  }
  MessageBase = HaveDig && Dig.lcMsgBase ? Dig.lcMsgBase : WT_DEFBASE;

  std::vector<HCTX> Open;
  // Each closed handle, and the messages that came while it was closed: from
  // its WTClose's return to the end, or until a new context got its handle.
  struct TClosed {
    HCTX Handle;
    std::size_t From, Until = SIZE_MAX;
  };
  std::vector<TClosed> ClosedAt;
  const auto Close = [&](HCTX H) {
    BOOL Closed = FALSE;
    Call("WTClose", Closed, [&] { return WinTab.WTClose(H); });
    if (Closed) ClosedAt.push_back({H, Messages.size()});
    Open.erase(std::remove(Open.begin(), Open.end(), H), Open.end());
    Pump(kMessageWaitMs, WT_CTXCLOSE - WT_DEFBASE, reinterpret_cast<WPARAM>(H));
    return Closed != FALSE;
  };
  bool Faulted = false;
  HCTX A = nullptr, B = nullptr;
  if (!HaveDig) {
    Set("context.digitizing", V::NotMeasured, "WTI_DEFCONTEXT does not answer");
  } else {
    A = this->Open(Dig, Faulted);
    Set("context.digitizing", A ? V::Ok : V::Deviates,
        A         ? "opened, handle " + HandleText(A)
        : Faulted ? std::string("the driver faulted in WTOpenA")
                  : "WTOpenA answered no handle");
    if (A) Open.push_back(A);
  }
  MostOpen = static_cast<int>(Open.size());

  // What was granted, against what was asked.
  LOGCONTEXTA Granted{};
  bool HaveGrant = false;
  if (A && WinTab.WTGetA) {
    BOOL Got = FALSE;
    wintabdriver::TGuardedBuffer Buffer;
    const bool Armed = Buffer.Arm(sizeof(LOGCONTEXTA));
    const bool Ran = Armed && Call("WTGetA", Got, [&] {
                       return WinTab.WTGetA(A, reinterpret_cast<LOGCONTEXTA*>(Buffer.Data()));
                     });
    if (Ran && Got && !Buffer.Overrun()) std::memcpy(&Granted, Buffer.Data(), sizeof(Granted));
    HaveGrant = Ran && Got && !Buffer.Overrun();
    if (!Ran)
      Set("context.granted", V::Deviates,
          Buffer.Overrun() ? "WTGetA wrote past the 172-byte record"
                           : "the driver faulted in WTGetA");
    else if (!Got)
      Set("context.granted", V::Deviates, "WTGetA answered 0 on the context just opened");
    else {
      const std::uint32_t Added = Granted.lcPktData & ~Dig.lcPktData,
                          Dropped = Dig.lcPktData & ~Granted.lcPktData;
      std::string Seen = "asked " + infotext::BitNames(Dig.lcPktData, infotext::kPacketDataBits);
      if (!Added && !Dropped) Seen += "; granted the same";
      if (Dropped)
        Seen += "; dropped " + infotext::BitNames(Dropped, infotext::kPacketDataBits) +
                " (told, so programs that read the grant are right)";
      if (Added) Seen += "; added " + infotext::BitNames(Added, infotext::kPacketDataBits);
      Set("context.granted", Added ? V::Deviates : V::Ok, Seen);
    }
  } else {
    Set("context.granted", V::NotMeasured,
        A ? "WTGetA is not exported" : "no digitizing context opened");
  }

  // The queue of the new context.
  if (A && WinTab.WTQueueSizeGet) {
    int Size = 0;
    Call("WTQueueSizeGet", Size, [&] { return WinTab.WTQueueSizeGet(A); });
    Set("queue.size", Size > 0 ? V::Ok : V::Deviates,
        Size > 0 ? std::to_string(Size) + " packets"
                 : "WTQueueSizeGet answered " + std::to_string(Size));
    if (WinTab.WTQueueSizeSet) {
      const int Want = Size == 64 ? 128 : 64;
      BOOL Accepted = FALSE;
      int After = 0;
      Call("WTQueueSizeSet", Accepted, [&] { return WinTab.WTQueueSizeSet(A, Want); });
      Call("WTQueueSizeGet", After, [&] { return WinTab.WTQueueSizeGet(A); });
      const std::string Seen = "WTQueueSizeSet(" + std::to_string(Want) + ") " +
                               (Accepted ? "accepted" : "refused") + ", then WTQueueSizeGet " +
                               std::to_string(After);
      Set("queue.resize", (Accepted ? After == Want : After > 0) ? V::Ok : V::Deviates, Seen);
      // Back to the size it had.
      if (Size > 0 && After != Size) {
        BOOL Ignored = FALSE;
        Call("WTQueueSizeSet", Ignored, [&] { return WinTab.WTQueueSizeSet(A, Size); });
      }
    } else {
      Set("queue.resize", V::NotMeasured, "WTQueueSizeSet is not exported");
    }
  } else {
    Set("queue.size", V::NotMeasured, A ? "WTQueueSizeGet is not exported" : "no context opened");
    Set("queue.resize", V::NotMeasured, A ? "WTQueueSizeGet is not exported" : "no context opened");
  }

  // A change read back, then undone.
  bool Updated = false;
  if (A && HaveGrant && WinTab.WTSetA) {
    LOGCONTEXTA Changed = Granted;
    Changed.lcOutExtX = Granted.lcOutExtX / 2 ? Granted.lcOutExtX / 2 : 1000;
    BOOL Accepted = FALSE, Got = FALSE;
    LOGCONTEXTA Back{};
    const bool Ran = Call("WTSetA", Accepted, [&] { return WinTab.WTSetA(A, &Changed); });
    if (Ran && Accepted) Call("WTGetA", Got, [&] { return WinTab.WTGetA(A, &Back); });
    if (!Ran) {
      Set("context.set", V::Deviates, "the driver faulted in WTSetA");
    } else if (!Accepted) {
      Set("context.set", V::Deviates, "WTSetA answered 0 (refused, or not implemented)");
    } else {
      const bool Kept = Got && Back.lcOutExtX == Changed.lcOutExtX;
      // A change that did not happen owes no message.
      Updated = Kept;
      if (Kept) Pump(kMessageWaitMs, WT_CTXUPDATE - WT_DEFBASE, reinterpret_cast<WPARAM>(A));
      Set("context.set", Kept ? V::Ok : V::Deviates,
          "output extent X " + std::to_string(Granted.lcOutExtX) + " set to " +
              std::to_string(Changed.lcOutExtX) + "; WTGetA reads " +
              (Got ? std::to_string(Back.lcOutExtX) : std::string("nothing")));
      BOOL Ignored = FALSE;
      Call("WTSetA", Ignored, [&] { return WinTab.WTSetA(A, &Granted); });
      Pump(kMessageWaitMs);
    }
  } else {
    Set("context.set", V::NotMeasured,
        !A               ? "no digitizing context opened"
        : !WinTab.WTSetA ? "WTSetA is not exported"
                         : "WTGetA gave no context to change");
  }

  // The system context, beside the first where the driver allows two.
  if (!HaveSys) {
    Set("context.system", V::NotMeasured, "WTI_DEFSYSCTX does not answer");
    Set("context.second", V::NotMeasured, "WTI_DEFSYSCTX does not answer");
  } else {
    B = this->Open(Sys, Faulted);
    if (B) Open.push_back(B);
    MostOpen = std::max(MostOpen, static_cast<int>(Open.size()));
    if (B && A) {
      Set("context.system", V::Ok, "opened beside the digitizing context, handle " + HandleText(B));
      Set("context.second", V::Ok, "two contexts open at once");
    } else if (!A) {
      Set("context.system", B ? V::Ok : V::Deviates,
          B         ? "opened, handle " + HandleText(B)
          : Faulted ? std::string("the driver faulted in WTOpenA")
                    : "WTOpenA answered no handle");
      Set("context.second", V::NotMeasured, "no digitizing context opened to go beside");
    } else {
      // Refused beside the first: alone, it shows whether it opens at all.
      Close(A);
      A = nullptr;
      const std::size_t Before = Messages.size();
      B = this->Open(Sys, Faulted);
      if (B) Open.push_back(B);
      for (TClosed& C : ClosedAt)
        if (B && C.Handle == B) C.Until = Before;
      Set("context.system", B ? V::Ok : V::Deviates,
          B         ? "opened once the digitizing context was closed, handle " + HandleText(B)
          : Faulted ? std::string("the driver faulted in WTOpenA")
                    : "WTOpenA answered no handle");
      const bool Allows = Contexts >= 2;
      Set("context.second", B && Allows ? V::Deviates : V::NotMeasured,
          B ? "refused while another was open; IFC_NCONTEXTS says " + std::to_string(Contexts)
            : "the system context does not open even alone");
    }
  }

  // Enable, disable, and bring to the top.
  bool Overlapped = false;
  const HCTX Ctx = A ? A : B;
  if (Ctx && WinTab.WTEnable && WinTab.WTOverlap) {
    BOOL On = FALSE, Off = FALSE, Top = FALSE;
    Call("WTEnable", On, [&] { return WinTab.WTEnable(Ctx, TRUE); });
    Call("WTEnable", Off, [&] { return WinTab.WTEnable(Ctx, FALSE); });
    // The first context lies under the second: to the top is a change.
    Call("WTOverlap", Top, [&] { return WinTab.WTOverlap(Ctx, TRUE); });
    Overlapped = Top && A && B;
    if (Overlapped) Pump(kMessageWaitMs, WT_CTXOVERLAP - WT_DEFBASE, reinterpret_cast<WPARAM>(A));
    const auto Said = [](BOOL R) { return R ? std::string("answered non-zero") : "answered 0"; };
    Set("context.enable", On && Off && Top ? V::Ok : V::Deviates,
        "WTEnable(TRUE) " + Said(On) + ", WTEnable(FALSE) " + Said(Off) + ", WTOverlap " +
            Said(Top));
    Pump(kMessageWaitMs / 3);
  } else {
    Set("context.enable", V::NotMeasured,
        Ctx ? "WTEnable or WTOverlap is not exported" : "no context opened");
  }

  // Every context of the check's own closed; then calls on the closed handle.
  const std::vector<HCTX> Opened = Open;
  bool AllClosed = true;
  for (const HCTX H : Opened) AllClosed = Close(H) && AllClosed;
  if (Ctx) {
    std::vector<std::string> Answered;
    std::vector<std::string> Faults;
    const auto Try = [&](const char* Name, auto Do) {
      long long Result = 0;
      if (!Call(Name, Result, Do))
        Faults.push_back(Name);
      else if (Result)
        Answered.push_back(std::string(Name) + " " + std::to_string(Result));
    };
    if (WinTab.WTGetA) {
      wintabdriver::TGuardedBuffer Buffer;
      if (Buffer.Arm(sizeof(LOGCONTEXTA)))
        Try("WTGetA", [&]() -> long long {
          return WinTab.WTGetA(Ctx, reinterpret_cast<LOGCONTEXTA*>(Buffer.Data()));
        });
    }
    if (WinTab.WTEnable) Try("WTEnable", [&]() -> long long { return WinTab.WTEnable(Ctx, TRUE); });
    if (WinTab.WTQueueSizeGet)
      Try("WTQueueSizeGet", [&]() -> long long { return WinTab.WTQueueSizeGet(Ctx); });
    if (WinTab.WTPacketsPeek) {
      wintabdriver::TGuardedBuffer Buffer;
      if (Buffer.Arm(4096))
        Try("WTPacketsPeek",
            [&]() -> long long { return WinTab.WTPacketsPeek(Ctx, 1, Buffer.Data()); });
    }
    std::string Seen = Faults.empty() && Answered.empty()
                           ? "all answered 0 on the closed handle " + HandleText(Ctx)
                           : std::string();
    if (!Answered.empty()) Seen = "answered as if open: " + Join(Answered);
    if (!Faults.empty())
      Seen += (Seen.empty() ? "" : "; ") + std::string("the driver faulted in ") + Join(Faults);
    if (!AllClosed) Seen += (Seen.empty() ? "" : "; ") + std::string("WTClose answered 0");
    Set("context.closed", Seen.rfind("all answered 0", 0) == 0 ? V::Ok : V::Deviates, Seen);
  } else {
    Set("context.closed", V::NotMeasured, "no context opened");
  }

  // What still came for a closed context, the calls on its handle above included.
  if (ClosedAt.empty()) {
    Set("context.afterclose", V::NotMeasured,
        Opened.empty() ? "no context opened" : "WTClose answered 0");
  } else {
    Pump(kMessageWaitMs / 3);
    std::vector<std::string> Late;
    for (const TClosed& C : ClosedAt)
      for (std::size_t I = C.From; I < std::min(C.Until, Messages.size()); ++I) {
        const TContextMessage& M = Messages[I];
        if (M.Offset != WT_CTXCLOSE - WT_DEFBASE && M.Names(C.Handle) && Late.size() < 8)
          Late.push_back(std::string(MessageName(M.Offset)) + " for " + HandleText(C.Handle));
      }
    Set("context.afterclose", Late.empty() ? V::Ok : V::Deviates,
        Late.empty() ? "none came for the " + std::to_string(ClosedAt.size()) +
                           (ClosedAt.size() == 1 ? " context" : " contexts") + " closed"
                     : "came after the close: " + Join(Late));
  }

  // Which context messages came, for every context of the check's own.
  if (Opened.empty() && !A && !B && MostOpen == 0) {
    Set("context.messages", V::NotMeasured, "no context opened");
  } else {
    std::vector<std::string> Came, Missing;
    const auto Look = [&](const char* Name, UINT Offset, bool Expected, HCTX For) {
      if (!Expected) return;
      bool Any = false;
      for (const TContextMessage& M : Messages) Any = Any || M.Offset == Offset;
      if (For ? Arrived(Offset, For) : Any)
        Came.push_back(Name);
      else
        Missing.push_back(Name);
    };
    const HCTX First = Opened.empty() ? nullptr : Opened.front();
    Look("WT_CTXOPEN", WT_CTXOPEN - WT_DEFBASE, true, First);
    Look("WT_CTXUPDATE", WT_CTXUPDATE - WT_DEFBASE, Updated, nullptr);
    Look("WT_CTXOVERLAP", WT_CTXOVERLAP - WT_DEFBASE, Overlapped, nullptr);
    Look("WT_CTXCLOSE", WT_CTXCLOSE - WT_DEFBASE, true, First);
    Set("context.messages", Missing.empty() ? V::Ok : V::Deviates,
        (Came.empty() ? std::string("none came") : "came: " + Join(Came)) +
            (Missing.empty() ? "" : "; missing: " + Join(Missing)));
  }
  Set("counts.contexts",
      MostOpen == 0                                      ? V::NotMeasured
      : Contexts >= static_cast<std::uint32_t>(MostOpen) ? V::Ok
                                                         : V::Deviates,
      "IFC_NCONTEXTS says " + std::to_string(Contexts) + "; " + std::to_string(MostOpen) +
          (MostOpen == 1 ? " context" : " contexts") + " of the check's own open at once");
  DestroyWindow(Window);
  Window = nullptr;
}

void TRun::TimeRule() {
  const TSlowestCall Slowest = TakeSlowestDriverCall();
  char Ms[32];
  std::snprintf(Ms, sizeof(Ms), "%.1f ms", Slowest.Ms);
  Set("time.calls", Slowest.Ms < kSlowCallMs ? V::Ok : V::Deviates,
      std::to_string(Slowest.Calls) + " calls; the slowest " +
          (Slowest.Call.empty() ? std::string("(none)") : Slowest.Call) + ", " + Ms);
}

void TRun::All() {
  LARGE_INTEGER Begin, End, Frequency;
  QueryPerformanceCounter(&Begin);
  TakeSlowestDriverCall();
  LibraryRules();
  ItemRules();
  CountRules();
  DefaultRules();
  ContextRules();
  TimeRule();
  QueryPerformanceCounter(&End);
  QueryPerformanceFrequency(&Frequency);
  Check.Seconds =
      static_cast<double>(End.QuadPart - Begin.QuadPart) / static_cast<double>(Frequency.QuadPart);
  Check.Done = true;
}

void Counts(const TDriverCheck& Check, std::size_t (&Out)[3]) {
  for (const TRuleRow& R : Check.Rows) ++Out[static_cast<int>(R.Verdict)];
}

}  // namespace

const char* RuleVerdictName(TRuleVerdict Verdict) {
  switch (Verdict) {
    case TRuleVerdict::Ok:
      return "ok";
    case TRuleVerdict::Deviates:
      return "deviates";
    case TRuleVerdict::NotMeasured:
      break;
  }
  return "not measured";
}

void CheckDriverWithoutPen(TDriverCheck& Check, HMODULE Library) { TRun(Check, Library).All(); }

void MarkHung(TDriverCheck& Check, const std::string& Call, unsigned Seconds) {
  for (TRuleRow& R : Check.Rows)
    if (R.Key == "time.calls") {
      R.Verdict = TRuleVerdict::Deviates;
      R.Seen =
          Call + " did not return within " + std::to_string(Seconds) + " s; the check ended there";
    }
}

std::string DriverCheckText(const TDriverCheck& Check) {
  std::size_t N[3] = {};
  Counts(Check, N);
  char Time[32];
  std::snprintf(Time, sizeof(Time), "%.2f s", Check.Seconds);
  std::string Out = "The driver check of " + recording::ShownText(Check.Library) + "\n" +
                    recording::RuleCountsText(N[0], N[1], N[2]) +
                    (Check.Done ? std::string(", in ") + Time : "") + "\n\n";
  for (const TRuleRow& R : Check.Rows) {
    char Head[24];
    std::snprintf(Head, sizeof(Head), "%-13s", RuleVerdictName(R.Verdict));
    Out += Head + R.Rule + ": " + R.Seen + "\n";
    if (R.Verdict == TRuleVerdict::Deviates)
      Out +=
          "             the interface: " + R.Interface + "\n             hurts: " + R.Hurts + "\n";
  }
  return Out;
}

TValue DriverCheckDocument(const TDriverCheck& Check, const std::string& ProgramVersion) {
  std::size_t N[3] = {};
  Counts(Check, N);
  TValue Root = TValue::MakeObject();
  Root.Add("program", "Program", TValue::Str("PelkWinTabInfo"));
  Root.Add("version", "Version", TValue::Str(ProgramVersion));
  Root.Add("library", "Driver library", TValue::Str(Check.Library));
  TValue& C = Root.Add("driverCheck", "Driver check", TValue::MakeObject());
  C.Add("ok", "ok", TValue::Unsigned(N[0]));
  C.Add("deviates", "deviates", TValue::Unsigned(N[1]));
  C.Add("notMeasured", "not measured", TValue::Unsigned(N[2]));
  C.Add("done", "done", TValue::Boolean(Check.Done));
  char Seconds[32];
  std::snprintf(Seconds, sizeof(Seconds), "%.3f", Check.Seconds);
  C.Add("seconds", "seconds", TValue::Decimal(Seconds, Seconds));
  TValue& Rows = C.Add("rules", "Rules", TValue::MakeArray());
  for (const TRuleRow& R : Check.Rows) {
    TValue& Row = Rows.Push(R.Rule, TValue::MakeObject());
    Row.Add("key", "key", TValue::Str(R.Key));
    Row.Add("rule", "rule", TValue::Str(R.Rule));
    Row.Add("verdict", "verdict", TValue::Str(RuleVerdictName(R.Verdict)));
    Row.Add("seen", "seen", TValue::Str(R.Seen));
    Row.Add("interface", "interface", TValue::Str(R.Interface));
    Row.Add("hurts", "hurts", TValue::Str(R.Hurts));
  }
  return Root;
}

int RunDriverCheck(HMODULE Library, bool Json, const std::string& ProgramVersion) {
  TDriverCheck Check;
  const auto Print = [&] {
    if (Json)
      DataLine(RenderJson(DriverCheckDocument(Check, ProgramVersion), false));
    else
      DataText(DriverCheckText(Check));
  };
  // A call that never returns is the time rule's finding; what was found before it is printed.
  SetTimeoutReport([&](const std::string& Call) {
    MarkHung(Check, Call, DriverTimeoutSeconds());
    Print();
  });
  CheckDriverWithoutPen(Check, Library);
  SetTimeoutReport(nullptr);
  Print();
  return 0;
}

}  // namespace infotool
