#include "publish/manifest.h"

#include <sys/stat.h>
#include <algorithm>
#include <array>
#include <cstdio>
#include <deque>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>

#include "archive/archive.h"
#include "archive/format.h"
#include "catalog/categories.h"
#include "codec/codec.h"
#include "installer/edition.h"
#include "installer/image.h"
#include "installer/tempdir.h"
#include "platform/cp437.h"
#include "platform/dosfs.h"
#include "publish/obsolete_list.h"
#include "support/strings.h"

namespace publish {

namespace {

bool IsSpace(char c) {
  return c == ' ' || c == '\t';
}

std::string_view TrimSpaces(std::string_view s) {
  while (!s.empty() && IsSpace(s.front()))
    s.remove_prefix(1);
  while (!s.empty() && IsSpace(s.back()))
    s.remove_suffix(1);
  return s;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The keys of a record, with the length limits of the header fields they fill (0 = none).
struct KeyInfo {
  std::string_view key;
  size_t limit;
  bool required;
};
constexpr std::array<KeyInfo, 7> kKeys{{
    {"file", 0, true},
    {"topic", archive::hdr::kTopicCapacity, true},
    {"subject", archive::hdr::kSubjectCapacity, true},
    {"author", archive::hdr::kAuthorCapacity, false},
    {"keywords", archive::hdr::kKeywordsCapacity, false},
    {"date", 0, true},
    {"key", 0, false},
}};

bool HasControlCharacter(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) { return static_cast<uint8_t>(c) < 32; });
}

bool IsEditionKey(std::string_view key) {
  return key == "edition" || key == "month" || key == "obsolete";
}

bool KnownTopic(const std::string& topic) {
  const auto& names = catalog::TopicFileNames();
  return std::find(names.begin(), names.end(), topic) != names.end();
}

struct Field {
  std::string key;  // lower case
  std::string value;
  int line = 0;
};

struct Block {
  int line = 0;  // first field line
  std::vector<Field> fields;
};

class Checker {
 public:
  Checker(std::vector<ManifestMessage>& messages) : messages_(messages) {}
  void Error(int line, std::string text) {
    messages_.push_back({line, false, std::move(text)});
    ok_ = false;
  }
  void Warning(int line, std::string text) { messages_.push_back({line, true, std::move(text)}); }
  bool ok() const { return ok_; }

 private:
  std::vector<ManifestMessage>& messages_;
  bool ok_ = true;
};

// What a snippet file holds that the manifest check needs, read block by block so that a
// snippet of any size takes no more memory than a block.
struct SnippetFacts {
  uint32_t key = codec::kCrc32Init;  // the CRC-32 register of its data
  bool ctrlZInside = false;          // a Ctrl-Z stands before its last byte
};

constexpr size_t kCopyBlock = 64 * 1024;

// False when the file is no regular file or cannot be read.
bool ReadSnippetFacts(const std::string& path, SnippetFacts& facts) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::vector<char> block(kCopyBlock);
  int64_t total = 0, firstCtrlZ = -1;
  while (in) {
    in.read(block.data(), static_cast<std::streamsize>(block.size()));
    const auto got = static_cast<size_t>(in.gcount());
    const auto* bytes = reinterpret_cast<const uint8_t*>(block.data());
    facts.key = codec::Crc32Update(facts.key, bytes, got);
    if (firstCtrlZ < 0) {
      const auto* z = std::find(bytes, bytes + got, uint8_t{26});
      if (z != bytes + got) firstCtrlZ = total + (z - bytes);
    }
    total += static_cast<int64_t>(got);
  }
  facts.ctrlZInside = firstCtrlZ >= 0 && firstCtrlZ + 1 != total;
  return !in.bad();
}

// A topic the installer can file: an 8.3 name with an extension (without one the archive
// library would create NAME.LZH and then fail to add the next snippet for NAME), and not one
// of the names a rewrite gives its temporary files.
std::string TopicProblem(std::string_view topic) {
  if (!installer::Is83Name(topic)) return "bad topic file name '" + std::string(topic) + "'";
  const size_t dot = topic.find('.');
  if (dot == std::string_view::npos) {
    return "topic file name '" + std::string(topic) + "' has no extension";
  }
  if (archive::IsRewriteTemporaryName(topic)) {
    return "topic file name '" + std::string(topic) + "' is a rewrite's temporary name";
  }
  return {};
}

