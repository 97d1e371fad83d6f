// The recording reader's two roads and its file reading: an ordinary packet
// line is read straight from its text, anything else through the JSON tree,
// and both must take and refuse the same lines with the same values and the
// same words; a file read in blocks must read as the same text does. Plain
// C++: runs natively and under Wine. Natively, for instance:
//   g++ -std=c++20 -Irecording -Itablet tests/recording_reader_tests.cpp
//     recording/*.cpp -lgtest -lgtest_main
//     -pthread
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "RecordingFile.h"
#include "ShownText.h"
#include "TextFiles.h"

namespace {

using recording::TEvent;
using recording::TParser;

// Header, driver and a context whose mask gives packets 60 bytes at 64 bits.
std::vector<std::string> Prefix() {
  recording::THeader H;
  H.Program = "test";
  H.Bits = 64;
  recording::TLibraryFile Driver;
  Driver.Path = "wintab32.dll";
  recording::TContext C;
  // Times must not go backwards: the packets at 2000 pass after this 1000, while the case that
  // sets "t" to 999 is refused against it.
  C.TimeUs = 1000;
  // The reader holds a packet's raw bytes to the size this mask gives. Changing the mask moves the
  // limit that the 120 and 122 hex digits in LineCases stand on either side of.
  C.Log.lcPktData = 0x3DE3;
  return {recording::HeaderLine(H), recording::LibraryLine("driver", Driver),
          recording::ContextLine(C)};
}

// What a parser leaves after a list of lines, kept apart from the parser so that two runs over the
// same lines can be compared field by field.
struct TOutcome {
  bool Taken = false;
  std::string Error;
  std::vector<TEvent> Events;
};

// Feeds the lines to a fresh parser without calling Finish, so a list with no end line can still
// count as taken. Quick set to false sends packet lines through the full reader too, which gives
// the reference that the other run is held to.
TOutcome Read(const std::vector<std::string>& Lines, bool Quick) {
  TParser P;
  P.Quick = Quick;
  TOutcome O;
  O.Taken = true;
  // The && stops the feeding at the first refusal, so the error read afterwards belongs to that
  // line and not to a later one.
  for (const std::string& L : Lines) O.Taken = O.Taken && P.Line(L);
  O.Error = P.Error().Text();
  O.Events = P.Result().Events;
  return O;
}

// A packet line as the recorder writes it, with one piece replaced.
const std::string kPacket =
    "{\"type\":\"packet\",\"t\":2000,\"serial\":7,\"found\":true,\"status\":0,\"cursor\":1,"
    "\"buttons\":1,\"x\":10,\"y\":-20,\"pressure\":30,\"tangent\":0,\"orientation\":[450,600,0],"
    "\"rotation\":[0,0,0],\"raw\":\"3412abCD\"}";

// Swaps the first place where From stands in kPacket, so With("\"x\":10", "\"x\":-0") changes x
// alone. A From that is not there fails the test through EXPECT, since ASSERT cannot be used in a
// function that returns a value, and the packet comes back unchanged.
std::string With(const std::string& From, const std::string& To) {
  std::string Text = kPacket;
  const std::size_t At = Text.find(From);
  EXPECT_NE(At, std::string::npos) << From;
  if (At != std::string::npos) Text.replace(At, From.size(), To);
  return Text;
}

// The two flags are independent. A line can be well formed for the quick road and still be
// refused, when the fault shows only against earlier lines: raw longer than the context's mask, or
// a time before the context's. The opposite happens too: an escaped key is left by the quick road
// and taken by the full reader.
struct TLineCase {
  const char* Name;
  std::string Line;
  bool Quick;     // the quick road takes it (and then the full reader does too)
  bool Accepted;  // the reader takes it at all
};

// Tricky lines: what the quick road must take, what it must leave to the
// full reader, and what the reader refuses whichever road it takes.
std::vector<TLineCase> LineCases() {
  // Two hex digits make a byte: 120 digits are the 60 bytes the mask in Prefix allows, 122 are 61,
  // one too many for that context. The 154 digits are 77 bytes, which the quick road turns down by
  // itself, without knowing the context.
  const std::string Hex60(120, 'a'), Hex61(122, 'a'), Hex77(154, 'a');
  // The largest time, 86400000000, is one day in microseconds: 24 * 3600 * 1000000. The zero byte
  // case gives its string a length of 6, because without it the constructor would stop at the zero
  // and the case would test an ordinary number.
  return {
      {"as the recorder writes it", kPacket, true, true},
      {"no longer in the queue", "{\"type\":\"packet\",\"t\":2000,\"serial\":7,\"found\":false}",
       true, true},
      {"no longer in the queue, with a position",
       "{\"type\":\"packet\",\"t\":2000,\"serial\":7,\"found\":false,\"x\":1}", false, false},
      {"keys in another order",
       "{\"raw\":\"\",\"rotation\":[0,0,0],\"orientation\":[1,2,3],\"tangent\":0,\"pressure\":5,"
       "\"y\":2,\"x\":1,\"buttons\":0,\"cursor\":0,\"status\":0,\"found\":true,\"serial\":1,"
       "\"t\":3000,\"type\":\"packet\"}",
       true, true},
      {"whitespace everywhere JSON allows it",
       " { \"type\" : \"packet\" ,\t\"t\":2000, \"serial\" :7,\"found\": true ,\"status\":0,"
       "\"cursor\":1,\"buttons\":1,\"x\": -10 ,\"y\":20,\"pressure\":30,\"tangent\":0,"
       "\"orientation\":[ 450 , 600 ,0 ],\"rotation\":[0,0,0],\"raw\":\"\" } \t",
       true, true},
      {"a line end's carriage return", kPacket + "\r", true, true},
      {"an escape in the type", With("\"type\":\"packet\"", "\"type\":\"pack\\u0065t\""), false,
       true},
      {"an escape in a key", With("\"x\":10", "\"\\u0078\":10"), false, true},
      {"an escaped slash in raw", With("\"raw\":\"3412abCD\"", "\"raw\":\"34\\/12\""), false,
       false},
      {"a key twice", With("\"x\":10,", "\"x\":10,\"x\":11,"), false, false},
      {"a key twice, once escaped", With("\"x\":10,", "\"x\":10,\"\\u0078\":10,"), false, false},
      {"the largest numbers each field allows",
       With("\"t\":2000,\"serial\":7,\"found\":true,\"status\":0,\"cursor\":1,\"buttons\":1,"
            "\"x\":10,\"y\":-20",
            "\"t\":86400000000,\"serial\":4294967295,\"found\":true,\"status\":4294967295,"
            "\"cursor\":4294967295,\"buttons\":4294967295,\"x\":-2147483648,\"y\":2147483647"),
       true, true},
      {"a time past a day", With("\"t\":2000", "\"t\":86400000001"), false, false},
      {"a status past 32 bits", With("\"status\":0", "\"status\":4294967296"), false, false},
      {"x below 32 bits", With("\"x\":10", "\"x\":-2147483649"), false, false},
      {"y above 32 bits", With("\"y\":-20", "\"y\":2147483648"), false, false},
      {"twenty digits", With("\"serial\":7", "\"serial\":18446744073709551616"), false, false},
      {"thirty digits", With("\"serial\":7", "\"serial\":" + std::string(30, '9')), false, false},
      {"a leading zero", With("\"x\":10", "\"x\":010"), false, false},
      {"minus zero where a sign is allowed", With("\"x\":10", "\"x\":-0"), true, true},
      {"minus zero where none is", With("\"status\":0", "\"status\":-0"), false, false},
      {"a fraction", With("\"pressure\":30", "\"pressure\":30.0"), false, false},
      {"an exponent", With("\"pressure\":30", "\"pressure\":3e1"), false, false},
      {"a sign and no digit", With("\"x\":10", "\"x\":-"), false, false},
      {"a negative time", With("\"t\":2000", "\"t\":-2000"), false, false},
      {"a field missing", With("\"pressure\":30,", ""), false, false},
      {"an unknown field", With("\"pressure\":30,", "\"pressure\":30,\"colour\":3,"), false, false},
      {"upper-case hex", With("3412abCD", "ABCDEF09"), true, true},
      {"hex of odd length", With("3412abCD", "3412a"), false, false},
      {"not hex", With("3412abCD", "zz12"), false, false},
      {"raw as long as the mask allows", With("3412abCD", Hex60), true, true},
      {"raw longer than the mask allows", With("3412abCD", Hex61), true, false},
      {"raw longer than any mask allows", With("3412abCD", Hex77), false, false},
      {"a tab inside raw", With("3412abCD", "34\t12"), false, false},
      {"a triple of two", With("[450,600,0]", "[450,600]"), false, false},
      {"a triple of four", With("[450,600,0]", "[450,600,0,1]"), false, false},
      {"a triple inside a triple", With("[450,600,0]", "[[450],600,0]"), false, false},
      {"found as text", With("\"found\":true", "\"found\":\"true\""), false, false},
      {"found as null", With("\"found\":true", "\"found\":null"), false, false},
      {"true with more letters", With("\"found\":true", "\"found\":truer"), false, false},
      {"text after the object", kPacket + "x", false, false},
      {"a second object", kPacket + "{}", false, false},
      {"cut short", kPacket.substr(0, 40), false, false},
      {"an empty object", "{}", false, false},
      {"a zero byte", With("\"x\":10", std::string("\"x\":1\0", 6) + "0"), false, false},
      {"a byte above ASCII in a key", With("\"x\":10", "\"x\xc3\xa9\":10"), false, false},
      {"time going backwards", With("\"t\":2000", "\"t\":999"), true, false},
      {"a message",
       "{\"type\":\"message\",\"t\":2000,\"message\":\"proximity\",\"wParam\":1,"
       "\"lParam\":65537}",
       false, true},
  };
}

// Each line is tried three ways: by QuickPacketLine alone, by a parser kept to the full reader,
// and by a parser that may use both roads. The full reader's result is checked against the table,
// and the mixed parser against the full reader, so a difference in values or in the wording of an
// error shows up as well.
TEST(RecordingReader, QuickRoadAndFullReaderTakeAndRefuseTheSameLines) {
  for (const TLineCase& C : LineCases()) {
    SCOPED_TRACE(C.Name);
    std::vector<std::string> Lines = Prefix();
    Lines.push_back(C.Line);
    TEvent Quick;
    EXPECT_EQ(recording::QuickPacketLine(C.Line, Quick), C.Quick);
    const TOutcome Full = Read(Lines, false), Both = Read(Lines, true);
    EXPECT_EQ(Full.Taken, C.Accepted) << Full.Error;
    EXPECT_EQ(Both.Taken, Full.Taken);
    EXPECT_EQ(Both.Error, Full.Error);
    if (!C.Accepted) {
      EXPECT_NE(Full.Error.find("line 4"), std::string::npos) << Full.Error;
    }
    // A fatal check, because the loop below indexes both lists by the size of one.
    ASSERT_EQ(Both.Events.size(), Full.Events.size());
    for (std::size_t I = 0; I < Full.Events.size(); ++I)
      EXPECT_TRUE(Both.Events[I] == Full.Events[I]) << "event " << I;
    // Where the quick road takes a line that the reader refuses, there is no stored event to
    // compare with. In the remaining cases the prefix adds no events, so the one event is the
    // case's own.
    if (C.Quick && C.Accepted) {
      ASSERT_EQ(Full.Events.size(), 1u);
      EXPECT_TRUE(Quick == Full.Events[0]);
    }
  }
}

// The values themselves, worked out by hand from the line.
TEST(RecordingReader, QuickRoadReadsEveryField) {
  // Most fields have a value of their own, so two fields read into each other's place would show.
  // Several values stand at the edge of their type, to catch a wrong width or sign.
  TEvent E;
  ASSERT_TRUE(recording::QuickPacketLine(
      "{\"type\":\"packet\",\"t\":86400000000,\"serial\":4294967295,\"found\":true,\"status\":2,"
      "\"cursor\":3,\"buttons\":65538,\"x\":-2147483648,\"y\":2147483647,\"pressure\":8191,"
      "\"tangent\":5,\"orientation\":[-1,900,3599],\"rotation\":[4,-5,6],\"raw\":\"00ff7F\"}",
      E));
  EXPECT_TRUE(E.IsPacket);
  EXPECT_EQ(E.TimeUs, 86400000000u);
  EXPECT_EQ(E.Serial, 4294967295u);
  EXPECT_TRUE(E.Found);
  EXPECT_EQ(E.Status, 2u);
  EXPECT_EQ(E.Cursor, 3u);
  // 65538 is 0x10002: a reader that kept 16 bits of the buttons would give 2 here.
  EXPECT_EQ(E.Buttons, 65538u);
  EXPECT_EQ(E.X, INT32_MIN);
  EXPECT_EQ(E.Y, INT32_MAX);
  EXPECT_EQ(E.Pressure, 8191u);
  EXPECT_EQ(E.Tangent, 5u);
  EXPECT_EQ(E.Orientation[0], -1);
  EXPECT_EQ(E.Orientation[1], 900);
  EXPECT_EQ(E.Orientation[2], 3599);
  EXPECT_EQ(E.Rotation[0], 4);
  EXPECT_EQ(E.Rotation[1], -5);
  EXPECT_EQ(E.Rotation[2], 6);
  // Six hex digits make three bytes. Their letters are in both cases, "ff" and "7F", and the byte
  // after the third must still be zero.
  ASSERT_EQ(E.RawSize, 3u);
  EXPECT_EQ(E.Raw[0], 0x00);
  EXPECT_EQ(E.Raw[1], 0xff);
  EXPECT_EQ(E.Raw[2], 0x7f);
  EXPECT_EQ(E.Raw[3], 0);
}

// Puts a line end after every line, the last one included.
std::string Joined(const std::vector<std::string>& Lines) {
  std::string Text;
  for (const std::string& L : Lines) Text += L + "\n";
  return Text;
}

// The file's path goes straight to the reader. The cases of FileReadsAsItsText share one name, so
// each file has to be read before the next case writes over it.
std::string WriteTemp(const std::string& Name, const std::string& Text) {
  return WriteText(testing::TempDir() + "reader-" + Name, Text);
}

// Files read in blocks of a megabyte: lines across the blocks' seams, lines
// at and over the length limit, a last line without its line end. The file
// must read as its text does, and as the table says.
TEST(RecordingReader, FileReadsAsItsText) {
  const std::string Pad = std::string(recording::kMaxLineBytes, ' ');
  const std::vector<std::string> Head = Prefix();
  // A header padded to exactly Length bytes (JSON allows the spaces), then Tail.
  const auto Header = [&](std::size_t Length, const std::string& Tail) {
    // Tail counts towards Length: with Limit + 1 and "\r" the JSON itself has Limit bytes and the
    // carriage return is the one beyond, which the reader allows. The spaces go in before the
    // closing brace, so HeaderLine must end with it, and Length must not be below the header's own
    // size plus the tail, or the unsigned subtraction wraps.
    std::string L = Head[0];
    L.insert(L.size() - 1, std::string(Length - L.size() - Tail.size(), ' '));
    return L + Tail;
  };
  std::vector<std::string> Body;
  // A packet line is 187 bytes before its serial grows, so 12000 of them with their line ends make
  // more than 2.2 million bytes. That puts at least two seams between megabyte blocks among the
  // packets.
  for (std::uint32_t I = 0; I < 12000; ++I) {
    std::string L = kPacket;
    // The 10 characters replaced are exactly "serial":7 with its quotes. The serial becomes the
    // line's index, so a line lost, doubled or moved at a seam shows as a wrong serial.
    L.replace(L.find("\"serial\":7"), 10, "\"serial\":" + std::to_string(I));
    Body.push_back(L);
  }
  std::string Packets;
  for (const std::string& L : Body) Packets += L + "\n";
  const std::string End =
      "{\"type\":\"end\",\"t\":2000,\"packets\":12000,\"messages\":0,"
      "\"notRecorded\":0}";
  const std::string Rest = Head[1] + "\n" + Head[2] + "\n" + Packets + End;
  const std::size_t Limit = recording::kMaxLineBytes;
  struct TFileCase {
    const char* Name;
    std::string Text;
    const char* Error;  // null: read
  } const Cases[] = {
      {"lines across the blocks' seams", Head[0] + "\n" + Rest + "\n", nullptr},
      {"the last line without its line end", Head[0] + "\n" + Rest, nullptr},
      {"a line of the longest length", Header(Limit, "") + "\n" + Rest + "\n", nullptr},
      {"the longest line and its carriage return", Header(Limit + 1, "\r") + "\n" + Rest, nullptr},
      {"a line one byte too long", Header(Limit + 1, "") + "\n" + Rest,
       "line 1: longer than 262144 bytes"},
      {"a carriage return past the limit, then more", Header(Limit + 1, "\r") + "  \n" + Rest,
       "line 1: longer than 262144 bytes"},
      {"a line longer than a block", Header(3u << 20, "") + "\n" + Rest,
       "line 1: longer than 262144 bytes"},
      {"a long last line without its line end", Head[0] + "\n" + Rest + "\n" + Pad + "x",
       "line 12005: longer than 262144 bytes"},
  };
  for (const TFileCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    // The same bytes are read once from memory and once from disk. Comparing the two finds faults
    // of the block reading that the table alone would not show.
    recording::TRecording FromText, FromFile;
    recording::TParseError TextError, FileError;
    const bool TextOk = recording::ParseText(C.Text, FromText, TextError);
    const bool FileOk =
        recording::ReadRecordingFile(WriteTemp("case.rec", C.Text), FromFile, FileError);
    EXPECT_EQ(FileOk, C.Error == nullptr) << FileError.Text();
    EXPECT_EQ(TextOk, FileOk) << TextError.Text();
    if (C.Error) {
      // rfind from position 0 asks whether the text begins with the expected words; what follows
      // them is left open. The next check still requires both readers to give the full text alike.
      EXPECT_EQ(FileError.Text().rfind(C.Error, 0), 0u) << FileError.Text();
      EXPECT_EQ(TextError.Text(), FileError.Text());
      continue;
    }
    ASSERT_EQ(FromFile.Events.size(), Body.size());
    for (std::size_t I = 0; I < Body.size(); ++I) {
      // Fatal checks, so that one slip in the block reading stops at the first wrong packet
      // instead of reporting thousands.
      ASSERT_EQ(FromFile.Events[I].Serial, I);
      ASSERT_TRUE(FromFile.Events[I] == FromText.Events[I]) << I;
    }
  }
}

// With a sink, the packets and messages go to it in file order, as the
// recording's events would have held them.
TEST(RecordingReader, SinkGetsTheEventsInFileOrder) {
  // Keeps a copy of each event and notes whether the context had been read when the event arrived.
  // This shows that events are handed over while reading goes on, not gathered and delivered at
  // the end.
  struct TKeep final : recording::TEventSink {
    std::vector<TEvent> Events;
    std::vector<bool> HadContext;
    void Event(const recording::TRecording& Head, const TEvent& E) override {
      Events.push_back(E);
      HadContext.push_back(Head.Context.has_value());
    }
  };
  std::vector<std::string> Lines = Prefix();
  // A format for snprintf with two gaps, the time and lParam, which are filled in below as
  // unsigned values.
  const std::string Message =
      "{\"type\":\"message\",\"t\":%u,\"message\":\"proximity\",\"wParam\":1,\"lParam\":%u}";
  char Text[200];
  // A message before the context: the context may come late.
  std::snprintf(Text, sizeof(Text), Message.c_str(), 500u, 65537u);
  // Position 2 lies between the driver line and the context line. Its time of 500 is below the
  // context's 1000, so the times still rise.
  Lines.insert(Lines.begin() + 2, Text);
  Lines.push_back(kPacket);
  // Replaces everything from the time to raw, because a packet that was no longer in the queue may
  // not carry a position or the other values. What remains is the type, "t":2500, "serial":9 and
  // "found":false.
  Lines.push_back(
      With("\"t\":2000,\"serial\":7,\"found\":true,\"status\":0,\"cursor\":1,"
           "\"buttons\":1,\"x\":10,\"y\":-20,\"pressure\":30,\"tangent\":0,"
           "\"orientation\":[450,600,0],\"rotation\":[0,0,0],\"raw\":\"3412abCD\"",
           "\"t\":2500,\"serial\":9,\"found\":false"));
  // Text can be used again because the vector holds its own string made from the first message.
  std::snprintf(Text, sizeof(Text), Message.c_str(), 3000u, 0u);
  Lines.push_back(Text);
  Lines.push_back("{\"type\":\"end\",\"t\":3000,\"packets\":2,\"messages\":2,\"notRecorded\":0}");
  recording::TRecording Stored, Streamed;
  recording::TParseError Error;
  // The same text is read without a sink first; the events stored here are the expected ones for
  // the sink.
  ASSERT_TRUE(recording::ParseText(Joined(Lines), Stored, Error)) << Error.Text();
  TKeep Sink;
  ASSERT_TRUE(recording::ParseText(Joined(Lines), Streamed, Error, &Sink)) << Error.Text();
  EXPECT_TRUE(Streamed.Events.empty());
  ASSERT_EQ(Sink.Events.size(), 4u);
  ASSERT_EQ(Stored.Events.size(), 4u);
  for (std::size_t I = 0; I < 4; ++I) EXPECT_TRUE(Sink.Events[I] == Stored.Events[I]) << I;
  // The message placed before the context is the one event that arrives without it.
  EXPECT_EQ(Sink.HadContext, (std::vector<bool>{false, true, true, true}));
  EXPECT_EQ(Sink.Events[1].Serial, 7u);
  EXPECT_FALSE(Sink.Events[2].Found);
  // A sink takes over the events alone: the end line's counts still land in the recording.
  EXPECT_EQ(Streamed.End.Packets, 2u);
}

}  // namespace

