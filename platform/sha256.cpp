/*
 * Hashes a file by feeding one Sha256 with reads of up to 64 KiB.
 */
#include "platform/sha256.h"

#include <vector>

#include "platform/file_view.h"

namespace vastrel {

std::optional<std::string> Sha256OfFile(const std::string& path) {
  const std::optional<ReadOnlyFile> file = ReadOnlyFile::Open(path);
  if (!file) return std::nullopt;
  Sha256 hash;
  std::vector<char> buffer(1 << 16);
  for (uint64_t offset = 0;;) {
    size_t got = 0;
    if (!file->ReadSome(offset, buffer.data(), buffer.size(), &got).ok()) return std::nullopt;
    // A successful read of zero bytes is the end; a short read just advances the offset by its
    // length.
    if (got == 0) break;
    hash.Update(std::string_view(buffer.data(), got));
    offset += got;
  }
  std::string digest = hash.HexDigest();
  if (digest.empty()) return std::nullopt;
  return digest;
}

}  // namespace vastrel
