/*
 * Computes SHA-256 through OpenSSL's EVP calls. One ok flag runs from the constructor through each
 * Update to HexDigest, so a failure at any step ends as an empty digest.
 */
#include <openssl/evp.h>

#include <cstdio>

#include "platform/sha256.h"

namespace vastrel {

struct Sha256::State {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  bool ok = false;
  ~State() { EVP_MD_CTX_free(context); }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  state_->ok =
      state_->context != nullptr && EVP_DigestInit_ex(state_->context, EVP_sha256(), nullptr) == 1;
}

// Defined here because unique_ptr can delete State only where it is a complete type.
Sha256::~Sha256() = default;

void Sha256::Update(std::string_view bytes) {
  if (state_->ok) state_->ok = EVP_DigestUpdate(state_->context, bytes.data(), bytes.size()) == 1;
}

std::string Sha256::HexDigest() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!state_->ok || EVP_DigestFinal_ex(state_->context, digest, &length) != 1) return "";
  // After finalising, further Updates do nothing and a second HexDigest returns empty.
  state_->ok = false;
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", digest[i]);
    hex += pair;
  }
  return hex;
}

}  // namespace vastrel
