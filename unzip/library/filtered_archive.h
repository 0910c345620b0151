#pragma once

#include <zip.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "unzip/library/match.h"

namespace vastrel {

// An archive as libzip should see it: the file's bytes up to its central directory, then a
// central directory holding only the members a name filter keeps. libzip parses every entry of
// the directory when it opens an archive, which costs far more than the extraction when a large
// archive is searched for one member; this way it parses only the members that can match.
class FilteredArchive {
 public:
  // Reads the directory of the archive open on `fd` (which must outlive the result) and keeps
  // the members whose raw names the filter takes. Nothing
  // when the layout is not the plain one (several disks, data between directory and end record,
  // a damaged directory): the caller then lets libzip open the file itself, which reports it.
  // Members whose names libzip would convert (non-ASCII or control bytes, or a Unicode path
  // field) are always kept, so that the caller can match their converted names.
  static std::optional<FilteredArchive> Read(int fd, const NameFilter& filter);

  FilteredArchive(FilteredArchive&&) = default;
  FilteredArchive& operator=(FilteredArchive&&) = default;

  // A libzip source over this view; it must not outlive this object.
  zip_source_t* Source(zip_error_t* error);

 private:
  FilteredArchive(int fd, uint64_t prefix_size, std::string tail)
      : fd_(fd), prefix_size_(prefix_size), tail_(std::move(tail)) {}
  static zip_int64_t Callback(void* self, void* data, zip_uint64_t length,
                              zip_source_cmd_t command);
  zip_int64_t ReadAt(void* data, zip_uint64_t length);
  uint64_t size() const { return prefix_size_ + tail_.size(); }

  int fd_;
  uint64_t prefix_size_;  // bytes taken from the file as they are
  std::string tail_;      // the filtered directory and its end records
  uint64_t position_ = 0;
  zip_error_t error_ = {};
};

}  // namespace vastrel
