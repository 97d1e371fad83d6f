/*
 * Checks a loaded Wintab driver against a fixed table of rules and leaves one row per rule, with a
 * verdict and its evidence, in the caller's TDriverCheck. A TRun first lists the whole table as
 * not measured, then its steps fill in rows by key. The steps feed one another: the library step
 * finds the path the item step passes on, the item step records reads through an observer and
 * takes the driver's counts from them, and the count step tests those counts. The calls made here
 * go through timed, fault-catching wrappers, so a faulting read becomes a finding and the run goes
 * on.
 */
#include "DriverCheck.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <utility>

#include "DriverCalls.h"
#include "DriverCheckRun.h"
#include "DriverReport.h"
#include "FileNames.h"
#include "Folders.h"
#include "InfoText.h"
#include "Machine.h"
#include "ShownText.h"
#include "WintabDriver.h"

namespace infotool {
namespace drivercheck {
namespace {

// A call this slow freezes, for as long, a program that makes it on its
// window's thread; Windows' own input expects an answer well within it.
constexpr double kSlowCallMs = 1000;

// One row of the table before it is measured. Key is the string the rule methods pass to Set, so a
// key changed here must change there too; the other three texts are copied into the row as they
// stand.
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

// At most a few of a long list, and how many more.
std::string Some(const std::vector<std::string>& Parts, std::size_t Most = 4) {
  // Six parts with Most at 4 give the first four and "and 2 more"; a list of exactly Most parts is
  // shown whole.
  if (Parts.size() <= Most) return Join(Parts);
  std::vector<std::string> First(Parts.begin(), Parts.begin() + static_cast<std::ptrdiff_t>(Most));
  return Join(First) + " and " + std::to_string(Parts.size() - Most) + " more";
}

// Folds A to Z only. The bytes of a multi-byte UTF-8 letter are all above 0x7F, so they pass
// through unchanged and the text stays valid.
std::string Lower(std::string Text) {
  for (char& C : Text)
    if (C >= 'A' && C <= 'Z') C = static_cast<char>(C - 'A' + 'a');
  return Text;
}

// Names a category for messages and for the timeout's call name. The device, cursor and extension
// categories are a base plus a number below 100, so WTI_DEVICES + 3 reads "WTI_DEVICES+3"; a
// category outside the known ones is shown as its plain number.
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
  // A text has no fixed size, so ShapeOf leaves Size at 0 when Text is true. With both at their
  // defaults, ItemRules makes neither the text test nor the type test.
  bool Text = false;
  std::uint32_t Size = 0;  // 0: any
};

// The table behind items.text and items.types. An index past the ones listed for its category
// gives Any, so an item a driver adds of its own is never held to a type.
TItemShape ShapeOf(std::uint32_t Category, std::uint32_t Index) {
  const TItemShape Text{true, 0}, Any{false, 0};
  const auto Fixed = [](std::uint32_t Size) { return TItemShape{false, Size}; };
  if (Category == WTI_INTERFACE) {
    if (Index == IFC_WINTABID) return Text;
    if (Index == IFC_SPECVERSION || Index == IFC_IMPLVERSION) return Fixed(2);
    // The text and the two 2-byte versions have returned above; what remains up to IFC_NMANAGERS
    // is held to 4 bytes.
    return Index <= IFC_NMANAGERS ? Fixed(4) : Any;
  }
  if (Category == WTI_STATUS) return Index >= 1 && Index <= STA_SYSBTNUSE ? Fixed(4) : Any;
  if (Category == WTI_DEFCONTEXT || Category == WTI_DEFSYSCTX) {
    if (Index == 0) return Fixed(sizeof(LOGCONTEXTA));
    if (Index == CTX_NAME) return Text;
    // The whole record and the name are taken above, so this covers the settings from CTX_OPTIONS
    // on. They are the same 4-byte fields that RecordAgrees walks through.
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
        // Three AXIS structures in a row, one for each angle: 3 * 16 = 48 bytes.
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
        // One byte for each of 32 buttons.
        return Fixed(32);
      case CSR_NPBTNMARKS:
      case CSR_TPBTNMARKS:
        // Two 4-byte marks, the press and the release point.
        return Fixed(8);
      case CSR_NPRESPONSE:
      case CSR_TPRESPONSE:
        // A response curve has as many entries as the driver chooses, so no size can be held
        // against it.
        return Any;
      default:
        return Index >= CSR_ACTIVE && Index <= CSR_TYPE ? Fixed(4) : Any;
    }
  }
  if (Category >= WTI_EXTENSIONS && Category < WTI_EXTENSIONS + 100) {
    if (Index == EXT_NAME) return Text;
    if (Index == EXT_TAG || Index == EXT_MASK) return Fixed(4);
    // Two 4-byte sizes, for the absolute and the relative form of the extension's packet data.
    if (Index == EXT_SIZE) return Fixed(8);
  }
  return Any;
}

// The observer that ItemRules installs; Context is the run's Items map. ReadInfo reports a read
// here once it is finished, failed ones included. A second read of the same item replaces the
// first, so the map holds the latest answer for an item.
void KeepItem(void* Context, const wintabdriver::TItemRead& R) {
  auto& Items = *static_cast<std::map<std::uint64_t, TSeenItem>*>(Context);
  // Category in the upper half, index in the lower: category 1, index 2 becomes 0x100000002. The
  // cast must come before the shift, as shifting a 32-bit value by 32 is undefined. The map's
  // order is then category first and index second, which is the order the findings are listed in.
  TSeenItem& I = Items[(static_cast<std::uint64_t>(R.Category) << 32) | R.Index];
  I.Category = R.Category;
  I.Index = R.Index;
  I.SizeKnown = R.SizeKnown;
  I.Faulted = R.Faulted;
  I.TooLarge = R.TooLarge;
  I.Overrun = R.Overrun;
  I.Reported = R.Reported;
  I.Fetched = R.Fetched;
  // R.Bytes points into the vector of the read that is being reported, so the bytes are copied
  // before that read's owner lets them go. A failed read has Size 0 and leaves an empty vector.
  I.Bytes.assign(R.Bytes, R.Bytes + R.Size);
}

std::string ItemName(const TSeenItem& I) {
  return CategoryName(I.Category) + " item " + std::to_string(I.Index);
}

// A size query, guarded: 0 also when the driver faults.
std::uint32_t SizeQuery(std::uint32_t Category, std::uint32_t Index) {
  // This asks the driver through CallDriver and not through ReadInfo, so the query is timed and
  // guarded but no observer hears of it, and Items stays as the dump left it.
  std::uint32_t Size = 0;
  auto Query = [&] { Size = wintabdriver::Info(Category, Index, nullptr); };
  try {
    if (!CallDriver(
            "WTInfoA(" + CategoryName(Category) + ", " + std::to_string(Index) + ", size query)",
            Query))
      return 0;
  } catch (const std::exception&) {
    // An exception counts as no answer, like a fault, so a loop over device or cursor numbers goes
    // on with the next one.
    return 0;
  }
  return Size;
}

}  // namespace

