// PelkWinTabInfo.exe against the simulated driver, against drivers that
// answer nonsense or lack entry points, and where there is no driver.
#include "ToolRunner.h"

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
  JsonNode Root;
  std::string Error;
  ASSERT_TRUE(JsonReader::Parse(Run.Out, Root, Error)) << Error;
  const struct {
    const char* Path;
    const char* Value;
    JsonNode::Kind Type;
  } Cases[] = {
      {"program", "PelkWinTabInfo", JsonNode::String},
      {"interface.wintabid", "Pelk Simulated Tablet Driver 1.0", JsonNode::String},
      {"interface.specversion", "1.4", JsonNode::String},
      {"interface.ndevices", "1", JsonNode::Number},
      {"interface.ctxoptions.value", "49167", JsonNode::Number},
      {"interface.ctxoptions.names.5", "MARGIN", JsonNode::String},
      {"status.system", "true", JsonNode::Bool},
      {"defaultContext.name", "Pelk Digitizing Context", JsonNode::String},
      {"defaultContext.pktdata.value", "1535", JsonNode::Number},
      {"defaultContext.sensx", "1", JsonNode::Number},
      {"defaultContext.btndnmask", "4294967295", JsonNode::Number},
      {"defaultSystemContext.options.names.0", "SYSTEM", JsonNode::String},
      {"devices.0.name", "Pelk Sim Tablet PTZ-630", JsonNode::String},
      {"devices.0.pktdata.value", "15871", JsonNode::Number},
      {"devices.0.pktdata.names.12", "ROTATION", JsonNode::String},
      {"devices.0.x.max", "30480", JsonNode::Number},
      {"devices.0.x.resolution", "1000", JsonNode::Number},
      {"devices.0.x.unitsName", "centimeters", JsonNode::String},
      {"devices.0.orientation.1.min", "-900", JsonNode::Number},
      {"devices.0.orientation.1.units", "3", JsonNode::Number},
      {"devices.0.npressure.max", "8191", JsonNode::Number},
      {"cursors.0.name", "Pressure Stylus", JsonNode::String},
      {"cursors.1.btnnames.0", "Eraser Tip", JsonNode::String},
      {"cursors.1.btnnames.2", "Upper Side", JsonNode::String},
      {"cursors.0.npbtnmarks.1", "120", JsonNode::Number},
      {"cursors.0.sysbtnmap.2", "7", JsonNode::Number},
      {"cursors.0.physid", "169552957", JsonNode::Number},
      {"cursors.1.mode", "1", JsonNode::Number},
      {"extensions.0.name", "Pelk Function Keys", JsonNode::String},
      {"extensions.0.axes.0.max", "15", JsonNode::Number},
      {"counts.cursors.reported", "2", JsonNode::Number},
      {"counts.extensions.shown", "1", JsonNode::Number},
  };
  for (const auto& C : Cases) {
    const JsonNode* N = Root.At(C.Path);
    EXPECT_EQ(Canonical(N), C.Value) << C.Path;
    if (N) {
      EXPECT_EQ(N->Type, C.Type) << C.Path;
    }
  }
  ASSERT_NE(Root.At("cursors"), nullptr);
  EXPECT_EQ(Root.At("cursors")->Items.size(), 2u);
  EXPECT_EQ(Root.At("extensions")->Items.size(), 1u);
  EXPECT_EQ(Root.At("notes")->Items.size(), 0u);
}

