/*
 * Forwards each call on an archive to the state object it owns or to the internal functions that
 * work on that state. An open fills in the file and name; the header walk, directory reads,
 * rewrites and extraction then work from the same state, so an archive has to be opened or created
 * before they have a file to use. Hooks and options are stored here for those later operations.
 * Queries put straight to the file hand back its code as a status without recording it.
 */
#include "archive/handle.h"

#include "archive/library.h"

namespace archive {

// The state keeps a reference to the view, not a copy, so the view must outlive the archive.
Archive::Archive(platform::DosView& view) : state_(std::make_unique<internal::Library>(view)) {}

// Defined here because destroying the state needs its complete type, which the header merely
// declares.
Archive::~Archive() {
  Close();
}

// --- access ---

Status Archive::Open(std::string_view name) {
  return internal::Open(*state_, name, platform::OpenMode::ReadWrite, platform::Links::Follow);
}
Status Archive::OpenForReading(std::string_view name) {
  return internal::Open(*state_, name, platform::OpenMode::Read, platform::Links::Follow);
}
Status Archive::OpenWithoutLinks(std::string_view name) {
  return internal::Open(*state_, name, platform::OpenMode::ReadWrite, platform::Links::Refuse);
}
Status Archive::Create(std::string_view name) {
  return internal::Create(*state_, name);
}
// Name, first header position and walk position keep their values, so Name() still answers after a
// close.
void Archive::Close() {
  state_->file.Close();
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
uint32_t Archive::WalkedMemberCount() const {
  return state_->memberCounter;
}
Status Archive::LastStatus() const {
  return state_->status;
}
void Archive::SetStatus(Status status) {
  state_->status = status;
}

platform::File& Archive::File() {
  return state_->file;
}
// The result is not stored in the state, so LastStatus() still tells of the earlier operation; the
// identity and name queries below behave alike.
Status Archive::FileSize(int64_t& size) {
  return Status(state_->file.Size(size));
}
Status Archive::FileIdentity(uint64_t& device, uint64_t& inode) {
  return Status(state_->file.Identity(device, inode));
}
Status Archive::GetIdentity(platform::FileIdentity& identity) const {
  return Status(state_->file.GetIdentity(identity));
}
Status Archive::ReadBytes(int64_t position, uint32_t count, std::vector<uint8_t>& bytes) {
  return internal::ReadBytes(*state_, position, count, bytes);
}
Status Archive::IsNamedBy(std::string_view name, bool& same) {
  return Status(state_->file.IsNamedBy(name, same));
}

// --- header walk, trailer, directory ---

bool Archive::ReadMemberHeader(MemberHeader& header, int64_t& dataPosition) {
  return internal::ReadMemberHeader(*state_, header, dataPosition);
}
// The position is taken unchecked and must be the offset of a member header or of the end byte,
// since the next ReadMemberHeader starts there.
void Archive::SetWalkPosition(int64_t position) {
  state_->walk = position;
}
Status Archive::ReadTrailer(Trailer& trailer) {
  return internal::ReadTrailer(*state_, trailer);
}
Status Archive::WriteTrailer(Trailer& trailer, uint32_t count) {
  return internal::WriteTrailer(*state_, trailer, count);
}
// With sorting off, the mode passed along is just a filler for the shared builder.
Status Archive::ReadDirectory(DirList& list, const NameList& nameFilter) {
  return internal::BuildDirectory(*state_, list, nameFilter, false, kSortNumber);
}
Status Archive::ReadDirectorySorted(DirList& list, const NameList& nameFilter, uint8_t mode) {
  return internal::BuildDirectory(*state_, list, nameFilter, true, mode);
}

// --- hooks and options ---

void Archive::SetOutputSink(OutputSink sink) {
  state_->sink = std::move(sink);
}
void Archive::SetHeaderFill(HeaderFill fill) {
  state_->fill = std::move(fill);
}
void Archive::ClearHooks() {
  state_->sink = nullptr;
  state_->fill = nullptr;
}
void Archive::SetStoreNamesWithoutDirectory(bool on) {
  state_->namesWithoutDirectory = on;
}
bool Archive::StoreNamesWithoutDirectory() const {
  return state_->namesWithoutDirectory;
}
// The trailer is copied, so the caller's may go away; the count is held beside it, apart from the
// count in the trailer's own bytes.
void Archive::SetRewriteTrailer(const Trailer& trailer, uint16_t count) {
  state_->haveRewriteTrailer = true;
  state_->rewriteTrailer = trailer;
  state_->rewriteCount = count;
}
// Dropping the flag is enough: the stored trailer and count stay behind but no longer count as
// set.
void Archive::ClearRewriteTrailer() {
  state_->haveRewriteTrailer = false;
}
bool Archive::RewriteInPlace() const {
  return state_->rewriteInPlace;
}

// --- rewrites ---

Status Archive::AddFiles(const NameList& masks) {
  return internal::AddFiles(*state_, masks);
}
Status Archive::AddFileByName(std::string_view name) {
  return internal::AddFileByName(*state_, name);
}
Status Archive::DeleteMembers(const NameList& masks) {
  return internal::DeleteMembers(*state_, masks);
}
Status Archive::DeleteMemberAt(const DirEntry& entry) {
  return internal::DeleteMemberAt(*state_, entry);
}
Status Archive::RewriteWith(std::span<const RewritePiece> pieces) {
  return internal::RewriteWith(*state_, pieces);
}

// --- extraction ---

Status Archive::ExtractMember(const DirEntry& entry) {
  return internal::ExtractMember(*state_, entry);
}
// Uses the caller's decoder instead of the one in the state, whose window is shared between
// extractions. The entry must describe a member of this open file, because its data position is
// applied to that file.
Status Archive::UnpackMember(codec::Decompressor& decoder, const DirEntry& entry,
                             const OutputSink& sink) const {
  return archive::UnpackMember(decoder, state_->file, entry.header, entry.dataPosition, sink);
}

}  // namespace archive