// Copies a host file into a new file of the DOS view in blocks.
uint16_t CopyHostFile(const std::string& from, platform::File& to) {
  std::ifstream in(from, std::ios::binary);
  if (!in) return support::Status::kFileNotFound;
  std::vector<char> block(kCopyBlock);
  while (in) {
    in.read(block.data(), static_cast<std::streamsize>(block.size()));
    const auto got = static_cast<uint32_t>(in.gcount());
    if (got == 0) break;
    if (uint16_t err = to.Write(block.data(), got)) return err;
  }
  return in.bad() ? support::Status::kReadPastEnd : 0;
}

std::string BaseName(std::string_view path) {
  size_t slash = path.find_last_of('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

constexpr const char* kTitleAlone = "'title' belongs alone in the first block";

// A title outside the first block is refused wherever it stands; true when `f` is one.
bool MisplacedTitle(const Field& f, Checker& check) {
  if (f.key != "title") return false;
  check.Error(f.line, kTitleAlone);
  return true;
}

// Files each field of a record under its key, reporting stray, misplaced and repeated keys.
bool CollectRecordFields(const Block& block, Checker& check,
                         std::map<std::string, const Field*>& seen) {
  bool ok = true;
  for (const Field& f : block.fields) {
    if (MisplacedTitle(f, check)) {
      ok = false;
      continue;
    }
    auto info =
        std::find_if(kKeys.begin(), kKeys.end(), [&](const KeyInfo& k) { return k.key == f.key; });
    if (info == kKeys.end()) {
      check.Error(f.line, IsEditionKey(f.key) ? "'" + f.key + "' belongs in the edition block"
                                              : "unknown key '" + f.key + "'");
      ok = false;
      continue;
    }
    if (seen.count(f.key) != 0) {
      check.Error(f.line, "'" + f.key + "' given twice in this record");
      ok = false;
      continue;
    }
    seen[f.key] = &f;
  }
  return ok;
}

// What the checks every key shares make of a value: take it, pass over it (an empty
// optional value), or reject it.
enum class ValueVerdict { kTake, kPassOver, kReject };

ValueVerdict CheckFieldValue(const KeyInfo& k, const Field& f, Checker& check) {
  if (f.value.empty()) {
    if (!k.required) return ValueVerdict::kPassOver;
    check.Error(f.line, "empty '" + f.key + "'");
    return ValueVerdict::kReject;
  }
  if (HasControlCharacter(f.value)) {
    check.Error(f.line, "control character in '" + f.key + "'");
    return ValueVerdict::kReject;
  }
  if (k.limit != 0 && f.value.size() > k.limit) {
    check.Error(f.line, f.key + " is " + std::to_string(f.value.size()) +
                            " characters long, at most " + std::to_string(k.limit));
    return ValueVerdict::kReject;
  }
  return ValueVerdict::kTake;
}

bool TakeTopic(const Field& f, ManifestRecord& rec, Checker& check) {
  rec.topic = platform::UpperAsciiLetters(f.value);
  if (std::string problem = TopicProblem(f.value); !problem.empty()) {
    check.Error(f.line, problem);
    return false;
  }
  if (!KnownTopic(rec.topic)) {
    check.Warning(f.line, "'" + rec.topic +
                              "' is not a known topic file; the installer would title it "
                              "UNKNOWN TITLE");
  }
  return true;
}

// The member name is the snippet file's own name, unique within the packet.
bool TakeMemberName(const Field& f, ManifestRecord& rec, std::map<std::string, int>& memberLines,
                    Checker& check) {
  rec.memberName = platform::UpperAsciiLetters(BaseName(f.value));
  if (!installer::Is83Name(rec.memberName)) {
    check.Error(f.line, "member name '" + rec.memberName + "' is not an 8.3 name");
    return false;
  }
  if (auto used = memberLines.find(rec.memberName); used != memberLines.end()) {
    check.Error(f.line, "member name '" + rec.memberName + "' already used at line " +
                            std::to_string(used->second));
    return false;
  }
  memberLines[rec.memberName] = f.line;
  return true;
}

bool TakeFile(const Field& f, const std::string& baseDir, ManifestRecord& rec, SnippetFacts& facts,
              std::map<std::string, int>& memberLines, Checker& check) {
  rec.file = f.value;
  rec.fileLine = f.line;
  if (f.value.front() == '/') {
    check.Error(f.line, "file path must be relative to the manifest");
    return false;
  }
  const std::string host = baseDir.empty() ? f.value : baseDir + "/" + f.value;
  if (!ReadSnippetFacts(host, facts)) {
    check.Error(f.line, "cannot read '" + f.value + "'");
    return false;
  }
  rec.source = host;
  bool ok = TakeMemberName(f, rec, memberLines, check);
  if (facts.ctrlZInside) {
    check.Error(f.line, "'" + f.value + "' holds a Ctrl-Z before its end");
    ok = false;
  }
  return ok;
}

// Puts a checked value into the record; false when the value does not parse or fit.
bool TakeField(const Field& f, const std::string& baseDir, ManifestRecord& rec, SnippetFacts& facts,
               std::map<std::string, int>& memberLines, Checker& check) {
  if (f.key == "topic") return TakeTopic(f, rec, check);
  if (f.key == "file") return TakeFile(f, baseDir, rec, facts, memberLines, check);
  if (f.key == "subject") {
    rec.subject = f.value;
  } else if (f.key == "author") {
    rec.author = f.value;
  } else if (f.key == "keywords") {
    rec.keywords = f.value;
  } else if (f.key == "date") {
    if (!ParseDosDateTime(f.value, rec.dosDate, rec.dosTime)) {
      check.Error(f.line, "bad date '" + f.value + "'");
      return false;
    }
  } else if (f.key == "key") {
    if (!installer::ParseSnippetKey(f.value, rec.key)) {
      check.Error(f.line, "bad key '" + f.value + "'");
      return false;
    }
  }
  return true;
}

void WarnSameSnippet(const std::vector<ManifestRecord>& earlierRecords, const ManifestRecord& rec,
                     Checker& check) {
  for (const ManifestRecord& earlier : earlierRecords) {
    if (earlier.key == rec.key && earlier.topic == rec.topic) {
      check.Warning(rec.fileLine, "same snippet as line " + std::to_string(earlier.fileLine) +
                                      "; the installer will skip it as present");
      return;
    }
  }
}

void CheckRecord(const Block& block, const std::string& baseDir, Checker& check, Manifest& manifest,
                 std::map<std::string, int>& memberLines) {
  ManifestRecord rec;
  rec.line = block.line;
  std::map<std::string, const Field*> seen;
  SnippetFacts facts;
  bool ok = CollectRecordFields(block, check, seen);
  for (const KeyInfo& k : kKeys) {
    auto it = seen.find(std::string(k.key));
    if (it == seen.end()) {
      if (k.required) {
        check.Error(block.line, "record has no '" + std::string(k.key) + "'");
        ok = false;
      }
      continue;
    }
    const Field& f = *it->second;
    const ValueVerdict verdict = CheckFieldValue(k, f, check);
    if (verdict == ValueVerdict::kReject) ok = false;
    if (verdict != ValueVerdict::kTake) continue;
    if (!TakeField(f, baseDir, rec, facts, memberLines, check)) ok = false;
  }
  if (seen.count("key") == 0 || seen["key"]->value.empty()) rec.key = facts.key;
  if (!ok) return;
  WarnSameSnippet(manifest.records, rec, check);
  manifest.records.push_back(std::move(rec));
}

// A block is the edition block when it names an edition, or when it holds edition keys and
// no snippet file.
bool IsEditionBlock(const Block& block) {
  auto has = [&](std::string_view key) {
    return std::any_of(block.fields.begin(), block.fields.end(),
                       [&](const Field& f) { return f.key == key; });
  };
  if (has("edition")) return true;
  if (has("file")) return false;
  return has("month") || has("obsolete");
}

// "a word that reads as hexadecimal": a key; anything else names a snippet file.
bool LooksLikeKey(std::string_view word) {
  if (word.size() >= 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) return true;
  return std::all_of(word.begin(), word.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  });
}

// One "obsolete: TOPIC KEY" or "obsolete: TOPIC FILE" row; false after reporting an error.
bool CheckObsoleteRow(const Field& f, const std::string& baseDir, Checker& check,
                      installer::ObsoleteRow& row) {
  const std::vector<std::string_view> words = SplitBlanks(f.value);
  if (words.size() != 2) {
    check.Error(f.line, "expected 'obsolete: TOPIC KEY' or 'obsolete: TOPIC FILE'");
    return false;
  }
  row.topicFile = platform::UpperAsciiLetters(words[0]);
  if (std::string p = TopicProblem(words[0]); !p.empty()) {
    check.Error(f.line, p);
    return false;
  }
  if (!KnownTopic(row.topicFile)) {
    check.Warning(f.line, "'" + row.topicFile + "' is not a known topic file");
  }
  const std::string second(words[1]);
  if (LooksLikeKey(second)) {
    if (!installer::ParseSnippetKey(second, row.key)) {
      check.Error(f.line, "bad key '" + second + "'");
      return false;
    }
    return true;
  }
  if (second.front() == '/') {
    check.Error(f.line, "file path must be relative to the manifest");
    return false;
  }
  SnippetFacts facts;
  if (!ReadSnippetFacts(baseDir.empty() ? second : baseDir + "/" + second, facts)) {
    check.Error(f.line, "cannot read '" + second + "'");
    return false;
  }
  row.key = facts.key;
  return true;
}

// Checks an obsolete row and files it in the next slot; a bad row still takes its slot.
bool TakeObsoleteRow(const Field& f, const std::string& baseDir, Checker& check,
                     installer::Edition& edition, std::vector<int>& rowLines) {
  installer::ObsoleteRow row;
  if (!CheckObsoleteRow(f, baseDir, check, row)) {
    edition.obsolete.emplace_back();  // keeps the slot count
    rowLines.push_back(0);
    return false;
  }
  for (size_t i = 0; i < edition.obsolete.size(); ++i) {
    if (rowLines[i] != 0 && edition.obsolete[i] == row) {
      check.Warning(f.line, "same obsolete snippet as line " + std::to_string(rowLines[i]));
      break;
    }
  }
  edition.obsolete.push_back(std::move(row));
  rowLines.push_back(f.line);
  return true;
}

// Files the edition block's single keys under their names and its obsolete rows in slots.
bool CollectEditionFields(const Block& block, const std::string& baseDir, Checker& check,
                          installer::Edition& edition, std::vector<int>& rowLines,
                          std::map<std::string, const Field*>& seen) {
  bool ok = true;
  for (const Field& f : block.fields) {
    if (MisplacedTitle(f, check)) {
      ok = false;
    } else if (!IsEditionKey(f.key)) {
      check.Error(f.line, "unknown key '" + f.key + "' in the edition block");
      ok = false;
    } else if (f.key != "obsolete" && seen.count(f.key) != 0) {
      check.Error(f.line, "'" + f.key + "' given twice in the edition block");
      ok = false;
    } else if (f.key != "obsolete") {
      seen[f.key] = &f;
    } else if (edition.obsolete.size() == static_cast<size_t>(installer::kObsoleteSlots)) {
      check.Error(f.line, installer::ObsoleteOverflowProblem());
      ok = false;
    } else if (!TakeObsoleteRow(f, baseDir, check, edition, rowLines)) {
      ok = false;
    }
  }
  return ok;
}

bool TakeTagAndMonth(std::map<std::string, const Field*>& seen, int blockLine, Checker& check,
                     installer::Edition& edition) {
  bool ok = true;
  for (const char* key : {"edition", "month"}) {
    if (seen.count(key) == 0) {
      check.Error(blockLine, "edition block has no '" + std::string(key) + "'");
      ok = false;
    }
  }
  if (seen.count("edition") != 0) {
    edition.tag = seen["edition"]->value;
    if (std::string p = installer::TagProblem(edition.tag); !p.empty()) {
      check.Error(seen["edition"]->line, p);
      ok = false;
    }
  }
  if (seen.count("month") != 0) {
    edition.month = seen["month"]->value;
    if (std::string p = installer::MonthProblem(edition.month); !p.empty()) {
      check.Error(seen["month"]->line, p);
      ok = false;
    }
  }
  return ok;
}

// The edition block; `rowLines` receives the line of each obsolete row (0 for a bad one).
void CheckEditionBlock(const Block& block, const std::string& baseDir, Checker& check,
                       Manifest& manifest, std::vector<int>& rowLines) {
  if (manifest.editionLine != 0) {
    check.Error(block.line, "a second edition block (the first is at line " +
                                std::to_string(manifest.editionLine) + ")");
    return;
  }
  manifest.editionLine = block.line;
  installer::Edition edition;
  std::map<std::string, const Field*> seen;
  bool ok = CollectEditionFields(block, baseDir, check, edition, rowLines, seen);
  if (!TakeTagAndMonth(seen, block.line, check, edition)) ok = false;
  if (ok) manifest.edition = std::move(edition);
}

// Writes `block` followed by every byte of the file `from` into the new file `to`.
uint16_t WriteWithBlock(const std::string& from, const std::string& to,
                        const std::vector<uint8_t>& block) {
  platform::File in, out;
  if (uint16_t err = in.Open(from, platform::OpenMode::Read)) return err;
  if (uint16_t err = out.CreateNew(to)) return err;
  uint16_t status = out.Write(block.data(), static_cast<uint32_t>(block.size()));
  std::vector<uint8_t> buffer(kCopyBlock);
  uint32_t got = kCopyBlock;
  while (status == 0 && got == kCopyBlock) {
    status = in.Read(buffer.data(), kCopyBlock, got);
    if (status == 0 && got > 0) status = out.Write(buffer.data(), got);
  }
  const uint16_t closed = out.Close();
  return status != 0 ? status : closed;
}
// A snippet the packet both retires and carries is removed, then added again.
void WarnRetiredAndAdded(const Manifest& manifest, const std::vector<int>& rowLines,
                         Checker& check) {
  for (size_t i = 0; i < manifest.edition->obsolete.size(); ++i) {
    const installer::ObsoleteRow& row = manifest.edition->obsolete[i];
    for (const ManifestRecord& rec : manifest.records) {
      if (rec.topic == row.topicFile && rec.key == row.key) {
        check.Warning(rowLines[i], "the snippet of line " + std::to_string(rec.fileLine) +
                                       " is obsolete: the installer removes it, then adds it "
                                       "again");
        break;
      }
    }
  }
}

}  // namespace