// Drivers that answer nonsense: the tool ends in time, bounded, with valid JSON.
TEST(InfoTool, HostileAndRandomDrivers) {
  const struct {
    const char* Setup;
    const char* Says;  // a line of the text output, or ""
  } Cases[] = {
      {"u32=1,4,2147483648;u32=1,5,4294967295",
       "  the driver reports 2147483648 devices; the first 16 are shown"},
      {"quirk=100,1,40,40,40,1", "    Name (DVC_NAME): (driver fault)"},
      {"quirk=1,1,4294967295,0,0,0", "  WinTab ID (IFC_WINTABID): (impossible size)"},
      {"quirk=200,1,8,8,8,0", "    Name (CSR_NAME): Pressure"},
      {"quirk=100,12,4,4,4,0", ""},
      {"u32=1,5,40", "  Cursors: 40 reported, 40 shown"},
      {"text=100,1,Tab\x01\x1b[31mRed", "    Name (DVC_NAME): Tab\\x01\\x1B[31mRed"},
      {"random=1", ""},
      {"random=2", ""},
      {"random=77", ""},
      {"random=31337", ""},
  };
  for (const auto& C : Cases) {
    for (const bool Json : {false, true}) {
      if (!Json && !*C.Says) continue;
      SCOPED_TRACE(std::string(C.Setup) + (Json ? " --json" : ""));
      const ToolRun Run = RunTool(Json ? "--json" : "", Simulated(C.Setup));
      EXPECT_TRUE(Run.Exit == 0 || Run.Exit == 3) << Run.Exit << " " << Run.Err;
      EXPECT_LT(Run.Out.size(), 4u << 20);
      EXPECT_LT(Run.Ms, 30000u);
      if (Json) {
        JsonNode Root;
        std::string Error;
        EXPECT_TRUE(JsonReader::Parse(Run.Out, Root, Error)) << Error;
      } else if (*C.Says) {
        EXPECT_TRUE(HasLine(Run.Out, C.Says)) << Run.Out.substr(0, 4000);
      }
    }
  }
}

TEST(InfoTool, BadArguments) {
  for (const char* Args : {"--watch", "--watch 0", "--watch x", "--watch 3601", "--json extra"}) {
    SCOPED_TRACE(Args);
    const ToolRun Bad = RunTool(Args, Simulated());
    EXPECT_EQ(Bad.Exit, 1u);
    EXPECT_EQ(Bad.Out, "");
    EXPECT_NE(Bad.Err.find("usage: PelkWinTabInfo"), std::string::npos) << Bad.Err;
  }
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

std::vector<JsonNode> JsonLines(const std::string& Out) {
  std::vector<JsonNode> Nodes;
  for (const std::string& Line : Lines(Out)) {
    if (Line.empty()) continue;
    JsonNode N;
    std::string Error;
    EXPECT_TRUE(JsonReader::Parse(Line, N, Error)) << Error << ": " << Line;
    Nodes.push_back(std::move(N));
  }
  return Nodes;
}

double Number(const JsonNode& N, const char* Path) {
  const JsonNode* V = N.At(Path);
  EXPECT_TRUE(V && V->Type == JsonNode::Number) << Path;
  return V && V->Type == JsonNode::Number ? std::strtod(V->Text.c_str(), nullptr) : -1;
}

ToolRun RunWatch(const std::string& Arguments, const std::vector<EnvSetting>& Settings,
                 const std::function<void(const PROCESS_INFORMATION&)>& While = {}) {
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
    const std::vector<JsonNode> Nodes = JsonLines(Run.Out);
    ASSERT_EQ(Nodes.size(), 6u) << Run.Out;  // start, four seconds, summary
    EXPECT_EQ(Canonical(Nodes[0].At("type")), "start");
    EXPECT_EQ(Canonical(Nodes[0].At("tiltReported")), "true");
    for (int I = 1; I <= 4; ++I) EXPECT_EQ(Canonical(Nodes[I].At("type")), "second");
    const JsonNode& Summary = Nodes[5];
    EXPECT_EQ(Canonical(Summary.At("type")), "summary");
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
// 400 Hz, against a queue of 32): the driver's queue overflows and the lost
// packets are counted.
TEST(InfoTool, WatchCountsPacketsLostToQueueOverflow) {
  const ToolRun Run =
      RunWatch("--watch 3", Simulated("rate=400", true), [](const PROCESS_INFORMATION& P) {
        Sleep(1200);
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

}  // namespace
