// The stand-in scene describer: reads our small text scene format (README.md beside this file)
// and prints the dump that Vastrel parses. Standard library only, so it builds wherever Vastrel
// does.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#endif

namespace {

struct Field {
  std::string name, value;
};

struct Entity {
  std::string class_name;
  std::vector<Field> fields;
};

struct Scene {
  std::vector<Entity> entities;
  std::string error;  // "line N: what", empty when the scene is well formed
};

constexpr std::string_view kBlanks = " \t";

std::string_view Trim(std::string_view text) {
  const size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

bool IsName(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!letter && !(c >= '0' && c <= '9') && c != '_') return false;
  }
  return true;
}

// A value is "quoted text" (no double quote inside) or one bare word; the dump puts it between
// double quotes, so a double quote can never be part of it.
std::optional<std::string> ParseValue(std::string_view text) {
  if (text.empty()) return std::nullopt;
  if (text.front() == '"') {
    if (text.size() < 2 || text.back() != '"') return std::nullopt;
    const std::string_view inner = text.substr(1, text.size() - 2);
    if (inner.find('"') != std::string_view::npos) return std::nullopt;
    return std::string(inner);
  }
  if (text.find_first_of(" \t\"") != std::string_view::npos) return std::nullopt;
  return std::string(text);
}

// One line of the scene, already trimmed and neither empty nor a comment. Returns the error.
std::string ParseLine(std::string_view line, std::optional<Entity>& open, Scene& scene) {
  if (line == "end") {
    if (!open) return "'end' without 'entity'";
    scene.entities.push_back(std::move(*open));
    open.reset();
    return {};
  }
  if (line.starts_with("entity ") || line.starts_with("entity\t")) {
    if (open) return "'entity' before the 'end' of the previous one";
    const std::string_view class_name = Trim(line.substr(6));
    if (!IsName(class_name)) return "bad class name";
    open = Entity{std::string(class_name), {}};
    return {};
  }
  const size_t equals = line.find('=');
  if (equals == std::string_view::npos) return "expected 'entity', 'end' or 'name = value'";
  if (!open) return "field outside an entity";
  const std::string_view name = Trim(line.substr(0, equals));
  if (!IsName(name)) return "bad field name";
  if (name == "classname") return "the class name belongs on the 'entity' line";
  std::optional<std::string> value = ParseValue(Trim(line.substr(equals + 1)));
  if (!value) return "bad value (\"text without double quotes\" or one word)";
  open->fields.push_back({std::string(name), std::move(*value)});
  return {};
}

Scene ParseScene(std::string_view text) {
  Scene scene;
  std::optional<Entity> open;
  int number = 0;
  while (!text.empty() && scene.error.empty()) {
    ++number;
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = Trim(line);
    if (line.empty() || line.front() == '#') continue;
    const std::string error = ParseLine(line, open, scene);
    if (!error.empty()) scene.error = "line " + std::to_string(number) + ": " + error;
  }
  if (scene.error.empty() && open) {
    scene.error = "entity " + open->class_name + " has no 'end'";
  }
  return scene;
}

std::string Describe(const std::vector<Entity>& entities) {
  std::string dump;
  int number = 0;
  for (const Entity& entity : entities) {
    dump += "entity " + std::to_string(++number) +
            ", fields: " + std::to_string(entity.fields.size()) + ", flags: 0\r\n";
    dump += "  classname -> \"" + entity.class_name + "\"\r\n";
    for (const Field& field : entity.fields) {
      dump += "  " + field.name + " -> \"" + field.value + "\"\r\n";
    }
  }
  return dump;
}

std::FILE* OpenForReading(const char* path) {
#ifdef _WIN32
  // The arguments are UTF-8 here (see wmain): open by the wide name, so that a scene name outside
  // the ANSI code page works.
  const int length = MultiByteToWideChar(CP_UTF8, 0, path, -1, nullptr, 0);
  std::wstring wide(static_cast<size_t>(length > 0 ? length : 1), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, path, -1, wide.data(), length);
  return _wfopen(wide.c_str(), L"rb");
#else
  return std::fopen(path, "rb");
#endif
}

bool ReadFile(const char* path, std::string* bytes) {
  std::FILE* file = OpenForReading(path);
  if (!file) return false;
  char buffer[65536];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes->append(buffer, got);
  const bool ok = !std::ferror(file);
  const int saved = errno;
  std::fclose(file);
  errno = saved;
  return ok;
}

int Fail(const std::string& message, int code) {
  std::fprintf(stderr, "morvath: %s\n", message.c_str());
  return code;
}

}  // namespace

int Run(int argc, char** argv) {
  if (argc != 4 || std::string_view(argv[1]) != "--describe" ||
      std::string_view(argv[2]) != "all") {
    return Fail("usage: morvath.exe --describe all SCENE", 2);
  }
  std::string text;
  errno = 0;
  if (!ReadFile(argv[3], &text)) {
    return Fail(std::string("cannot read ") + argv[3] + ": " + std::strerror(errno), 1);
  }
  const Scene scene = ParseScene(text);
  if (!scene.error.empty()) return Fail(std::string(argv[3]) + ": " + scene.error, 1);
  // Nothing reaches standard output before the whole scene is known to be good.
  const std::string dump = Describe(scene.entities);
#ifdef _WIN32
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  if (std::fwrite(dump.data(), 1, dump.size(), stdout) != dump.size() || std::fflush(stdout) != 0) {
    return Fail(std::string("cannot write the dump: ") + std::strerror(errno), 1);
  }
  return 0;
}

#ifdef _WIN32
// The wide command line, in UTF-8, so that every name reaches the describer as it was given.
int wmain(int argc, wchar_t** wide_argv) {
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) {
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, wide_argv[i], -1, nullptr, 0, nullptr, nullptr);
    std::string arg(static_cast<size_t>(length > 0 ? length : 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide_argv[i], -1, arg.data(), length, nullptr, nullptr);
    arg.resize(std::strlen(arg.c_str()));
    args.push_back(std::move(arg));
  }
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  return Run(argc, argv.data());
}
#else
int main(int argc, char** argv) { return Run(argc, argv); }
#endif
