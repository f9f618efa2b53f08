// The least a member-by-member install could write: each file named on the command line is
// copied once beside itself (inside the kernel), the copy flushed and renamed over the file,
// and the directory flushed once at the end.  The baseline the install benchmarks divide by.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

bool CopyFlushed(const std::string& from, const std::string& to) {
  const int in = ::open(from.c_str(), O_RDONLY | O_NOFOLLOW);
  if (in < 0) return false;
  struct stat st {};
  bool ok = ::fstat(in, &st) == 0;
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0644);
  ok = ok && out >= 0;
  off_t left = st.st_size;
  while (ok && left > 0) {
    const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, static_cast<size_t>(left), 0);
    ok = n > 0;
    left -= n;
  }
  ok = ok && ::fsync(out) == 0;
  if (out >= 0) ::close(out);
  ::close(in);
  return ok && std::rename(to.c_str(), from.c_str()) == 0;
}

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (!CopyFlushed(argv[i], std::string(argv[i]) + ".NEW")) {
      std::perror(argv[i]);
      return 1;
    }
  }
  if (argc > 1) {
    const int dir = ::open(DirectoryOf(argv[1]).c_str(), O_RDONLY | O_DIRECTORY);
    if (dir < 0 || ::fsync(dir) != 0) return 1;
    ::close(dir);
  }
  return 0;
}
