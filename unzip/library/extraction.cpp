#include "unzip/library/extraction.h"

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>

#include "platform/clock.h"
#include "platform/file_view.h"
#include "platform/files.h"
#include "platform/new_file.h"
#include "platform/secure_wipe.h"
#include "unzip/library/filtered_archive.h"
#include "unzip/library/match.h"
#include "unzip/library/target_folder.h"

namespace vastrel {
namespace {

unsigned long Saturated(uint64_t value) {
  return static_cast<unsigned long>(
      std::min<uint64_t>(value, std::numeric_limits<unsigned long>::max()));
}

constexpr size_t kReadBlock = size_t{1} << 20;
// How much of a member is written between two service calls, so that a caller can stop a long
// member soon.
constexpr uint64_t kServiceInterval = uint64_t{4} << 20;
// Small members, the usual case, never pay for clearing a large buffer.
constexpr size_t kFirstReadBlock = size_t{64} << 10;
// A callback that keeps giving wrong passwords must not hold the call forever.
constexpr int kMaxPasswordAsks = 16;

enum class Outcome {
  kWritten,
  kKept,
  kSkippedPassword,
  kSkippedUnsupported,
  kWrongPassword,
  kDamaged,
  kBadName,  // no plain file of this system bears it: damage all the same
  kBadFormat,
  kEarlyEnd,
  kDiskFull,
  kNoMemory,
  kMemoryLimit,
  kCancelled,
};

struct ArchiveCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct MemberCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using MemberFile = std::unique_ptr<zip_file_t, MemberCloser>;

// A password buffer that is wiped whenever it goes away.
class Secret {
 public:
  Secret() { std::memset(bytes_, 0, sizeof bytes_); }
  Secret(const Secret& other) { std::memcpy(bytes_, other.bytes_, sizeof bytes_); }
  Secret& operator=(const Secret& other) {
    std::memcpy(bytes_, other.bytes_, sizeof bytes_);
    return *this;
  }
  ~Secret() { SecureWipe(bytes_, sizeof bytes_); }
  char* data() { return bytes_; }
  const char* c_str() const { return bytes_; }
  static constexpr int32_t size() { return KELT_PASSWORD_BUFFER; }
  bool Terminated() const { return std::memchr(bytes_, 0, sizeof bytes_) != nullptr; }