bool ParseDosDateTime(std::string_view text, uint16_t& dosDate, uint16_t& dosTime) {
  auto number = [&](size_t at, size_t width, int& out) {
    if (at + width > text.size()) return false;
    int v = 0;
    for (size_t i = at; i < at + width; ++i) {
      if (text[i] < '0' || text[i] > '9') return false;
      v = v * 10 + (text[i] - '0');
    }
    out = v;
    return true;
  };
  int y, mo, d, h = 0, mi = 0, s = 0;
  if (text.size() != 10 && text.size() != 19) return false;
  if (!number(0, 4, y) || text[4] != '-' || !number(5, 2, mo) || text[7] != '-' || !number(8, 2, d))
    return false;
  if (text.size() == 19) {
    if (text[10] != ' ' || !number(11, 2, h) || text[13] != ':' || !number(14, 2, mi) ||
        text[16] != ':' || !number(17, 2, s))
      return false;
  }
  if (y < 1980 || y > 2107 || mo < 1 || mo > 12 || d < 1) return false;
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  const int days = kDays[mo - 1] + (mo == 2 && leap ? 1 : 0);
  if (d > days || h > 23 || mi > 59 || s > 59) return false;
  dosDate = static_cast<uint16_t>((y - 1980) * 512 + mo * 32 + d);
  dosTime = static_cast<uint16_t>(h * 2048 + mi * 32 + s / 2);
  return true;
}

