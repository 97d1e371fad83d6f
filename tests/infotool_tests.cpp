// PelkWinTabInfo.exe against the simulated driver, against drivers that
// answer nonsense or lack entry points, and where there is no driver.
#include "TextFiles.h"
#include "ToolRunner.h"
#include "WrittenRecording.h"

namespace {

TEST(InfoTool, SimulatedDriverAsText) {
  const ToolRun Run = RunTool("", Simulated());
  EXPECT_EQ(Run.Exit, 0u) << Run.Err;
  EXPECT_EQ(Run.Err, "");
  const char* const Expected[] = {
      "Program: PelkWinTabInfo",
      "Interface (WTI_INTERFACE)",
      "  WinTab ID (IFC_WINTABID): Pelk Simulated Tablet Driver 1.0",
      "  Specification version (IFC_SPECVERSION): 1.4",
      "  Implementation version (IFC_IMPLVERSION): 1.0",
      "  Devices (IFC_NDEVICES): 1",
      "  Cursors (IFC_NCURSORS): 2",
      "  Context options (IFC_CTXOPTIONS): 0xC00F SYSTEM|PEN|MESSAGES|CSRMESSAGES|MGNINSIDE|MARGIN",
      "  Buttons in use (STA_BUTTONUSE): 0x0007",
      "Default digitizing context (WTI_DEFCONTEXT)",
      "  Name (CTX_NAME): Pelk Digitizing Context",
      "  Packet data (CTX_PKTDATA): 0x05FF "
      "CONTEXT|STATUS|TIME|CHANGED|SERIAL_NUMBER|CURSOR|BUTTONS|X|Y|NORMAL_PRESSURE",
      "  Input extent X (CTX_INEXTX): 30480",
      "  Sensitivity X (CTX_SENSX): 1",
      "Default system context (WTI_DEFSYSCTX)",
      "  Name (CTX_NAME): Pelk System Context",
      "  Options (CTX_OPTIONS): 0x0001 SYSTEM",
      "  Device 0 (WTI_DEVICES+0)",
      "    Name (DVC_NAME): Pelk Sim Tablet PTZ-630",
      "    Hardware (DVC_HARDWARE): 0x000C HARDPROX|PHYSID_CURSORS",
      "    Packet data (DVC_PKTDATA): 0x3DFF "
      "CONTEXT|STATUS|TIME|CHANGED|SERIAL_NUMBER|CURSOR|BUTTONS|X|Y|NORMAL_PRESSURE|TANGENT_"
      "PRESSURE|ORIENTATION|ROTATION",
      "    X axis (DVC_X): min 0, max 30480, units centimeters, resolution 1000",
      "    Normal pressure (DVC_NPRESSURE): min 0, max 8191, units none, resolution 0",
      "    Orientation (DVC_ORIENTATION)",
      "      altitude: min -900, max 900, units circle, resolution 3600",
      "    Plug and Play ID (DVC_PNPID): PLK0630",
      "  Cursor 0 (WTI_CURSORS+0)",
      "    Name (CSR_NAME): Pressure Stylus",
      "    Button names (CSR_BTNNAMES): Tip, Lower Side, Upper Side",
      "    Normal pressure response (CSR_NPRESPONSE): 0 1170 2340 3510 4680 5850 7020 8191",
      "    Physical ID (CSR_PHYSID): 0x0A1B2C3D",
      "    Capabilities (CSR_CAPABILITIES): 0x0005 MULTIMODE|INVERT",
      "  Cursor 1 (WTI_CURSORS+1)",
      "    Name (CSR_NAME): Eraser",
      "    Button names (CSR_BTNNAMES): Eraser Tip, Lower Side, Upper Side",
      "    Type (CSR_TYPE): 0x082A",
      "  Extension 0 (WTI_EXTENSIONS+0)",
      "    Name (EXT_NAME): Pelk Function Keys",
      "    Cursor data (EXT_CURSORS): 8 bytes: 00 00 00 00 00 00 00 00",
      "  Devices: 1 reported, 1 shown",
      "  Extensions: 1 reported, 1 shown",
      "Notes: (none)",
  };
  for (const char* Line : Expected) EXPECT_TRUE(HasLine(Run.Out, Line)) << Line;
  EXPECT_FALSE(HasLine(Run.Out, "  Extension 1 (WTI_EXTENSIONS+1)"));
}

TEST(InfoTool, SimulatedDriverAsJson) {
  const ToolRun Run = RunTool("--json", Simulated());
  EXPECT_EQ(Run.Exit, 0u) << Run.Err;
  recording::TJson Root;
  std::string Error;
  ASSERT_TRUE(ReadJson(Run.Out, Root, Error)) << Error;
  const struct {
    const char* Path;
    const char* Value;
    recording::TJson::TKind Type;
  } Cases[] = {
      {"program", "PelkWinTabInfo", recording::TJson::String},
      {"wineBuiltin", "false", recording::TJson::Bool},
      {"interface.wintabid", "Pelk Simulated Tablet Driver 1.0", recording::TJson::String},
      {"interface.specversion", "1.4", recording::TJson::String},
      {"interface.ndevices", "1", recording::TJson::Number},
      {"interface.ctxoptions.value", "49167", recording::TJson::Number},
      {"interface.ctxoptions.names.5", "MARGIN", recording::TJson::String},
      {"status.system", "true", recording::TJson::Bool},
      {"defaultContext.name", "Pelk Digitizing Context", recording::TJson::String},
      {"defaultContext.pktdata.value", "1535", recording::TJson::Number},
      {"defaultContext.sensx", "1", recording::TJson::Number},
      {"defaultContext.btndnmask", "4294967295", recording::TJson::Number},
      {"defaultSystemContext.options.names.0", "SYSTEM", recording::TJson::String},
      {"devices.0.name", "Pelk Sim Tablet PTZ-630", recording::TJson::String},
      {"devices.0.pktdata.value", "15871", recording::TJson::Number},
      {"devices.0.pktdata.names.12", "ROTATION", recording::TJson::String},
      {"devices.0.x.max", "30480", recording::TJson::Number},
      {"devices.0.x.resolution", "1000", recording::TJson::Number},
      {"devices.0.x.unitsName", "centimeters", recording::TJson::String},
      {"devices.0.orientation.1.min", "-900", recording::TJson::Number},
      {"devices.0.orientation.1.units", "3", recording::TJson::Number},
      {"devices.0.npressure.max", "8191", recording::TJson::Number},
      {"cursors.0.name", "Pressure Stylus", recording::TJson::String},
      {"cursors.1.btnnames.0", "Eraser Tip", recording::TJson::String},
      {"cursors.1.btnnames.2", "Upper Side", recording::TJson::String},
      {"cursors.0.npbtnmarks.1", "120", recording::TJson::Number},
      {"cursors.0.sysbtnmap.2", "7", recording::TJson::Number},
      {"cursors.0.physid", "169552957", recording::TJson::Number},
      {"cursors.1.mode", "1", recording::TJson::Number},
      {"extensions.0.name", "Pelk Function Keys", recording::TJson::String},
      {"extensions.0.axes.0.max", "15", recording::TJson::Number},
      {"counts.cursors.reported", "2", recording::TJson::Number},
      {"counts.extensions.shown", "1", recording::TJson::Number},
  };
  for (const auto& C : Cases) {
    const recording::TJson* N = JsonAt(Root, C.Path);
    EXPECT_EQ(Canonical(N), C.Value) << C.Path;
    if (N) {
      EXPECT_EQ(N->Kind, C.Type) << C.Path;
    }
  }
  ASSERT_NE(JsonAt(Root, "cursors"), nullptr);
  EXPECT_EQ(JsonAt(Root, "cursors")->Items.size(), 2u);
  EXPECT_EQ(JsonAt(Root, "extensions")->Items.size(), 1u);
  EXPECT_EQ(JsonAt(Root, "notes")->Items.size(), 0u);
}

// Drivers that answer nonsense: the tool ends in time, bounded, with valid JSON
// and the exit code the setup calls for.
TEST(InfoTool, HostileAndRandomDrivers) {
  constexpr DWORD kEither = 0xFFFFFFFF;  // random answers decide whether a device is reported
  const struct {
    const char* Setup;
    DWORD Exit;
    const char* Says[2];  // lines of the text output
  } Cases[] = {
      {"u32=1,4,2147483648;u32=1,5,4294967295",
       0,
       {"  the driver reports 2147483648 devices; the first 16 are shown"}},
      {"quirk=100,1,40,40,40,1", 0, {"    Name (DVC_NAME): (driver fault)"}},
      {"quirk=1,1,4294967295,0,0,0", 0, {"  WinTab ID (IFC_WINTABID): (impossible size)"}},
      {"quirk=200,1,8,8,8,0", 0, {"    Name (CSR_NAME): Pressure"}},
      // A fetch that writes past the size its query gave: a little is seen
      // in the guard bytes, a lot faults on the page after them.
      {"quirk=100,1,8,24,8,0",
       0,
       {"    Name (DVC_NAME): (driver fault)",
        "  WTI_DEVICES+0 DVC_NAME: the driver wrote past the 8 bytes it gave as the item's size"}},
      {"quirk=100,1,8,9000,8,0",
       0,
       {"    Name (DVC_NAME): (driver fault)", "  WTI_DEVICES+0 DVC_NAME: the driver faulted"}},
      {"quirk=100,12,4,4,4,0", 0, {}},
      {"u32=1,5,40", 0, {"  Cursors: 40 reported, 40 shown"}},
      {"text=100,1,Tab\x01\x1b[31mRed", 0, {"    Name (DVC_NAME): Tab\\x01\\x1B[31mRed"}},
      // A size, then a fetch that copies nothing: no answer, not a zero.
      {"quirk=100,1,24,0,0,0",
       0,
       {"    Name (DVC_NAME): (no answer)",
        "  WTI_DEVICES+0 DVC_NAME: the driver reported 24 bytes, then copied none"}},
      {"quirk=1,4,4,0,0,0",
       3,
       {"  Devices (IFC_NDEVICES): (no answer)",
        "  WTI_INTERFACE IFC_NDEVICES: the driver reported 4 bytes, then copied none"}},
      {"u32=1,4,0", 3, {"  Devices (IFC_NDEVICES): 0", "Devices: (none)"}},
      {"random=1", kEither, {}},
      {"random=2", kEither, {}},
      {"random=77", kEither, {}},
      {"random=31337", kEither, {}},
  };
  for (const auto& C : Cases) {
    for (const bool Json : {false, true}) {
      if (!Json && !C.Says[0]) continue;
      SCOPED_TRACE(std::string(C.Setup) + (Json ? " --json" : ""));
      const ToolRun Run = RunTool(Json ? "--json" : "", Simulated(C.Setup));
      if (C.Exit == kEither)
        EXPECT_TRUE(Run.Exit == 0 || Run.Exit == 3) << Run.Exit << " " << Run.Err;
      else
        EXPECT_EQ(Run.Exit, C.Exit) << Run.Err;
      EXPECT_LT(Run.Out.size(), 4u << 20);
      EXPECT_LT(Run.Ms, 30000u);
      if (Json) {
        recording::TJson Root;
        std::string Error;
        EXPECT_TRUE(ReadJson(Run.Out, Root, Error)) << Error;
      } else {
        for (const char* Line : C.Says)
          if (Line) {
            EXPECT_TRUE(HasLine(Run.Out, Line)) << Line << "\n" << Run.Out.substr(0, 4000);
          }
      }
    }
  }
}

// Wine's driver numbers cursors from 1 and reports one fewer than answer:
// every cursor a device declares, and every other that answers, is listed.
TEST(InfoTool, CursorsBeyondTheReportedCount) {
  const struct {
    const char* Setup;
    std::vector<const char*> Says;
    std::vector<std::pair<const char*, const char*>> Json;  // path, value
  } Cases[] = {
      {"cursorsfrom=1",
       {"  Cursor 0 (WTI_CURSORS+0): (no item answers)", "  Cursor 1 (WTI_CURSORS+1)",
        "    Name (CSR_NAME): Pressure Stylus",
        "  Cursor 2 (WTI_CURSORS+2), beyond the reported count, of device 0",
        "    Name (CSR_NAME): Eraser",
        "  cursor 2, of device 0, beyond the 2 cursors the driver reports (IFC_NCURSORS)",
        "  Cursors: 2 reported, 3 shown, 1 beyond the reported count"},
       {{"cursors.0.index", "0"},
        {"cursors.0.name", "null"},
        {"cursors.1.declaredBy.0", "0"},
        {"cursors.2.index", "2"},
        {"cursors.2.beyondReported", "true"},
        {"cursors.2.name", "Eraser"},
        {"counts.cursors.beyondReported", "1"}}},
      // The device declares none: the eraser is found because it answers.
      {"cursorsfrom=1;u32=100,3,0",
       {"  Cursor 1 (WTI_CURSORS+1)", "  Cursor 2 (WTI_CURSORS+2), beyond the reported count",
        "    Name (CSR_NAME): Eraser",
        "  cursor 2 answers beyond the 2 cursors the driver reports (IFC_NCURSORS)"},
       {{"cursors.2.name", "Eraser"}, {"cursors.2.beyondReported", "true"}}},
      // The device declares cursors that do not answer, past the reported count.
      {"u32=100,3,4",
       {"  Cursor 1 (WTI_CURSORS+1)",
        "  Cursor 3 (WTI_CURSORS+3), beyond the reported count, of device 0: (no item answers)"},
       {{"cursors.3.index", "3"}, {"cursors.3.name", "null"}, {"counts.cursors.shown", "4"}}},
      // Numbered from 0 as the count says: nothing beyond.
      {"",
       {"  Cursor 1 (WTI_CURSORS+1)", "  Cursors: 2 reported, 2 shown"},
       {{"counts.cursors.beyondReported", "0"}, {"cursors.1.beyondReported", "false"}}},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Setup);
    const ToolRun Text = RunTool("", Simulated(C.Setup));
    EXPECT_EQ(Text.Exit, 0u) << Text.Err;
    for (const char* Line : C.Says)
      EXPECT_TRUE(HasLine(Text.Out, Line)) << Line << "\n" << Text.Out;
    const ToolRun Json = RunTool("--json", Simulated(C.Setup));
    recording::TJson Root;
    std::string Error;
    ASSERT_TRUE(ReadJson(Json.Out, Root, Error)) << Error;
    for (const auto& [Path, Value] : C.Json)
      EXPECT_EQ(Canonical(JsonAt(Root, Path)), Value) << Path;
  }
}