namespace {

// An object of Count members "k0" .. ; the member at Repeat (if any) takes
// the name of the first one again.
std::string ObjectText(std::size_t Count, std::size_t Repeat = SIZE_MAX) {
  // The default SIZE_MAX equals no index, so no name is repeated. ObjectText(3, 2) gives
  // {"k0":0,"k1":1,"k0":2}: the name comes again, but with a value of its own.
  std::string Text = "{";
  for (std::size_t I = 0; I < Count; ++I) {
    if (I) Text += ',';
    Text += "\"k" + std::to_string(I == Repeat ? 0 : I) + "\":" + std::to_string(I);
  }
  return Text + "}";
}

}  // namespace

// A repeated member name is refused wherever it comes, in a small object or
// deep into a large one, and a large object is read in linear time: a dump
// with a million members must not hang --diff.
TEST(JsonReader, RepeatedMembersAreRefusedAndLargeObjectsReadFast) {
  // The small sizes put the repeat in the last member, so a check that leaves out the end of an
  // object fails. In the large one it stands at 90000 with 9999 members still to follow.
  const struct {
    std::size_t Count, Repeat;
    bool Taken;
  } Cases[] = {
      {3, 2, false},   {15, 14, false},        {16, 15, false},          {17, 16, false},
      {40, 39, false}, {100000, 90000, false}, {100000, SIZE_MAX, true}, {1, SIZE_MAX, true},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(std::to_string(C.Count) + " members, repeat at " + std::to_string(C.Repeat));
    const std::string Text = ObjectText(C.Count, C.Repeat);
    recording::TJson J;
    std::string Error, Key;
    const auto Begin = std::chrono::steady_clock::now();
    const bool Taken = recording::ParseJson(Text, J, Error, Key);
    const double Seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - Begin).count();
    EXPECT_EQ(Taken, C.Taken) << Error;
    // The bound is wide for linear reading. Comparing each new name with all the earlier ones
    // would take about five billion comparisons for 100000 members.
    EXPECT_LT(Seconds, 1.0);
    if (C.Taken) {
      EXPECT_EQ(J.Members.size(), C.Count);
      // The last member's value is its index, so 100000 members must end with "99999". Numbers are
      // kept as their text.
      EXPECT_EQ(J.Members.back().Value.Text, std::to_string(C.Count - 1));
    } else {
      EXPECT_NE(Error.find("the member \"k0\" appears twice"), std::string::npos) << Error;
    }
  }
}