uint32_t SnippetKeyOf(const std::vector<uint8_t>& data) {
  return codec::Crc32Update(codec::kCrc32Init, data.data(), data.size());
}

namespace {

// The keys whose values are texts of the packet (header fields, the title, the edition's
// month), which a manifest writes in UTF-8 and the packet holds in code page 437.  A file
// path stays as it is: it names a host file.
bool IsTextKey(std::string_view key) {
  return key == "title" || key == "topic" || key == "subject" || key == "author" ||
         key == "keywords" || key == "month";
}

// The field's UTF-8 value in code page 437, or an error naming what cannot be stored (the
// value is then left as it is; the error keeps the packet from being written).
void ConvertText(Field& field, Checker& check) {
  char32_t missing = 0;
  std::string cp437;
  if (platform::Utf8ToCp437(field.value, cp437, &missing)) {
    field.value = std::move(cp437);
    return;
  }
  if (missing == 0) {
    check.Error(field.line, "'" + field.key + "' is not UTF-8 text");
    return;
  }
  std::string character;
  platform::AppendUtf8(character, missing);
  char code[16];
  std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(missing));
  check.Error(field.line, "'" + field.key + "' holds '" + character + "' (" + code +
                              "), which code page 437 does not have");
}

// Cuts the manifest into blocks of fields: blocks are parted by blank lines, '#' starts a
// comment line, and a line without a key is reported and left out.
std::vector<Block> ReadBlocks(std::string_view text, Checker& check) {
  std::vector<Block> blocks;
  bool inBlock = false;
  int lineNo = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    std::string_view line = text.substr(pos, nl == std::string_view::npos ? text.npos : nl - pos);
    pos = nl == std::string_view::npos ? text.size() : nl + 1;
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::string_view t = TrimSpaces(line);
    if (t.empty()) {
      inBlock = false;
      continue;
    }
    if (t.front() == '#') continue;
    size_t colon = line.find(':');
    std::string_view key =
        colon == std::string_view::npos ? std::string_view{} : TrimSpaces(line.substr(0, colon));
    if (!inBlock) {
      blocks.push_back(Block{lineNo, {}});
      inBlock = true;
    }
    if (key.empty()) {
      check.Error(lineNo, "expected 'key: value'");
      continue;
    }
    Field field{Lower(key), std::string(TrimSpaces(line.substr(colon + 1))), lineNo};
    if (IsTextKey(field.key)) ConvertText(field, check);
    blocks.back().fields.push_back(std::move(field));
  }
  return blocks;
}