// Every exit code the usage text gives, each from the setup that calls for it.
TEST(InfoTool, ExitCodes) {
  const std::string Bin = ExeDir();
  const std::string NoDriver = Bin + "nodriver\\PelkWinTabInfo.exe";
  enum TStream { None, Out, Err };
  const struct {
    const char* Args;
    const char* Setup;  // nullptr: the copy of the tool without a driver
    DWORD Exit;
    TStream Usage;      // where the usage text goes: never with an error, which is one line
    const char* Error;  // on standard error, or ""
  } Cases[] = {
      {"", nullptr, 2, None, "no Wintab driver found (wintab32.dll)"},
      {"--watch 1", nullptr, 2, None, "no Wintab driver found (wintab32.dll)"},
      {"", "u32=1,4,0", 3, None, "the Wintab driver reports no tablet device"},
      {"--json", "u32=1,4,0", 3, None, "the Wintab driver reports no tablet device"},
      {"--watch 1", "u32=1,4,0", 3, None, "the Wintab driver reports no tablet device"},
      {"--watch 1", "fail=WTOpenA", 3, None, "the driver opened no context on the watch window"},
      {"--watch", "", 1, None, "--watch needs a whole number of seconds"},
      {"--watch 0", "", 1, None, "--watch needs a whole number of seconds"},
      {"--watch x", "", 1, None, "--watch needs a whole number of seconds"},
      {"--watch 3601", "", 1, None, "--watch needs a whole number of seconds"},
      {"--watch 1 --watch 1", "", 1, None, "--watch needs a whole number of seconds"},
      {"--json extra", "", 1, None, "unknown argument: extra; see --help"},
      {"--help", "", 0, Out, ""},
      {"-h", "", 0, Out, ""},
      {"/?", "", 0, Out, ""},
      {"--json --help", "", 0, Out, ""},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(std::string(C.Args) + " / " + (C.Setup ? C.Setup : "no driver"));
    const ToolRun Run =
        C.Setup ? RunTool(C.Args, Simulated(C.Setup)) : RunTool(C.Args, {}, NoDriver);
    EXPECT_EQ(Run.Exit, C.Exit) << Run.Err;
    const std::string Usage = "usage: PelkWinTabInfo";
    EXPECT_EQ(Run.Out.find(Usage) != std::string::npos, C.Usage == Out) << Run.Out;
    EXPECT_EQ(Run.Err.find(Usage) != std::string::npos, C.Usage == Err) << Run.Err;
    if (C.Usage == Out) {
      EXPECT_EQ(Run.Err, "");
      EXPECT_NE(Run.Out.find("4 a driver call did not return"), std::string::npos) << Run.Out;
    }
    if (C.Exit != 0) {
      EXPECT_EQ(Run.Out.find("Watching"), std::string::npos) << Run.Out;
    }
    if (*C.Error) {
      EXPECT_NE(Run.Err.find(C.Error), std::string::npos) << Run.Err;
    }
  }
}

