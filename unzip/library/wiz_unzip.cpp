/*
 * Turns a call through the C interface into an ExtractionRequest and runs it. Wiz_SingleEntryUnzip
 * guards Unzip, which checks options, patterns and archive name in that order and returns a code
 * before any extraction starts if one is refused. The memory limit belongs to the whole process
 * and is read once per call, so a change does not reach a call that has already read it.
 */
#include <atomic>
#include <new>

#include "platform/files.h"
#include "unzip/library/extraction.h"
#include "unzip/library/kelt_unzip32.h"

namespace vastrel {
namespace {

// One limit for the process: the program sets it once, its missions' threads read it.
std::atomic<uint64_t> max_member_memory{KELT_DEFAULT_MAX_MEMBER_MEMORY};

// The options this library offers; any other set flag makes the call a request it cannot honour.
bool OffersOptions(const DCL& options) {
  // PromptToOverwrite, fQuiet, noflag and C_flag are left out of the check, so any value of theirs
  // is accepted.
  return options.ExtractOnlyNewer == 0 && options.SpaceToUnderscore == 0 && options.ncflag == 0 &&
         options.ntflag == 0 && options.nvflag == 0 && options.nfflag == 0 && options.nzflag == 0 &&
         options.ndflag == 0 && options.naflag == 0 && options.nZIflag == 0 &&
         options.fPrivilege == 0;
}

// Null entries are skipped, and a null array is accepted only with count 0. The views point at the
// caller's strings, which must last until the call returns.
bool AddPatterns(int32_t count, const char* const* names, std::vector<std::string_view>* out) {
  if (count < 0 || (count > 0 && names == nullptr)) return false;
  for (int32_t i = 0; i < count; ++i) {
    if (names[i] != nullptr) out->emplace_back(names[i]);
  }
  return true;
}

std::string FolderPrefix(const char* folder) {
  std::string prefix = folder == nullptr ? "" : folder;
  // An empty folder stays empty: a lone separator would name the root instead.
  if (!prefix.empty() && prefix.back() != '/' && prefix.back() != kPathSeparator) {
    prefix += kPathSeparator;
  }
  return prefix;
}

int32_t Unzip(int32_t include_count, const char* const* include_names, int32_t exclude_count,
              const char* const* exclude_names, const DCL* options, USERFUNCTIONS* callbacks) {
  if (options == nullptr || callbacks == nullptr || !OffersOptions(*options)) {
    return KELT_BAD_OPTIONS;
  }
  ExtractionRequest request;
  if (!AddPatterns(include_count, include_names, &request.includes) ||
      !AddPatterns(exclude_count, exclude_names, &request.excludes)) {
    return KELT_BAD_OPTIONS;
  }
  // Every include entry null: nothing was asked for, which is not "everything".
  if (include_count > 0 && request.includes.empty()) return KELT_NO_MATCH;
  if (options->lpszZipFN == nullptr || *options->lpszZipFN == '\0') return KELT_NO_ARCHIVE;
  request.archive = options->lpszZipFN;
  request.folder = FolderPrefix(options->lpszExtractDir);
  request.fold_case = options->C_flag != 0;
  request.always_overwrite = options->noflag != 0;
  // A value of 1 does not count as quiet.
  request.quiet = options->fQuiet >= 2;
  // Relaxed order is enough, because no other data is published along with this number.
  request.max_member_memory = max_member_memory.load(std::memory_order_relaxed);
  return RunExtraction(request, *callbacks);
}

}  // namespace
}  // namespace vastrel

extern "C" void Kelt_SetMaxMemberMemory(uint64_t bytes) {
  // Zero restores the default rather than forbidding all memory.
  vastrel::max_member_memory.store(bytes == 0 ? KELT_DEFAULT_MAX_MEMBER_MEMORY : bytes,
                                   std::memory_order_relaxed);
}

extern "C" int32_t Wiz_SingleEntryUnzip(int32_t include_count, const char* const* include_names,
                                        int32_t exclude_count, const char* const* exclude_names,
                                        const DCL* options, USERFUNCTIONS* callbacks) {
  // Nothing may unwind into the caller's C frames.
  try {
    return vastrel::Unzip(include_count, include_names, exclude_count, exclude_names, options,
                          callbacks);
  } catch (const std::bad_alloc&) {
    return KELT_NO_MEMORY;
  } catch (...) {
    return KELT_BAD_FORMAT;
  }
}