// The separator is added only once Out holds something: "a" and "b" with "; " give "a; b", and an
// empty list gives an empty text.
std::string Join(const std::vector<std::string>& Parts, const char* Between) {
  std::string Out;
  for (const std::string& P : Parts) Out += (Out.empty() ? "" : Between) + P;
  return Out;
}

// Every rule gets its row before anything is measured, in the table's order. If a later step
// throws, the rules it did not reach still appear, with the text that the check ended before them.
// Clearing first lets the same TDriverCheck be used for another run.
TRun::TRun(TDriverCheck& Check, HMODULE Library) : Check(Check), Library(Library) {
  Check.Rows.clear();
  for (const TRuleText& R : kRules)
    Check.Rows.push_back(
        {R.Key, R.Rule, R.Interface, "the check ended before it", V::NotMeasured, R.Hurts});
}

// Judges the file and its export table; no rule here needs an answer from WTInfoA. It must run
// before ItemRules, which hands the Check.Library set here to the report reader.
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
  // On success the result is the length without the ending zero; for a buffer that is too small it
  // is the size needed, and on failure 0. The test for more than 0 and less than MAX_PATH rules
  // out both failures, here and in the two calls below.
  UINT Length = GetSystemDirectoryW(Folder, MAX_PATH);
  const std::string Own = Length > 0 && Length < MAX_PATH
                              ? filenames::WideToUtf8(std::wstring(Folder, Length))
                              : std::string();
  std::string Other;
  // Says whether this Windows runs programs of both widths. For a 64-bit program that is certain;
  // a 32-bit one has to ask.
  bool Wow64 = sizeof(void*) == 8;
  if (sizeof(void*) == 8) {
    Length = GetSystemWow64DirectoryW(Folder, MAX_PATH);
    if (Length > 0 && Length < MAX_PATH)
      Other = filenames::WideToUtf8(std::wstring(Folder, Length));
  } else {
    BOOL Is = FALSE;
    using TIsWow64 = BOOL(WINAPI*)(HANDLE, PBOOL);
    // Looked up at run time, so a Windows without this function leaves Wow64 false instead of
    // refusing to load the program.
    auto IsWow64 = reinterpret_cast<TIsWow64>(reinterpret_cast<void (*)()>(
        GetProcAddress(GetModuleHandleA("kernel32.dll"), "IsWow64Process")));
    Wow64 = IsWow64 && IsWow64(GetCurrentProcess(), &Is) && Is;
    // A 32-bit program sees the 64-bit system folder only by this name.
    Length = GetWindowsDirectoryW(Folder, MAX_PATH);
    // Under the name System32, a 32-bit program's file access is redirected to SysWOW64, and the
    // 32-bit copy would be compared with itself.
    if (Wow64 && Length > 0 && Length < MAX_PATH)
      Other = filenames::WideToUtf8(std::wstring(Folder, Length)) + "\\Sysnative";
  }
  if (!Wow64) {
    Set("library.otherwidth", V::NotMeasured, "32-bit Windows: programs of one width only");
  } else {
    recording::TLibraryFile Mine, Theirs;
    // For a 32-bit program on 64-bit Windows, Own is spelled System32 but its file access lands in
    // SysWOW64, so Mine is still the copy of the program's own width.
    const bool HaveMine = !Own.empty() && Describe(JoinPath(Own, "wintab32.dll"), Mine);
    const bool HaveTheirs = !Other.empty() && Describe(JoinPath(Other, "wintab32.dll"), Theirs);
    const char* OtherBits = sizeof(void*) == 8 ? "32-bit" : "64-bit";
    const char* OwnBits = sizeof(void*) == 8 ? "64-bit" : "32-bit";
    // Versions are compared as plain text. Two copies that both lack a version therefore agree,
    // and the row says "no version".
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
  // "C:\Tools\info.exe" is cut to "C:\Tools" before the library's name is joined to it.
  const std::string Beside =
      JoinPath(Program.substr(0, Program.find_last_of('\\')), "wintab32.dll");
  // The order of the branches below matters. Under Wine, Path can equal Beside although that file
  // did not answer, so the Wine case has to be tested before the two paths are compared, or the
  // row would come out as Ok. The paths are compared without regard to case, as Windows treats
  // file names.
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

  // A missing export goes into one of these two lists, so a name is never reported under both
  // rules.
  std::vector<std::string> Window, Others;
  const std::set<std::string> Six = {"WTInfoA",  "WTOpenA",  "WTClose",
                                     "WTPacket", "WTEnable", "WTGetA"};
  int Count = 0;
#define PL_CHECK_EXPORT(name, result, params) \
  ++Count;                                    \
  if (!GetProcAddress(Library, #name)) (Six.count(#name) ? Window : Others).push_back(#name);
  // Expands to one lookup for each entry point of the shared list. GetProcAddress only finds the
  // address; nothing in the driver is called.
  PL_WINTAB_ENTRY_POINTS(PL_CHECK_EXPORT)
#undef PL_CHECK_EXPORT
  Set("library.window", Window.empty() ? V::Ok : V::Deviates,
      Window.empty() ? "all six exported" : "not exported: " + Join(Window));
  // The six names must stay in the shared list for this subtraction to hold: with 37 entries, 37 -
  // 6 gives "all 31 others exported".
  Set("library.exports", Others.empty() ? V::Ok : V::Deviates,
      Others.empty() ? "all " + std::to_string(Count - 6) + " others exported"
                     : "not exported: " + Some(Others, 8));
}

// Reads everything once and then judges the recorded answers, so most of these rules rest on the
// same reads. It also sets the four counts, so it has to run before CountRules.
void TRun::ItemRules() {
  // Every item the dump reads, as the driver answers it.
  wintabdriver::SetItemObserver(&KeepItem, &Items);
  // Needed only to drive the reads; what the rules use is what KeepItem recorded meanwhile.
  TDriverReport Report;
  try {
    ReadDriverReport(Report, {}, Check.Library);
  } catch (...) {
    // The observer holds a pointer to this run's Items, so it is removed on both ways out. Left in
    // place, it would be called with a dangling pointer once the run is gone, and the reads of
    // later steps would change the map.
    wintabdriver::SetItemObserver(nullptr, nullptr);
    throw;
  }
  wintabdriver::SetItemObserver(nullptr, nullptr);

  std::vector<std::string> Size, Overrun, Faults, Text, Types;
  std::uint32_t Largest = 0;
  std::size_t Answered = 0, Texts = 0, Typed = 0;
  for (const auto& [Key, I] : Items) {
    // ReadInfo reports an overrun as a fault too, so Overrun is tested first; otherwise a write
    // past the end would be listed as a plain fault.
    if (I.Overrun)
      Overrun.push_back(ItemName(I) + ": size " + std::to_string(I.Reported) + ", written past it");
    else if (I.Faulted)
      Faults.push_back(ItemName(I));
    // Past this line an item has a believable size and both of its calls returned. An item whose
    // fetch copied nothing still passes: with size 4 and 0 bytes read it counts as answered and is
    // listed under items.size as "size 4, read 0".
    if (!I.SizeKnown || I.Faulted || I.TooLarge || I.Reported == 0) continue;
    ++Answered;
    Largest = std::max(Largest, I.Reported);
    if (I.Fetched != I.Reported)
      Size.push_back(ItemName(I) + ": size " + std::to_string(I.Reported) + ", read " +
                     std::to_string(I.Fetched));
    const TItemShape Shape = ShapeOf(I.Category, I.Index);
    // Without the Fetched test, a fetch that copied nothing would also be blamed for a missing
    // zero byte, although items.size already lists it.
    if (Shape.Text && I.Fetched) {
      ++Texts;
      // Bytes holds no more than the driver says it copied. "Pen" with size 4 passes on its ending
      // zero; with size 3 it is listed as "(3 bytes)".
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
  // Items with an overrun are not in Answered, so a driver whose every answer overran would look
  // like one that gave none. The second test keeps that finding.
  if (!Answered && Overrun.empty())
    Set("items.overrun", V::NotMeasured, "no item answered");
  else
    Set("items.overrun", Overrun.empty() ? V::Ok : V::Deviates,
        Overrun.empty() ? "none of " + Of +
                              " written past its size (guard bytes and a no-access page after "
                              "each)"
                        : Some(Overrun));
  // This rule has no "not measured" case: a read that answers 0 has still returned, which is all
  // it asks for.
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
  // By the interface, category 0 with index 0 and no buffer asks for the size of the largest item.
  // If the largest seen is 172, an answer of 172 or 256 is fine and 128 deviates; a query that
  // faults gives 0 and deviates as well.
  const std::uint32_t Whole = SizeQuery(0, 0);
  if (!Largest)
    Set("items.category", V::NotMeasured, "no item answered");
  else
    Set("items.category", Whole >= Largest ? V::Ok : V::Deviates,
        "answers " + std::to_string(Whole) + "; the largest item is " + std::to_string(Largest) +
            " bytes");

  // Takes a count from the recorded reads without asking the driver again. An item that was never
  // read, or whose read failed, gives 0, so CountRules cannot tell it from a stated 0.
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

namespace {

// Shows at most eight: ten numbers give the first eight and "and 2 more".
std::string Numbers(const std::vector<std::uint32_t>& List) {
  std::vector<std::string> Parts;
  for (std::uint32_t N : List) Parts.push_back(std::to_string(N));
  return Parts.empty() ? std::string("none") : Some(Parts, 8);
}

}  // namespace

// Compares what the driver states with what answers when asked number by number. It uses the
// counts from ItemRules, and its loops have fixed limits, so a wild count cannot keep them
// running.
void TRun::CountRules() {
  {
    std::vector<std::uint32_t> Answer;
    // The loop includes Probe, so it asks for two numbers past the last one counted: a count of 1
    // asks for 0, 1 and 2. The cap holds for a count far too large.
    const std::uint32_t Probe = std::min<std::uint32_t>(Devices, kMaxDevices) + 1;
    for (std::uint32_t I = 0; I <= Probe; ++I)
      if (SizeQuery(WTI_DEVICES + I, DVC_NAME) || SizeQuery(WTI_DEVICES + I, DVC_HARDWARE))
        Answer.push_back(I);
    bool Match = Answer.size() == std::min(Devices, Probe);
    // The right number of answers is not enough, they must also be numbered from 0 without a gap.
    // For a count of 2, the answers 0 and 1 match; 0 and 2 have the right size but fail at the
    // second.
    for (std::size_t I = 0; Match && I < Answer.size(); ++I) Match = Answer[I] == I;
    const std::string Seen =
        "IFC_NDEVICES says " + std::to_string(Devices) + "; devices answering: " + Numbers(Answer);
    // A count of 0 with nothing answering is consistent, but without a tablet it proves nothing
    // about the driver.
    if (Devices == 0 && Answer.empty())
      Set("counts.devices", V::NotMeasured, Seen + " (no tablet)");
    else
      Set("counts.devices", Match ? V::Ok : V::Deviates, Seen);
  }
  {
    std::vector<std::uint32_t> Answer, Beyond;
    // Goes through the whole range whatever the count says, as the numbers past the count are the
    // ones looked for. Either of the two items is enough for a cursor to count as there.
    for (std::uint32_t I = 0; I < kMaxCursors; ++I)
      if (SizeQuery(WTI_CURSORS + I, CSR_NAME) || SizeQuery(WTI_CURSORS + I, CSR_PKTDATA)) {
        Answer.push_back(I);
        // With a count of 3 and cursors 0 to 3 answering, number 3 is beyond it. A number below
        // the count that stays silent is no deviation here, but the list of answers shows the gap.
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
    // Extensions are counted up to the first number without a name, so the text itself is read: an
    // item that answers with an empty text ends the list as well.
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
  // Zeroed first, so that an answer shorter than the structure leaves zeros in the fields it lacks
  // and not what Out held before. A longer answer is cut to the structure's size. When the read
  // fails, Out is left untouched.
  Out = LOGCONTEXTA{};
  std::memcpy(&Out, R.Bytes.data(), std::min(R.Bytes.size(), sizeof(Out)));
  return true;
}

// Reads the context's items one by one and holds each against the same field of the record already
// read. A null Whole means the record did not answer.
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
    // An item that does not answer is left out, not counted as a difference; Compared tells the
    // reader how many were really held against the record.
    if (Item.Result != TItemRead::Answered) continue;
    ++Compared;
    // The name is compared as text because the record holds it in a field of fixed length, while
    // the item may be as short as the name.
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
    // The offset At is 40 for CTX_OPTIONS and 44 for the item after it; the last, CTX_SYSSENSY,
    // starts at 168 and ends at the record's 172 bytes. Copying 4 raw bytes lets one loop serve
    // fields of different 32-bit types.
    std::uint32_t Field = 0;
    std::memcpy(&Field, Bytes + At, 4);
    // Compared bit for bit as unsigned, but shown as signed below, since extents can be negative:
    // 4294966216 reads as -1080.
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

// Both records stay in the run together with a flag each, because a zeroed record alone does not
// say whether the driver answered.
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
      // A device that does not state its fields gives nothing to compare with. If that is so for
      // both contexts, Stated stays false and the rule is not measured.
      if (Device.Result != TItemRead::Answered) continue;
      Stated = true;
      const std::uint32_t Has = infotext::LowDword(Device.Bytes.data(), Device.Bytes.size());
      // Leaves the bits asked for that the device lacks: asking for 7 where the device has 5
      // leaves 2.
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
      // H above is the height without its sign, so -1080 and 1080 compare alike. The bounding box
      // starts from a real monitor and not from zeros, which would stretch it to the point 0, 0.
      // Monitors spanning -1280 to 0 and 0 to 1920 give a left edge of -1280 and a width of 3200.
      recording::TMonitor All = Monitors.front();
      bool One = false;
      for (const recording::TMonitor& M : Monitors) {
        All.Left = std::min(All.Left, M.Left);
        All.Top = std::min(All.Top, M.Top);
        All.Right = std::max(All.Right, M.Right);
        All.Bottom = std::max(All.Bottom, M.Bottom);
        // Only an exact fit counts; an area one pixel off in position or size is not that monitor.
        One = One || (X == M.Left && Y == M.Top && W == M.Right - M.Left && H == M.Bottom - M.Top);
      }
      const bool Whole =
          X == All.Left && Y == All.Top && W == All.Right - All.Left && H == All.Bottom - All.Top;
      const auto Area = [](std::int32_t L, std::int32_t T, std::int32_t Wd, std::int32_t Ht) {
        return std::to_string(Wd) + " x " + std::to_string(Ht) + " at " + std::to_string(L) + ", " +
               std::to_string(T);
      };
      // With a single monitor Whole and One are both true; Whole is tested first, so the note
      // about one monitor appears only when there are others.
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

// Judges the tally that TDriverCallScope keeps, so it sees calls that have ended. A call that
// outlasts the watchdog's limit never gets here, as the process ends with that call's name.
void TRun::TimeRule() {
  const TSlowestCall Slowest = TakeSlowestDriverCall();
  char Ms[32];
  std::snprintf(Ms, sizeof(Ms), "%.1f ms", Slowest.Ms);
  // 999.9 ms still passes; exactly 1000 deviates.
  Set("time.calls", Slowest.Ms < kSlowCallMs ? V::Ok : V::Deviates,
      std::to_string(Slowest.Calls) + " calls; the slowest " +
          (Slowest.Call.empty() ? std::string("(none)") : Slowest.Call) + ", " + Ms);
}

void TRun::All() {
  LARGE_INTEGER Begin, End, Frequency;
  QueryPerformanceCounter(&Begin);
  // The result is dropped on purpose: this empties the tally, so calls made before the check are
  // not counted against it.
  TakeSlowestDriverCall();
  // The steps depend on this order: ItemRules needs the path from here, CountRules needs the
  // counts from ItemRules, and TimeRule comes last so that the calls of the other steps are in its
  // tally.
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
  // Reached only when no step threw, so Done tells a full run from one that broke off with rows
  // still unmeasured.
  Check.Done = true;
}

}  // namespace drivercheck

const char* RuleVerdictName(TRuleVerdict Verdict) {
  switch (Verdict) {
    case TRuleVerdict::Ok:
      return "ok";
    case TRuleVerdict::Deviates:
      return "deviates";
    case TRuleVerdict::NotMeasured:
      break;
  }
  // Serves NotMeasured and also a value outside the enumeration, so the caller never gets a null
  // pointer. Leaving out a default case lets a compiler warn when a new verdict has no name.
  return "not measured";
}

// The run lives only for this statement; what remains is what it wrote into Check. An exception
// from a step passes on to the caller, with the rows filled so far kept. Library must stay loaded
// until this returns, as its exports are looked up on the way.
void CheckDriverWithoutPen(TDriverCheck& Check, HMODULE Library) {
  drivercheck::TRun(Check, Library).All();
}

}  // namespace infotool