// A driver call that never returns: the tool names it, keeps what it had
// read or measured, and exits with 4 once the limit has passed.
TEST(InfoTool, DriverCallThatNeverReturns) {
  const struct {
    const char* Args;
    const char* Setup;
    bool Playback;
    const char* Call;               // as the message names it
    std::vector<const char*> Kept;  // lines of standard output
  } Cases[] = {
      {"",
       "block=WTInfoA,1",
       false,
       "WTInfoA(WTI_INTERFACE, IFC_WINTABID, size query)",
       {"Program: PelkWinTabInfo",
        "  the driver did not return from WTInfoA(WTI_INTERFACE, IFC_WINTABID, size query); the "
        "report ends there"}},
      // Well into the dump: the items before it stay, the one it hung on is marked.
      {"",
       "block=WTInfoA,40",
       false,
       "WTInfoA(",
       {"  WinTab ID (IFC_WINTABID): Pelk Simulated Tablet Driver 1.0",
        "  Packet rate (Hz) (STA_PKTRATE): 200"}},
      {"--json", "block=WTInfoA,40", false, "WTInfoA(", {}},
      {"--watch 5", "block=WTOpenA,1", false, "WTOpenA", {}},
      {"--watch 5",
       "block=WTPacket,50",
       true,
       "WTPacket",
       {"Driver queue: 1024 packets; context on top; tilt reported."}},
      {"--watch 1", "block=WTClose,1", true, "WTClose", {}},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(std::string(C.Args) + " " + C.Setup);
    std::vector<EnvSetting> Env = Simulated(C.Setup, C.Playback);
    Env.push_back({"PELKWINTABINFO_TIMEOUT", "2"});
    const ToolRun Run = RunTool(C.Args, Env);
    EXPECT_EQ(Run.Exit, 4u) << Run.Err;
    const std::string Says = "the driver did not return from ";
    const std::size_t At = Run.Err.find(Says + C.Call);
    ASSERT_NE(At, std::string::npos) << Run.Err;
    // The call as named, "WTInfoA(CATEGORY, ITEM)" for an item's fetch.
    const std::string Call =
        Run.Err.substr(At + Says.size(), Run.Err.find(" within", At) - At - Says.size());
    EXPECT_NE(Run.Err.find(Says + Call + " within 2 s; giving up on it"), std::string::npos)
        << Run.Err;
    const std::size_t Comma = Call.find(", ");
    if (!*C.Args && (Call.rfind("WTInfoA(WTI_STATUS", 0) == 0 ||
                     Call.rfind("WTInfoA(WTI_DEFCONTEXT", 0) == 0)) {
      // The item it hung on is marked where its value would be.
      std::string Item = Call.substr(Comma + 2, Call.size() - Comma - 3);
      Item = Item.substr(0, Item.find(", size query"));
      EXPECT_NE(Run.Out.find("(" + Item + "): (reading)"), std::string::npos) << Item << Run.Out;
      EXPECT_NE(Run.Out.find(Says + Call + "; the report ends there"), std::string::npos)
          << Run.Out;
    }
    EXPECT_GE(Run.Ms, 1900u);
    EXPECT_LT(Run.Ms, 15000u);
    for (const char* Line : C.Kept) EXPECT_TRUE(HasLine(Run.Out, Line)) << Line << "\n" << Run.Out;
    const std::string Args = C.Args;
    if (Args == "--json") {
      recording::TJson Root;
      std::string Error;
      ASSERT_TRUE(ReadJson(Run.Out, Root, Error)) << Error;
      EXPECT_EQ(Canonical(JsonAt(Root, "interface.wintabid")), "Pelk Simulated Tablet Driver 1.0");
      EXPECT_EQ(Canonical(JsonAt(Root, "status.buttonuse")), "7");
      EXPECT_EQ(Canonical(JsonAt(Root, "notes.0")), Says + Call + "; the report ends there");
    }
    // A watch that had begun still gets its summary.
    const bool Began = Run.Out.find("Watching") != std::string::npos;
    EXPECT_EQ(Began, Args.rfind("--watch", 0) == 0 && std::string(C.Setup) != "block=WTOpenA,1")
        << Run.Out;
    if (Began) {
      EXPECT_NE(Run.Out.find("\nsummary:"), std::string::npos) << Run.Out;
    }
  }
  // Without a limit set, a call gets ten seconds.
  const ToolRun Default = RunTool("", Simulated("block=WTInfoA,1"));
  EXPECT_EQ(Default.Exit, 4u);
  EXPECT_NE(Default.Err.find("within 10 s"), std::string::npos) << Default.Err;
  EXPECT_GE(Default.Ms, 9900u);
}

