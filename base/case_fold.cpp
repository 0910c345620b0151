/*
 * Maps the letter case of names. An all-ASCII name is lowered byte by byte; any other is decoded
 * to code points, which are looked up one by one in a table of runs and encoded again. One
 * malformed sequence sends the whole name back to the ASCII path. FoldCase and LowerCase share
 * these steps and differ only in the table.
 */
#include "base/case_fold.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <vector>

#include "base/case_table.h"
#include "base/utf8.h"

namespace vastrel {
namespace {

// The code points of well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF),
// or nothing.
std::optional<std::vector<char32_t>> DecodeUtf8(std::string_view text) {
  std::vector<char32_t> points;
  points.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    char32_t point = 0;
    const size_t length = Utf8SequenceAt(text.substr(i), &point);
    if (length == 0) return std::nullopt;
    points.push_back(point);
    i += length;
  }
  return points;
}

// U+0141 takes the second branch: 0x141 >> 6 is 5, giving C5, and its low six bits are 1, giving
// 81.
void AppendUtf8(char32_t point, std::string* out) {
  if (point < 0x80) {
    out->push_back(static_cast<char>(point));
  } else if (point < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (point >> 6)));
    out->push_back(static_cast<char>(0x80 | (point & 0x3F)));
  } else if (point < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (point >> 12)));
    out->push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (point & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (point >> 18)));
    out->push_back(static_cast<char>(0x80 | ((point >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (point & 0x3F)));
  }
}

// Finds the first run whose last point is not below the given one, so the table must be sorted. A
// point in a gap between runs, or off the run's stride, maps to itself: in a run from U+0141 with
// stride 2, U+0142 is left alone.
template <size_t N>
char32_t Map(const CaseRun (&table)[N], char32_t point) {
  const CaseRun* run =
      std::lower_bound(std::begin(table), std::end(table), point,
                       [](const CaseRun& entry, char32_t value) { return entry.last < value; });
  if (run == std::end(table) || point < run->first || (point - run->first) % run->stride != 0) {
    return point;
  }
  // Signed arithmetic, as a mapping can go down: KELVIN SIGN U+212A becomes U+006B.
  return static_cast<char32_t>(static_cast<int32_t>(point) + run->delta);
}

template <size_t N>
std::string MapName(const CaseRun (&table)[N], std::string_view name) {
  if (IsAscii(name)) return AsciiLower(name);
  const std::optional<std::vector<char32_t>> points = DecodeUtf8(name);
  if (!points) return AsciiLower(name);
  std::string mapped;
  mapped.reserve(name.size());
  for (char32_t point : *points) AppendUtf8(Map(table, point), &mapped);
  return mapped;
}

}  // namespace

bool IsAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string FoldCase(std::string_view name) { return MapName(kSimpleFolding, name); }

std::string LowerCase(std::string_view name) { return MapName(kSimpleLowerCase, name); }

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  // Both must be ASCII: KELVIN SIGN folds to k, so a non-ASCII name can equal an ASCII one.
  if (IsAscii(a) && IsAscii(b)) return EqualsIgnoreAsciiCase(a, b);
  return FoldCase(a) == FoldCase(b);
}

std::string AsciiLower(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) c = LowerAscii(c);
  return lowered;
}

bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b) {
  // The size test must come first, since std::equal reads as many bytes of b as a has.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return LowerAscii(x) == LowerAscii(y);
         });
}

}  // namespace vastrel