bool IsTitleBlock(const Block& b) {
  return !b.fields.empty() && std::all_of(b.fields.begin(), b.fields.end(),
                                          [](const Field& f) { return f.key == "title"; });
}

void CheckTitleBlock(const Block& b, Checker& check, Manifest& manifest) {
  for (size_t k = 1; k < b.fields.size(); ++k)
    check.Error(b.fields[k].line, kTitleAlone);
  const Field& f = b.fields[0];
  if (HasControlCharacter(f.value)) {
    check.Error(f.line, "control character in 'title'");
  } else if (f.value.size() > archive::trl::kTitleCapacity) {
    check.Error(f.line, "title is " + std::to_string(f.value.size()) +
                            " characters long, at most " +
                            std::to_string(archive::trl::kTitleCapacity));
  } else {
    manifest.title = f.value;
  }
}

}  // namespace

bool ParseManifest(std::string_view text, const std::string& baseDir, Manifest& manifest,
                   std::vector<ManifestMessage>& messages) {
  manifest = Manifest{};
  Checker check(messages);
  const std::vector<Block> blocks = ReadBlocks(text, check);
  std::map<std::string, int> memberLines;
  std::vector<int> obsoleteLines;
  for (size_t i = 0; i < blocks.size(); ++i) {
    const Block& b = blocks[i];
    if (i == 0 && IsTitleBlock(b)) {
      CheckTitleBlock(b, check, manifest);
      continue;
    }
    if (b.fields.empty()) continue;  // only malformed lines
    if (IsEditionBlock(b)) {
      CheckEditionBlock(b, baseDir, check, manifest, obsoleteLines);
    } else {
      CheckRecord(b, baseDir, check, manifest, memberLines);
    }
  }
  if (manifest.records.empty() && check.ok()) check.Error(0, "no records");
  if (manifest.edition) WarnRetiredAndAdded(manifest, obsoleteLines, check);
  std::stable_sort(
      messages.begin(), messages.end(),
      [](const ManifestMessage& a, const ManifestMessage& b) { return a.line < b.line; });
  return check.ok();
}

