#include "unzip/library/filtered_archive.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace vastrel {
namespace {

constexpr size_t kEndRecord = 22;
constexpr size_t kZip64Locator = 20;
constexpr size_t kZip64Record = 56;
constexpr size_t kEntryHeader = 46;
constexpr size_t kMaxComment = 65535;
constexpr uint64_t kMaxDirectory = uint64_t{1} << 30;
constexpr uint16_t kUnicodePathField = 0x7075;
constexpr size_t kReadAhead = size_t{64} << 10;

uint64_t Get(std::string_view bytes, size_t at, int width) {
  uint64_t value = 0;
  for (int i = width - 1; i >= 0; --i) {
    value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<size_t>(i)]);
  }
  return value;
}

void Put(std::string& bytes, size_t at, int width, uint64_t value) {
  for (int i = 0; i < width; ++i) {
    bytes[at + static_cast<size_t>(i)] = static_cast<char>(value & 0xff);
    value >>= 8;
  }
}

// libzip gives such names in a converted form, so only it can tell whether they match.
bool NameNeedsLibzip(std::string_view name, std::string_view extra) {
  // Eight bytes at a time: this runs over every name of the archive.
  constexpr uint64_t kOnes = 0x0101010101010101, kHighBits = 0x8080808080808080;
  size_t i = 0;
  for (; i + 8 <= name.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, name.data() + i, 8);
    if (((word | (word - 0x20 * kOnes)) & kHighBits) != 0) return true;  // >= 0x80 or < 0x20
  }
  for (; i < name.size(); ++i) {
    const auto byte = static_cast<unsigned char>(name[i]);
    if (byte < 0x20 || byte >= 0x80) return true;
  }
  while (extra.size() >= 4) {
    const uint64_t id = Get(extra, 0, 2), size = Get(extra, 2, 2);
    if (id == kUnicodePathField || size + 4 > extra.size()) return true;
    extra.remove_prefix(static_cast<size_t>(size) + 4);
  }
  return false;
}

// Where the directory lies, from the end records. Offsets are the archive's own, which start
// `shift` bytes into the file when something was put before the archive without adjusting them.
struct Layout {
  uint64_t end_offset = 0;  // in the file: of the end record (or of the zip64 record)
  uint64_t directory_size = 0;
  uint64_t directory_offset = 0;
  uint64_t shift = 0;
  std::string end_records;  // zip64 record and locator if any, end record, comment
  bool zip64 = false;
};

std::optional<Layout> ReadZip64(const ReadOnlyFile& file, std::string_view end,
                                uint64_t locator_offset, Layout layout) {
  const std::string_view locator = end.substr(0, kZip64Locator);
  if (locator.substr(0, 4) != "PK\x06\x07" || locator_offset < kZip64Record) return std::nullopt;
  // Right before its locator, wherever the locator says it is: data put before the archive moves
  // it. Disk numbers and counts are not looked at: the directory itself tells its entries.
  const uint64_t record_offset = locator_offset - kZip64Record;
  std::string record(kZip64Record, '\0');
  if (!file.ReadAt(record_offset, record.data(), record.size())) return std::nullopt;
  if (record.compare(0, 4, "PK\x06\x06") != 0 || Get(record, 4, 8) != kZip64Record - 12) {
    return std::nullopt;
  }
  layout.zip64 = true;
  layout.end_offset = record_offset;
  layout.directory_size = Get(record, 40, 8);
  layout.directory_offset = Get(record, 48, 8);
  layout.end_records = record + std::string(end);
  return layout;
}

