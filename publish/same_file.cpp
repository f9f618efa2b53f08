/*
 * Compares two host paths in each form they can take, the path as given and the one the DOS view
 * resolves it to. One matching pair is enough. A form that cannot be examined simply does not
 * match.
 */
#include "publish/same_file.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/dosfs.h"

namespace publish {

namespace {

// A host path as given and as the DOS view resolves it (existing names matched case-blind).
std::vector<std::string> HostForms(const std::string& path) {
  std::vector<std::string> forms{path};
  const std::string dos = platform::FromHostPath(path);
  std::string host;
  if (!dos.empty() && platform::ToHostPath(dos, host) == 0 && host != path) forms.push_back(host);
  return forms;
}

}  // namespace

bool SameHostFile(const std::string& a, const std::string& b) {
  namespace fs = std::filesystem;
  for (const std::string& x : HostForms(a)) {
    for (const std::string& y : HostForms(b)) {
      struct stat sx {
      }, sy{};
      // stat follows links, so symbolic and hard links to one file match here.
      if (::stat(x.c_str(), &sx) == 0 && ::stat(y.c_str(), &sy) == 0 && sx.st_dev == sy.st_dev &&
          sx.st_ino == sy.st_ino) {
        return true;
      }
      // This catches outputs that do not exist yet: weakly_canonical resolves the part that exists
      // and tidies the rest.
      std::error_code ex, ey;
      const fs::path cx = fs::weakly_canonical(x, ex), cy = fs::weakly_canonical(y, ey);
      if (!ex && !ey && cx == cy) return true;
    }
  }
  return false;
}

}  // namespace publish