std::string FormatManifestMessage(std::string_view manifestName, const ManifestMessage& m) {
  return std::string(manifestName) + ":" + std::to_string(m.line) + ": " +
         (m.warning ? "warning: " : "") + m.text;
}

namespace {

// Copies a finished file into `out` on another file system: a regular file or a new one, never
// reached through a link; flushed.
uint16_t CopyIntoPlace(const std::string& finished, std::string_view out) {
  platform::File from, to;
  if (uint16_t err = from.Open(finished, platform::OpenMode::Read)) return err;
  if (uint16_t err = to.Create(out, platform::Links::Refuse)) return err;
  std::vector<uint8_t> buffer;
  int64_t size = 0;
  uint16_t err = from.Size(size);
  if (err == 0) err = to.AppendFrom(from, 0, static_cast<uint64_t>(size), buffer);
  if (err == 0) err = to.Truncate();
  if (err == 0) err = to.Sync();
  const uint16_t closed = to.Close();
  return err != 0 ? err : closed;
}

// Copies a record's snippet under its member name into subdirectory `n` of the work directory
// and lists it for adding.
uint16_t StageSnippet(const ManifestRecord& rec, const std::string& work, int n,
                      archive::NameList& files) {
  const std::string sub = work + "\\" + support::NumToText(n, 5, true);
  std::string path = sub + "\\" + rec.memberName;
  uint16_t status = platform::MakeDirectory(sub);
  platform::File f;
  if (status == 0) status = f.CreateNew(path);
  if (status == 0) {
    status = rec.source.empty() ? f.Write(rec.data.data(), static_cast<uint32_t>(rec.data.size()))
                                : CopyHostFile(rec.source, f);
  }
  if (status == 0) status = f.Close();
  if (status == 0 && !archive::AddFileName(files, path)) status = support::Status::kNoMemory;
  return status;
}

// Each snippet is copied under its member name into a subdirectory of its own, numbered in
// record order, so that all can be added in one rewrite.
uint16_t StageSnippets(const Manifest& manifest, const std::string& work,
                       archive::NameList& files) {
  int n = 0;
  for (const ManifestRecord& rec : manifest.records) {
    if (uint16_t status = StageSnippet(rec, work, ++n, files)) return status;
  }
  return 0;
}

void FillMemberHeader(archive::MemberHeader& h, const ManifestRecord& r) {
  h.SetTime(r.dosTime);
  h.SetDate(r.dosDate);
  h.SetAttributes(0);
  h.SetSnippetKey(r.key);
  h.SetTopic(r.topic);
  h.SetSubject(r.subject);
  h.SetAuthor(r.author);
  h.SetKeywords(r.keywords);
}

// Packs the staged snippets into a new packet with the records' headers and the title.
uint16_t PackSnippets(const Manifest& manifest, const archive::NameList& files,
                      const std::string& packet) {
  uint16_t status = archive::CreateArchive(packet);
  if (status != 0) return status;
  archive::SetStoreNamesWithoutDirectory(true);
  // The members are packed in member-name order (equal names in record order): each call
  // takes the next record of the member's name.
  std::map<std::string, std::deque<const ManifestRecord*>> byName;
  for (const ManifestRecord& rec : manifest.records)
    byName[rec.memberName].push_back(&rec);
  archive::SetHeaderFill([&byName](archive::MemberHeader& h) {
    auto it = byName.find(std::string(h.Name()));
    if (it == byName.end() || it->second.empty()) return;
    FillMemberHeader(h, *it->second.front());
    it->second.pop_front();
  });
  archive::Trailer trailer = archive::DefaultTrailer();
  trailer.SetTitle(manifest.title);
  archive::SetRewriteTrailer(trailer, 0);  // 0: the members written are counted
  status = archive::AddFiles(files);
  archive::CloseArchive();
  archive::SetHeaderFill(nullptr);
  return status;
}

}  // namespace

