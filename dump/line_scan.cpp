#include "dump/line_scan.h"

#include <bit>
#include <cstdint>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace vastrel {
namespace {

bool EndsLine(const char* text, size_t at) {
  return at >= 1 && text[at] == '\n' && text[at - 1] == '\r';
}

// The first candidate in a 64-byte step whose masks are known, with the line ends before it.
ScanStop StopAt(size_t step_start, uint64_t hits, uint64_t pairs, size_t ends) {
  const int bit = std::countr_zero(hits);
  return {step_start + bit, ends + std::popcount(pairs & ((uint64_t{1} << bit) - 1))};
}

#if defined(__SSE2__)

__m128i Load(const char* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); }
__m128i Is(__m128i bytes, char c) { return _mm_cmpeq_epi8(bytes, _mm_set1_epi8(c)); }
uint64_t Mask(__m128i bytes) { return static_cast<uint32_t>(_mm_movemask_epi8(bytes)); }

size_t Sum(__m128i counts) {
  const __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
  return static_cast<size_t>(_mm_cvtsi128_si32(sums)) +
         static_cast<size_t>(_mm_extract_epi16(sums, 4));
}

// IsCandidate for the 16 bytes at `at`, without a branch; also the LFs of CR LF pairs there.
__m128i Candidates(const char* at, __m128i* crlf) {
  const __m128i here = Load(at), before = Load(at - 1);
  *crlf = _mm_and_si128(Is(here, '\n'), Is(before, '\r'));
  const __m128i case_bit = _mm_set1_epi8(0x20);
  const __m128i last = _mm_or_si128(Load(at - 3), case_bit);
  const __m128i first = _mm_or_si128(Load(at - 4), case_bit);
  const __m128i arrow =
      _mm_and_si128(_mm_and_si128(Is(here, '>'), Is(before, '-')), Is(Load(at - 2), ' '));
  const __m128i name_end = _mm_or_si128(_mm_and_si128(Is(last, 'e'), Is(first, 'm')),
                                        _mm_and_si128(Is(last, 's'), Is(first, 'l')));
  return _mm_and_si128(arrow, name_end);
}

// 64 bytes a step with one rarely taken branch: candidates stand on a few lines in a hundred.
// Line ends are summed in byte lanes, flushed before a lane could wrap.
ScanStop FindCandidateSse2(const char* text, size_t k, size_t to) {
  size_t ends = 0;
  __m128i lanes = _mm_setzero_si128();
  for (unsigned steps = 0; k + 16 <= to; k += 16 * steps) {
    steps = k + 64 <= to ? 4 : 1;
    uint64_t hits = 0, pairs = 0;
    __m128i crlf[4];
    for (unsigned i = 0; i < steps; ++i) {
      hits |= Mask(Candidates(text + k + 16 * i, &crlf[i])) << (16 * i);
      pairs |= Mask(crlf[i]) << (16 * i);
    }
    if (hits != 0) return StopAt(k, hits, pairs, ends + Sum(lanes));
    for (unsigned i = 0; i < steps; ++i) lanes = _mm_sub_epi8(lanes, crlf[i]);
    if (_mm_movemask_epi8(lanes) != 0) {  // a lane reached 128: flush long before 255
      ends += Sum(lanes);
      lanes = _mm_setzero_si128();
    }
  }
  const ScanStop rest = FindCandidateBytewise({text, to}, k, to);
  return {rest.at, ends + Sum(lanes) + rest.line_ends};
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define VASTREL_SCAN_AVX2 1
#define VASTREL_AVX2 __attribute__((target("avx2")))

VASTREL_AVX2 __m256i Load32(const char* at) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}
VASTREL_AVX2 __m256i Is32(__m256i bytes, char c) {
  return _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(c));
}
VASTREL_AVX2 uint64_t Mask32(__m256i bytes) {
  return static_cast<uint32_t>(_mm256_movemask_epi8(bytes));
}

VASTREL_AVX2 size_t Sum32(__m256i counts) {
  const __m256i sums = _mm256_sad_epu8(counts, _mm256_setzero_si256());
  return static_cast<size_t>(_mm256_extract_epi64(sums, 0) + _mm256_extract_epi64(sums, 1) +
                             _mm256_extract_epi64(sums, 2) + _mm256_extract_epi64(sums, 3));
}

