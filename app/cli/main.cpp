/*
 * Prepares the process, runs the command line through CliMain and hands its result to shutdown.
 */
#include "app/cli/cli_main.h"
#include "app/cli/terminal.h"
#include "base/shutdown.h"
#include "platform/runner.h"

int main(int argc, char** argv) {
  vastrel::PrepareRunner();  // small and single-threaded yet
  vastrel::shutdown(vastrel::cli::CliMain(vastrel::cli::ProgramArguments(argc, argv)));
}