// A copy of the tool in a folder without a driver, started in a folder that
// holds one: the planted driver must never load.
TEST(InfoTool, NeverLoadsDriverFromCurrentDirectory) {
  const std::string Bin = ExeDir();
  const ToolRun Run = RunTool("", {}, Bin + "nodriver\\PelkWinTabInfo.exe", Bin + "..\\planted");
  EXPECT_EQ(Run.Exit, 2u) << Run.Out;
  EXPECT_EQ(Run.Out, "");
  EXPECT_NE(Run.Err.find("no Wintab driver found (wintab32.dll)"), std::string::npos) << Run.Err;
}

TEST(InfoTool, DriverWithoutEntryPoints) {
  const std::string Root = ExeDir() + "..\\";
  const ToolRun NoInfo = RunTool("", {}, Root + "simtab-no-WTInfoA\\PelkWinTabInfo.exe");
  EXPECT_EQ(NoInfo.Exit, 2u);
  EXPECT_NE(NoInfo.Err.find("has no WTInfoA"), std::string::npos) << NoInfo.Err;
  const ToolRun NoPacket =
      RunTool("--watch 1", {}, Root + "simtab-no-WTPacket\\PelkWinTabInfo.exe");
  EXPECT_EQ(NoPacket.Exit, 2u);
  EXPECT_NE(NoPacket.Err.find("lacks WTOpenA, WTClose or WTPacket"), std::string::npos)
      << NoPacket.Err;
  // Its items are still all there to print.
  const ToolRun Dump = RunTool("", {}, Root + "simtab-no-WTPacket\\PelkWinTabInfo.exe");
  EXPECT_EQ(Dump.Exit, 0u);
  EXPECT_TRUE(HasLine(Dump.Out, "    Name (DVC_NAME): Pelk Sim Tablet PTZ-630"));
}

