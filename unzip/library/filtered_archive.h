#pragma once

#include <zip.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_view.h"
#include "unzip/library/match.h"

namespace vastrel {

// Where the members of an archive lie in its file, in directory order (libzip's index order).
struct MemberPlace {
  uint64_t header_offset = 0;  // of the member's local header
  uint64_t compressed_size = 0;
};
struct ArchiveMap {
  std::vector<MemberPlace> members;
  uint64_t directory_offset = 0;
  // Where the archive's offset 0 is in the file: bytes put before it that its offsets do not
  // count (a self-extractor's program, whose offsets were not adjusted).
  uint64_t shift = 0;
};

// The map of every member, for an archive that libzip opens as it is; nothing when the end
// records or the directory do not parse.
std::optional<ArchiveMap> MapArchive(const ReadOnlyFile& file);

// True when the local headers and data of the members at `indices` of `map` (the archive open as
// `file`) overlap each other or the directory: many entries sharing one member's data are the mark
// of a zip bomb. An archive that cannot be mapped or a header that cannot be read is left to
// libzip, which reports it.
bool MembersOverlap(const ReadOnlyFile& file, const ArchiveMap& map,
                    const std::vector<uint64_t>& indices);

// An archive as libzip should see it: the file's bytes up to its central directory, then a
// central directory holding only the members a name filter keeps. libzip parses every entry of
// the directory when it opens an archive, which costs far more than the extraction when a large
// archive is searched for one member; this way it parses only the members that can match.
class FilteredArchive {
 public:
  // Reads the directory of the archive open as `file` (which must outlive the result) and keeps
  // the members whose raw names the filter takes. Data before the archive is skipped, and the end
  // records' disk numbers and counts are not trusted (the view's own are right). Nothing when the
  // layout is not the plain one (data between directory and end record, a damaged directory): the
  // caller then lets libzip open the file itself, which reports it.
  // Members whose names libzip would convert (non-ASCII or control bytes, or a Unicode path
  // field) are always kept, so that the caller can match their converted names.
  static std::optional<FilteredArchive> Read(const ReadOnlyFile& file, const NameFilter& filter);

  FilteredArchive(FilteredArchive&&) = default;
  FilteredArchive& operator=(FilteredArchive&&) = default;

  // A libzip source over this view; it must not outlive this object.
  zip_source_t* Source(zip_error_t* error);
  // The kept members, in the view's order.
  const ArchiveMap& map() const { return map_; }

 private:
  FilteredArchive(const ReadOnlyFile& file, uint64_t shift, uint64_t prefix_size, std::string tail,
                  ArchiveMap map)
      : file_(&file),
        shift_(shift),
        prefix_size_(prefix_size),
        tail_(std::move(tail)),
        map_(std::move(map)) {}
  static zip_int64_t Callback(void* self, void* data, zip_uint64_t length,
                              zip_source_cmd_t command);
  zip_int64_t ReadAt(void* data, zip_uint64_t length);
  bool ReadPrefix(char* out, size_t length);
  uint64_t size() const { return prefix_size_ + tail_.size(); }

  const ReadOnlyFile* file_;
  uint64_t shift_;        // where the view's offset 0 is in the file
  uint64_t prefix_size_;  // bytes taken from the file as they are, from shift_ on
  std::string tail_;      // the filtered directory and its end records
  ArchiveMap map_;
  uint64_t position_ = 0;
  std::string cache_;  // bytes of the prefix from cache_start_ on
  uint64_t cache_start_ = 0;
  zip_error_t error_ = {};
};

}  // namespace vastrel
