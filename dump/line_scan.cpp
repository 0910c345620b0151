#include "dump/line_scan.h"

#include <algorithm>
#include <bit>
#include <initializer_list>
#include <utility>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace vastrel {
namespace {

constexpr size_t kFirstCandidate = 7;  // IsCandidate looks 7 bytes back
// How far ahead of the scan the memory is asked for: the hardware's own prefetch stops at every
// page, and the scan is as fast as the memory brings the bytes.
constexpr size_t kPrefetchAhead = 1024;

bool EndsLine(const char* text, size_t at) {
  return at >= 1 && text[at] == '\n' && text[at - 1] == '\r';
}

struct Window {
  uint64_t hits = 0, ends = 0;
};

Window BytewiseWindow(std::string_view text, size_t start, size_t size, bool values) {
  Window window;
  for (size_t i = 0; i < size; ++i) {
    const size_t at = start + i;
    if (at >= kFirstCandidate && IsCandidate(text.data(), text.size(), at, values)) {
      window.hits |= uint64_t{1} << i;
    }
    if (EndsLine(text.data(), at)) window.ends |= uint64_t{1} << i;
  }
  return window;
}

// A window without candidates: only its line ends count. No branch: most windows hold one.
void Pass(ScanStop& stop, size_t start, uint64_t ends) {
  stop.line_ends += static_cast<size_t>(std::popcount(ends));
  const size_t last = start + kScanWindow - static_cast<size_t>(std::countl_zero(ends));
  stop.last_end = ends != 0 ? last : stop.last_end;
}

// Where a scan with values ends them: once it has passed this many line ends.
size_t ValuesEnd(size_t value_lines) { return value_lines == 0 ? kAllLines : value_lines; }

// The stops that one scan writes: each counts the line ends since the one before.
struct Stops {
  ScanStop* out;
  size_t capacity;
  size_t values_end;  // ValuesEnd
  size_t count = 0;
  size_t passed = 0;  // line ends since the scan's start
  ScanStop run{0, 0, 0, 0, 0};

  void Add(size_t start, uint64_t hits, uint64_t ends) {
    run.at = start;
    run.hits = hits;
    run.ends = ends;
    out[count++] = run;
    run = {0, 0, 0, 0, 0};
  }
  size_t End(size_t to) {
    run.at = to;
    out[count++] = run;
    return count;
  }
  // The window of `size` bytes at `start` is scanned: true when the caller must return, with
  // the stops full or the lines with values passed.
  bool Scanned(size_t start, size_t size, Window window) {
    passed += static_cast<size_t>(std::popcount(window.ends));
    if (window.hits == 0) {
      Pass(run, start, window.ends);
    } else {
      Add(start, window.hits, window.ends);
      if (count == capacity) return true;
    }
    if (passed < values_end) return false;
    End(start + size);
    return true;
  }
};

// The vector filters below let through a superset of the candidates; this keeps the true ones.
uint64_t Refine(std::string_view text, size_t start, uint64_t maybe, bool values) {
  uint64_t hits = 0;
  for (; maybe != 0; maybe &= maybe - 1) {
    const int bit = std::countr_zero(maybe);
    if (IsCandidate(text.data(), text.size(), start + bit, values)) hits |= uint64_t{1} << bit;
  }
  return hits;
}

// The window that starts at `start` when the vector steps cannot take it whole: the first ones
// (they look 7 bytes back) and the last, shorter one.
bool StopBytewise(Stops& stops, std::string_view text, size_t start, size_t to, bool values) {
  const size_t size = std::min(kScanWindow, to - start);
  return stops.Scanned(start, size, BytewiseWindow(text, start, size, values));
}

size_t LineEndBytewise(const char* text, size_t from, size_t to) {
  for (size_t at = from; at < to; ++at) {
    if (EndsLine(text, at)) return at;
  }
  return to;
}

#if defined(__SSE2__)

__m128i Load(const char* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); }
__m128i Is(__m128i bytes, char c) { return _mm_cmpeq_epi8(bytes, _mm_set1_epi8(c)); }
uint64_t Mask(__m128i bytes) { return static_cast<uint32_t>(_mm_movemask_epi8(bytes)); }

// For the 16 bytes at `at`: a superset of the candidates (a '>' with "sn", and with `values` "tn"
// or "ev", either case, 7 and 6 bytes before it), and the LFs of CR LF pairs.
uint64_t Filter(const char* at, bool values, uint64_t* ends) {
  const __m128i here = Load(at), case_bit = _mm_set1_epi8(0x20);
  const __m128i sixth = _mm_or_si128(Load(at - 6), case_bit);
  const __m128i seventh = _mm_or_si128(Load(at - 7), case_bit);
  *ends = Mask(_mm_and_si128(Is(here, '\n'), Is(Load(at - 1), '\r')));
  __m128i words = _mm_and_si128(Is(sixth, 'n'), Is(seventh, 's'));
  if (values) {
    const __m128i target = _mm_and_si128(Is(sixth, 'n'), Is(seventh, 't'));
    const __m128i levels = _mm_and_si128(Is(sixth, 'v'), Is(seventh, 'e'));
    words = _mm_or_si128(words, _mm_or_si128(target, levels));
  }
  return Mask(_mm_and_si128(Is(here, '>'), words));
}