std::optional<Layout> ReadLayout(const ReadOnlyFile& file) {
  const uint64_t file_size = file.size();
  const size_t span =
      static_cast<size_t>(std::min<uint64_t>(file_size, kEndRecord + kMaxComment + kZip64Locator));
  std::string tail(span, '\0');
  if (span < kEndRecord || !file.ReadAt(file_size - span, tail.data(), span)) return std::nullopt;
  const size_t at = tail.rfind("PK\x05\x06", span - kEndRecord);
  if (at == std::string::npos || at + kEndRecord + Get(tail, at + 20, 2) != span) {
    return std::nullopt;  // no end record, or one whose comment does not end the file
  }
  // Disk numbers and entry counts are not looked at: on a single file they can only be wrong, and
  // the directory itself tells its entries.
  const std::string_view end = std::string_view(tail).substr(at);
  Layout layout;
  const uint64_t end_offset = file_size - span + at;
  if (at >= kZip64Locator && tail.compare(at - kZip64Locator, 4, "PK\x06\x07") == 0) {
    return ReadZip64(file, std::string_view(tail).substr(at - kZip64Locator),
                     end_offset - kZip64Locator, layout);
  }
  layout.end_offset = end_offset;
  layout.directory_size = Get(end, 12, 4);
  layout.directory_offset = Get(end, 16, 4);
  layout.end_records = std::string(end);
  return layout;
}

constexpr uint16_t kZip64Field = 0x0001;
constexpr uint64_t kZip64Marker = 0xffffffff;

// Sizes and offset of a directory entry, the 32-bit fields marked 0xffffffff taken from its
// zip64 field, which holds just those, in this order.
MemberPlace PlaceOf(std::string_view entry, std::string_view extra) {
  MemberPlace place{Get(entry, 42, 4), Get(entry, 20, 4)};
  while (extra.size() >= 4) {
    const uint64_t id = Get(extra, 0, 2), size = Get(extra, 2, 2);
    if (size + 4 > extra.size()) break;
    if (id == kZip64Field) {
      std::string_view field = extra.substr(4, static_cast<size_t>(size));
      const auto next = [&field](uint64_t* value) {
        if (*value != kZip64Marker || field.size() < 8) return;
        *value = Get(field, 0, 8);
        field.remove_prefix(8);
      };
      uint64_t uncompressed = Get(entry, 24, 4);
      next(&uncompressed);
      next(&place.compressed_size);
      next(&place.header_offset);
      break;
    }
    extra.remove_prefix(static_cast<size_t>(size) + 4);
  }
  return place;
}

// The kept entries of the directory, or nothing when the directory does not parse.
std::optional<std::string> FilterDirectory(std::string_view directory, const NameFilter& filter,
                                           ArchiveMap* map) {
  std::string out;
  while (!directory.empty()) {
    if (directory.size() < kEntryHeader || directory.substr(0, 4) != "PK\x01\x02") {
      return std::nullopt;
    }
    const size_t name_size = Get(directory, 28, 2), extra_size = Get(directory, 30, 2);
    const size_t entry_size = kEntryHeader + name_size + extra_size + Get(directory, 32, 2);
    if (entry_size > directory.size()) return std::nullopt;
    const std::string_view name = directory.substr(kEntryHeader, name_size);
    const std::string_view extra = directory.substr(kEntryHeader + name_size, extra_size);
    if (NameNeedsLibzip(name, extra) || filter.Takes(name)) {
      out.append(directory.substr(0, entry_size));
      map->members.push_back(PlaceOf(directory, extra));
    }
    directory.remove_prefix(entry_size);
  }
  return out;
}

// Rewrites counts, size and offsets of the end records for the filtered directory, which starts
// at `directory_offset` of the view.
void FixEndRecords(Layout& layout, uint64_t kept, uint64_t directory_size,
                   uint64_t directory_offset) {
  std::string& records = layout.end_records;
  size_t end = 0;
  if (layout.zip64) {
    Put(records, 24, 8, kept);
    Put(records, 32, 8, kept);
    Put(records, 40, 8, directory_size);
    Put(records, 48, 8, directory_offset);
    Put(records, kZip64Record + 8, 8, directory_offset + directory_size);
    end = kZip64Record + kZip64Locator;
  }
  if (layout.zip64) {
    Put(records, 16, 4, 0);
    Put(records, 20, 4, 0);
    Put(records, kZip64Record + 4, 4, 0);
    Put(records, kZip64Record + 16, 4, 1);
  }
  Put(records, end + 4, 2, 0);
  Put(records, end + 6, 2, 0);
  for (size_t field : {8, 10}) {
    if (!layout.zip64 || Get(records, end + field, 2) != 0xffff) {
      Put(records, end + field, 2, std::min<uint64_t>(kept, 0xffff));
    }
  }
  if (Get(records, end + 12, 4) != 0xffffffff) Put(records, end + 12, 4, directory_size);
  if (Get(records, end + 16, 4) != 0xffffffff) Put(records, end + 16, 4, directory_offset);
}