std::vector<recording::TJson> JsonLines(const std::string& Out) {
  std::vector<recording::TJson> Nodes;
  for (const std::string& Line : Lines(Out)) {
    if (Line.empty()) continue;
    recording::TJson N;
    std::string Error;
    EXPECT_TRUE(ReadJson(Line, N, Error)) << Error << ": " << Line;
    Nodes.push_back(std::move(N));
  }
  return Nodes;
}

double Number(const recording::TJson& N, const char* Path) {
  const recording::TJson* V = JsonAt(N, Path);
  EXPECT_TRUE(V && V->Kind == recording::TJson::Number) << Path;
  return V && V->Kind == recording::TJson::Number ? std::strtod(V->Text.c_str(), nullptr) : -1;
}

ToolRun RunWatch(const std::string& Arguments, const std::vector<EnvSetting>& Settings,
                 const std::function<void(const ToolProcess&)>& While = {}) {
  return RunTool(Arguments, Settings, ExeDir() + "PelkWinTabInfo.exe", "", While);
}

// The demo pen session at a set rate: the report rate the tool measures.
TEST(InfoTool, WatchMeasuresThePlaybackRate) {
  for (const unsigned Rate : {100u, 250u}) {
    SCOPED_TRACE(Rate);
    const ToolRun Run =
        RunWatch("--watch 4 --json", Simulated("rate=" + std::to_string(Rate), true));
    ASSERT_EQ(Run.Exit, 0u) << Run.Err;
    EXPECT_NE(Run.Err.find("move the pen over the window"), std::string::npos) << Run.Err;
    const std::vector<recording::TJson> Nodes = JsonLines(Run.Out);
    ASSERT_EQ(Nodes.size(), 6u) << Run.Out;  // start, four seconds, summary
    EXPECT_EQ(Canonical(JsonAt(Nodes[0], "type")), "start");
    EXPECT_EQ(Canonical(JsonAt(Nodes[0], "tiltReported")), "true");
    for (int I = 1; I <= 4; ++I) EXPECT_EQ(Canonical(JsonAt(Nodes[I], "type")), "second");
    const recording::TJson& Summary = Nodes[5];
    EXPECT_EQ(Canonical(JsonAt(Summary, "type")), "summary");
    const double Measured = Number(Summary, "reportRate");
    EXPECT_NEAR(Measured, Rate, Rate * 0.05) << Run.Out;
    std::printf("set %u Hz, measured %.1f Hz\n", Rate, Measured);
    EXPECT_GT(Number(Summary, "packets"), Rate * 1.5);
    EXPECT_GE(Number(Summary, "proximity.enters"), 1);
    EXPECT_GT(Number(Summary, "pressure.max"), 0);
    // Playback tilts the pen between 60 and 70 degrees.
    EXPECT_GE(Number(Summary, "tilt.altitudeMin"), 59.9);
    EXPECT_LE(Number(Summary, "tilt.altitudeMax"), 70.1);
  }
}

