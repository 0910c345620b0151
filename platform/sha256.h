#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vastrel {

// SHA-256 by the system's well-kept implementation: OpenSSL's libcrypto on Linux, Windows' own
// bcrypt there.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void Update(std::string_view bytes);
  // The digest as 64 lower-case hex digits, empty when the system could not make one; the object
  // is spent.
  std::string HexDigest();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The digest of a file's bytes; nothing when it cannot be read.
std::optional<std::string> Sha256OfFile(const std::string& path);

}  // namespace vastrel