// Whether the directory begins at `offset` of the file.
bool DirectoryAt(const ReadOnlyFile& file, uint64_t offset, uint64_t size) {
  char signature[4];
  return size == 0 ||
         (file.ReadAt(offset, signature, 4) && std::memcmp(signature, "PK\x01\x02", 4) == 0);
}

// Where the directory is, as other readers find it: where the end records say, or else right
// before them, every offset then shifted by the bytes put before the archive (a self-extractor
// whose offsets were not adjusted, or any other data).
bool FindDirectory(const ReadOnlyFile& file, bool gap_allowed, Layout* layout) {
  const uint64_t declared = layout->directory_offset, size = layout->directory_size;
  const uint64_t found = layout->end_offset - size;
  const bool fits = declared <= layout->end_offset && layout->end_offset - declared >= size;
  if (fits && (gap_allowed || declared == found) && DirectoryAt(file, declared, size)) return true;
  if (found <= declared || !DirectoryAt(file, found, size)) return false;
  layout->shift = found - declared;
  return true;
}

// Reads the archive's layout into *layout and its central directory, keeping the members that
// filter lets through in *map; gives the kept directory records. Bytes between the directory and
// the end records are refused unless gap_allowed.
std::optional<std::string> ReadDirectory(const ReadOnlyFile& file, const NameFilter& filter,
                                         bool gap_allowed, Layout* layout, ArchiveMap* map) {
  std::optional<Layout> read = ReadLayout(file);
  if (!read || read->directory_size > kMaxDirectory || read->directory_size > read->end_offset) {
    return std::nullopt;
  }
  if (!FindDirectory(file, gap_allowed, &*read)) return std::nullopt;
  const std::optional<MappedBytes> directory =
      MappedBytes::Map(file, read->directory_offset + read->shift, read->directory_size);
  if (!directory) return std::nullopt;
  *layout = std::move(*read);
  map->directory_offset = layout->directory_offset;
  map->shift = layout->shift;
  return FilterDirectory(directory->bytes(), filter, map);
}

}  // namespace

std::optional<FilteredArchive> FilteredArchive::Read(const ReadOnlyFile& file,
                                                     const NameFilter& filter) {
  Layout layout;
  ArchiveMap map;
  std::optional<std::string> filtered = ReadDirectory(file, filter, false, &layout, &map);
  if (!filtered) return std::nullopt;
  // Without members the view is the end records alone: libzip takes a directory of no entries only
  // where an empty archive has it, at offset 0, and wants an entry's signature anywhere else.
  const uint64_t prefix = map.members.empty() ? 0 : layout.directory_offset;
  FixEndRecords(layout, map.members.size(), filtered->size(), prefix);
  return FilteredArchive(file, layout.shift, prefix, *filtered + layout.end_records,
                         std::move(map));
}

// Unlike the filtered view, this one allows bytes between the directory and the end records,
// which libzip accepts too.
std::optional<ArchiveMap> MapArchive(const ReadOnlyFile& file) {
  Layout layout;
  ArchiveMap map;
  const NameFilter everything({}, {}, false);
  if (!ReadDirectory(file, everything, true, &layout, &map)) return std::nullopt;
  return map;
}