// The tool stops handling messages for half a second (200 packets at
// 400 Hz, against a queue of 32: a driver that grants no more than that):
// the driver's queue overflows and the lost packets are counted. A steady
// stream, not the pen session, whose pauses out of range could fall into
// that half second.
TEST(InfoTool, WatchCountsPacketsLostToQueueOverflow) {
  const ToolRun Run =
      RunWatch("--watch 3", Simulated("queue=32,32;stream=2000,400"), [](const ToolProcess& P) {
        // Once the tool says it watches, its context is open and playing.
        ASSERT_TRUE(P.WaitForOut("Watching", 30000));
        SuspendThread(P.hThread);
        Sleep(500);
        ResumeThread(P.hThread);
      });
  ASSERT_EQ(Run.Exit, 0u) << Run.Err;
  const std::vector<std::string> Out = Lines(Run.Out);
  std::string Summary;
  for (const std::string& L : Out)
    if (L.rfind("summary:", 0) == 0) Summary = L;
  ASSERT_FALSE(Summary.empty()) << Run.Out;
  std::printf("%s\n", Summary.c_str());
  const std::size_t Lost = Summary.find("lost ");
  ASSERT_NE(Lost, std::string::npos);
  const unsigned long Count = std::strtoul(Summary.c_str() + Lost + 5, nullptr, 10);
  const std::size_t Overflows = Summary.find("overflows ");
  ASSERT_NE(Overflows, std::string::npos);
  const unsigned long Reports = std::strtoul(Summary.c_str() + Overflows + 10, nullptr, 10);
  // The driver says it overflowed, and every overflow lost at least one packet.
  EXPECT_GT(Reports, 0u) << Summary;
  EXPECT_GE(Count, Reports) << Summary;
}

// Closing the console, logging off or shutting down ends the process as soon
// as the console handler returns: the handler waits until the watch has
// written its summary and closed its context.
TEST(InfoTool, ConsoleCloseFinishesTheWatch) {
  HMODULE KernelBase = GetModuleHandleA("kernelbase.dll");
  const FARPROC Routine = KernelBase ? GetProcAddress(KernelBase, "CtrlRoutine") : nullptr;
  if (!Routine) GTEST_SKIP() << "this system has no CtrlRoutine to deliver console events with";
  for (const DWORD Event : {CTRL_CLOSE_EVENT, CTRL_LOGOFF_EVENT, CTRL_SHUTDOWN_EVENT}) {
    SCOPED_TRACE(Event);
    const ToolRun Run = RunWatch("--watch 60", Simulated("", true), [&](const ToolProcess& P) {
      ASSERT_TRUE(P.WaitForOut("Watching", 30000));
      // As the system delivers a console event: a thread of the process that
      // runs its handlers. System libraries sit at the same address in every process.
      HANDLE Thread = CreateRemoteThread(
          P.hProcess, nullptr, 0,
          reinterpret_cast<LPTHREAD_START_ROUTINE>(reinterpret_cast<void (*)()>(Routine)),
          reinterpret_cast<void*>(static_cast<ULONG_PTR>(Event)), 0, nullptr);
      ASSERT_NE(Thread, nullptr) << SystemError(GetLastError());
      EXPECT_EQ(WaitForSingleObject(Thread, 10000), WAIT_OBJECT_0);
      CloseHandle(Thread);
      // What the system does once the handler has returned.
      TerminateProcess(P.hProcess, 99);
    });
    EXPECT_NE(Run.Out.find("\nsummary:"), std::string::npos) << Run.Out;
    EXPECT_LT(Run.Ms, 30000u);
  }
}

