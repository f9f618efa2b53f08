/*
 * Keeps the whole tree in one ordered map from absolute path to node. Directories hold no list of
 * children, so a node's place follows from its key alone: listing scans for keys with a given
 * parent, and moving a directory rewrites the keys of all that lies under it. Paths given to the
 * file system are first made absolute against the current directory, and the host operations then
 * answer 0 or an errno value. An open file holds a copy of its node, but the copy's data pointer
 * leads to the same string as the tree's, so both see each write.
 */
#include "tests/common/memory_fs.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <utility>

namespace quibtest {
namespace {

using platform::HostDirEntry;
using platform::HostFile;
using platform::HostOpen;
using platform::HostStat;

// Needs an absolute path. "/c/x" gives "/c" and "/c" gives "/". The root is its own parent, so
// callers that walk up or look for children have to treat "/" separately.
std::string ParentOf(const std::string& abs) {
  size_t slash = abs.rfind('/');
  return slash == 0 ? "/" : abs.substr(0, slash);
}

std::string NameOf(const std::string& abs) {
  return abs.substr(abs.rfind('/') + 1);
}

// Whether `path` lies inside directory `dir` (at any depth).
bool Below(const std::string& path, const std::string& dir) {
  if (dir == "/") return path != "/";
  // The slash test keeps siblings with a common prefix apart: "/cd" starts with "/c" but is not
  // below it, while "/c/d" is. A path is not below itself.
  return path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 &&
         path[dir.size()] == '/';
}

void Now(int64_t& seconds, int64_t& nanoseconds) {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  seconds = now.tv_sec;
  nanoseconds = now.tv_nsec;
}

HostStat StatOf(const MemoryFileSystem::Node& node) {
  HostStat st;
  st.isDirectory = node.directory;
  st.isRegular = !node.directory;
  st.permissions = node.permissions;
  st.size = node.directory ? 0 : static_cast<int64_t>(node.data->size());
  st.modifiedSeconds = node.modifiedSeconds;
  st.modifiedNanoseconds = node.modifiedNanoseconds;
  // There is one device for the whole tree, so the inode alone tells two nodes apart.
  st.device = 1;
  st.inode = node.inode;
  return st;
}

// An open file: its node's bytes, shared with the tree, and a position.
class MemoryFile : public HostFile {
 public:
  // The node is taken by value: permissions and times stay as they were at opening, while the size
  // follows later writes through the shared string. That share also keeps the bytes alive after
  // the path is unlinked.
  MemoryFile(MemoryFileSystem::Node node, bool canRead, bool canWrite)
      : node_(std::move(node)), read_(canRead), write_(canWrite) {}

  int Read(void* buf, size_t count, size_t& got) override {
    got = 0;
    if (!read_) return EBADF;
    const std::string& d = *node_.data;
    // At or past the end the call succeeds with got = 0, which is how end of file shows. With 10
    // bytes, position 8 and count 5, got becomes 2.
    if (pos_ < static_cast<int64_t>(d.size())) {
      got = std::min(count, d.size() - static_cast<size_t>(pos_));
      std::memcpy(buf, d.data() + pos_, got);
      pos_ += static_cast<int64_t>(got);
    }
    return 0;
  }

  int Write(const void* buf, size_t count, size_t& done) override {
    done = 0;
    if (!write_) return EBADF;
    std::string& d = *node_.data;
    // Grow before copying, so that the target range exists. A position past the end leaves a gap
    // of zero bytes: 3 bytes, position 5 and count 2 give 7 bytes, with offsets 3 and 4 zero. A
    // write inside the file keeps the bytes after it.
    if (d.size() < static_cast<size_t>(pos_) + count) d.resize(static_cast<size_t>(pos_) + count);
    std::memcpy(d.data() + pos_, buf, count);
    pos_ += static_cast<int64_t>(count);
    done = count;
    return 0;
  }

  int Seek(int64_t position) override {
    pos_ = position;
    return 0;
  }

  int Tell(int64_t& position) override {
    position = pos_;
    return 0;
  }

  int Stat(HostStat& out) override {
    out = StatOf(node_);
    return 0;
  }

  int Truncate(int64_t size) override {
    if (!write_) return EINVAL;
    // Cuts the file or extends it with zero bytes; the position stays where it was, even if that
    // is now past the end.
    node_.data->resize(static_cast<size_t>(size));
    return 0;
  }

  int Sync() override { return 0; }
  int SetPermissions(uint32_t) override { return 0; }
  int Close() override { return 0; }

