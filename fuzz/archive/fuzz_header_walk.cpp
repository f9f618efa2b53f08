// Fuzz target: any bytes as an archive file.  Opens it, walks the headers into a directory,
// reads the trailer, extracts every member, then deletes the first member through a rewrite.
// Nothing may crash, hang, leak or read out of bounds, whatever the file holds.
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "archive/archive.h"
#include "platform/dosfs.h"

namespace {

std::filesystem::path g_dir;

void WriteFile(const std::filesystem::path& path, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A private drive C: for the files of every run (in memory when /dev/shm is there).
  std::filesystem::path base =
      std::filesystem::exists("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
  std::string tmpl = (base / "quib-fuzz-archive-XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) std::abort();
  g_dir = tmpl;
  // D: holds the host's current directory, so that the DOS view keeps it (the corpus paths
  // libFuzzer was given are relative to it).
  setenv("QUIB_DRIVES", ("C=" + g_dir.string() + ";D=/").c_str(), 1);
  platform::ResetDosView();
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(g_dir, ec);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  WriteFile(g_dir / "F.QIB", data, size);
  archive::SetArchiveStatus(support::Status::kOk);
  archive::OpenArchive("C:\\F.QIB");
  archive::DirList list;
  archive::NameList all;
  if (archive::ArchiveStatus() == 0) archive::ReadDirectory(list, all);
  archive::SetArchiveStatus(support::Status::kOk);
  archive::Trailer trailer;
  archive::ReadTrailer(trailer);
  uint64_t delivered = 0;
  for (archive::DirEntry* e = list.head; e != nullptr; e = e->next) {
    archive::SetOutputSink([&delivered](const uint8_t*, uint16_t n) { delivered += n; });
    archive::ExtractMember(*e);
  }
  if (list.head != nullptr) {
    archive::NameList doomed;
    archive::AddMask(doomed, list.head->header.Name());
    archive::SetArchiveStatus(support::Status::kOk);
    archive::DeleteMembers(doomed);
  }
  archive::CloseArchive();
  return 0;
}