// JSON text is UTF-8: a string's characters are taken whole, and bytes that
// are no character are refused where they stand, in a value or a name.
TEST(JsonReader, StringsMustBeUtf8) {
  const struct {
    const char* Name;
    std::string Json;
    bool Taken;
  } Cases[] = {
      {"two, three and four bytes",
       "{\"k\":\"\xC5\x81\xC3\xB3"
       "d\xC5\xBA \xE6\x9D\xB1 \xF0\x9F\x96\x8A\"}",
       true},
      {"the last code point", "{\"k\":\"\xF4\x8F\xBF\xBF\"}", true},
      {"a lone byte of Latin-1", "{\"k\":\"Jos\xE9\"}", false},
      {"a stray continuation byte", "{\"k\":\"a\x80\"}", false},
      {"an overlong slash", "{\"k\":\"\xC0\xAF\"}", false},
      {"an overlong three-byte form", "{\"k\":\"\xE0\x80\xAF\"}", false},
      {"a surrogate", "{\"k\":\"\xED\xA0\x80\"}", false},
      {"past U+10FFFF", "{\"k\":\"\xF4\x90\x80\x80\"}", false},
      {"cut short by the quote", "{\"k\":\"\xE6\x9D\"}", false},
      {"in a member's name", "{\"\xFF\":1}", false},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    recording::TJson J;
    std::string Error, Key;
    const bool Taken = recording::ParseJson(C.Json, J, Error, Key);
    EXPECT_EQ(Taken, C.Taken) << Error;
    if (C.Taken) {
      ASSERT_EQ(J.Members.size(), 1u);
      EXPECT_EQ("{\"k\":\"" + J.Members[0].Value.Text + "\"}", C.Json);
    } else {
      EXPECT_NE(Error.find("a string that is not UTF-8"), std::string::npos) << Error;
    }
  }
}

