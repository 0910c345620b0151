#include "app/cli/cli_main.h"
#include "app/cli/terminal.h"

int main(int argc, char** argv) {
  return vastrel::cli::CliMain(vastrel::cli::ProgramArguments(argc, argv));
}