size_t FindCandidatesSse2(std::string_view text, size_t from, size_t to, ScanStop* out,
                          size_t capacity, size_t value_lines) {
  const bool values = value_lines > 0;
  Stops stops{out, capacity, ValuesEnd(value_lines)};
  size_t start = from;
  for (; start < to && start < kFirstCandidate; start += kScanWindow) {
    if (StopBytewise(stops, text, start, to, values)) return stops.count;
  }
  const char* bytes = text.data();
  for (; start + kScanWindow <= to; start += kScanWindow) {
    uint64_t maybe = 0, ends = 0;
    for (unsigned i = 0; i < 4; ++i) {
      uint64_t part;
      maybe |= Filter(bytes + start + 16 * i, values, &part) << (16 * i);
      ends |= part << (16 * i);
    }
    const Window window{maybe != 0 ? Refine(text, start, maybe, values) : 0, ends};
    if (stops.Scanned(start, kScanWindow, window)) return stops.count;
  }
  if (start < to && StopBytewise(stops, text, start, to, values)) return stops.count;
  return stops.End(to);
}

size_t FindLineEndSse2(std::string_view text, size_t from, size_t to) {
  const char* bytes = text.data();
  for (; from + 16 <= to; from += 16) {
    const __m128i here = Load(bytes + from);
    const uint64_t ends = Mask(_mm_and_si128(Is(here, '\n'), Is(Load(bytes + from - 1), '\r')));
    if (ends != 0) return from + std::countr_zero(ends);
  }
  return LineEndBytewise(bytes, from, to);
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define VASTREL_SCAN_AVX2 1
#define VASTREL_AVX2 __attribute__((target("avx2,popcnt")))

VASTREL_AVX2 __m256i Load32(const char* at) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}
VASTREL_AVX2 __m256i Is32(__m256i bytes, char c) {
  return _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(c));
}
VASTREL_AVX2 uint64_t Mask32(__m256i bytes) {
  return static_cast<uint32_t>(_mm256_movemask_epi8(bytes));
}

// The letters 6 and 7 bytes before a '>' by their low four bits, which a table look-up takes
// whatever their case: n or v, then t, s or e. The two classes add up to 0x80 for "tn", "sn" and
// "ev" (and, rarely, for "tv" and "sv" or other bytes of the same low bits, which the exact check
// drops); without values only "sn" does. Bytes from 0x80 up look up 0.
struct ClassTable {
  alignas(32) char bytes[32] = {};
};

constexpr ClassTable MakeClassTable(std::initializer_list<std::pair<char, char>> letters) {
  ClassTable table;
  for (const auto& [letter, value] : letters) {
    table.bytes[letter & 15] = table.bytes[16 + (letter & 15)] = value;
  }
  return table;
}

constexpr ClassTable kSixthClass = MakeClassTable({{'n', 0x40}, {'v', 0x60}});
constexpr ClassTable kSeventhClass = MakeClassTable({{'t', 0x40}, {'s', 0x40}, {'e', 0x20}});
constexpr ClassTable kSixthCellClass = MakeClassTable({{'n', 0x40}});
constexpr ClassTable kSeventhCellClass = MakeClassTable({{'s', 0x40}});

VASTREL_AVX2 __m256i Table32(const ClassTable& table) {
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(table.bytes));
}

VASTREL_AVX2 uint64_t Filter32(const char* at, __m256i sixth, __m256i seventh, uint64_t* ends) {
  const __m256i here = Load32(at);
  *ends = Mask32(_mm256_and_si256(Is32(here, '\n'), Is32(Load32(at - 1), '\r')));
  const __m256i pairs = _mm256_add_epi8(_mm256_shuffle_epi8(sixth, Load32(at - 6)),
                                        _mm256_shuffle_epi8(seventh, Load32(at - 7)));
  return Mask32(_mm256_and_si256(Is32(here, '>'), pairs));
}

