// The language definitions: ours from share/quib/highlight beside the program, the others from
// source-highlight's own data directory; each built once into a highlight state.
#include <srchilite/langdefmanager.h>
#include <srchilite/regexrulefactory.h>
#include <srchilite/settings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <exception>
#include <mutex>
#include <string>

#include "highlight/highlight_run.h"

namespace highlight {
namespace {

constexpr std::string_view kOwnDefinitions = "share/quib/highlight";
constexpr int kLevelsUp = 2;

struct DefinitionFile {
  bool own;               // ours, or source-highlight's
  std::string_view name;  // file name in its directory
};

// The name is looked up in DefinitionDirectory() when `own` is set and in source-highlight's data
// directory otherwise. Plain has an empty name, which Build answers with kDefinitionMissing.
DefinitionFile FileOf(Language language) {
  switch (language) {
    case Language::Pascal:
      return {true, "tpascal.lang"};
    case Language::Basic:
      return {true, "qbasic.lang"};
    case Language::C:
      return {false, "c.lang"};
    case Language::Asm:
      return {true, "masm.lang"};
    case Language::Plain:
      break;
  }
  return {false, ""};
}

// stat follows symbolic links, so a link to a directory counts; a path that cannot be examined
// gives false.
bool IsDirectory(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool IsRegularFile(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string ProgramDirectory() {
  std::string path(4096, '\0');
  ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
  // readlink adds no terminator and cuts a long path silently, so a result that fills the buffer
  // counts as a failure. Empty means the directory is not known.
  if (length <= 0 || size_t(length) >= path.size()) return {};
  path.resize(size_t(length));
  return path.substr(0, path.rfind('/'));
}

// Tries the program's directory and then two parents. For /opt/quib/bin/reader the bases are
// /opt/quib/bin, /opt/quib and /opt. Cutting at the root's slash leaves an empty string, which
// ends the search early.
std::string FindDefinitionDirectory() {
  std::string directory = ProgramDirectory();
  for (int level = 0; level <= kLevelsUp && !directory.empty(); ++level) {
    std::string candidate = directory + "/" + std::string(kOwnDefinitions);
    if (IsDirectory(candidate)) return candidate;
    directory = directory.substr(0, directory.rfind('/'));
  }
  return {};
}

// Language values index the arrays below, so this must stay one above the last of them (Basic, 4).
constexpr size_t kLanguages = 5;
constexpr size_t kMostSpares = 32;

// Spare definitions per language, and what building each language gave the last time.  The
// definition parser keeps state of its own, so one definition is built at a time.
struct Definitions {
  std::mutex mutex;
  std::array<bool, kLanguages> tried{};
  std::array<Status, kLanguages> status{};
  std::array<std::vector<std::unique_ptr<Definition>>, kLanguages> spares;
};

Definitions& TheDefinitions() {
  static Definitions definitions;
  return definitions;
}

// The manager is given the address of `rules`, so `rules` must be declared first: it is then built
// before the manager and destroyed after it.
struct Builder {
  srchilite::RegexRuleFactory rules;
  srchilite::LangDefManager manager{&rules};
};

// Sets `definition` only on success. The file is looked for before parsing, so that an absent file
// gives kDefinitionMissing, while a parser exception or a null state gives kDefinitionBroken.
Status Build(Language language, std::unique_ptr<Definition>& definition) {
  DefinitionFile file = FileOf(language);
  std::string directory = file.own ? DefinitionDirectory() : srchilite::Settings::retrieveDataDir();
  if (file.name.empty() || directory.empty() ||
      !IsRegularFile(directory + "/" + std::string(file.name)))
    return Status::kDefinitionMissing;
  auto built = std::make_unique<Definition>();
  auto builder = std::make_shared<Builder>();
  try {
    built->mainState = builder->manager.buildHighlightState(directory, std::string(file.name));
  } catch (const std::exception&) {
    return Status::kDefinitionBroken;
  }
  if (!built->mainState) return Status::kDefinitionBroken;
  built->language = language;
  built->builder = std::move(builder);
  definition = std::move(built);
  return Status::kOk;
}

}  // namespace

std::string DefinitionDirectory() {
  static const std::string directory = FindDefinitionDirectory();
  return directory;
}

Status TakeDefinition(Language language, std::unique_ptr<Definition>& definition) {
  Definitions& all = TheDefinitions();
  size_t index = size_t(language);
  if (index >= kLanguages) return Status::kDefinitionMissing;
  // Held through Build as well, which keeps the parser to one thread at a time; other callers wait
  // meanwhile, even for another language.
  std::lock_guard lock(all.mutex);
  if (!all.spares[index].empty()) {
    definition = std::move(all.spares[index].back());
    all.spares[index].pop_back();
    return Status::kOk;
  }
  // A failure is remembered for the rest of the process and not tried again. After a success,
  // having no spare means that all are in use or dropped, so another is built.
  if (all.tried[index] && all.status[index] != Status::kOk) return all.status[index];
  all.status[index] = Build(language, definition);
  all.tried[index] = true;
  return all.status[index];
}

// Null is accepted. Beyond kMostSpares the definition is not stored and is destroyed with the
// parameter.
void GiveBack(std::unique_ptr<Definition> definition) {
  if (!definition) return;
  Definitions& all = TheDefinitions();
  size_t index = size_t(definition->language);
  std::lock_guard lock(all.mutex);
  if (all.spares[index].size() < kMostSpares) all.spares[index].push_back(std::move(definition));
}

}  // namespace highlight
