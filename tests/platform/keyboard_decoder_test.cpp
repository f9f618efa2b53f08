// The key decoder, from a table of the byte sequences terminals send, and the type-ahead buffer.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "platform/keyboard.h"
#include "platform/keydecoder.h"
#include "platform/screen.h"
#include "tests/common/screen_places.h"

namespace platform {
namespace {

// One row of the table. The byte strings are built from plain literals, which end at the first
// zero byte, so a row cannot hold a NUL this way. The last two fields have defaults, and most rows
// leave them out.
struct Case {
  const char* name;
  std::string bytes;
  std::string keys;      // expected key codes
  bool timeout = false;  // the quiet time passes after the bytes
  bool utf8 = true;
};

// Failure messages name the case instead of dumping its bytes.
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

// Feeds a fresh decoder byte by byte, so no row can affect the next. Without the timeout an
// unfinished sequence stays inside the decoder and gives nothing: a single 1Bh yields "" in "esc
// pending" but 27 in "lone esc".
std::string Decode(const Case& c) {
  KeyDecoder d(c.utf8);
  std::string keys;
  for (char b : c.bytes)
    d.Feed(static_cast<uint8_t>(b), keys);
  if (c.timeout) d.Timeout(keys);
  return keys;
}

// Takes ints so that codes above 127 can be written as plain numbers beside characters, as in
// K({27, 'x'}); each becomes one byte of the string.
std::string K(std::initializer_list<int> codes) {
  std::string s;
  for (int c : codes)
    s += static_cast<char>(c);
  return s;
}

// Keys without a character give the PC scan code plus 128: cursor up is 72 + 128 = 200, F1 is 59 +
// 128 = 187. Typed characters beyond ASCII give their code page 437 byte, and those outside it
// give nothing. A modifier parameter is one more than the sum of Shift 1, Alt 2 and Ctrl 4, so the
// 5 in "21;5~" means Ctrl. Some literals are split in two because a hex escape would swallow a
// following "a" or "b" as another digit.
const Case kCases[] = {
    // Cursor keys in CSI and SS3 form.
    {"csi up", "\x1b[A", K({200})},
    {"csi down", "\x1b[B", K({208})},
    {"csi right", "\x1b[C", K({205})},
    {"csi left", "\x1b[D", K({203})},
    {"ss3 up", "\x1bOA", K({200})},
    {"ss3 down", "\x1bOB", K({208})},
    {"ss3 right", "\x1bOC", K({205})},
    {"ss3 left", "\x1bOD", K({203})},
    // Home and End in their variants.
    {"home 1~", "\x1b[1~", K({199})},
    {"home 7~", "\x1b[7~", K({199})},
    {"home H", "\x1b[H", K({199})},
    {"home OH", "\x1bOH", K({199})},
    {"end 4~", "\x1b[4~", K({207})},
    {"end 8~", "\x1b[8~", K({207})},
    {"end F", "\x1b[F", K({207})},
    {"end OF", "\x1bOF", K({207})},
    {"pgup", "\x1b[5~", K({201})},
    {"pgdn", "\x1b[6~", K({209})},
    {"insert", "\x1b[2~", K({210})},
    {"delete", "\x1b[3~", K({211})},
    // Function keys: SS3 P..S, CSI 11~..15~, 17~..21~, the Linux console's [[A..[[E.
    {"f1 OP", "\x1bOP", K({187})},
    {"f2 OQ", "\x1bOQ", K({188})},
    {"f3 OR", "\x1bOR", K({189})},
    {"f4 OS", "\x1bOS", K({190})},
    {"f1 11~", "\x1b[11~", K({187})},
    {"f4 14~", "\x1b[14~", K({190})},
    {"f5 15~", "\x1b[15~", K({191})},
    {"f6 17~", "\x1b[17~", K({192})},
    {"f9 20~", "\x1b[20~", K({195})},
    {"f10 21~", "\x1b[21~", K({196})},
    {"f1 linux", "\x1b[[A", K({187})},
    {"f5 linux", "\x1b[[E", K({191})},
    // Modifiers where the PC has codes of their own, else the plain key.
    {"shift f1", "\x1b[1;2P", K({212})},
    {"ctrl f10", "\x1b[21;5~", K({231})},
    {"alt f2", "\x1b[12;3~", K({233})},
    {"ctrl left", "\x1b[1;5D", K({243})},
    {"ctrl right", "\x1b[1;5C", K({244})},
    {"ctrl home rxvt", "\x1b[7^", K({247})},
    {"shift up", "\x1b[1;2A", K({200})},
    {"ctrl pgup plain", "\x1b[5;5~", K({201})},
    {"shift tab", "\x1b[Z", K({143})},
    // Control keys.
    {"ctrl letters", "\x01\x11\x1a", K({1, 17, 26})},
    {"backspace 8", "\x08", K({8})},
    {"backspace 127", "\x7f", K({8})},
    {"tab", "\t", K({9})},
    {"enter cr", "\r", K({13})},
    {"enter lf", "\n", K({13})},
    {"enter crlf once", "\r\n", K({13})},
    {"two enters", "\r\r", K({13, 13})},
    {"lf lf", "\n\n", K({13, 13})},
    // Esc: alone only once the quiet time has passed.
    {"esc pending", "\x1b", ""},
    {"lone esc", "\x1b", K({27}), true},
    {"esc esc", "\x1b\x1b", K({27, 27}), true},
    {"esc then letter", "\x1bx", K({27, 'x'})},
    {"esc then up", "\x1b\x1b[A", K({27, 200})},
    {"cut sequence dropped", "\x1b[1;", "", true},
    // Typed characters.
    {"ascii", "aZ~ ", "aZ~ "},
    {"utf8 e acute", "\xc3\xa9", K({0x82})},
    {"utf8 pound and block", "\xc2\xa3\xe2\x96\x88", K({0x9C, 0xDB})},
    {"utf8 euro ignored",
     "a\xe2\x82\xac"
     "b",
     "ab"},
    {"utf8 emoji ignored", "\xf0\x9f\x98\x80", ""},
    {"utf8 smiley not a control key", "\xe2\x98\xba", ""},
    {"utf8 broken then ascii",
     "\xc3"
     "a",
     "a"},
    {"utf8 overlong ignored", "\xc0\xaf\xe0\x80\xaf", ""},
    {"latin1 e acute", "\xe9", K({0x82}), false, false},
    // Sequences that are not keys.
    {"mouse report",
     "\x1b[<0;10;5M"
     "x",
     "x"},
    {"device report", "\x1b[?1;2c", ""},
    {"unknown final", "\x1b[99~", ""},
    {"too long", "\x1b[1;1;1;1;1;1;1;1;1;1;1;1;1;1~A", "A"},
    {"sequence cut by a control", "\x1b[1\x01", K({1})},
    // Control strings are swallowed whole, whatever they carry.
    {"osc title ended by bel", "\x1b]0;T\x07x", "x"},
    {"osc ended by st", "\x1b]0;T\x1b\\x", "x"},
    {"osc with utf8 and digits", "\x1b]2;\xc3\xa9 1;2\x07z", "z"},
    {"osc colour reply", "\x1b]11;rgb:0000/0000/0000\x1b\\", ""},
    {"dcs reply", "\x1bP1$r0m\x1b\\a", "a"},
    {"apc pm sos", "\x1b_a\x1b\\\x1b^b\x1b\\\x1bXc\x1b\\d", "d"},
    {"string cancelled by can", "\x1b]0;T\x18q", "q"},
    {"string cut by a sequence", "\x1b]0;T\x1b[A", K({200})},
    {"string cut by the quiet time", "\x1b]0;T", "", true},
    {"keypad enter", "\x1bOM", K({13})},
    {"keypad digit", "\x1bOq", "1"},
};

class Decoder : public ::testing::TestWithParam<Case> {};

// The whole string is compared, so a missing, extra or misplaced key fails the row.
TEST_P(Decoder, GivesTheKeyCodes) {
  const Case& c = GetParam();
  EXPECT_EQ(Decode(c), c.keys);
}

// Test names may hold only letters, digits and underscores, and must differ within the suite. Two
// rows whose names differ only in punctuation would therefore clash: "home 1~" becomes "home_1_",
// and so would "home 1^".
INSTANTIATE_TEST_SUITE_P(Table, Decoder, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& p) {
                           std::string name = p.param.name;
                           for (char& ch : name) {
                             // The cast matters where char is signed: isalnum is undefined for
                             // negative values other than EOF.
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });

// The bytes of F10, ESC [ 2 1 ~, arrive in pieces. The decoder must hold the first three without
// giving a key and finish with the later ones.
TEST(DecoderState, SequencesSplitAcrossReadsStillDecode) {
  KeyDecoder d;
  std::string keys;
  for (char b : std::string("\x1b[2"))
    d.Feed(static_cast<uint8_t>(b), keys);
  EXPECT_TRUE(d.Pending());
  EXPECT_EQ(keys, "");
  d.Feed('1', keys);
  d.Feed('~', keys);
  EXPECT_FALSE(d.Pending());
  EXPECT_EQ(keys, K({196}));
  // An Esc on its own is held back too, until Reset discards it.
  d.Feed(0x1b, keys);
  d.Reset();
  EXPECT_FALSE(d.Pending());
}

TEST(DecoderMouse, SgrReportsBecomeMouseReportsAtTheirPlaceAmongKeys) {
  struct MouseCase {
    const char* bytes;
    MouseReport::Action action;
    int button, row, col;
  };
  // The wire order is column, then row, while Cell takes the row first: "0;12;5" is row 5, column
  // 12. In the first number the low two bits are the button, and 16, 32 and 64 are added for Ctrl,
  // movement and the wheel, so 65 is 64 + 1: wheel down with button 1.
  const MouseCase cases[] = {
      {"\x1b[<0;12;5M", MouseReport::Action::Press, 0, 5, 12},
      {"\x1b[<2;1;1m", MouseReport::Action::Release, 2, 1, 1},
      {"\x1b[<32;3;4M", MouseReport::Action::Drag, 0, 4, 3},
      {"\x1b[<64;200;60M", MouseReport::Action::WheelUp, 0, 60, 200},
      {"\x1b[<65;7;8M", MouseReport::Action::WheelDown, 1, 8, 7},
      {"\x1b[<16;9;9M", MouseReport::Action::Press, 0, 9, 9},  // with Ctrl
  };
  for (const MouseCase& c : cases) {
    KeyDecoder d;
    std::string keys;
    // A key on each side shows that the report leaves the keys alone and remembers its place: "a"
    // was already out, so its position is 1.
    for (char b : "a" + std::string(c.bytes) + "b")
      d.Feed(static_cast<uint8_t>(b), keys);
    EXPECT_EQ(keys, "ab") << c.bytes;
    std::vector<MouseReport> got = d.TakeMouse();
    ASSERT_EQ(got.size(), 1u) << c.bytes;
    EXPECT_EQ(got[0].action, c.action) << c.bytes;
    EXPECT_EQ(got[0].button, c.button) << c.bytes;
    EXPECT_EQ(got[0].cell, (Cell{c.row, c.col})) << c.bytes;
    EXPECT_EQ(got[0].at, 1u) << c.bytes;
    // Taking the reports empties the list, so none is handed out twice.
    EXPECT_TRUE(d.TakeMouse().empty());
  }
  // Reports without their three numbers, or at column 0, name nothing.
  KeyDecoder d;
  std::string keys;
  // In turn: two numbers, column 0, and four numbers. Each is dropped whole, without leaking
  // characters into the keys.
  for (char b : std::string("\x1b[<0;5M\x1b[<0;0;3M\x1b[<1;2;3;4M"))
    d.Feed(static_cast<uint8_t>(b), keys);
  EXPECT_EQ(keys, "");
  EXPECT_TRUE(d.TakeMouse().empty());
}

class TypeAhead : public ::testing::Test {
 protected:
  // The input buffer and the screen outlive a single test, so leftovers of an earlier one are
  // flushed before each. If the screen does not start, the fatal assertion keeps the test body
  // from running.
  void SetUp() override {
    ASSERT_TRUE(StartScreen(PresenterKind::Headless));
    FlushKeys();
  }
};

TEST_F(TypeAhead, PeekLeavesTheKeyAndReadTakesThemInOrder) {
  uint8_t code = 0;
  EXPECT_FALSE(PeekKey(code));
  EXPECT_FALSE(KeyAvailable());
  PushScriptedKeys(K({'A', 27, 200}));
  EXPECT_TRUE(PeekKey(code));
  EXPECT_EQ(code, 'A');
  EXPECT_TRUE(PeekKey(code));  // still there
  EXPECT_EQ(code, 'A');
  EXPECT_EQ(ReadKeyBlocking(), 'A');
  EXPECT_EQ(ReadKeyBlocking(), 27);
  EXPECT_TRUE(KeyAvailable());
  FlushKeys();
  EXPECT_FALSE(KeyAvailable());
}

TEST_F(TypeAhead, AnEmptyScriptGivesEscInsteadOfHanging) {
  // The counters keep running from test to test, so only their growth can be checked.
  int before = ScriptExhaustedCount();
  int presented = PresentCount();
  EXPECT_EQ(ReadKeyBlocking(), 27);
  EXPECT_EQ(ScriptExhaustedCount(), before + 1);
  EXPECT_GT(PresentCount(), presented);  // the screen is shown before waiting
  // A polling loop gets its Esc from the time-slice wait.
  while (!KeyAvailable())
    GiveUpTimeSlice();
  // This read takes the Esc that the wait has already queued. It adds nothing to the count, which
  // is why the total is two and not three.
  EXPECT_EQ(ReadKeyBlocking(), 27);
  EXPECT_EQ(ScriptExhaustedCount(), before + 2);
}

// The same input is read twice, first by key readers and then by event readers. Mixing the two
// loses clicks, because a key reader discards the reports it passes.
TEST_F(TypeAhead, KeyReadersPassOverMouseReportsAndEventReadersGetThemInOrder) {
  MouseReport click;
  click.cell = Cell{3, 4};
  PushScriptedKeys("A");
  PushScriptedMouse(click);
  PushScriptedKeys("B");
  PushScriptedMouse(click);
  EXPECT_EQ(ReadKeyBlocking(), 'A');
  EXPECT_EQ(ReadKeyBlocking(), 'B');  // the report between them is dropped
  EXPECT_FALSE(KeyAvailable());       // and so is the last one, for a key reader

  PushScriptedKeys("A");
  PushScriptedMouse(click);
  PushScriptedKeys("B");
  // The event reader returns key, report and key exactly as they were pushed.
  InputEvent e = ReadEventBlocking();
  EXPECT_EQ(e.kind, InputEvent::Kind::Key);
  EXPECT_EQ(e.key, 'A');
  e = ReadEventBlocking();
  EXPECT_EQ(e.kind, InputEvent::Kind::Mouse);
  EXPECT_EQ(e.mouse.cell, (Cell{3, 4}));
  EXPECT_EQ(ReadEventBlocking().key, 'B');
  EXPECT_EQ(ReadEventBlocking().key, 27);  // nothing left: Esc, as for keys
}

}  // namespace
}  // namespace platform