// The same as FindCandidatesSse2, 32 bytes a vector. The counts stay in registers: a stop is
// written field by field, once.
VASTREL_AVX2 size_t FindCandidatesAvx2(std::string_view text, size_t from, size_t to, ScanStop* out,
                                       size_t capacity, size_t value_lines) {
  const bool values = value_lines > 0;
  const size_t values_end = ValuesEnd(value_lines);
  size_t count = 0, line_ends = 0, last_end = 0, passed = 0, start = from;
  const char* bytes = text.data();
  const __m256i sixth = Table32(values ? kSixthClass : kSixthCellClass);
  const __m256i seventh = Table32(values ? kSeventhClass : kSeventhCellClass);
  const auto add = [&](size_t at, uint64_t hits, uint64_t ends) {
    out[count++] = {at, hits, ends, line_ends, last_end};
    line_ends = last_end = 0;
  };
  // True when the scan must return: the stops are full, or the lines with values are passed.
  const auto scanned = [&](size_t size, uint64_t hits, uint64_t ends) {
    const auto ended = static_cast<size_t>(std::popcount(ends));
    passed += ended;
    if (hits == 0) {
      line_ends += ended;
      const size_t last = start + kScanWindow - static_cast<size_t>(std::countl_zero(ends));
      last_end = ends != 0 ? last : last_end;
    } else {
      add(start, hits, ends);
      if (count == capacity) return true;
    }
    if (passed < values_end) return false;
    add(start + size, 0, 0);
    return true;
  };
  for (; start < to && (start < kFirstCandidate || start + kScanWindow > to);
       start += kScanWindow) {
    const size_t size = std::min(kScanWindow, to - start);
    const Window window = BytewiseWindow(text, start, size, values);
    if (scanned(size, window.hits, window.ends)) return count;
  }
  for (; start + kScanWindow <= to; start += kScanWindow) {
    _mm_prefetch(bytes + start + kPrefetchAhead, _MM_HINT_T0);
    uint64_t low_ends, high_ends;
    const uint64_t maybe = Filter32(bytes + start, sixth, seventh, &low_ends) |
                           Filter32(bytes + start + 32, sixth, seventh, &high_ends) << 32;
    const uint64_t ends = low_ends | high_ends << 32;
    const uint64_t hits = maybe != 0 ? Refine(text, start, maybe, values) : 0;
    if (scanned(kScanWindow, hits, ends)) return count;
  }
  if (start < to) {
    const Window window = BytewiseWindow(text, start, to - start, values);
    if (scanned(to - start, window.hits, window.ends)) return count;
  }
  add(to, 0, 0);
  return count;
}

VASTREL_AVX2 size_t FindLineEndAvx2(std::string_view text, size_t from, size_t to) {
  const char* bytes = text.data();
  for (; from + 32 <= to; from += 32) {
    const __m256i here = Load32(bytes + from);
    const uint64_t ends =
        Mask32(_mm256_and_si256(Is32(here, '\n'), Is32(Load32(bytes + from - 1), '\r')));
    if (ends != 0) return from + std::countr_zero(ends);
  }
  return FindLineEndSse2(text, from, to);
}

#undef VASTREL_AVX2
#endif

VectorScan BestScan() {
#if defined(VASTREL_SCAN_AVX2)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt")) {
    return {FindCandidatesAvx2, FindLineEndAvx2};
  }
#endif
  return {FindCandidatesSse2, FindLineEndSse2};
}

#endif

}  // namespace

size_t FindCandidatesBytewise(std::string_view text, size_t from, size_t to, ScanStop* out,
                              size_t capacity, size_t value_lines) {
  Stops stops{out, capacity, ValuesEnd(value_lines)};
  for (size_t start = from; start < to; start += kScanWindow) {
    if (StopBytewise(stops, text, start, to, value_lines > 0)) return stops.count;
  }
  return stops.End(to);
}

size_t FindLineEndBytewise(std::string_view text, size_t from, size_t to) {
  return LineEndBytewise(text.data(), from, to);
}

std::vector<VectorScan> VectorScans() {
  std::vector<VectorScan> scans;
#if defined(__SSE2__)
  scans.push_back({FindCandidatesSse2, FindLineEndSse2});
#if defined(VASTREL_SCAN_AVX2)
  if (BestScan().find_candidates == FindCandidatesAvx2) scans.push_back(BestScan());
#endif
#endif
  return scans;
}

size_t FindCandidates(std::string_view text, size_t from, size_t to, ScanStop* out, size_t capacity,
                      size_t value_lines) {
#if defined(__SSE2__)
  static const VectorScan scan = BestScan();
  return scan.find_candidates(text, from, to, out, capacity, value_lines);
#else
  return FindCandidatesBytewise(text, from, to, out, capacity, value_lines);
#endif
}

ScanStop FindCandidate(std::string_view text, size_t from, size_t to, size_t value_lines) {
  ScanStop stop{};
  FindCandidates(text, from, to, &stop, 1, value_lines);
  return stop;
}

size_t FindLineEnd(std::string_view text, size_t from, size_t to) {
#if defined(__SSE2__)
  static const VectorScan scan = BestScan();
  return scan.find_line_end(text, from, to);
#else
  return FindLineEndBytewise(text, from, to);
#endif
}

}  // namespace vastrel
