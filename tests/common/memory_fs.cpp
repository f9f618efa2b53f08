/*
 * Keeps a whole file tree as one sorted map from absolute path to a shared node, so a directory is
 * just an entry whose children are found by their path prefix. A tree operation turns its path
 * into a map key, looks up the node, checks the parent or target where it matters, and reports
 * failure as an errno value. Opening a file hands out an object holding the same node plus a
 * reference to the tree's lock, so changes through either side are seen by the other. Tree
 * operations nest under that lock, which is why it is recursive. The file system must outlive the
 * files opened on it.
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
using Node = MemoryFileSystem::Node;

// Needs an absolute path: "/c/a.txt" gives "/c", "/c" gives "/". The root is its own parent, so
// code that walks upwards must stop at "/" itself.
std::string ParentOf(const std::string& abs) {
  size_t slash = abs.rfind('/');
  return slash == 0 ? "/" : abs.substr(0, slash);
}

std::string NameOf(const std::string& abs) {
  return abs.substr(abs.rfind('/') + 1);
}

// Whether `path` lies inside directory `dir` (at any depth).
bool Below(const std::string& path, const std::string& dir) {
  // The general test below would look for a second '/' right after the root's own and miss "/c".
  if (dir == "/") return path != "/";
  // The '/' after the prefix keeps siblings apart: "/cd/x" starts with "/c" but is not inside it.
  // A directory is not below itself.
  return path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 &&
         path[dir.size()] == '/';
}

void Now(int64_t& seconds, int64_t& nanoseconds) {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  seconds = now.tv_sec;
  nanoseconds = now.tv_nsec;
}

void Modified(Node& node) {
  Now(node.modifiedSeconds, node.modifiedNanoseconds);
}

// The device is the same for all nodes, so telling two files apart rests on the inode alone.
HostStat StatOf(const Node& node) {
  HostStat st;
  st.isDirectory = node.directory;
  st.isRegular = !node.directory;
  st.permissions = node.permissions;
  st.size = node.directory ? 0 : static_cast<int64_t>(node.data.size());
  st.modifiedSeconds = node.modifiedSeconds;
  st.modifiedNanoseconds = node.modifiedNanoseconds;
  st.device = 1;
  st.inode = node.inode;
  return st;
}

// An open file: its node, shared with the tree while it has a name, and a position.
class MemoryFile : public HostFile {
 public:
  MemoryFile(std::shared_ptr<Node> node, bool canRead, bool canWrite, std::recursive_mutex& lock)
      : node_(std::move(node)), read_(canRead), write_(canWrite), lock_(lock) {}

  int Read(void* buf, size_t count, size_t& got) override {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // Takes the lock a second time on this thread. Holding it across both steps keeps the transfer
    // and the move of pos_ together; on an error got is 0 and pos_ stays.
    const int err = ReadAt(buf, count, pos_, got);
    pos_ += static_cast<int64_t>(got);
    return err;
  }

  int Write(const void* buf, size_t count, size_t& done) override {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    const int err = WriteAt(buf, count, pos_, done);
    pos_ += static_cast<int64_t>(done);
    return err;
  }

  // Threads may read one open file at once at their own positions, as with pread.
  int ReadAt(void* buf, size_t count, int64_t position, size_t& got) override {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    got = 0;
    if (!read_) return EBADF;
    const std::string& d = node_->data;
    // At or past the end this is a success with got 0, which is how a caller sees end of file.
    // Testing the position first also keeps the subtraction from wrapping. With 10 bytes of data,
    // 5 asked for at position 8 yield 2.
    if (count != 0 && position < static_cast<int64_t>(d.size())) {
      got = std::min(count, d.size() - static_cast<size_t>(position));
      std::memcpy(buf, d.data() + position, got);
    }
    return 0;
  }

  int WriteAt(const void* buf, size_t count, int64_t position, size_t& done) override {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    done = 0;
    if (!write_) return EBADF;
    // Returns before the resize, so an empty write past the end neither grows the file nor changes
    // its time.
    if (count == 0) return 0;
    std::string& d = node_->data;
    const size_t end = static_cast<size_t>(position) + count;
    // A write past the end fills the gap with zero bytes: 2 bytes at position 5 of a 3-byte file
    // make it 7 long, with bytes 3 and 4 zero.
    if (d.size() < end) d.resize(end);
    std::memcpy(d.data() + position, buf, count);
    done = count;
    Modified(*node_);
    return 0;
  }

  int Seek(int64_t position) override {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // Not checked against the size: the file grows only when something is written there.
    pos_ = position;
    return 0;
  }

  int Tell(int64_t& position) override {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    position = pos_;
    return 0;
  }

  int Stat(HostStat& out) override {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    out = StatOf(*node_);
    return 0;
  }

  int Truncate(int64_t size) override {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (!write_) return EINVAL;
    // Also lengthens a file, with zero bytes. The position is left alone, even if it is now past
    // the end.
    node_->data.resize(static_cast<size_t>(size));
    Modified(*node_);
    return 0;
  }

  int Sync() override { return 0; }

  int SetPermissions(uint32_t permissions) override {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    node_->permissions = permissions & 07777;
    return 0;
  }

  // Nothing is released here; the node is let go when the object is destroyed.
  int Close() override { return 0; }

 private:
  std::shared_ptr<Node> node_;
  bool read_;
  bool write_;
  std::recursive_mutex& lock_;
  int64_t pos_ = 0;
};

}  // namespace

MemoryFileSystem::MemoryFileSystem() {
  Add("/", true);
}

std::string MemoryFileSystem::Absolute(const std::string& path) const {
  // Lookups compare strings, so a path must pass through here before it is used as a key.
  return platform::NormaliseHostPath(path, cwd_);
}

std::shared_ptr<Node> MemoryFileSystem::Find(const std::string& abs) const {
  auto it = nodes_.find(abs);
  return it == nodes_.end() ? nullptr : it->second;
}

int MemoryFileSystem::ParentOk(const std::string& abs) const {
  auto parent = Find(ParentOf(abs));
  if (!parent) return ENOENT;
  return parent->directory ? 0 : ENOTDIR;
}

// Makes a node that is not in the tree yet; Add gives it a name, while a scratch file stays
// without one. Inode numbers are not reused.
std::shared_ptr<Node> MemoryFileSystem::NewNode(bool directory) {
  auto node = std::make_shared<Node>();
  node->directory = directory;
  node->permissions = directory ? 0755 : 0644;
  node->inode = nextInode_++;
  Modified(*node);
  return node;
}

Node& MemoryFileSystem::Add(const std::string& abs, bool directory) {
  auto& node = nodes_[abs];
  // Replaces whatever node had this name. Files open on the old node keep it, with its old data.
  node = NewNode(directory);
  // The root is its own parent and NewNode has just set its time.
  if (abs != "/") Touched(abs);
  return *node;
}

void MemoryFileSystem::Touched(const std::string& abs) {
  if (auto parent = Find(ParentOf(abs))) Modified(*parent);
}

std::vector<std::string> MemoryFileSystem::NamesBelow(const std::string& abs) const {
  std::vector<std::string> names;
  // Everything below a directory sorts together, behind its name and a '/'.
  auto it = abs == "/" ? nodes_.upper_bound(abs) : nodes_.lower_bound(abs + "/");
  // Keys below a directory are contiguous, so the first one outside ends the walk. The whole
  // subtree is visited, but only direct children are kept: for "/c", "/c/a" counts and "/c/a/b"
  // does not.
  for (; it != nodes_.end() && Below(it->first, abs); ++it) {
    if (ParentOf(it->first) == abs) names.push_back(NameOf(it->first));
  }
  return names;
}

void MemoryFileSystem::AddDirectory(const std::string& path) {
  Guard guard(lock_);
  const std::string abs = Absolute(path);
  // Recurses up to the nearest existing ancestor, then creates downwards, so each parent is there
  // before its child.
  if (abs != "/" && !Find(ParentOf(abs))) AddDirectory(ParentOf(abs));
  if (!Find(abs)) Add(abs, true);
}

void MemoryFileSystem::AddFile(const std::string& path, const std::string& contents) {
  Guard guard(lock_);
  const std::string abs = Absolute(path);
  AddDirectory(ParentOf(abs));
  // Setting up an existing file again gives it a fresh node: new inode, default permissions, and
  // files already open still see the old contents.
  Add(abs, false).data = contents;
}

void MemoryFileSystem::SetPermissions(const std::string& path, uint32_t permissions) {
  Guard guard(lock_);
  if (auto node = Find(Absolute(path))) node->permissions = permissions;
}

uint32_t MemoryFileSystem::Permissions(const std::string& path) const {
  Guard guard(lock_);
  auto node = Find(Absolute(path));
  return node ? node->permissions : 0;
}

int64_t MemoryFileSystem::ModifiedSeconds(const std::string& path) const {
  Guard guard(lock_);
  auto node = Find(Absolute(path));
  return node ? node->modifiedSeconds : 0;
}

bool MemoryFileSystem::Exists(const std::string& path) const {
  Guard guard(lock_);
  return Find(Absolute(path)) != nullptr;
}

bool MemoryFileSystem::IsDirectory(const std::string& path) const {
  Guard guard(lock_);
  auto node = Find(Absolute(path));
  return node && node->directory;
}

std::string MemoryFileSystem::Contents(const std::string& path) const {
  Guard guard(lock_);
  auto node = Find(Absolute(path));
  return !node || node->directory ? std::string() : node->data;
}

std::vector<std::string> MemoryFileSystem::Names(const std::string& dir) const {
  Guard guard(lock_);
  return NamesBelow(Absolute(dir));
}

int MemoryFileSystem::ChangeDirectory(const std::string& dir) {
  Guard guard(lock_);
  const std::string abs = Absolute(dir);
  auto node = Find(abs);
  if (!node) return ENOENT;
  if (!node->directory) return ENOTDIR;
  cwd_ = abs;
  return 0;
}

int MemoryFileSystem::RealPath(const std::string& path, std::string& real) {
  Guard guard(lock_);
  const std::string abs = Absolute(path);
  if (!Find(abs)) return ENOENT;
  real = abs;
  return 0;
}

int MemoryFileSystem::Stat(const std::string& path, bool, HostStat& out) {
  Guard guard(lock_);
  const std::string abs = Absolute(path);
  auto node = Find(abs);
  // A missing name is ENOTDIR only when its parent is a file, as for "/c/f/x" with "/c/f" a file.
  if (!node) return abs == "/" || ParentOk(abs) != ENOTDIR ? ENOENT : ENOTDIR;
  out = StatOf(*node);
  return 0;
}

int MemoryFileSystem::CanWrite(const std::string& path) {
  Guard guard(lock_);
  auto node = Find(Absolute(path));
  if (!node) return ENOENT;
  // Only the owner's write bit counts.
  return (node->permissions & 0200) != 0 ? 0 : EACCES;
}

int MemoryFileSystem::List(const std::string& dir, std::vector<HostDirEntry>& out) {
  Guard guard(lock_);
  const std::string abs = Absolute(dir);
  auto node = Find(abs);
  if (!node) return ENOENT;
  if (!node->directory) return ENOTDIR;
  out.clear();
  for (const std::string& name : NamesBelow(abs)) {
    // The names were read under the same lock, so Find cannot return null here. The root is
    // special-cased to avoid a key such as "//c".
    out.push_back(HostDirEntry{name, Find(abs == "/" ? "/" + name : abs + "/" + name)->directory});
  }
  return 0;
}

int MemoryFileSystem::Open(const std::string& path, const HostOpen& how,
                           std::unique_ptr<HostFile>& file) {
  Guard guard(lock_);
  const std::string abs = Absolute(path);
  auto node = Find(abs);
  // Here the path names a directory, which is only checked: the new node gets no name, does not
  // show up in listings, and disappears with the file object. It is readable and writable whatever
  // else was asked for.
  if (how.scratch) {
    if (!node) return ENOENT;
    if (!node->directory) return ENOTDIR;
    file = std::make_unique<MemoryFile>(NewNode(false), true, true, lock_);
    return 0;
  }
  if (node && how.create && how.exclusive) return EEXIST;
  if (!node) {
    if (!how.create) return ParentOk(abs) == ENOTDIR ? ENOTDIR : ENOENT;
    if (int err = ParentOk(abs)) return err;
    Add(abs, false);
    node = Find(abs);
  } else if (node->directory && how.write) {
    return EISDIR;
  }
  // Existing contents are left as they are. A directory gets this far only when opened without
  // write access.
  file = std::make_unique<MemoryFile>(node, how.read, how.write, lock_);
  return 0;
}

int MemoryFileSystem::Unlink(const std::string& path) {
  Guard guard(lock_);
  const std::string abs = Absolute(path);
  auto it = nodes_.find(abs);
  if (it == nodes_.end()) return ENOENT;
  if (it->second->directory) return EISDIR;
  // Drops only the tree's share of the node; a file open on it keeps the data alive.
  nodes_.erase(it);
  Touched(abs);
  return 0;
}

int MemoryFileSystem::Rename(const std::string& from, const std::string& to, bool noReplace) {
  Guard guard(lock_);
  const std::string src = Absolute(from);
  const std::string dst = Absolute(to);
  auto source = Find(src);
  if (!source) return ENOENT;
  if (int err = ParentOk(dst)) return err;
  // Must come before the target check: there the source would be found as its own target, and a
  // file would be erased.
  if (src == dst) return 0;
  // A directory cannot move into itself, as "/c/a" to "/c/a/b". This also rules out moving the
  // root.
  if (Below(dst, src)) return EINVAL;
  if (auto target = Find(dst)) {
    if (noReplace) return EEXIST;
    if (target->directory != source->directory) return target->directory ? EISDIR : ENOTDIR;
    if (target->directory && !NamesBelow(dst).empty()) return ENOTEMPTY;
    nodes_.erase(dst);
  }
  // Keys are full paths, so moving a directory means rekeying everything below it: for "/c/a" to
  // "/d/b", "/c/a/x" becomes "/d/b/x". The nodes themselves are carried over, so inodes, times and
  // open files survive.
  std::map<std::string, std::shared_ptr<Node>> moved;
  for (auto n = nodes_.begin(); n != nodes_.end();) {
    if (n->first == src || Below(n->first, src)) {
      moved[dst + n->first.substr(src.size())] = std::move(n->second);
      n = nodes_.erase(n);
    } else {
      ++n;
    }
  }
  // merge leaves behind any key already present; dst was either missing or erased above.
  nodes_.merge(moved);
  Touched(src);
  Touched(dst);
  return 0;
}

int MemoryFileSystem::MakeDirectory(const std::string& path) {
  Guard guard(lock_);
  const std::string abs = Absolute(path);
  // Tested before the parent so that "/" reports EEXIST.
  if (Find(abs)) return EEXIST;
  if (int err = ParentOk(abs)) return err;
  Add(abs, true);
  return 0;
}

int MemoryFileSystem::RemoveDirectory(const std::string& path) {
  Guard guard(lock_);
  const std::string abs = Absolute(path);
  auto node = Find(abs);
  if (!node) return ENOENT;
  if (!node->directory) return ENOTDIR;
  if (!NamesBelow(abs).empty()) return ENOTEMPTY;
  nodes_.erase(abs);
  Touched(abs);
  return 0;
}

int MemoryFileSystem::SetModified(const std::string& path, int64_t unixSeconds) {
  Guard guard(lock_);
  auto node = Find(Absolute(path));
  if (!node) return ENOENT;
  node->modifiedSeconds = unixSeconds;
  // Cleared so that the time is exactly the second given, without a leftover fraction.
  node->modifiedNanoseconds = 0;
  return 0;
}

int MemoryFileSystem::FreeSpace(const std::string& path, int64_t& bytes) {
  Guard guard(lock_);
  if (!Find(Absolute(path))) return ENOENT;
  // A fixed figure for any existing path; writing files does not lower it.
  bytes = freeSpace_;
  return 0;
}

int MemoryFileSystem::SyncDirectory(const std::string& dir) {
  return IsDirectory(dir) ? 0 : ENOENT;
}

}  // namespace quibtest
