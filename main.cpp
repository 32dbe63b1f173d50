// The plug-in entry: serves the provider over the plug-in protocol on standard
// input and output until the host closes standard input.
#include <CLI/CLI.hpp>

#include "nivora/provider.h"
#include "sdk/server.h"

#ifndef NIVORA_PROVIDER_VERSION
#define NIVORA_PROVIDER_VERSION "0.0.0"
#endif

int main(int argc, char** argv) {
  CLI::App app{
      "gantrel-provider-nivora: the Nivora provider plug-in for Gantrel.\n"
      "The host starts it as a child process and speaks the plug-in protocol\n"
      "(JSON-RPC 2.0, one message per line) on its standard input and output;\n"
      "the log goes to standard error. Run without arguments, it serves until\n"
      "its standard input ends. See docs/protocol.md."};
  app.set_version_flag("--version",
                       std::string("gantrel-provider-nivora ") + NIVORA_PROVIDER_VERSION);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? 0 : 1;  // --help and --version succeed; usage errors are errors
  }
  sdk::serve(sdk::ServeOptions{.provider = nivora::Provider});
  return 0;
}
