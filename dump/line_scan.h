#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

// The inner loop of the dump parser: it counts line ends and stops where a line may hold one of
// the three search texts. Every one of them has " ->" right after a name ending in "me"
// (classname, targetname) or "ls" (multilevels), so stopping only there skips the dump's many
// other field lines without looking at them twice.
namespace vastrel {

struct ScanStop {
  size_t at;         // the candidate's '>', or the end of the range
  size_t line_ends;  // CR LF pairs whose LF lies in [from, at)
};

// True when text[at] is the '>' of such a " ->" (letters in either case). Needs at >= 4.
inline bool IsCandidate(const char* text, size_t at) {
  if (text[at] != '>' || text[at - 1] != '-' || text[at - 2] != ' ') return false;
  const unsigned last = static_cast<unsigned char>(text[at - 3]) | 0x20u;
  const unsigned before = static_cast<unsigned char>(text[at - 4]) | 0x20u;
  return (last == 'e' && before == 'm') || (last == 's' && before == 'l');
}

// Scans text[from, to) for the first candidate. Positions below 4 are never candidates; a CR LF
// is counted at its LF, so from must not split one that should count.
ScanStop FindCandidate(std::string_view text, size_t from, size_t to);
// The same, a byte at a time: the fallback where no vector unit is known, and the tests' model.
ScanStop FindCandidateBytewise(std::string_view text, size_t from, size_t to);

// Every vector variant that this machine can run (FindCandidate picks the widest), for tests.
using ScanFunction = ScanStop (*)(std::string_view text, size_t from, size_t to);
std::vector<ScanFunction> VectorScans();

}  // namespace vastrel
