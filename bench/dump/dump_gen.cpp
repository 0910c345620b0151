// dump_gen regular|adversarial PATH [BYTES]: writes a synthetic mission dump.
//   regular: about BYTES (default 200 MB) of 96000 entities of about 20 to 70 field lines, every
//     third one a cell whose field count covers its own lines: 32000 cells, within the 16-bit
//     limit.
//   adversarial: the same entities, but every cell's field count is 32000 lines or more, so that
//     its field lines run over the next two hundred cells; the dump ends with enough lines for
//     the last cell.
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int kCells = 32000;
constexpr std::string_view kKeys[] = {
    "origin", "angles",    "model",      "spawnflags", "_color",    "light", "wait",
    "speed",  "target",    "message",    "noise",      "sounds",    "lip",   "dmg",
    "health", "delay",     "killtarget", "style",      "_minlight", "team",  "count",
    "mangle", "_sunlight", "height",     "volume",     "skin"};
constexpr std::string_view kClasses[] = {"func_door",        "light",      "info_player_start",
                                         "trigger_multiple", "func_wall",  "misc_model",
                                         "target_speaker",   "func_button"};

class Dump {
 public:
  explicit Dump(unsigned seed) : random_(seed) {}

  void CountLine(long entity, long fields) {
    Append("Entity " + std::to_string(entity) + ", fields: " + std::to_string(fields) +
           ", offset 0x" + Hex(entity * 4096 + 512));
  }
  void Field(std::string_view key, const std::string& value) {
    Append("    " + std::string(key) + " -> \"" + value + "\"");
  }
  void FillerField() {
    const std::string_view key = kKeys[random_() % std::size(kKeys)];
    std::string value = Number();
    if (random_() % 2 == 0) value += " " + Number() + " " + Number();
    Field(key, value);
  }
  std::string_view RandomClass() { return kClasses[random_() % std::size(kClasses)]; }
  unsigned Below(unsigned n) { return static_cast<unsigned>(random_() % n); }
  size_t size() const { return size_; }
  const std::string& text() const { return text_; }
  bool Flush(std::FILE* out) {
    const bool ok = std::fwrite(text_.data(), 1, text_.size(), out) == text_.size();
    text_.clear();
    return ok;
  }

 private:
  void Append(const std::string& line) {
    text_ += line;
    text_ += "\r\n";
    size_ += line.size() + 2;
  }
  std::string Number() {
    return std::to_string(static_cast<int>(random_() % 20000) - 10000) + "." +
           std::to_string(100000 + random_() % 900000);
  }
  static std::string Hex(long value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%08lX", value);
    return buffer;
  }
  std::mt19937_64 random_;
  std::string text_;
  size_t size_ = 0;
};

// A cell's count line says `count`; every other entity's says how many lines follow.
void Entity(Dump& dump, long number, bool cell, int fields, long count) {
  dump.CountLine(number, cell ? count : fields);
  if (cell) {
    dump.Field("classname", "cell");
    dump.Field("targetname", "cell_area_" + std::to_string(number));
    dump.Field("multilevels", std::to_string(dump.Below(3)));
    fields -= 2;
  } else {
    dump.Field("classname", std::string(dump.RandomClass()));
    if (dump.Below(2) == 0) {
      dump.Field("targetname", "t" + std::to_string(number));
      --fields;
    }
  }
  for (int i = 0; i < fields; ++i) dump.FillerField();
}

// Both kinds hold the same entities; the adversarial dump differs only in its cells' counts,
// and in the lines at its end that keep the last cell's field lines within the dump.
bool Write(std::FILE* out, size_t bytes, bool adversarial) {
  Dump dump(1);
  const long entities = 3L * kCells;
  // Field lines average about 45 bytes; entities come out at bytes / entities on average.
  const int mean_fields = static_cast<int>(bytes / entities / 45);
  for (long e = 1; e <= entities; ++e) {
    const int fields = mean_fields / 2 + static_cast<int>(dump.Below(mean_fields + 1)) + 3;
    const long count = adversarial ? 32000 + dump.Below(700) : fields;
    Entity(dump, e, e % 3 == 0, fields, count);
    if (dump.text().size() > (1 << 20) && !dump.Flush(out)) return false;
  }
  if (adversarial) Entity(dump, entities + 1, false, 32766, 0);
  return dump.Flush(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: dump_gen regular|adversarial PATH [BYTES]\n");
    return 2;
  }
  const std::string_view kind = argv[1];
  const size_t bytes = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 200'000'000;
  std::FILE* out = std::fopen(argv[2], "wb");
  if (out == nullptr) {
    std::perror(argv[2]);
    return 1;
  }
  const bool ok = Write(out, bytes, kind == "adversarial");
  if (std::fclose(out) != 0 || !ok) {
    std::perror(argv[2]);
    return 1;
  }
  return 0;
}
