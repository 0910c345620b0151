#pragma once

#include <cstddef>
#include <random>
#include <span>
#include <string>

namespace vastrel::test {

// `size` bytes of `words` picked at random from `seed` on, each followed by a number below
// `numbers`: repetitive enough to deflate, varied enough not to deflate to nothing. Header-only,
// so that the benchmarks' archive maker can use it without the test-support library.
inline std::string WordText(size_t size, unsigned seed, std::span<const char* const> words,
                            unsigned numbers) {
  std::mt19937 random(seed);
  std::string text;
  text.reserve(size + 32);
  while (text.size() < size) {
    text += words[random() % words.size()];
    text += std::to_string(random() % numbers);
  }
  text.resize(size);
  return text;
}

}  // namespace vastrel::test
