#include "archive/handle.h"

#include "archive/library.h"

namespace archive {

Archive::Archive() : state_(std::make_unique<internal::Library>()) {}

Archive::~Archive() {
  Close();
}

template <typename Call>
auto Archive::With(Call call) const {
  struct Selection {
    internal::Library* previous;
    ~Selection() { internal::SelectLibrary(previous); }
  } selection{internal::SelectLibrary(state_.get())};
  return call();
}

uint16_t Archive::Open(std::string_view name) {
  return With([&] { return OpenArchive(name); });
}
uint16_t Archive::OpenForReading(std::string_view name) {
  return With([&] { return OpenArchiveForReading(name); });
}
uint16_t Archive::OpenWithoutLinks(std::string_view name) {
  return With([&] { return OpenArchiveWithoutLinks(name); });
}
uint16_t Archive::Create(std::string_view name) {
  return With([&] { return CreateArchive(name); });
}
void Archive::Close() {
  With([] { CloseArchive(); });
}
bool Archive::IsOpen() const {
  return state_->file.IsOpen();
}
const std::string& Archive::Name() const {
  return state_->name;
}
int64_t Archive::FirstHeaderPosition() const {
  return state_->firstHeader;
}
uint16_t Archive::GetIdentity(platform::FileIdentity& identity) const {
  return state_->file.GetIdentity(identity);
}
uint16_t Archive::Status() const {
  return state_->status;
}
void Archive::SetStatus(uint16_t status) {
  state_->status = status;
}

void Archive::ReadTrailer(Trailer& trailer) {
  With([&] { archive::ReadTrailer(trailer); });
}
void Archive::WriteTrailer(Trailer& trailer, uint32_t count) {
  With([&] { archive::WriteTrailer(trailer, count); });
}
void Archive::ReadDirectory(DirList& list, const NameList& nameFilter) {
  With([&] { archive::ReadDirectory(list, nameFilter); });
}

void Archive::SetOutputSink(OutputSink sink) {
  state_->sink = std::move(sink);
}
void Archive::SetHeaderFill(HeaderFill fill) {
  state_->fill = std::move(fill);
}
void Archive::SetStoreNamesWithoutDirectory(bool on) {
  state_->namesWithoutDirectory = on;
}
void Archive::SetRewriteTrailer(const Trailer& trailer, uint16_t count) {
  With([&] { archive::SetRewriteTrailer(trailer, count); });
}

uint16_t Archive::AddFileByName(std::string_view name) {
  return With([&] { return archive::AddFileByName(name); });
}
uint16_t Archive::DeleteMemberAt(const DirEntry& entry) {
  return With([&] { return archive::DeleteMemberAt(entry); });
}
uint16_t Archive::ExtractMember(const DirEntry& entry) {
  return With([&] { return archive::ExtractMember(entry); });
}
uint16_t Archive::UnpackMember(codec::Decompressor& decoder, const DirEntry& entry,
                               const OutputSink& sink) const {
  return archive::UnpackMember(decoder, state_->file, entry.header, entry.dataPosition, sink);
}

uint16_t Archive::RewriteWith(std::span<const RewritePiece> pieces) {
  return With([&] { return archive::RewriteWith(pieces); });
}

bool Archive::RewriteInPlace() const {
  return state_->rewriteInPlace;
}
uint16_t Archive::IsNamedBy(std::string_view name, bool& same) {
  return state_->file.IsNamedBy(name, same);
}
uint16_t Archive::FileIdentity(uint64_t& device, uint64_t& inode) {
  return state_->file.Identity(device, inode);
}
uint16_t Archive::FileSize(int64_t& size) {
  return With([&] { return ArchiveFileSize(size); });
}
uint16_t Archive::ReadBytes(int64_t position, uint32_t count, std::vector<uint8_t>& bytes) {
  return With([&] { return ReadArchiveBytes(position, count, bytes); });
}

}  // namespace archive
