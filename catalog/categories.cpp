/*
 * Finds the category title of a topic file path by searching a fixed table of 60 slots. The table
 * is written once as pairs of name and title, and the compiler builds from it both the padded slot
 * texts and the list of bare names, so the two share one order. The title lookup reads the texts
 * through the one-based slot accessor. The views handed out point to static data, so callers
 * neither free them nor set anything up first.
 */
#include "catalog/categories.h"

#include <algorithm>

namespace catalog {

namespace {

// A name must not contain a comma, because the lookup splits the slot text at its first one; a
// title may.
struct Category {
  std::string_view name;
  std::string_view title;
};

// Slot order matters: the lookup takes the first slot that contains a name, so
// a name that is the tail of several topic file names lands on the earliest.
constexpr std::array<Category, kCategorySlots> kCategories{{
    {"ANSI.QIB", "ANSI CONTROL & OUTPUT"},
    {"ARCHIVES.QIB", "ARCHIVE & COMPRESSION ROUTINES"},
    {"CHARS.QIB", "CHARACTER HANDLING ROUTINES"},
    {"CMDLINE.QIB", "COMMAND LINE PARAMETER ROUTINES"},
    {"COLOR.QIB", "COLOR & ATTRIBUTE ROUTINES"},
    {"COMM.QIB", "SERIAL PORT & MODEM ROUTINES"},
    {"COPYMOVE.QIB", "FILE COPY & MOVE ROUTINES"},
    {"CRC.QIB", "CRC & CHECKSUM CALCULATION"},
    {"CRT.QIB", "CRT ROUTINES"},
    {"CURSOR.QIB", "CURSOR CONTROL ROUTINES"},
    {"DATATYPE.QIB", "DATA TYPES & CONVERSIONS"},
    {"DATETIME.QIB", "DATE & TIME ROUTINES"},
    {"DELPHI.QIB", "DELPHI PROGRAMMING"},
    {"DESQVIEW.QIB", "DESQVIEW & MULTITASKER ROUTINES"},
    {"DIRS.QIB", "DIRECTORY HANDLING ROUTINES"},
    {"DOS.QIB", "DOS & ENVIRONMENT ROUTINES"},
    {"DRIVES.QIB", "DISK DRIVE ROUTINES"},
    {"EGAVGA.QIB", "EGA/VGA VIDEO ROUTINES"},
    {"ENCRYPT.QIB", "ENCRYPTION & SECURITY ROUTINES"},
    {"ENTRY.QIB", "DATA ENTRY & INPUT ROUTINES"},
    {"EXEC.QIB", "PROGRAM EXECUTION ROUTINES"},
    {"FAQ.QIB", "FREQUENTLY ASKED QUESTIONS"},
    {"FILES.QIB", "FILE HANDLING ROUTINES"},
    {"FINDREPL.QIB", "FIND & REPLACE ROUTINES"},
    {"GRAPHICS.QIB", "GRAPHICS ROUTINES"},
    {"HARDWARE.QIB", "HARDWARE DETECTION & CONTROL"},
    {"INTERRUP.QIB", "INTERRUPT HANDLING ROUTINES"},
    {"ISR.QIB", "INTERRUPT SERVICE ROUTINES"},
    {"JOYSTICK.QIB", "JOYSTICK ROUTINES"},
    {"KEYBOARD.QIB", "KEYBOARD HANDLING ROUTINES"},
    {"MAIL.QIB", "MAIL & MESSAGE BASE ROUTINES"},
    {"MATH.QIB", "MATH ROUTINES"},
    {"MEMORY.QIB", "MEMORY MANAGEMENT ROUTINES"},
    {"MENU.QIB", "MENU ROUTINES"},
    {"MISC.QIB", "MISCELLANEOUS ROUTINES"},
    {"MOUSE.QIB", "RODENT MANAGMENT ROUTINES"},
    {"NETWORK.QIB", "NETWORK ROUTINES"},
    {"NUMBERS.QIB", "NUMBER CONVERSION & FORMATTING"},
    {"OOP.QIB", "OBJECT ORIENTED PROGRAMMING"},
    {"PARSING.QIB", "PARSING & TOKENIZING ROUTINES"},
    {"POINTERS.QIB", "POINTERS, LINKING, LISTS, TREES"},
    {"PRINTING.QIB", "PRINTING/PRINTER MANAGEMENT ROUTINES"},
    {"RECORDS.QIB", "RECORD & DATABASE ROUTINES"},
    {"REDIRECT.QIB", "I/O REDIRECTION ROUTINES"},
    {"SAVESCRN.QIB", "SCREEN SAVE & RESTORE ROUTINES"},
    {"SCREEN.QIB", "SCREEN HANDLING ROUTINES"},
    {"SCROLL.QIB", "SCROLLING ROUTINES"},
    {"SORTING.QIB", "SORTING & SEARCHING ROUTINES"},
    {"SOUND.QIB", "SOUND & MUSIC ROUTINES"},
    {"STREAMS.QIB", "STREAM ROUTINES"},
    {"STRINGS.QIB", "STRING HANDLING ROUTINES"},
    {"TEXTEDIT.QIB", "TEXT EDITOR ROUTINES"},
    {"TEXTFILE.QIB", "TEXT FILE ROUTINES"},
    {"TEXTWNDW.QIB", "TEXT WINDOWING ROUTINES"},
    {"TIMING.QIB", "TIMING & DELAY ROUTINES"},
    {"TSR.QIB", "TSR & RESIDENT PROGRAM ROUTINES"},
    {"TURTLE.QIB", "TURTLE GRAPHICS"},
    {"TUTOR.QIB", "TUTORIALS & LESSONS"},
    {"UNITINFO.QIB", "UNIT INFORMATION & DOCUMENTATION"},
    {"WIN-OS2.QIB", "WINDOWS & OS2 STUFF"},
}};

// The 1 is the comma between name and title. PRINTING.QIB reaches the limit exactly: 12 + 1 + 36 =
// 49, which leaves no padding in its slot.
constexpr bool AllSlotsFit() {
  return std::all_of(kCategories.begin(), kCategories.end(), [](const Category& c) {
    return c.name.size() + 1 + c.title.size() <= kCategorySlotWidth;
  });
}
static_assert(AllSlotsFit(), "a category slot text is wider than the slot");

using SlotText = std::array<char, kCategorySlotWidth>;

// Builds the stored slot texts: name, comma, title, then spaces to the width.
consteval std::array<SlotText, kCategorySlots> BuildSlots() {
  std::array<SlotText, kCategorySlots> slots{};
  for (std::size_t i = 0; i < kCategories.size(); ++i) {
    const Category& c = kCategories[i];
    SlotText& s = slots[i];
    // The spaces go in first, so whatever the name and title leave unwritten is already padding.
    s.fill(' ');
    std::size_t pos = 0;
    for (char ch : c.name)
      s[pos++] = ch;
    // No bounds check is needed on pos, since the assertion above has measured each entry with its
    // comma.
    s[pos++] = ',';
    for (char ch : c.title)
      s[pos++] = ch;
  }
  return slots;
}

constexpr std::array<SlotText, kCategorySlots> kSlots = BuildSlots();

// The names are views of the literals in the table, not copies, and index 0 here is slot 1.
consteval std::array<std::string_view, kCategorySlots> BuildNames() {
  std::array<std::string_view, kCategorySlots> names{};
  for (std::size_t i = 0; i < kCategories.size(); ++i)
    names[i] = kCategories[i].name;
  return names;
}

constexpr std::array<std::string_view, kCategorySlots> kNames = BuildNames();

// Spaces and control characters; bytes of code page 437 above 127 are text.
bool IsBlankOrControl(char c) {
  // Without the cast, a byte above 127 would be negative where char is signed and would pass for a
  // control character.
  return static_cast<unsigned char>(c) <= ' ';
}

}  // namespace

std::string_view CategorySlot(int slot) {
  if (slot < 1 || slot > kCategorySlots) return {};
  const SlotText& s = kSlots[static_cast<std::size_t>(slot - 1)];
  // The length has to be given, because a slot text has no terminating NUL.
  return std::string_view(s.data(), s.size());
}

const std::array<std::string_view, kCategorySlots>& TopicFileNames() {
  return kNames;
}

std::string CategoryTitle(std::string_view path) {
  // Both C:DOS.QIB and C:\SRC\DOS.QIB give DOS.QIB; a path without a separator is taken whole, and
  // one that ends in a separator leaves an empty name.
  const std::size_t cut = path.find_last_of("\\:/");
  const std::string_view name = cut == std::string_view::npos ? path : path.substr(cut + 1);
  // An empty name would be "contained" in every slot; a path without a file
  // name has no category.
  if (name.empty()) return std::string(kUnknownTitle);

  // The title part is searched as well as the name, and the lowest matching slot wins. For
  // example, T.QIB first matches inside CRT.QIB in slot 9 and yields CRT ROUTINES, while crt.qib
  // matches nothing because case counts.
  for (int slot = 1; slot <= kCategorySlots; ++slot) {
    const std::string_view text = CategorySlot(slot);
    if (text.find(name) == std::string_view::npos) continue;

    // Cutting at the first comma keeps later ones in the title, as in POINTERS, LINKING, LISTS,
    // TREES.
    std::string_view title = text.substr(text.find(',') + 1);
    while (!title.empty() && IsBlankOrControl(title.back()))
      title.remove_suffix(1);
    const std::size_t first = title.find_first_not_of(' ');
    // For an empty title the search gives npos, which the minimum turns into a removal of nothing.
    title.remove_prefix(std::min(first, title.size()));
    return std::string(title);
  }
  return std::string(kUnknownTitle);
}

}  // namespace catalog
