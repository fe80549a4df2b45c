// rqvel-modem: the modem's offline tools in one program.
#include <cstdio>
#include <cstring>

#include "cli_args.h"
#include "tx_command.h"
#ifdef RQVEL_HAVE_RX_COMMAND
#include "rx_command.h"
#endif
#ifdef RQVEL_HAVE_CHANNEL_COMMAND
#include "channel_command.h"
#endif

namespace {

// Goes to stdout when help was asked for and to stderr after a mistake. The conditional lines use
// the same macros as the dispatch in main, so the list names just the commands built in.
void printUsage(FILE* out) {
  std::fputs(
      "usage: rqvel-modem COMMAND [OPTIONS]\n"
      "\n"
      "Commands:\n"
      "  tx       modulate a message file into a WAV file of its transmission\n"
#ifdef RQVEL_HAVE_RX_COMMAND
      "  rx       demodulate a recording and write the messages it holds\n"
#endif
#ifdef RQVEL_HAVE_CHANNEL_COMMAND
      "  channel  pass a recording through the HF channel simulator\n"
#endif
      "\n"
      "rqvel-modem COMMAND --help describes each command's options; --version (also after a\n"
      "command) prints the version.\n"
      "\n",
      out);
  std::fputs(rqvel::cli::kExitStatusHelp, out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    printUsage(stderr);
    return 2;
  }
  const char* command = argv[1];
  if (!std::strcmp(command, "--help") || !std::strcmp(command, "-h") || !std::strcmp(command, "help")) {
    printUsage(stdout);
    return 0;
  }
  if (!std::strcmp(command, "--version")) {
    rqvel::cli::printVersion();
    return 0;
  }
  // Shifting by one makes the command name the callee's argv[0]: "rqvel-modem tx --mode 75S"
  // arrives as argc 3 with argv[0] "tx". The command's return value becomes the exit status.
  if (!std::strcmp(command, "tx")) return rqvel::runTxCommand(argc - 1, argv + 1);
#ifdef RQVEL_HAVE_RX_COMMAND
  if (!std::strcmp(command, "rx")) return rqvel::runRxCommand(argc - 1, argv + 1);
#endif
#ifdef RQVEL_HAVE_CHANNEL_COMMAND
  if (!std::strcmp(command, "channel")) return rqvel::runChannelCommand(argc - 1, argv + 1);
#endif
  // A command left out of the build also ends here, with status 2 like a missing command.
  std::fprintf(stderr, "rqvel-modem: unknown command \"%s\"\n", command);
  printUsage(stderr);
  return 2;
}