 private:
  char bytes_[KELT_PASSWORD_BUFFER];
};

int OpenErrorCode(int error) {
  switch (error) {
    case ZIP_ER_NOENT:
    case ZIP_ER_OPEN:
    case ZIP_ER_NOZIP:
    case ZIP_ER_TRUNCATED_ZIP:  // no directory where the end record says
    case ZIP_ER_READ:
    case ZIP_ER_SEEK:
      return KELT_NO_ARCHIVE;
    case ZIP_ER_MEMORY:
      return KELT_NO_MEMORY;
    default:
      return KELT_BAD_FORMAT;
  }
}

Outcome ReadFailure(int error) {
  switch (error) {
    case ZIP_ER_WRONGPASSWD:
    case ZIP_ER_NOPASSWD:
      return Outcome::kWrongPassword;
    case ZIP_ER_COMPNOTSUPP:
    case ZIP_ER_ENCRNOTSUPP:
      return Outcome::kSkippedUnsupported;
    case ZIP_ER_EOF:
      return Outcome::kEarlyEnd;
    case ZIP_ER_MEMORY:
      return Outcome::kNoMemory;
    case ZIP_ER_MEMLIMIT:
      return Outcome::kMemoryLimit;
    case ZIP_ER_INCONS:
    case ZIP_ER_NOZIP:
      return Outcome::kBadFormat;
    default:  // CRC, zlib and data errors, read errors
      return Outcome::kDamaged;
  }
}

Outcome WriteFailure(const Status& status) {
  return IsDiskFull(status) ? Outcome::kDiskFull : Outcome::kDamaged;
}

int Severity(int code) {
  switch (code) {
    case KELT_DISK_FULL:
      return 7;
    case KELT_CANCELLED:
      return 6;
    case KELT_NO_MEMORY:
      return 5;
    case KELT_EARLY_END:
      return 4;
    case KELT_BAD_FORMAT:
      return 3;
    case KELT_MEMORY_LIMIT:
      return 2;
    case KELT_DAMAGED:
      return 1;
    default:
      return 0;
  }
}

std::string MemoryLimitText(uint64_t limit) {
  const bool mebibytes = limit % (uint64_t{1} << 20) == 0;
  return " (needs more than " + std::to_string(mebibytes ? limit >> 20 : limit) +
         (mebibytes ? " MiB" : " bytes") + " of memory to decompress, the limit for a member)";
}

const char* Explain(Outcome outcome) {
  switch (outcome) {
    case Outcome::kWritten:
      return "";
    case Outcome::kKept:
      return " (file exists, kept)";
    case Outcome::kSkippedPassword:
    case Outcome::kWrongPassword:
      return " (no or wrong password)";
    case Outcome::kSkippedUnsupported:
      return " (unsupported compression or encryption)";
    case Outcome::kDamaged:
      return " (damaged or not writable)";
    case Outcome::kBadName:
      return " (a name that is no plain file here)";
    case Outcome::kBadFormat:
      return " (bad archive format)";
    case Outcome::kEarlyEnd:
      return " (archive ends early)";
    case Outcome::kDiskFull:
      return " (disk full)";
    case Outcome::kNoMemory:
      return " (out of memory)";
    case Outcome::kMemoryLimit:
      return "";  // MemoryLimitText
    case Outcome::kCancelled:
      return " (cancelled)";
  }
  return "";
}

class Extraction {
 public:
  Extraction(const ExtractionRequest& request, USERFUNCTIONS& callbacks)
      : request_(request),
        callbacks_(callbacks),
        filter_(request.includes, request.excludes, request.fold_case) {}
  int Run();

 private:
  struct Match {
    zip_uint64_t index;
    const char* name;
  };
  // A member being extracted, as its directory entry declares it.
  struct Member {
    static constexpr uint64_t kUnknownSize = UINT64_MAX;
    zip_uint64_t index;
    const char* name;
    uint64_t size;  // uncompressed; kUnknownSize when libzip gives none
  };
  int Open();
  std::vector<Match> Matches() const;
  bool Overlapping(const std::vector<Match>& matches) const;
  const char* MatchingName(zip_uint64_t index) const;
  Outcome ExtractMember(zip_uint64_t index, const char* name, std::string_view bare);
  void Describe(zip_uint64_t index, const zip_stat_t& stat, const char* name);
  std::optional<Outcome> ChooseTarget(std::string_view bare, std::string* target);
  bool GoOn(const char* name, uint64_t number);
  Outcome ExtractEncrypted(const Member& member, const std::string& target, bool read_only);
  Outcome TryPassword(const Member& member, const Secret& password, const std::string& target,
                      bool read_only, bool data_error_means_wrong);
  Outcome Stream(MemberFile file, const Member& member, const std::string& target, bool read_only);
  template <typename File>
  Outcome Copy(MemberFile file, const Member& member, File& out, const std::string& target,
               bool read_only);
  FolderView& Folder();
  bool ReadOnlyMember(zip_uint64_t index) const;
  void Print(const char* name, Outcome outcome);
  void Tally(Outcome outcome);
  int ResultCode() const;

