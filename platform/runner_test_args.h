#pragma once

#include <string>
#include <vector>

namespace vastrel::test {

// Arguments that a shell or a command line parser would split, expand or redirect; both
// runners' tests send them, each adding the ones its own system's parsers trip over.
inline std::vector<std::string> AwkwardArgs(std::vector<std::string> own) {
  std::vector<std::string> args = {"two  blanks",
                                   " lead and trail ",
                                   "",
                                   "\"double\"",
                                   "'single'",
                                   "a | b",
                                   ">out",
                                   "*",
                                   "?.zip",
                                   "-n",
                                   "--describe",
                                   "back\\slash",
                                   "tab\there"};
  args.insert(args.end(), own.begin(), own.end());
  return args;
}

}  // namespace vastrel::test