 private:
  MemoryFileSystem::Node node_;
  bool read_;
  bool write_;
  int64_t pos_ = 0;
};

}  // namespace

MemoryFileSystem::MemoryFileSystem() {
  // The root has to exist from the start: parent checks for top-level paths look it up, and
  // AddDirectory's recursion ends there.
  Add("/", true);
}

std::string MemoryFileSystem::Absolute(const std::string& path) const {
  return platform::NormaliseHostPath(path, cwd_);
}

int MemoryFileSystem::ParentOk(const std::string& abs) const {
  auto parent = nodes_.find(ParentOf(abs));
  if (parent == nodes_.end()) return ENOENT;
  return parent->second.directory ? 0 : ENOTDIR;
}

MemoryFileSystem::Node& MemoryFileSystem::Add(const std::string& abs, bool directory) {
  // An existing node is reused with its data string, but gets default permissions, a new inode and
  // the current time.
  Node& node = nodes_[abs];
  node.directory = directory;
  node.permissions = directory ? 0755 : 0644;
  node.inode = nextInode_++;
  Now(node.modifiedSeconds, node.modifiedNanoseconds);
  // The root has no directory above it to mark.
  if (abs != "/") Touched(abs);
  return node;
}

void MemoryFileSystem::Touched(const std::string& abs) {
  auto parent = nodes_.find(ParentOf(abs));
  if (parent != nodes_.end())
    Now(parent->second.modifiedSeconds, parent->second.modifiedNanoseconds);
}

void MemoryFileSystem::AddDirectory(const std::string& path) {
  const std::string abs = Absolute(path);
  // Recurses upwards until an existing parent is found, so ancestors are added before the
  // directories they hold.
  if (abs != "/" && !Exists(ParentOf(abs))) AddDirectory(ParentOf(abs));
  if (!Exists(abs)) Add(abs, true);
}

void MemoryFileSystem::AddFile(const std::string& path, const std::string& contents) {
  const std::string abs = Absolute(path);
  AddDirectory(ParentOf(abs));
  *Add(abs, false).data = contents;
}

void MemoryFileSystem::SetPermissions(const std::string& path, uint32_t permissions) {
  auto it = nodes_.find(Absolute(path));
  if (it != nodes_.end()) it->second.permissions = permissions;
}

bool MemoryFileSystem::Exists(const std::string& path) const {
  return nodes_.count(Absolute(path)) != 0;
}

bool MemoryFileSystem::IsDirectory(const std::string& path) const {
  auto it = nodes_.find(Absolute(path));
  return it != nodes_.end() && it->second.directory;
}

std::string MemoryFileSystem::Contents(const std::string& path) const {
  auto it = nodes_.find(Absolute(path));
  return it == nodes_.end() || it->second.directory ? std::string() : *it->second.data;
}

std::vector<std::string> MemoryFileSystem::Names(const std::string& dir) const {
  const std::string abs = Absolute(dir);
  std::vector<std::string> names;
  for (const auto& [path, node] : nodes_) {
    // Only direct children match: for "/c", the key "/c/x/y" has parent "/c/x" and is passed over.
    // The root is left out because it would otherwise appear as its own child.
    if (path != "/" && ParentOf(path) == abs) names.push_back(NameOf(path));
  }
  return names;
}

int MemoryFileSystem::ChangeDirectory(const std::string& dir) {
  const std::string abs = Absolute(dir);
  auto it = nodes_.find(abs);
  if (it == nodes_.end()) return ENOENT;
  if (!it->second.directory) return ENOTDIR;
  cwd_ = abs;
  return 0;
}

int MemoryFileSystem::RealPath(const std::string& path, std::string& real) {
  const std::string abs = Absolute(path);
  if (!Exists(abs)) return ENOENT;
  real = abs;
  return 0;
}

int MemoryFileSystem::Stat(const std::string& path, bool, HostStat& out) {
  const std::string abs = Absolute(path);
  auto it = nodes_.find(abs);
  // ENOTDIR is for a path under a regular file, such as "/c/a.txt/x"; another missing path gives
  // ENOENT.
  if (it == nodes_.end()) return abs == "/" || ParentOk(abs) != ENOTDIR ? ENOENT : ENOTDIR;
  out = StatOf(it->second);
  return 0;
}

int MemoryFileSystem::CanWrite(const std::string& path) {
  auto it = nodes_.find(Absolute(path));
  if (it == nodes_.end()) return ENOENT;
  // Tests the owner's write bit: 0644 passes, 0444 gives EACCES.
  return (it->second.permissions & 0200) != 0 ? 0 : EACCES;
}

int MemoryFileSystem::List(const std::string& dir, std::vector<HostDirEntry>& out) {
  const std::string abs = Absolute(dir);
  auto it = nodes_.find(abs);
  if (it == nodes_.end()) return ENOENT;
  if (!it->second.directory) return ENOTDIR;
  out.clear();
  for (const std::string& name : Names(abs)) {
    // Joining at the root without a second slash matters, since operator[] would insert a new node
    // for a key such as "//c".
    out.push_back(HostDirEntry{name, nodes_[abs == "/" ? "/" + name : abs + "/" + name].directory});
  }
  return 0;
}

int MemoryFileSystem::Open(const std::string& path, const HostOpen& how,
                           std::unique_ptr<HostFile>& file) {
  const std::string abs = Absolute(path);
  auto it = nodes_.find(abs);
  // Comes before the other checks, so an exclusive create fails on an existing directory too.
  if (it != nodes_.end() && how.create && how.exclusive) return EEXIST;
  if (it == nodes_.end()) {
    if (!how.create) return ParentOk(abs) == ENOTDIR ? ENOTDIR : ENOENT;
    if (int err = ParentOk(abs)) return err;
    Add(abs, false);
    it = nodes_.find(abs);
  } else if (it->second.directory && how.write) {
    return EISDIR;
  }
  file = std::make_unique<MemoryFile>(it->second, how.read, how.write);
  return 0;
}

int MemoryFileSystem::Unlink(const std::string& path) {
  const std::string abs = Absolute(path);
  auto it = nodes_.find(abs);
  if (it == nodes_.end()) return ENOENT;
  if (it->second.directory) return EISDIR;
  nodes_.erase(it);
  Touched(abs);
  return 0;
}

int MemoryFileSystem::Rename(const std::string& from, const std::string& to, bool noReplace) {
  const std::string src = Absolute(from);
  const std::string dst = Absolute(to);
  auto it = nodes_.find(src);
  if (it == nodes_.end()) return ENOENT;
  if (int err = ParentOk(dst)) return err;
  // Tested before noReplace, so renaming a path to itself succeeds rather than giving EEXIST.
  if (src == dst) return 0;
  // A directory cannot move into its own subtree.
  if (Below(dst, src)) return EINVAL;
  auto target = nodes_.find(dst);
  if (target != nodes_.end()) {
    if (noReplace) return EEXIST;
    if (target->second.directory != it->second.directory) {
      return target->second.directory ? EISDIR : ENOTDIR;
    }
    if (target->second.directory && !Names(dst).empty()) return ENOTEMPTY;
    // The target must go first, because merge leaves out entries whose key is already present.
    nodes_.erase(target);
  }
  std::map<std::string, Node> moved;
  for (auto n = nodes_.begin(); n != nodes_.end();) {
    if (n->first == src || Below(n->first, src)) {
      // Swaps the prefix: for "/c/a" to "/c/b", the key "/c/a/x" becomes "/c/b" + "/x". Nodes are
      // collected in a separate map so that the loop does not meet the new keys; they keep their
      // inodes and data, so open files stay connected.
      moved[dst + n->first.substr(src.size())] = std::move(n->second);
      n = nodes_.erase(n);
    } else {
      ++n;
    }
  }
  nodes_.merge(moved);
  Touched(src);
  Touched(dst);
  return 0;
}

int MemoryFileSystem::MakeDirectory(const std::string& path) {
  const std::string abs = Absolute(path);
  if (Exists(abs)) return EEXIST;
  // Unlike AddDirectory, this makes no parents; a missing one gives ENOENT.
  if (int err = ParentOk(abs)) return err;
  Add(abs, true);
  return 0;
}

int MemoryFileSystem::RemoveDirectory(const std::string& path) {
  const std::string abs = Absolute(path);
  auto it = nodes_.find(abs);
  if (it == nodes_.end()) return ENOENT;
  if (!it->second.directory) return ENOTDIR;
  if (!Names(abs).empty()) return ENOTEMPTY;
  nodes_.erase(it);
  Touched(abs);
  return 0;
}

int MemoryFileSystem::SetModified(const std::string& path, int64_t unixSeconds) {
  auto it = nodes_.find(Absolute(path));
  if (it == nodes_.end()) return ENOENT;
  it->second.modifiedSeconds = unixSeconds;
  it->second.modifiedNanoseconds = 0;
  return 0;
}

int MemoryFileSystem::FreeSpace(const std::string& path, int64_t& bytes) {
  if (!Exists(path)) return ENOENT;
  // The figure is a setting, and writing files does not lower it.
  bytes = freeSpace_;
  return 0;
}

int MemoryFileSystem::SyncDirectory(const std::string& dir) {
  return IsDirectory(dir) ? 0 : ENOENT;
}

}  // namespace quibtest
