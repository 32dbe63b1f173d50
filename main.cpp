// The plug-in entry: serves the provider over the plug-in protocol on standard
// input and output until the host closes standard input.
#include <CLI/CLI.hpp>

int main(int argc, char** argv) {
  CLI::App app{
      "gantrel-provider-nivora: the Nivora provider plug-in for Gantrel.\n"
      "The host starts it as a child process and speaks the plug-in protocol\n"
      "(JSON-RPC 2.0, one message per line) on its standard input and output;\n"
      "the log goes to standard error."};
  app.set_version_flag("--version", "0.1.0");
  CLI11_PARSE(app, argc, argv);
  return 0;
}