VASTREL_AVX2 __m256i Candidates32(const char* at, __m256i* crlf) {
  const __m256i here = Load32(at), before = Load32(at - 1);
  *crlf = _mm256_and_si256(Is32(here, '\n'), Is32(before, '\r'));
  const __m256i case_bit = _mm256_set1_epi8(0x20);
  const __m256i last = _mm256_or_si256(Load32(at - 3), case_bit);
  const __m256i first = _mm256_or_si256(Load32(at - 4), case_bit);
  const __m256i arrow = _mm256_and_si256(_mm256_and_si256(Is32(here, '>'), Is32(before, '-')),
                                         Is32(Load32(at - 2), ' '));
  const __m256i name_end = _mm256_or_si256(_mm256_and_si256(Is32(last, 'e'), Is32(first, 'm')),
                                           _mm256_and_si256(Is32(last, 's'), Is32(first, 'l')));
  return _mm256_and_si256(arrow, name_end);
}

// The same as FindCandidateSse2, 32 bytes a vector; the last bytes go to it.
VASTREL_AVX2 ScanStop FindCandidateAvx2(const char* text, size_t k, size_t to) {
  size_t ends = 0;
  __m256i lanes = _mm256_setzero_si256();
  for (; k + 64 <= to; k += 64) {
    __m256i low_crlf, high_crlf;
    const uint64_t hits = Mask32(Candidates32(text + k, &low_crlf)) |
                          Mask32(Candidates32(text + k + 32, &high_crlf)) << 32;
    if (hits != 0) {
      const uint64_t pairs = Mask32(low_crlf) | Mask32(high_crlf) << 32;
      return StopAt(k, hits, pairs, ends + Sum32(lanes));
    }
    lanes = _mm256_sub_epi8(_mm256_sub_epi8(lanes, low_crlf), high_crlf);
    if (_mm256_movemask_epi8(lanes) != 0) {
      ends += Sum32(lanes);
      lanes = _mm256_setzero_si256();
    }
  }
  const ScanStop rest = FindCandidateSse2(text, k, to);
  return {rest.at, ends + Sum32(lanes) + rest.line_ends};
}

#undef VASTREL_AVX2
#endif

using VectorScan = ScanStop (*)(const char*, size_t, size_t);

VectorScan BestScan() {
#if defined(VASTREL_SCAN_AVX2)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) return FindCandidateAvx2;
#endif
  return FindCandidateSse2;
}

// The vector steps look 4 bytes back; no candidate stands this early anyway.
ScanStop WithHead(VectorScan scan, std::string_view text, size_t from, size_t to) {
  if (from >= 4) return scan(text.data(), from, to);
  const size_t head_end = to < 4 ? to : 4;
  const ScanStop head = FindCandidateBytewise(text, from, head_end);
  if (head_end == to) return head;
  const ScanStop rest = scan(text.data(), head_end, to);
  return {rest.at, head.line_ends + rest.line_ends};
}

#endif

}  // namespace

ScanStop FindCandidateBytewise(std::string_view text, size_t from, size_t to) {
  size_t ends = 0;
  for (size_t k = from; k < to; ++k) {
    if (k >= 4 && IsCandidate(text.data(), k)) return {k, ends};
    ends += EndsLine(text.data(), k);
  }
  return {to, ends};
}

std::vector<ScanFunction> VectorScans() {
  std::vector<ScanFunction> scans;
#if defined(__SSE2__)
  scans.push_back([](std::string_view text, size_t from, size_t to) {
    return WithHead(FindCandidateSse2, text, from, to);
  });
#if defined(VASTREL_SCAN_AVX2)
  if (BestScan() == FindCandidateAvx2) {
    scans.push_back([](std::string_view text, size_t from, size_t to) {
      return WithHead(FindCandidateAvx2, text, from, to);
    });
  }
#endif
#endif
  return scans;
}

ScanStop FindCandidate(std::string_view text, size_t from, size_t to) {
#if defined(__SSE2__)
  static const VectorScan scan = BestScan();
  return WithHead(scan, text, from, to);
#else
  return FindCandidateBytewise(text, from, to);
#endif
}

}  // namespace vastrel