// The driver's texts are in the system's ANSI code page; the tool writes
// them, like everything else, as UTF-8: as text, as JSON and while watching.
TEST(InfoTool, DriverTextsComeOutAsUtf8InEveryMode) {
  const std::string Ansi = "Tablette \xE9l\xE8ve";
  wchar_t Wide[64] = {};
  const int WideLength =
      MultiByteToWideChar(CP_ACP, 0, Ansi.data(), static_cast<int>(Ansi.size()), Wide, 64);
  char Utf8[128] = {};
  const int Utf8Length =
      WideCharToMultiByte(CP_UTF8, 0, Wide, WideLength, Utf8, sizeof(Utf8), nullptr, nullptr);
  const std::string Name(Utf8, static_cast<std::size_t>(Utf8Length));
  ASSERT_NE(Name, Ansi) << "this code page has no letters beyond ASCII at 0xE8 and 0xE9";
  const struct {
    const char* Args;
    std::string Shows;
  } Cases[] = {{"", "    Name (DVC_NAME): " + Name},
               {"--json", "\"" + Name + "\""},
               {"--watch 1", "Watching " + Name + " for 1 s"}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Args);
    // Settings go to the tool in UTF-16; it reads this one back in its ANSI code page.
    const ToolRun Run = RunTool(C.Args, Simulated("text=100,1," + Name));
    EXPECT_EQ(Run.Exit, 0u) << Run.Err;
    EXPECT_NE(Run.Out.find(C.Shows), std::string::npos) << Run.Out.substr(0, 2000);
    EXPECT_EQ(Run.Out.find(Ansi), std::string::npos) << "the ANSI bytes went out as they were";
  }
}

// The first control character in Text that a terminal would obey (C0 but
// the line ends, DEL, C1 in UTF-8), or the first byte where Text is not
// UTF-8, as "at N: 0xNN"; empty when there is none.
std::string RawControl(const std::string& Text) {
  const std::wstring Wide = WideText(Text);
  if (Utf8(Wide) != Text || Wide.find(L'\xFFFD') != std::wstring::npos) {
    std::size_t At = 0;
    while (At < Text.size() && Utf8(WideText(Text.substr(0, At + 1))) == Text.substr(0, At + 1))
      ++At;
    return "not UTF-8 at " + std::to_string(At);
  }
  for (std::size_t I = 0; I < Text.size(); ++I) {
    const auto C = static_cast<unsigned char>(Text[I]);
    const bool C1 = C == 0xC2 && I + 1 < Text.size() &&
                    (static_cast<unsigned char>(Text[I + 1]) & 0xE0) == 0x80;
    if ((C < 0x20 && C != '\n' && C != '\r') || C == 0x7F || C1) {
      char Where[48];
      std::snprintf(Where, sizeof(Where), "at %zu: 0x%02X%s", I, C1 ? Text[I + 1] & 0xFF : C,
                    C1 ? " (C1)" : "");
      return Where;
    }
  }
  return {};
}

recording::TItem TextItem(std::uint32_t Category, std::uint32_t Index, const std::string& Text) {
  recording::TItem I;
  I.Category = Category;
  I.Index = Index;
  I.Bytes.assign(Text.begin(), Text.end());
  I.Bytes.push_back(0);
  I.Reported = I.Fetched = static_cast<std::uint32_t>(I.Bytes.size());
  return I;
}

