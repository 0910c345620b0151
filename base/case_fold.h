#pragma once

#include <string>
#include <string_view>

// Letter case of names, as the platform the missions come from ignores it. A name that is valid
// UTF-8 folds and lowers by Unicode's simple case mappings (one code point for one); any other
// name keeps to ASCII letters, so its bytes are never taken for characters they are not.
// No OS calls: the same on every platform.
namespace vastrel {

// The form under which two names are the same without regard to letter case.
std::string FoldCase(std::string_view name);

// The lower-case form of a name (the name the program gives a cellgroups file).
std::string LowerCase(std::string_view name);

// FoldCase(a) == FoldCase(b), without a copy when both are ASCII.
bool EqualsIgnoreCase(std::string_view a, std::string_view b);

bool IsAscii(std::string_view text);

// ASCII letters only: for fixed ASCII texts (".zip", a program's name), and for the bytes of a
// name that is not UTF-8.
inline char LowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
std::string AsciiLower(std::string_view text);
bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b);

}  // namespace vastrel
