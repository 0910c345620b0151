// make_extract_archives FOLDER: writes FOLDER/many.zip (100,000 small members, one of them
// "maps/bench_mission.scn"), FOLDER/big.zip (one deflated member of 200 MB) and
// FOLDER/matches.zip (20,000 small members, every one a scene of its own name) for the
// extraction benchmark. Archives already there are kept.
#include <sys/stat.h>
#include <zip.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/word_text.h"

namespace {

// Each archive is handled on its own: the program looks for its final name and, only if that is
// missing, builds the members in memory and hands them to Write. A kept archive is not compared
// with the constants below, so after changing a count, size or name pattern, delete the old zips
// to have them rebuilt. The first failure ends the run with 1, leaving finished archives for the
// next run to keep.
constexpr int kManyMembers = 100000;
constexpr int kMatchingMembers = 20000;
// 200 << 20 is 209,715,200 bytes, all held in memory while big.zip is written.
constexpr size_t kBigSize = size_t{200} << 20;

// Scene-like text: repetitive enough to deflate, varied enough not to deflate to nothing.
std::string SceneText(size_t size, unsigned seed) {
  static const char* const kWords[] = {"cell",  "group", "target", "multilevel", "door", "raid",
                                       "spawn", "light", "origin", "classname",  "\r\n", " ",
                                       "{",     "}",     "\"",     "model",      "angle"};
  return vastrel::test::WordText(size, seed, kWords, 100000);
}

bool Exists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

bool Write(const std::string& path, const std::vector<std::pair<std::string, std::string>>& files) {
  int error = 0;
  zip_t* archive = zip_open((path + ".part").c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (archive == nullptr) return false;
  // The sources point into `files` without copying (the last argument 0), and libzip reads them
  // only in zip_close, so `files` must stay alive and unchanged until then.
  for (const auto& [name, data] : files) {
    zip_source_t* source = zip_source_buffer(archive, data.data(), data.size(), 0);
    if (source == nullptr || zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8) < 0) {
      zip_discard(archive);
      return false;
    }
  }
  if (zip_close(archive) != 0) return false;
  // The final name appears only once the archive is complete; an interrupted write leaves just the
  // .part, which Exists does not look for and ZIP_TRUNCATE overwrites.
  return std::rename((path + ".part").c_str(), path.c_str()) == 0;
}

bool MakeMany(const std::string& path) {
  std::vector<std::pair<std::string, std::string>> files;
  files.reserve(kManyMembers);
  for (int i = 0; i < kManyMembers; ++i) {
    const std::string folder = "missions/m" + std::to_string(i % 500) + "/";
    // Member 50,000 takes the place of a part file, so the total stays at kManyMembers.
    if (i == kManyMembers / 2) {
      files.emplace_back("maps/bench_mission.scn", SceneText(4000, 1));
    } else {
      files.emplace_back(folder + "part" + std::to_string(i) + ".txt", SceneText(64, i));
    }
  }
  return Write(path, files);
}

bool MakeMatches(const std::string& path) {
  std::vector<std::pair<std::string, std::string>> files;
  files.reserve(kMatchingMembers);
  for (int i = 0; i < kMatchingMembers; ++i) {
    // The folders repeat every 200 members, but the scene number does not: 201 gives
    // maps/m1/scene201.scn.
    files.emplace_back("maps/m" + std::to_string(i % 200) + "/scene" + std::to_string(i) + ".scn",
                       SceneText(200, i));
  }
  return Write(path, files);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: make_extract_archives FOLDER\n", stderr);
    return 2;
  }
  const std::string folder = std::string(argv[1]) + "/";
  if (!Exists(folder + "many.zip") && !MakeMany(folder + "many.zip")) return 1;
  if (!Exists(folder + "big.zip") &&
      !Write(folder + "big.zip", {{"maps/big_mission.scn", SceneText(kBigSize, 2)}})) {
    return 1;
  }
  if (!Exists(folder + "matches.zip") && !MakeMatches(folder + "matches.zip")) return 1;
  return 0;
}