support::Status BuildPacket(const Manifest& manifest, std::string_view out,
                            std::string_view workParent) {
  std::string outFull;
  if (!platform::ExpandPath(out, outFull)) return support::Status::kPathNotFound;
  const size_t cut = outFull.find_last_of('\\');
  const std::string workDir =
      workParent.empty() ? outFull.substr(0, cut + 1) : std::string(workParent);
  // The packet is built in a private directory: what interrupted runs left there goes first.
  installer::RemoveStalePrivateDirectories(workDir);
  std::string work;
  if (uint16_t err = installer::MakePrivateDirectory(workDir, work)) return support::Status(err);

  archive::NameList files;
  archive::InitNames(files);
  const std::string packet = work + "\\PACKET.QIB";
  uint16_t status = StageSnippets(manifest, work, files);
  if (status == 0) status = PackSnippets(manifest, files, packet);
  archive::FreeNames(files);
  std::string finished = packet;
  if (status == 0 && manifest.edition) {
    finished = work + "\\EDITION.QIB";
    status = WriteWithBlock(packet, finished, installer::EncodeEditionBlock(*manifest.edition));
  }
  // The name as given, so that a new file gets the case the caller wrote.
  if (status == 0) status = platform::ReplaceFile(finished, out);
  if (status == platform::kErrNotSameDevice) status = CopyIntoPlace(finished, out);
  installer::RemovePrivateDirectory(work);
  return support::Status(status);
}

}  // namespace publish