bool MembersOverlap(const ReadOnlyFile& file, const ArchiveMap& map,
                    const std::vector<uint64_t>& indices) {
  constexpr size_t kLocalHeader = 30;
  std::vector<MemberPlace> places;
  places.reserve(indices.size());
  for (const uint64_t index : indices) {
    if (index >= map.members.size()) return false;
    places.push_back(map.members[index]);
  }
  std::sort(places.begin(), places.end(), [](const MemberPlace& a, const MemberPlace& b) {
    return a.header_offset < b.header_offset;
  });
  // Headers in file order, read in blocks: one read per header costs more than the rest.
  std::string block;
  uint64_t block_start = 0, previous_end = 0;
  for (const MemberPlace& place : places) {
    const uint64_t at = place.header_offset;
    if (at + kLocalHeader > map.directory_offset || at + kLocalHeader < at) return true;
    if (at < block_start || at + kLocalHeader > block_start + block.size()) {
      block.resize(static_cast<size_t>(std::min<uint64_t>(kReadAhead, map.directory_offset - at)));
      block_start = at;
      if (!file.ReadAt(at + map.shift, block.data(), block.size())) block.clear();
    }
    uint64_t header_size = kLocalHeader;
    if (at + kLocalHeader <= block_start + block.size()) {
      const std::string_view header =
          std::string_view(block).substr(static_cast<size_t>(at - block_start), kLocalHeader);
      if (header.substr(0, 4) == "PK\x03\x04")
        header_size += Get(header, 26, 2) + Get(header, 28, 2);
    }
    const uint64_t end = at + header_size + place.compressed_size;
    if (end < at || end > map.directory_offset || at < previous_end) return true;
    previous_end = std::max(previous_end, end);
  }
  return false;
}

zip_source_t* FilteredArchive::Source(zip_error_t* error) {
  position_ = 0;
  zip_error_init(&error_);
  return zip_source_function_create(Callback, this, error);
}

// libzip reads each member's header and data in small pieces; a block read ahead serves the
// members that follow it, which matters when many small members are extracted.
bool FilteredArchive::ReadPrefix(char* out, size_t length) {
  if (length >= kReadAhead) return file_->ReadAt(shift_ + position_, out, length);
  if (position_ < cache_start_ || position_ + length > cache_start_ + cache_.size()) {
    cache_.resize(static_cast<size_t>(std::min<uint64_t>(kReadAhead, prefix_size_ - position_)));
    if (!file_->ReadAt(shift_ + position_, cache_.data(), cache_.size())) {
      cache_.clear();
      return false;
    }
    cache_start_ = position_;
  }
  std::memcpy(out, cache_.data() + (position_ - cache_start_), length);
  return true;
}

zip_int64_t FilteredArchive::ReadAt(void* data, zip_uint64_t length) {
  char* out = static_cast<char*>(data);
  zip_uint64_t done = 0;
  if (position_ < prefix_size_) {
    const auto part = static_cast<size_t>(std::min<uint64_t>(length, prefix_size_ - position_));
    if (!ReadPrefix(out, part)) {
      zip_error_set(&error_, ZIP_ER_READ, errno);
      return -1;
    }
    done = part;
  }
  const uint64_t at = position_ + done;
  if (done < length && at >= prefix_size_ && at - prefix_size_ < tail_.size()) {
    const auto part =
        static_cast<size_t>(std::min<uint64_t>(length - done, tail_.size() - (at - prefix_size_)));
    std::memcpy(out + done, tail_.data() + (at - prefix_size_), part);
    done += part;
  }
  position_ += done;
  return static_cast<zip_int64_t>(done);
}

zip_int64_t FilteredArchive::Callback(void* state, void* data, zip_uint64_t length,
                                      zip_source_cmd_t command) {
  auto* self = static_cast<FilteredArchive*>(state);
  switch (command) {
    case ZIP_SOURCE_OPEN:
    case ZIP_SOURCE_CLOSE:
    case ZIP_SOURCE_FREE:
      return 0;
    case ZIP_SOURCE_READ:
      return self->ReadAt(data, length);
    case ZIP_SOURCE_SEEK: {
      const zip_int64_t to = zip_source_seek_compute_offset(self->position_, self->size(), data,
                                                            length, &self->error_);
      if (to < 0) return -1;
      self->position_ = static_cast<uint64_t>(to);
      return 0;
    }
    case ZIP_SOURCE_TELL:
      return static_cast<zip_int64_t>(self->position_);
    case ZIP_SOURCE_STAT: {
      zip_stat_t* stat = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &self->error_);
      if (stat == nullptr) return -1;
      zip_stat_init(stat);
      stat->size = self->size();
      stat->valid |= ZIP_STAT_SIZE;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&self->error_, data, length);
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(
          ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR,
          ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_SUPPORTS, -1);
    default:
      zip_error_set(&self->error_, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

}  // namespace vastrel
