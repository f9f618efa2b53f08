// quib add [--topic T] [--subject S] [--author A] [--keywords K] [--key HEX] [--title TITLE]
//          ARCHIVE FILE...
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <vector>

#include "archive/archive.h"
#include "codec/codec.h"
#include "installer/edition.h"
#include "platform/dosfs.h"
#include "tools/commands.h"
#include "tools/tool.h"

namespace tools {

namespace {

constexpr const char* kHelp =
    "Usage: quib add [OPTIONS] [-q | -v] ARCHIVE FILE...\n"
    "Adds the FILEs to ARCHIVE as members named by their file names (without\n"
    "directory), in name order; a member of the same name is replaced, which is said\n"
    "on standard output (\"replaced NAME\").  The archive is created when it does not\n"
    "exist (a name without extension gets .LZH).  The trailer's title is kept (or\n"
    "set with --title) and its member count recounted.  Each member takes the date\n"
    "and time of its file.\n"
    "\n"
    "Options (texts longer than their field are refused, never cut):\n"
    "  --topic T      target topic file, at most 12 characters\n"
    "  --subject S    subject, at most 40 characters\n"
    "  --author A     author, at most 35 characters\n"
    "  --keywords K   comma-separated keywords, at most 70 characters\n"
    "  --key HEX      snippet key, 1 to 8 hex digits (one FILE only); by default\n"
    "                 the CRC-32 register of the file's data (start 0xFFFFFFFF, no\n"
    "                 final complement)\n"
    "  --title TITLE  archive title, at most 65 characters\n"
    "  -q, --quiet    only errors\n"
    "  -v, --verbose  also \"added NAME\" for each new member\n";

struct TextOption {
  const char* name;
  size_t capacity;
};

constexpr TextOption kTextOptions[] = {{"--topic", archive::hdr::kTopicCapacity},
                                       {"--subject", archive::hdr::kSubjectCapacity},
                                       {"--author", archive::hdr::kAuthorCapacity},
                                       {"--keywords", archive::hdr::kKeywordsCapacity},
                                       {"--title", archive::trl::kTitleCapacity}};

// The CRC-32 register of a host file's data, read through `block`; false when it cannot be read.
bool FileKey(const std::string& hostPath, std::vector<char>& block, uint32_t& key) {
  std::ifstream in(hostPath, std::ios::binary);
  if (!in) return false;
  uint32_t reg = codec::kCrc32Init;
  while (in) {
    in.read(block.data(), static_cast<std::streamsize>(block.size()));
    reg = codec::Crc32Update(reg, reinterpret_cast<const uint8_t*>(block.data()),
                             static_cast<size_t>(in.gcount()));
  }
  if (in.bad()) return false;
  key = reg;
  return true;
}

// --key takes the hexadecimal digits alone, without the 0x that manifests allow.
bool ParseKey(std::string_view text, uint32_t& key) {
  const bool prefixed = text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  return !prefixed && installer::ParseSnippetKey(text, key);
}

// A member name as the archive library compares it: code page 437 upper case.
std::string UpperName(std::string_view name) {
  std::string upper(name);
  for (char& c : upper)
    c = static_cast<char>(archive::UpperCase437(static_cast<uint8_t>(c)));
  return upper;
}

// What the header-fill hook sets in the member made from one file.
struct MemberFields {
  uint32_t key = 0;
  uint16_t attributes = 0;
};

// A file named on the command line: its host name, its member's name, what identifies it, and
// the attributes the DOS view shows for it (known once its name is found to lead to it).
struct SourceFile {
  std::string host;
  std::string member;
  dev_t device;
  ino_t inode;
  uint16_t attributes = 0;
};

// Does `dosPath` lead to `file`?  When it does, the file's attributes are taken on the way.
bool IsFile(const std::string& dosPath, SourceFile& file) {
  platform::FoundEntry entry;
  if (platform::GetEntryInfo(dosPath, entry) != 0 ||
      entry.device != static_cast<uint64_t>(file.device) ||
      entry.inode != static_cast<uint64_t>(file.inode)) {
    return false;
  }
  file.attributes = entry.attr;
  return true;
}

// Does the directory search of `names` find exactly the files of `sources`, one each?
bool SearchFinds(const archive::NameList& names, std::vector<SourceFile>& sources) {
  archive::NameList found;
  archive::SetArchiveStatus(support::Status::kOk);
  archive::ExpandMasks(found, names);
  bool same = archive::ArchiveStatus() == 0;
  archive::SetArchiveStatus(support::Status::kOk);
  const archive::NameNode* f = found.head;
  for (SourceFile& source : sources) {
    if (!same || f == nullptr) return false;
    same = IsFile(archive::FullName(*f), source);
    f = f->next;
  }
  return same && f == nullptr;
}

// The library looks the files up by their upper-case names, as a directory search: that
// search must find each file and no other (host names may differ in case only, or hold bytes
// that upper-casing changes).  One search covers all the files (each directory is listed
// once); only when it finds something else is each file searched alone, to name it.
Ending CheckNamesLeadToFiles(const archive::NameList& files, std::vector<SourceFile>& sources) {
  if (SearchFinds(files, sources)) return kGoOn;
  size_t i = 0;
  for (const archive::NameNode* n = files.head; n != nullptr; n = n->next, ++i) {
    archive::NameList one;
    archive::AddFileName(one, archive::FullName(*n));
    std::vector<SourceFile> alone = {sources[i]};
    if (!SearchFinds(one, alone)) break;
  }
  return FileError(sources[std::min(i, sources.size() - 1)].host,
                   "its upper-case DOS name does not lead to it alone");
}

// The upper-case names of the members an existing archive holds; none when it cannot be read.
std::set<std::string> MemberNames(const std::string& archiveDos) {
  std::set<std::string> names;
  if (OpenForReading(archiveDos) == 0) {
    archive::DirList list;
    archive::NameList all;
    archive::ReadDirectory(list, all);
    for (const archive::DirEntry* e = list.head; e != nullptr; e = e->next)
      names.insert(UpperName(e->header.Name()));
  }
  archive::CloseArchive();
  archive::SetArchiveStatus(support::Status::kOk);
  return names;
}

// "replaced NAME" for each member that took the place of one of the same name; with
// `verbose` also "added NAME" for each new one.
void ReportMembers(const std::map<std::string, MemberFields>& fields,
                   const std::set<std::string>& present, bool verbose) {
  for (const auto& entry : fields) {
    const std::string& member = entry.first;
    if (present.count(UpperName(member))) {
      std::printf("replaced %s\n", ToTerminal(member).c_str());
    } else if (verbose) {
      std::printf("added %s\n", ToTerminal(member).c_str());
    }
  }
}

// What the options say of the members: their texts in code page 437 and a given key.
struct AddOptions {
  Verbosity verbosity;
  std::map<std::string, std::string> texts;  // option -> code-page-437 value
  bool haveKey = false;
  uint32_t givenKey = 0;
};

Ending ReadAddOptions(ParsedArgs& args, AddOptions& options) {
  if (Ending end = ReadVerbosity("add", args, options.verbosity)) return end;
  for (const TextOption& o : kTextOptions) {
    if (!args.Has(o.name)) continue;
    std::string value;
    if (!FromTerminal(args.values[o.name], value)) {
      return UsageError("add", std::string(o.name) + ": not a code page 437 text");
    }
    if (value.size() > o.capacity) {
      return UsageError("add", std::string(o.name) + ": longer than " + std::to_string(o.capacity) +
                                   " characters");
    }
    options.texts[o.name] = value;
  }
  options.haveKey = args.Has("--key");
  if (options.haveKey && !ParseKey(args.values["--key"], options.givenKey)) {
    return UsageError("add", "--key: expects 1 to 8 hex digits");
  }
  if (options.haveKey && args.positional.size() != 2) {
    return UsageError("add", "--key takes one FILE");
  }
  return kGoOn;
}

// The files to add: regular, reachable through the DOS view, with distinct member names that
// fit, each with its key.
struct FilesToAdd {
  archive::NameList names;
  std::vector<SourceFile> sources;             // in the order of `names`
  std::map<std::string, MemberFields> fields;  // by member name
};

Ending GatherFiles(const std::vector<std::string>& hosts, const std::string& archiveDos,
                   const AddOptions& options, FilesToAdd& files) {
  platform::FoundEntry archiveEntry;
  const bool archiveExists = platform::GetEntryInfo(archiveDos, archiveEntry) == 0;
  std::vector<char> block(65536);  // one read buffer for every file's key
  for (const std::string& host : hosts) {
    struct stat st;
    if (stat(host.c_str(), &st) != 0) return StatusError(host, support::Status::kFileNotFound);
    if (!S_ISREG(st.st_mode)) return FileError(host, "not a regular file");
    if (archiveExists && archiveEntry.device == static_cast<uint64_t>(st.st_dev) &&
        archiveEntry.inode == static_cast<uint64_t>(st.st_ino)) {
      return FileError(host, "is the archive itself");
    }
    std::string dos;
    if (Ending end = ResolveDosPath(host, dos)) return end;
    if (dos.find_first_of("?*", dos.find_last_of("\\:") + 1) != std::string::npos) {
      return FileError(host, "wildcard characters in a file name");
    }
    archive::NameList one;
    if (!archive::AddFileName(one, dos)) return StatusError(host, archive::ArchiveStatus());
    const std::string member = archive::NameWithoutDirectory(*one.head);
    if (member.size() > archive::kMaxStoredNameLength) {
      return FileError(host, "name longer than 68 characters");
    }
    if (files.fields.count(member)) {
      return UsageError("add", "two FILEs are named " + ToTerminal(member));
    }
    MemberFields f;
    if (options.haveKey) {
      f.key = options.givenKey;
    } else if (!FileKey(host, block, f.key)) {
      return StatusError(host, archive::Status::kAccessDenied);
    }
    files.fields[member] = f;
    archive::AddFileName(files.names, dos);
    files.sources.push_back({host, member, st.st_dev, st.st_ino});
  }
  if (Ending end = CheckNamesLeadToFiles(files.names, files.sources)) return end;
  for (const SourceFile& source : files.sources)
    files.fields[source.member].attributes = source.attributes;
  return kGoOn;
}

// Opens the archive for the add, or creates it when nothing holds its name; `trailer` is the
// archive's own (the defaults for a new one).
Ending OpenOrCreate(const std::string& archiveFile, const std::string& archiveDos,
                    archive::Trailer& trailer) {
  trailer = archive::DefaultTrailer();
  archive::Status status = OpenForUpdate(archiveDos);
  if (status.Ok()) {
    archive::ReadTrailer(trailer);  // a missing trailer leaves the defaults
    archive::SetArchiveStatus(support::Status::kOk);
    return kGoOn;
  }
  if (status != support::Status::kFileNotFound) return StatusError(archiveFile, status);
  // A new archive takes a name nothing holds: a link that leads nowhere is named as such.
  if (Ending end = CheckNamedOutput(archiveFile)) return end;
  status = archive::CreateArchive(archiveDos);
  if (status.Failed()) return StatusError(archiveFile, status);
  return kGoOn;
}

// Packs the files into the open archive, each header filled from the options, and the
// trailer written in the same step.
archive::Status AddMembers(const FilesToAdd& files, const AddOptions& options,
                           const archive::Trailer& trailer) {
  archive::SetStoreNamesWithoutDirectory(true);
  ProgressLine progress(!options.verbosity.quiet);
  auto text = [&options](const char* name) {
    const auto at = options.texts.find(name);
    return at == options.texts.end() ? std::string() : at->second;
  };
  archive::SetHeaderFill([&](archive::MemberHeader& h) {
    progress.Show("adding " + ToTerminal(h.Name()));
    const auto at = files.fields.find(std::string(h.Name()));
    const MemberFields f = at == files.fields.end() ? MemberFields() : at->second;
    h.SetSnippetKey(f.key);
    h.SetAttributes(f.attributes);
    h.SetTopic(text("--topic"));
    h.SetSubject(text("--subject"));
    h.SetAuthor(text("--author"));
    h.SetKeywords(text("--keywords"));
  });
  archive::SetRewriteTrailer(trailer, 0);
  const archive::Status status = archive::AddFiles(files.names);
  archive::CloseArchive();
  progress.Clear();
  return status;
}

}  // namespace

ExitCode CmdAdd(int argc, char** argv) {
  ParsedArgs args;
  if (Ending end = StartCommand("add", kHelp, argc, argv,
                                {{"--topic", true},
                                 {"--subject", true},
                                 {"--author", true},
                                 {"--keywords", true},
                                 {"--key", true},
                                 {"--title", true},
                                 QUIB_VERBOSITY_OPTIONS},
                                args))
    return *end;
  if (args.positional.size() < 2) return UsageError("add", "expects an ARCHIVE and FILEs");
  AddOptions options;
  if (Ending end = ReadAddOptions(args, options)) return *end;

  const std::string& archiveFile = args.positional[0];
  std::string archiveDos;
  if (Ending end = RefuseStandardInput(archiveFile)) return *end;
  if (Ending end = ResolveArchivePath(archiveFile, archiveDos, true)) return *end;

  FilesToAdd files;
  const std::vector<std::string> hosts(args.positional.begin() + 1, args.positional.end());
  if (Ending end = GatherFiles(hosts, archiveDos, options, files)) return *end;

  const std::set<std::string> present = MemberNames(archiveDos);
  archive::Trailer trailer;
  if (Ending end = OpenOrCreate(archiveFile, archiveDos, trailer)) return *end;
  if (options.texts.count("--title")) trailer.SetTitle(options.texts["--title"]);

  const archive::Status status = AddMembers(files, options, trailer);
  if (status.Failed()) return StatusError(archiveFile, status);
  if (!options.verbosity.quiet) ReportMembers(files.fields, present, options.verbosity.verbose);
  return kExitOk;
}

}  // namespace tools