  const ExtractionRequest& request_;
  USERFUNCTIONS& callbacks_;
  const NameFilter filter_;
  std::optional<FolderView> folder_;  // read once a member is to be written
  std::optional<ReadOnlyFile> file_;
  std::optional<FilteredArchive> filtered_;  // archive_ reads it: declared first, freed last
  std::unique_ptr<zip_t, ArchiveCloser> archive_;
  std::vector<char> buffer_;
  std::optional<Secret> last_good_password_;
  uint64_t members_ = 0;  // the record's totals may be narrower
  uint64_t total_size_ = 0;
  uint64_t total_comp_ = 0;
  bool keep_all_existing_ = false;
  int matched_ = 0, written_ = 0, kept_ = 0, no_password_ = 0, unsupported_ = 0;
  int hard_error_ = KELT_OK;
};

// Opens the archive through a view that lists only members that can match; an archive laid out
// in an unusual way is opened as it is, and libzip judges it.
int Extraction::Open() {
  // A folder or a pipe holds no archive (and opening a pipe does not wait for a writer).
  file_ = ReadOnlyFile::Open(request_.archive);
  if (!file_) return KELT_NO_ARCHIVE;
  filtered_ = FilteredArchive::Read(*file_, filter_);
  if (!filtered_) {
    int error = 0;
    archive_.reset(zip_open(request_.archive.c_str(), ZIP_RDONLY, &error));
    return archive_ ? KELT_OK : OpenErrorCode(error);
  }
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = filtered_->Source(&error);
  if (source != nullptr) archive_.reset(zip_open_from_source(source, ZIP_RDONLY, &error));
  const int code = archive_ ? KELT_OK : OpenErrorCode(zip_error_code_zip(&error));
  if (source != nullptr && !archive_) zip_source_free(source);
  zip_error_fini(&error);
  return code;
}

int Extraction::Run() {
  // Per thread in libzip: the decoders of this call run on this thread.
  zip_set_decompression_memory_limit(request_.max_member_memory);
  if (const int code = Open(); code != KELT_OK) return code;
  int comment_length = 0;
  zip_get_archive_comment(archive_.get(), &comment_length, ZIP_FL_ENC_RAW);
  callbacks_.cchComment = static_cast<uint16_t>(comment_length);  // 16 bits in the format too
  const std::vector<Match> matches = Matches();
  if (Overlapping(matches)) return KELT_OVERLAP;
  for (const Match& match : matches) {
    const Outcome outcome = ExtractMember(match.index, match.name, BareName(match.name));
    Print(match.name, outcome);
    Tally(outcome);
    if (Severity(hard_error_) >= Severity(KELT_NO_MEMORY)) break;
  }
  return ResultCode();
}

std::vector<Extraction::Match> Extraction::Matches() const {
  std::vector<Match> matches;
  const zip_int64_t count = zip_get_num_entries(archive_.get(), 0);
  for (zip_int64_t index = 0; index < count; ++index) {
    const char* name = MatchingName(static_cast<zip_uint64_t>(index));
    if (name == nullptr) continue;
    const std::string_view bare = BareName(name);
    if (bare.empty() || bare == "." || bare == "..") continue;  // folders and non-names
    matches.push_back({static_cast<zip_uint64_t>(index), name});
  }
  return matches;
}

// Checked before anything is written, so that a refused archive leaves the folder as it was.
bool Extraction::Overlapping(const std::vector<Match>& matches) const {
  std::optional<ArchiveMap> own_map;
  const ArchiveMap* map = filtered_ ? &filtered_->map() : nullptr;
  if (map == nullptr) {
    own_map = MapArchive(*file_);
    map = own_map ? &*own_map : nullptr;
  }
  const auto count = static_cast<uint64_t>(zip_get_num_entries(archive_.get(), 0));
  if (map == nullptr || map->members.size() != count) return false;
  std::vector<uint64_t> indices;
  indices.reserve(matches.size());
  for (const Match& match : matches) indices.push_back(match.index);
  return MembersOverlap(*file_, *map, indices);
}

// The member's name as libzip converts it, or as stored when only those bytes match: a system
// whose names are not UTF-8 writes the archive's names and the mission's name in the same bytes.
const char* Extraction::MatchingName(zip_uint64_t index) const {
  for (const zip_flags_t flags : {ZIP_FL_ENC_GUESS, ZIP_FL_ENC_RAW}) {
    const char* name = zip_get_name(archive_.get(), index, flags);
    if (name != nullptr && filter_.Takes(name)) return name;
  }
  return nullptr;
}

Outcome Extraction::ExtractMember(zip_uint64_t index, const char* name, std::string_view bare) {
  ++matched_;
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(archive_.get(), index, 0, &stat) != 0) return Outcome::kBadFormat;
  Describe(index, stat, name);
  if (!GoOn(name, stat.size)) return Outcome::kCancelled;
  // "a.scn:x" would be written as a stream of a.scn, "C:x" on drive C, "NUL.scn" to a device.
  if (!IsPlainFileName(bare)) return Outcome::kBadName;
  const bool encrypted = stat.encryption_method != ZIP_EM_NONE;
  if (!zip_compression_method_supported(static_cast<zip_int32_t>(stat.comp_method), 0) ||
      (encrypted && !zip_encryption_method_supported(stat.encryption_method, 0))) {
    return Outcome::kSkippedUnsupported;
  }
  std::string target;
  if (std::optional<Outcome> decided = ChooseTarget(bare, &target)) return *decided;
  const bool read_only = ReadOnlyMember(index);
  const uint64_t size = (stat.valid & ZIP_STAT_SIZE) != 0 ? stat.size : Member::kUnknownSize;
  const Member member{index, name, size};
  if (encrypted) return ExtractEncrypted(member, target, read_only);
  MemberFile file(zip_fopen_index(archive_.get(), index, 0));
  if (!file) return ReadFailure(zip_error_code_zip(zip_get_error(archive_.get())));
  return Stream(std::move(file), member, target, read_only);
}

// The service callback, given the member's name and a number (low 32 bits); false when it asks to
// stop the call.
bool Extraction::GoOn(const char* name, uint64_t number) {
  return !callbacks_.ServCallBk || callbacks_.ServCallBk(name, static_cast<uint32_t>(number)) == 0;
}

void Extraction::Describe(zip_uint64_t index, const zip_stat_t& stat, const char* name) {
  ++members_;
  total_size_ += stat.size;
  total_comp_ += stat.comp_size;
  const uint64_t saved = total_size_ > total_comp_ ? total_size_ - total_comp_ : 0;
  callbacks_.NumMembers = Saturated(members_);
  callbacks_.TotalSize = Saturated(total_size_);
  callbacks_.TotalSizeComp = Saturated(total_comp_);
  callbacks_.CompFactor =
      total_size_ == 0 ? 0 : static_cast<unsigned long>(saved * 100 / total_size_);
  if (!callbacks_.SendApplicationMessage) return;
  const LocalTime when = ToLocalTime(stat.mtime);
  const uint32_t ratio =
      stat.size == 0 || stat.comp_size >= stat.size
          ? 0
          : static_cast<uint32_t>((stat.size - stat.comp_size) * 100 / stat.size);
  callbacks_.SendApplicationMessage(
      static_cast<uint32_t>(stat.size), static_cast<uint32_t>(stat.comp_size), ratio,
      static_cast<uint32_t>(when.month), static_cast<uint32_t>(when.day),
      static_cast<uint32_t>(when.year), static_cast<uint32_t>(when.hour),
      static_cast<uint32_t>(when.minute), stat.crc, name, stat.comp_method,
      stat.encryption_method != ZIP_EM_NONE, static_cast<uint32_t>(index));
}

// Sets *target to the file to write, or gives the outcome when nothing is to be written.
std::optional<Outcome> Extraction::ChooseTarget(std::string_view bare, std::string* target) {
  const std::optional<std::string> existing = Folder().Resolve(bare);
  if (!existing) {
    *target = request_.folder + std::string(bare);
    return std::nullopt;
  }
  *target = request_.folder + *existing;
  if (IsFolder(*target)) return Outcome::kDamaged;
  if (keep_all_existing_) return Outcome::kKept;
  if (request_.always_overwrite) return std::nullopt;
  const int32_t answer = callbacks_.replace ? callbacks_.replace(target->c_str()) : KELT_REPLACE_NO;
  if (answer == KELT_REPLACE_YES) return std::nullopt;
  if (answer == KELT_REPLACE_NONE) keep_all_existing_ = true;
  return Outcome::kKept;
}

Outcome Extraction::ExtractEncrypted(const Member& member, const std::string& target,
                                     bool read_only) {
  if (last_good_password_) {
    // A wrong password may pass the traditional check byte and fail only on the data.
    const Outcome outcome = TryPassword(member, *last_good_password_, target, read_only, true);
    if (outcome != Outcome::kWrongPassword) return outcome;
  }
  if (!callbacks_.password) return Outcome::kSkippedPassword;
  const std::string prompt = std::string("Enter password for ") + member.name;
  for (int ask = 0; ask < kMaxPasswordAsks; ++ask) {
    Secret answer;
    if (callbacks_.password(answer.data(), Secret::size(), prompt.c_str(), member.name) != 0) {
      return Outcome::kSkippedPassword;
    }
    if (!answer.Terminated()) continue;  // longer than the buffer: never cut it silently
    const Outcome outcome = TryPassword(member, answer, target, read_only, false);
    if (outcome == Outcome::kWrongPassword) continue;
    if (outcome == Outcome::kWritten) last_good_password_ = answer;
    return outcome;
  }
  return Outcome::kSkippedPassword;
}

Outcome Extraction::TryPassword(const Member& member, const Secret& password,
                                const std::string& target, bool read_only,
                                bool data_error_means_wrong) {
  MemberFile file(zip_fopen_index_encrypted(archive_.get(), member.index, 0, password.c_str()));
  if (!file) return ReadFailure(zip_error_code_zip(zip_get_error(archive_.get())));
  const Outcome outcome = Stream(std::move(file), member, target, read_only);
  if (outcome == Outcome::kDamaged && data_error_means_wrong) return Outcome::kWrongPassword;
  return outcome;
}

// A new name gets a file that appears only once complete, unsynced, as no unzip syncs: the caller
// syncs what it keeps. An existing file is replaced through a temporary file, synced before it
// takes the name when the file was there before this call: a power cut must not leave an empty
// file where someone's old one was (a member of the name written earlier in the call is not
// worth a sync). Either way the target changes only once the whole member has been read and its
// CRC checked.
Outcome Extraction::Stream(MemberFile file, const Member& member, const std::string& target,
                           bool read_only) {
  const std::string name = target.substr(request_.folder.size());
  Status status;
  Outcome outcome;
  const std::optional<std::string> existing = Folder().Resolve(name);
  const bool exists = existing.has_value();
  if (exists) {
    const Sync sync = Folder().Added(*existing) ? Sync::kNone : Sync::kToDisk;
    std::optional<TempFile> out = TempFile::Create(request_.folder, &status, sync);
    if (!out) return WriteFailure(status);
    outcome = Copy(std::move(file), member, *out, target, read_only);
  } else {
    std::optional<NewFile> out = NewFile::Create(request_.folder, &status, Sync::kNone);
    if (!out) return WriteFailure(status);
    outcome = Copy(std::move(file), member, *out, target, read_only);
  }
  if (outcome == Outcome::kWritten && !exists) Folder().Add(name);
  return outcome;
}

// Any failure leaves `out` uncommitted, and its owner removes it.
template <typename File>
Outcome Extraction::Copy(MemberFile file, const Member& member, File& out,
                         const std::string& target, bool read_only) {
  if (buffer_.empty()) buffer_.resize(kFirstReadBlock);
  uint64_t written = 0, next_service = kServiceInterval;
  for (;;) {
    const zip_int64_t got = zip_fread(file.get(), buffer_.data(), buffer_.size());
    if (got < 0) return ReadFailure(zip_error_code_zip(zip_file_get_error(file.get())));
    if (got == 0) break;
    // Data beyond the declared size is damage (or a header that lies to make us fill the disk):
    // nothing of it is written, and the rest is not read. So is data that ends short of it.
    if (static_cast<uint64_t>(got) > member.size - written) return Outcome::kDamaged;
    written += static_cast<uint64_t>(got);
    const Status status = out.Write(std::string_view(buffer_.data(), static_cast<size_t>(got)));
    if (!status.ok()) return WriteFailure(status);
    if (written >= next_service) {
      if (!GoOn(member.name, written)) return Outcome::kCancelled;
      next_service = written + kServiceInterval;
    }
    if (static_cast<size_t>(got) == buffer_.size() && buffer_.size() < kReadBlock) {
      buffer_.resize(buffer_.size() * 2);
    }
  }
  if (member.size != Member::kUnknownSize && written != member.size) return Outcome::kDamaged;
  const int close_error = zip_fclose(file.release());
  if (close_error != 0) return ReadFailure(close_error);
  if (read_only) out.MarkReadOnly();
  const Status status = out.Commit(target);
  return status.ok() ? Outcome::kWritten : WriteFailure(status);
}

// Read only when a member is to be written: a call that matches nothing leaves the folder alone,
// and a large folder is not listed for every request.
FolderView& Extraction::Folder() {
  if (!folder_) folder_ = ReadTargetFolder(request_.folder);
  return *folder_;
}

bool Extraction::ReadOnlyMember(zip_uint64_t index) const {
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive_.get(), index, 0, &system, &attributes) != 0) {
    return false;
  }
  if (system == ZIP_OPSYS_UNIX) {
    const zip_uint32_t mode = attributes >> 16;
    return mode != 0 && (mode & 0200) == 0;  // the owner may not write
  }
  const bool dos_like =
      system == ZIP_OPSYS_DOS || system == ZIP_OPSYS_WINDOWS_NTFS || system == ZIP_OPSYS_VFAT;
  return dos_like && (attributes & 0x01) != 0;
}