// What a file or a driver says reaches the console with its control
// characters escaped: a crafted recording's end line, paths and item texts,
// a crafted --json dump, and a driver's texts in every mode. ESC starts the
// terminal's sequences; in code page 1252 0x81 is undefined and converts to
// the C1 control U+0081, and 0xE9 is "\xc3\xa9" in UTF-8.
TEST(InfoTool, ControlCharactersFromFilesAndDriversComeOutEscaped) {
  const std::string Dir = ExeDir();
  recording::TRecording Crafted;
  Crafted.Header.Program = "PelkWinTabInfo";
  Crafted.Header.Os = "Windows \x1b]0;title\x07";
  Crafted.Header.Bits = 64;
  Crafted.Driver.Path = "C:\\drivers\x1b[31m\\wintab32.dll";
  Crafted.Copies.push_back(
      {"C:\\copy\x7f\xc2\x9b"
       "2J\\wintab32.dll",
       1, "", false});
  Crafted.Items.push_back(TextItem(WTI_INTERFACE, IFC_WINTABID, "Tablet\x7f\x81\xe9"));
  Crafted.Context.emplace();
  Crafted.Context->Log.lcPktData = 0x3DE3;
  Crafted.End.Hung = "WTInfoA\x1b[8m";
  recording::TRecording Plain = Crafted;
  Plain.Header.Os = "Windows";
  Plain.Driver.Path = "C:\\drivers\\wintab32.dll";
  Plain.Items = {TextItem(WTI_INTERFACE, IFC_WINTABID, "Tablet")};
  Plain.End.Hung.clear();
  const std::string A = WriteText(Dir + "escape-crafted.rec", Written(Crafted));
  const std::string B = WriteText(Dir + "escape-plain.rec", Written(Plain));
  std::string BadText = Written(Plain);
  BadText.insert(BadText.rfind("{\"type\":\"end\""), "{\"type\":\"\\u001b[5m\"}\n");
  const std::string Bad = WriteText(Dir + "escape-bad.rec", BadText);
  // Settings reach the driver in UTF-16; it reads them back in its code page.
  const auto Pen = "text=100,1,Pen\x1b[31m\xc2\x81\xc3\xa9";
  const std::string DumpA =
      WriteText(Dir + "escape-crafted.json",
                "{\"program\":\"PelkWinTabInfo\",\"name\":\"\\u001b[31mred\",\"\\u009b1m\":1}");
  const std::string DumpB =
      WriteText(Dir + "escape-plain.json", "{\"program\":\"PelkWinTabInfo\",\"name\":\"red\"}");
  const struct {
    const char* Name;
    std::string Args;
    std::vector<EnvSetting> Env;
    DWORD Exit;
    std::vector<std::string> Shows;  // each somewhere on standard output or error
  } Cases[] = {
      {"a recording analysed",
       "--analyze \"" + A + "\"",
       {},
       0,
       {"WTInfoA\\x1B[8m did not return"}},
      {"a recording compared",
       "--diff \"" + A + "\" \"" + B + "\"",
       {},
       5,
       {"driver: C:\\drivers\\x1B[31m\\wintab32.dll | C:\\drivers\\wintab32.dll",
        "system: Windows \\x1B]0;title\\x07, 64-bit", "\"Tablet\\x7F\\x81\xc3\xa9\" | \"Tablet\""}},
      {"dumps compared",
       "--diff \"" + DumpA + "\" \"" + DumpB + "\"",
       {},
       5,
       {"name: \"\\x1B[31mred\" | \"red\"", "\\x9B1m: 1 | (missing)"}},
      {"a bad line's type analysed",
       "--analyze \"" + Bad + "\"",
       {},
       6,
       {"\"\\x1B[5m\" is no line"}},
      {"a bad line's type compared",
       "--diff \"" + Bad + "\" \"" + B + "\"",
       {},
       6,
       {"\"\\x1B[5m\" is no line"}},
      {"the driver's text",
       "",
       Simulated(Pen),
       0,
       {"    Name (DVC_NAME): Pen\\x1B[31m\\x81\xc3\xa9"}},
      {"the driver's text as JSON",
       "--json",
       Simulated(Pen),
       0,
       {"\"Pen\\u001b[31m\\u0081\xc3\xa9\""}},
      {"the driver's text watched",
       "--watch 1",
       Simulated(Pen),
       0,
       {"Watching Pen\\x1B[31m\\x81\xc3\xa9 for"}},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    const ToolRun Run = RunTool(C.Args, C.Env);
    EXPECT_EQ(Run.Exit, C.Exit) << Run.Out << Run.Err;
    EXPECT_EQ(RawControl(Run.Out), "") << Run.Out;
    EXPECT_EQ(RawControl(Run.Err), "") << Run.Err;
    for (const std::string& Shown : C.Shows)
      EXPECT_NE((Run.Out + Run.Err).find(Shown), std::string::npos) << Shown << "\n"
                                                                    << Run.Out << Run.Err;
  }
}

// "X:\" on a command line arrives as X:" and the rest of the line: a drive
// root is mended, and the words after it are arguments again; any other
// argument that ends in a quote keeps it. The folders are on a drive this
// prefix does not have, so nothing is made and the check never starts.
TEST(InfoTool, OnlyADriveRootLosesTheQuoteItsBackslashEscaped) {
  const struct {
    const char* Args;
    DWORD Exit;
    std::string Error;  // a line of standard error, or its start when it ends in ": "
  } Cases[] = {
      {"--check --out \"Q:\\\"", 1, "cannot make the folder Q:\\"},
      {"--check --out \"Q:\\\" --json", 1,
       "--json does not go with --check: it writes text; see --help"},
      {"--check --out \"q:\\\"\t--json", 1,
       "--json does not go with --check: it writes text; see --help"},
      {"--out \"Q:\\\" --bogus", 1, "unknown argument: --bogus; see --help"},
      {"--check --out \"Q:\\checks\\\"", 1, "cannot make the folder Q:\\checks\": "},
      {"--analyze \"say \\\"hi\\\"\"", 6, "say \"hi\": "},
      {"--analyze \"Q:\\\"x\"", 6, "Q:\"x: "},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Args);
    const ToolRun Run = RunTool(C.Args, Simulated());
    EXPECT_EQ(Run.Exit, C.Exit) << Run.Err;
    const std::string Said = "PelkWinTabInfo: " + C.Error;
    const bool Start = Said.size() > 2 && Said.compare(Said.size() - 2, 2, ": ") == 0;
    bool Found = false;
    for (const std::string& L : Lines(Run.Err))
      Found = Found || L == Said || (Start && L.rfind(Said, 0) == 0);
    EXPECT_TRUE(Found) << Run.Err;
    EXPECT_EQ(Run.Out.find("Tablet health check"), std::string::npos) << Run.Out;
  }
}

}  // namespace
