/*
 * Computes SHA-256 through Windows' bcrypt. The constructor opens a provider and creates a hash
 * from it, Update feeds that hash and HexDigest finishes it; once a step fails, ok stays false and
 * the digest comes out empty.
 */
#include <windows.h>
// After windows.h, which it needs.
#include <bcrypt.h>

#include <algorithm>
#include <cstdio>

#include "platform/sha256.h"

namespace vastrel {

struct Sha256::State {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  bool ok = false;
  ~State() {
    // The hash goes before the provider it was created from; either may be null after a failed
    // constructor.
    if (hash != nullptr) BCryptDestroyHash(hash);
    if (algorithm != nullptr) BCryptCloseAlgorithmProvider(algorithm, 0);
  }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  state_->ok =
      BCryptOpenAlgorithmProvider(&state_->algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) == 0 &&
      BCryptCreateHash(state_->algorithm, &state_->hash, nullptr, 0, nullptr, 0, 0) == 0;
}

Sha256::~Sha256() = default;

void Sha256::Update(std::string_view bytes) {
  // bcrypt takes at most 4 GiB a call.
  while (state_->ok && !bytes.empty()) {
    // Parts of at most 1 GiB fit a ULONG: 2.5 GiB goes in as 1, 1 and 0.5 GiB.
    const ULONG part = static_cast<ULONG>(std::min<size_t>(bytes.size(), 1u << 30));
    state_->ok =
        BCryptHashData(state_->hash, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data())),
                       part, 0) == 0;
    bytes.remove_prefix(part);
  }
}

std::string Sha256::HexDigest() {
  // Exactly the 32 bytes of a SHA-256 digest, since BCryptFinishHash requires the hash's own
  // length.
  unsigned char digest[32];
  if (!state_->ok || BCryptFinishHash(state_->hash, digest, sizeof digest, 0) != 0) return "";
  state_->ok = false;
  std::string hex;
  for (const unsigned char byte : digest) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", byte);
    hex += pair;
  }
  return hex;
}

}  // namespace vastrel