void Extraction::Print(const char* name, Outcome outcome) {
  if (request_.quiet || !callbacks_.print) return;
  const char* what = outcome == Outcome::kWritten ? "  extracted: "
                     : outcome == Outcome::kKept  ? "  skipped: "
                                                  : "  not extracted: ";
  const std::string why = outcome == Outcome::kMemoryLimit
                              ? MemoryLimitText(request_.max_member_memory)
                              : std::string(Explain(outcome));
  const std::string line = what + std::string(name) + why + "\n";
  callbacks_.print(line.c_str(), static_cast<uint32_t>(line.size()));
}

void Extraction::Tally(Outcome outcome) {
  int hard = KELT_OK;
  switch (outcome) {
    case Outcome::kWritten:
      ++written_;
      return;
    case Outcome::kKept:
      ++kept_;
      return;
    case Outcome::kSkippedPassword:
    case Outcome::kWrongPassword:
      ++no_password_;
      return;
    case Outcome::kSkippedUnsupported:
      ++unsupported_;
      return;
    case Outcome::kDamaged:
    case Outcome::kBadName:
      hard = KELT_DAMAGED;
      break;
    case Outcome::kBadFormat:
      hard = KELT_BAD_FORMAT;
      break;
    case Outcome::kEarlyEnd:
      hard = KELT_EARLY_END;
      break;
    case Outcome::kDiskFull:
      hard = KELT_DISK_FULL;
      break;
    case Outcome::kNoMemory:
      hard = KELT_NO_MEMORY;
      break;
    case Outcome::kMemoryLimit:
      hard = KELT_MEMORY_LIMIT;
      break;
    case Outcome::kCancelled:
      hard = KELT_CANCELLED;
      break;
  }
  if (Severity(hard) > Severity(hard_error_)) hard_error_ = hard;
}

int Extraction::ResultCode() const {
  if (hard_error_ != KELT_OK) return hard_error_;
  if (matched_ == 0) return KELT_NO_MATCH;
  if (no_password_ + unsupported_ == 0) return KELT_OK;
  if (written_ + kept_ > 0) return KELT_WARN;
  return unsupported_ > 0 ? KELT_UNSUPPORTED : KELT_BAD_PASSWORD;
}

}  // namespace

bool IsDiskFull(const Status& status) {
#ifdef EDQUOT
  if (status.IsSystemError(EDQUOT)) return true;
#endif
  return status.IsSystemError(ENOSPC) || status.IsSystemError(EFBIG);
}

int RunExtraction(const ExtractionRequest& request, USERFUNCTIONS& callbacks) {
  callbacks.TotalSizeComp = 0;
  callbacks.TotalSize = 0;
  callbacks.CompFactor = 0;
  callbacks.NumMembers = 0;
  callbacks.cchComment = 0;
  return Extraction(request, callbacks).Run();
}

}  // namespace vastrel
