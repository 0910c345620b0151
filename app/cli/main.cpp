#include "app/cli/cli_main.h"
#include "app/cli/terminal.h"
#include "base/shutdown.h"

int main(int argc, char** argv) {
  vastrel::shutdown(vastrel::cli::CliMain(vastrel::cli::ProgramArguments(argc, argv)));
}
