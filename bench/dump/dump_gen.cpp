// dump_gen KIND PATH [BYTES]: writes a synthetic mission dump of about BYTES (default 200 MB).
//   regular: 96000 entities of about 20 to 70 field lines, every third one a cell whose field
//     count covers its own lines: 32000 cells, within the 16-bit limit.
//   adversarial: the same entities, but every cell's field count is 32000 lines or more, so that
//     its field lines run over the next two hundred cells; the dump ends with enough lines for
//     the last cell.
//   small: small entities as a describer writes most (lights, doors, triggers): 3 to 14 short
//     fields of words and blanks, one in twenty a cell, and a targetname on most of the others.
//   small-untargeted: the same without a targetname on the entities that are no cells.
//   dense: a candidate " me ->" every 6 bytes, on the field lines of cells and of other entities.
//   lone-cr: only lone CRs, so the whole dump is one line without an end.
//   overflow: 32768 small cells in its first 3 MB, one more than a dump may hold, then entities
//     that are no cells up to BYTES (default 1 GB): the dump has failed long before its end.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int kCells = 32000;
constexpr long kMaxCells = 32767;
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

constexpr std::string_view kWords[] = {"north", "door", "of",  "the",   "hall", "lamp", "red",
                                       "gate",  "a",    "old", "tower", "yard", "blue", "east"};
constexpr std::string_view kSmallKeys[] = {"origin", "angles", "model", "spawnflags", "_color",
                                           "light",  "wait",   "speed", "target",     "message",
                                           "noise",  "sounds", "style", "delay"};

std::string Words(Dump& dump) {
  std::string text(kWords[dump.Below(std::size(kWords))]);
  for (unsigned i = dump.Below(5); i > 0; --i)
    text.append(" ").append(kWords[dump.Below(std::size(kWords))]);
  return text;
}

// Entities of 3 to 14 short fields; every twentieth a cell whose count covers its own lines.
bool WriteSmall(std::FILE* out, size_t bytes, bool targeted) {
  Dump dump(2);
  for (long e = 1; dump.size() < bytes; ++e) {
    const bool cell = e % 20 == 0 && e / 20 <= kCells;
    const int fields = 3 + static_cast<int>(dump.Below(12));
    dump.CountLine(e, fields);
    int left = fields - 1;
    if (cell) {
      dump.Field("classname", "cell_" + Words(dump));
      dump.Field("targetname", "cell " + std::to_string(e));
      dump.Field("multilevels", std::to_string(dump.Below(3)));
      left -= 2;
    } else {
      dump.Field("classname", std::string(dump.RandomClass()));
      if (targeted && dump.Below(4) != 0) {
        dump.Field("targetname", Words(dump));
        --left;
      }
    }
    for (; left > 0; --left) dump.Field(kSmallKeys[dump.Below(std::size(kSmallKeys))], Words(dump));
    if (dump.text().size() > (1 << 20) && !dump.Flush(out)) return false;
  }
  return dump.Flush(out);
}

// Lines whose values are " me ->" over and over; one entity in ten is a cell.
bool WriteDense(std::FILE* out, size_t bytes) {
  Dump dump(3);
  std::string dense;
  for (int i = 0; i < 20; ++i) dense += " me ->";
  for (long e = 1; dump.size() < bytes; ++e) {
    const bool cell = e % 10 == 0 && e / 10 <= kCells;
    const int fields = 4 + static_cast<int>(dump.Below(8));
    dump.CountLine(e, fields);
    dump.Field("classname", cell ? "cell" : std::string(dump.RandomClass()));
    std::string name = "t" + std::to_string(e);
    dump.Field("targetname", name.append(dense));
    for (int left = fields - 2; left > 0; --left) dump.Field("name", dense);
    if (dump.text().size() > (1 << 20) && !dump.Flush(out)) return false;
  }
  return dump.Flush(out);
}

bool WriteOverflow(std::FILE* out, size_t bytes) {
  Dump dump(4);
  long e = 1;
  for (; e <= kMaxCells + 1; ++e) {
    dump.CountLine(e, 2);
    dump.Field("classname", "cell");
    dump.Field("targetname", "c" + std::to_string(e));
  }
  for (; dump.size() < bytes; ++e) {
    dump.CountLine(e, 3);
    dump.Field("classname", std::string(dump.RandomClass()));
    dump.FillerField();
    dump.FillerField();
    if (dump.text().size() > (1 << 20) && !dump.Flush(out)) return false;
  }
  return dump.Flush(out);
}

bool WriteLoneCrs(std::FILE* out, size_t bytes) {
  const std::string crs(1 << 20, '\r');
  for (size_t left = bytes; left > 0;) {
    const size_t size = std::min(left, crs.size());
    if (std::fwrite(crs.data(), 1, size, out) != size) return false;
    left -= size;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: dump_gen regular|adversarial|small|small-untargeted|dense|lone-cr|"
                 "overflow PATH [BYTES]\n");
    return 2;
  }
  const std::string_view kind = argv[1];
  const size_t bytes = argc > 3             ? std::strtoull(argv[3], nullptr, 10)
                       : kind == "overflow" ? 1'000'000'000
                                            : 200'000'000;
  std::FILE* out = std::fopen(argv[2], "wb");
  if (out == nullptr) {
    std::perror(argv[2]);
    return 1;
  }
  bool ok = false;
  if (kind == "regular" || kind == "adversarial") {
    ok = Write(out, bytes, kind == "adversarial");
  } else if (kind == "small" || kind == "small-untargeted") {
    ok = WriteSmall(out, bytes, kind == "small");
  } else if (kind == "dense") {
    ok = WriteDense(out, bytes);
  } else if (kind == "lone-cr") {
    ok = WriteLoneCrs(out, bytes);
  } else if (kind == "overflow") {
    ok = WriteOverflow(out, bytes);
  } else {
    std::fprintf(stderr, "dump_gen: no kind named %s\n", argv[1]);
    std::fclose(out);
    return 2;
  }
  if (std::fclose(out) != 0 || !ok) {
    std::perror(argv[2]);
    return 1;
  }
  return 0;
}