// JSON forbids control characters raw in a string and allows them escaped:
// the reader refuses the one and decodes the other, and what the recorder
// writes (a hung call's name with ESC in it) reads back as it was.
TEST(JsonReader, ControlCharactersOnlyEscaped) {
  const struct {
    const char* Name;
    std::string Json;
    std::optional<std::string> Text;  // the string as read; none: refused
  } Cases[] = {
      {"ESC raw", "{\"k\":\"a\x1b[31m\"}", std::nullopt},
      {"a tab raw", "{\"k\":\"a\tb\"}", std::nullopt},
      {"NUL raw", std::string("{\"k\":\"a\0\"}", 9), std::nullopt},
      {"ESC escaped", "{\"k\":\"a\\u001b[31m\"}", "a\x1b[31m"},
      {"NUL escaped", "{\"k\":\"a\\u0000\"}", std::string("a\0", 2)},
      {"DEL raw, as JSON allows", "{\"k\":\"a\x7f\"}", "a\x7f"},
      {"C1 escaped", "{\"k\":\"\\u009b1m\"}",
       "\xc2\x9b"
       "1m"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    recording::TJson J;
    std::string Error, Key;
    const bool Taken = recording::ParseJson(C.Json, J, Error, Key);
    EXPECT_EQ(Taken, C.Text.has_value()) << Error;
    if (C.Text && Taken) {
      EXPECT_EQ(J.Members[0].Value.Text, *C.Text);
    } else {
      EXPECT_NE(Error.find("a control character in a string"), std::string::npos) << Error;
    }
  }
  recording::TEnd End;
  End.TimeUs = 1000;
  End.Hung = "WTInfoA\x1b[8m\x7f\xc2\x9b";
  recording::TParser P;
  std::vector<std::string> Lines = Prefix();
  Lines.push_back(recording::EndLine(End));
  for (const std::string& L : Lines) ASSERT_TRUE(P.Line(L)) << L << ": " << P.Error().Text();
  ASSERT_TRUE(P.Finish()) << P.Error().Text();
  EXPECT_EQ(P.Result().End.Hung, End.Hung);
}

// Texts from files and drivers as shown: C0, DEL and C1 controls and bytes
// that are not UTF-8 as \xNN, all else as it is.
TEST(ShownText, EscapesControlsAndWhatIsNotUtf8) {
  const struct {
    std::string Text, Shown;
  } Cases[] = {
      {"plain C:\\path", "plain C:\\path"},
      {"\x1b[31mred", "\\x1B[31mred"},
      {std::string("a\0b", 3), "a\\x00b"},
      {"line\nend\r\t", "line\\x0Aend\\x0D\\x09"},
      {"del\x7f", "del\\x7F"},
      {"\xc2\x80 \xc2\x9b \xc2\x9f", "\\x80 \\x9B \\x9F"},
      {"\xc2\xa0 \xc3\xa9 \xe6\x9d\xb1 \xf0\x9f\x96\x8a",
       "\xc2\xa0 \xc3\xa9 \xe6\x9d\xb1 \xf0\x9f\x96\x8a"},
      {"Jos\xe9", "Jos\\xE9"},
      {"cut \xe6\x9d", "cut \\xE6\\x9D"},
      {"\xc2", "\\xC2"},
  };
  for (const auto& C : Cases) EXPECT_EQ(recording::ShownText(C.Text), C.Shown) << C.Text;
}

// Items and kept events count against the reader's memory budget; events
// handed to a sink are not kept, so they do not.
TEST(RecordingReader, MemoryBudgetRefusesWhatItCannotHold) {
  // An item is charged its own structure and its bytes, here sizeof(TItem) + 1000. Three of them
  // fill the first budget exactly and are taken; a fourth is refused. Ten events against eleven
  // show the same edge for packets.
  recording::TItem Item;
  Item.Category = 1;
  Item.Reported = 1000;
  Item.Bytes.assign(1000, 0x41);
  TEvent Packet;
  Packet.Serial = 1;
  const struct {
    std::size_t Items, Packets;
    bool Sink;
    std::uint64_t Budget;
    bool Taken;
  } Cases[] = {
      {3, 0, false, 3 * (sizeof(recording::TItem) + 1000), true},
      {4, 0, false, 3 * (sizeof(recording::TItem) + 1000), false},
      {0, 10, false, 10 * sizeof(TEvent), true},
      {0, 11, false, 10 * sizeof(TEvent), false},
      {0, 1000, true, 10 * sizeof(TEvent), true},
  };
  struct : recording::TEventSink {
    std::size_t Count = 0;
    void Event(const recording::TRecording&, const TEvent&) override { ++Count; }
  } Sink;
  for (const auto& C : Cases) {
    SCOPED_TRACE(std::to_string(C.Items) + " items, " + std::to_string(C.Packets) + " packets");
    std::vector<std::string> Lines = Prefix();
    for (std::size_t I = 0; I < C.Items; ++I) {
      Item.Index = static_cast<std::uint32_t>(I);
      Lines.push_back(recording::ItemLine(Item));
    }
    for (std::size_t I = 0; I < C.Packets; ++I) {
      // Times rise by one from 2000 and stay below the end line's 5000, so the budget is the one
      // reason left for a refusal.
      Packet.TimeUs = 2000 + I;
      Lines.push_back(recording::EventLine(Packet));
    }
    recording::TEnd End{5000, C.Packets, 0, 0, {}};
    Lines.push_back(recording::EndLine(End));
    // With a null sink the parser keeps the events itself and charges them. With the sink, 1000
    // packets pass under a budget of ten.
    TParser Parser(C.Sink ? &Sink : nullptr);
    Parser.MemoryBudget = C.Budget;
    bool Taken = true;
    // Once a line is refused, neither the later lines nor Finish are run, so the error checked
    // below is the one about memory.
    for (const std::string& L : Lines) Taken = Taken && Parser.Line(L);
    Taken = Taken && Parser.Finish();
    EXPECT_EQ(Taken, C.Taken) << Parser.Error().Text();
    if (!C.Taken) {
      EXPECT_NE(Parser.Error().Text().find("more than this program holds in memory"),
                std::string::npos)
          << Parser.Error().Text();
    }
  }
}
