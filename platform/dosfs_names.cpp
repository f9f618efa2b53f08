// The DOS view's names: how a host name is shown in the DOS view and found again from what the
// view showed, with each directory's table of names kept while the directory is unchanged.
//
// DOS names are code-page-437 text.  A host name (UTF-8) whose characters all exist in code
// page 437 is shown as those characters.  Any other host name, and one that a case-blind match
// would confuse with another entry of its directory, is shown under an alias: the name with
// each character code page 437 lacks replaced by a plain letter (or '_'), a '~' and four hex
// digits taken from the host name, so that the alias stays the same from run to run.
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "platform/cp437.h"
#include "platform/dosfs.h"
#include "platform/dosfs_view.h"
#include "platform/hostfs.h"

namespace platform::dosview {
namespace {

// Case folding over code page 437 that both upper-case tables of this system leave alone:
// every form of a letter (accented or not, either case) folds to the same byte.
constexpr std::array<uint8_t, 0xA8 - 0x80> kFold80 = {
    0x80, 0x9A, 0x45, 0x41, 0x8E, 0x41, 0x8F, 0x80,  // 80..87
    0x45, 0x45, 0x45, 0x49, 0x49, 0x49, 0x8E, 0x8F,  // 88..8F
    0x45, 0x92, 0x92, 0x4F, 0x99, 0x4F, 0x55, 0x55,  // 90..97
    0x59, 0x99, 0x9A, 0x9B, 0x9C, 0x9D, 0x9E, 0x9F,  // 98..9F
    0x41, 0x49, 0x4F, 0x55, 0xA5, 0xA5, 0x41, 0x4F,  // A0..A7
};

}  // namespace

char FoldDosChar(char c) {
  const auto b = static_cast<uint8_t>(c);
  if (b >= 'a' && b <= 'z') return static_cast<char>(b - 'a' + 'A');
  if (b >= 0x80 && b < 0xA8) return static_cast<char>(kFold80[b - 0x80]);
  return c;
}

namespace {

// Characters a DOS name cannot hold: separators and wildcards.
bool SpecialInDos(char32_t c) {
  return c == '\\' || c == ':' || c == '*' || c == '?';
}

// A host name shown as it is: printable ASCII without separators or wildcards.
bool PlainAsciiName(std::string_view host) {
  return std::all_of(host.begin(), host.end(), [](char c) {
    const auto b = static_cast<uint8_t>(c);
    return b >= 0x20 && b < 0x7F && !SpecialInDos(b);
  });
}

// A name shown as it is without a look at its directory: plain ASCII already in its folded
// form (no small letters), which no other entry can take from it.
bool ShownWithoutTable(std::string_view host) {
  return PlainAsciiName(host) &&
         std::none_of(host.begin(), host.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

// Plain letters for the Latin letters U+00C0..U+017F ('_' for the two signs among them).
constexpr std::string_view kLatinBase =
    "AAAAAAACEEEEIIIIDNOOOOO_OUUUUYTsaaaaaaaceeeeiiiidnooooo_ouuuuyty"
    "AaAaAaCcCcCcCcDdDdEeEeEeEeEeGgGgGgGgHhHhIiIiIiIiIiIiJjKkkLlLlLlLlLlNnNnNnnNnOoOoOoOoRrRrRr"
    "SsSsSsSsTtTtTtUuUuUuUuUuUuWwYyYZzZzZzs";
static_assert(kLatinBase.size() == 0x180 - 0xC0);

// Latin letters for the Russian alphabet U+0410..U+042F (the small letters follow them).
constexpr std::array<std::string_view, 32> kCyrillic = {
    "A", "B", "V", "G", "D", "E", "ZH", "Z",  "I",  "J",   "K", "L", "M", "N", "O",  "P",
    "R", "S", "T", "U", "F", "H", "C",  "CH", "SH", "SCH", "",  "Y", "",  "E", "JU", "JA"};

// The stand-in for a character code page 437 does not have.
std::string PlainLetters(char32_t c) {
  if (c >= 0xC0 && c < 0x180) return std::string(1, kLatinBase[c - 0xC0]);
  const bool small = c >= 0x430 && c < 0x450;
  if ((c >= 0x410 && c < 0x430) || small) {
    std::string s(kCyrillic[c - (small ? 0x430 : 0x410)]);
    if (small)
      for (char& ch : s)
        ch = static_cast<char>(ch - 'A' + 'a');
    return s;
  }
  if (c == 0x401 || c == 0x451) return c == 0x401 ? "E" : "e";
  if (c == 0x20AC) return "E";  // the euro sign
  return "_";
}

// Decodes one UTF-8 character at `at`, moving `at` past it; U+FFFD for a byte that starts none.
char32_t NextCharacter(std::string_view s, size_t& at) {
  const auto b = static_cast<uint8_t>(s[at]);
  if (b < 0x80) {
    ++at;
    return b;
  }
  const int extra = (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
  if (extra < 0 || at + static_cast<size_t>(extra) >= s.size()) {
    ++at;
    return 0xFFFD;
  }
  char32_t c = b & (0x3F >> extra);
  for (int i = 1; i <= extra; ++i) {
    const auto n = static_cast<uint8_t>(s[at + static_cast<size_t>(i)]);
    if ((n & 0xC0) != 0x80) {
      ++at;
      return 0xFFFD;
    }
    c = (c << 6) | (n & 0x3F);
  }
  at += static_cast<size_t>(extra) + 1;
  return c;
}

// The host name in code page 437, or false when it has a character the DOS view cannot show.
bool ShownAsIs(std::string_view host, std::string& cp437) {
  if (PlainAsciiName(host)) {
    cp437 = host;
    return true;
  }
  std::string out;
  for (size_t at = 0; at < host.size();) {
    const char32_t c = NextCharacter(host, at);
    const int b = c < 0x20 || c == 0x7F || SpecialInDos(c) ? -1 : UnicodeToCp437(c);
    if (b < 0) return false;
    out += static_cast<char>(b);
  }
  cp437 = std::move(out);
  return true;
}

// The alias of a host name with `tag`: its letters as far as code page 437 has them, the
// others as plain letters, then '~' and the tag in four hex digits.
std::string AliasOf(std::string_view host, uint16_t tag) {
  std::string out;
  for (size_t at = 0; at < host.size();) {
    const char32_t c = NextCharacter(host, at);
    const int b = c < 0x20 || c == 0x7F || SpecialInDos(c) ? -1 : UnicodeToCp437(c);
    out += b >= 0 ? std::string(1, static_cast<char>(b)) : PlainLetters(c);
  }
  char digits[8];
  std::snprintf(digits, sizeof digits, "~%04X", static_cast<unsigned>(tag));
  // A file keeps its extension after the tag.
  const size_t dot = out.rfind('.');
  if (dot == std::string::npos || dot == 0) return out + digits;
  return out.substr(0, dot) + digits + out.substr(dot);
}

// The tag an alias starts from: a hash of the host name's bytes, the same in every run.
uint16_t FirstTag(std::string_view host) {
  uint32_t h = 2166136261u;
  for (char c : host)
    h = (h ^ static_cast<uint8_t>(c)) * 16777619u;
  return static_cast<uint16_t>((h >> 16) ^ (h & 0xFFFF));
}

// Could a host name other than the DOS name's own bytes stand behind it?
bool MayHaveOtherForm(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) {
    const auto b = static_cast<uint8_t>(c);
    return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b >= 0x80 || b == '~';
  });
}

bool SameState(const DirNames& table, const HostStat& st) {
  return table.dev == st.device && table.ino == st.inode &&
         table.mtimeSeconds == st.modifiedSeconds &&
         table.mtimeNanoseconds == st.modifiedNanoseconds;
}

// Fills the tables of one directory from its entries (in byte order).  Each folded form names
// one entry: the one shown exactly in that form, else the first in byte order.  An entry that
// cannot be shown, or whose form names another entry, gets an alias.
void FillTables(std::vector<HostDirEntry>& entries, DirNames& table) {
  std::sort(entries.begin(), entries.end(),
            [](const HostDirEntry& a, const HostDirEntry& b) { return a.name < b.name; });
  std::vector<std::pair<const std::string*, std::string>> shown;
  for (const HostDirEntry& e : entries) {
    std::string cp;
    if (!ShownAsIs(e.name, cp)) {
      shown.emplace_back(&e.name, std::string());
      continue;
    }
    const std::string key = FoldDosName(cp);
    auto [slot, added] = table.byFold.try_emplace(key, e.name);
    if (!added && cp == key) slot->second = e.name;  // the exact form wins
    shown.emplace_back(&e.name, std::move(cp));
  }
  for (const auto& [host, cp] : shown) {
    if (!cp.empty() && table.byFold.at(FoldDosName(cp)) == *host) continue;
    uint16_t tag = FirstTag(*host);
    std::string alias = AliasOf(*host, tag);
    while (table.byFold.count(FoldDosName(alias)) != 0 ||
           table.byAlias.count(FoldDosName(alias)) != 0)
      alias = AliasOf(*host, ++tag);
    table.byAlias.emplace(FoldDosName(alias), *host);
    table.aliases.emplace(*host, std::move(alias));
  }
}

// The name table of host directory `dir`, read again when the directory changed.  A table is
// kept only when the directory's last change lies clearly in the past, so that a change within
// the same tick of a coarse file-system clock cannot go unseen.  The caller holds TablesLock().
const DirNames* NamesOf(const std::string& dir) {
  constexpr size_t kMaxTables = 4096;
  constexpr int64_t kSettleNs = 100'000'000;
  DosView& v = View();
  HostStat st;
  if (v.fs->Stat(dir, true, st) != 0 || !st.isDirectory) return nullptr;
  auto& names = v.names;
  auto it = names.find(dir);
  if (it != names.end() && SameState(it->second, st)) return &it->second;
  if (v.unsettledDir == dir && SameState(v.unsettled, st)) return &v.unsettled;
  std::vector<HostDirEntry> entries;
  if (v.fs->List(dir, entries) != 0) return nullptr;
  DirNames table;
  table.dev = st.device;
  table.ino = st.inode;
  table.mtimeSeconds = st.modifiedSeconds;
  table.mtimeNanoseconds = st.modifiedNanoseconds;
  FillTables(entries, table);
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  int64_t age = (static_cast<int64_t>(now.tv_sec) - st.modifiedSeconds) * 1'000'000'000 +
                (now.tv_nsec - st.modifiedNanoseconds);
  if (age < kSettleNs) {
    if (it != names.end()) names.erase(it);
    v.unsettled = std::move(table);
    v.unsettledDir = dir;
    return &v.unsettled;
  }
  if (names.size() >= kMaxTables) names.clear();
  DirNames& kept = names[dir];
  kept = std::move(table);
  return &kept;
}

// Threads that read archives through handles of their own use the tables at the same time.
std::mutex& TablesLock() {
  static std::mutex lock;
  return lock;
}

// The aliases given to names that no entry of their directory has yet (a file about to be
// made): by host directory and folded alias.  The caller holds TablesLock().
std::unordered_map<std::string, std::string>& PendingAliases() {
  return View().pendingAliases;
}

std::string ShownName(const std::string& dir, const DirNames* table, const std::string& host) {
  if (ShownWithoutTable(host)) return host;
  if (table != nullptr) {
    auto alias = table->aliases.find(host);
    if (alias != table->aliases.end()) return alias->second;
  }
  std::string cp;
  if (ShownAsIs(host, cp)) return cp;
  // No such entry (every one code page 437 cannot show has its alias): the name of a file
  // about to be made, which the alias must lead to once it is there.
  std::string made = AliasOf(host, FirstTag(host));
  if (table != nullptr) PendingAliases()[JoinHost(dir, FoldDosName(made))] = host;
  return made;
}

}  // namespace

std::string FoldDosName(std::string_view name) {
  std::string r(name);
  for (char& c : r)
    c = FoldDosChar(c);
  return r;
}

}  // namespace platform::dosview

namespace platform {

bool SameDosName(std::string_view a, std::string_view b) {
  return dosview::FoldDosName(a) == dosview::FoldDosName(b);
}

}  // namespace platform

namespace platform::dosview {

std::string HostNameFor(std::string_view dosName) {
  const bool ascii = std::all_of(dosName.begin(), dosName.end(),
                                 [](char c) { return static_cast<uint8_t>(c) < 0x80; });
  return ascii ? std::string(dosName) : Cp437ToUtf8(dosName);
}

std::string DosNameOf(const std::string& dir, const std::string& host) {
  if (ShownWithoutTable(host)) return host;
  const std::lock_guard<std::mutex> hold(TablesLock());
  return ShownName(dir, NamesOf(dir), host);
}

void DosNamesOf(const std::string& dir, std::vector<std::string>& hostNames) {
  if (std::all_of(hostNames.begin(), hostNames.end(), ShownWithoutTable)) return;
  // The names are the whole directory: its table is made from them, without reading it again.
  std::vector<HostDirEntry> entries;
  for (const std::string& name : hostNames)
    entries.push_back({name, false});
  DirNames table;
  FillTables(entries, table);
  const std::lock_guard<std::mutex> hold(TablesLock());
  for (std::string& name : hostNames)
    name = ShownName(dir, &table, name);
}

bool LookupComponent(const std::string& dir, const std::string& name, std::string& found) {
  const std::string host = HostNameFor(name);
  HostStat st;
  int err = Fs().Stat(JoinHost(dir, host), false, st);
  if (err == 0) {
    found = host;
    return true;
  }
  if (err != ENOENT && err != ENAMETOOLONG) return false;
  // Without a letter the name has no other form: the exact miss is final, and a directory
  // that is being filled (numbered work directories) is not read again for every new name.
  if (!MayHaveOtherForm(name)) return false;
  const std::lock_guard<std::mutex> hold(TablesLock());
  const DirNames* table = NamesOf(dir);
  if (table == nullptr) return false;
  const std::string key = FoldDosName(name);
  for (const auto* byForm : {&table->byFold, &table->byAlias}) {
    auto hit = byForm->find(key);
    if (hit == byForm->end()) continue;
    found = hit->second;
    return true;
  }
  auto pending = PendingAliases().find(JoinHost(dir, key));
  if (pending == PendingAliases().end()) return false;
  found = pending->second;
  return true;
}

}  // namespace platform::dosview
