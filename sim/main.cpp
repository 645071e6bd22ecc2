// tm4c-sim: runs a TM4C1294NCPDT firmware image on the virtual board.
// main parses the command line, builds the run and maps each failure to its
// exit status.
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/exit_codes.h"
#include "cli/input_file.h"
#include "cli/options.h"
#include "host/console.h"
#include "host/run.h"
#include "scenario/scenario.h"
#include "trace/output_file.h"
#include "tm4c_sim_version.h"

namespace {

using namespace tm4c;

std::string versionText() {
  return "tm4c-sim " TM4C_SIM_VERSION ", the virtual TM4C1294NCPDT board\n";
}

int fail(const std::string& message, int code) {
  std::fprintf(stderr, "tm4c-sim: %s\n", message.c_str());
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  try {
    options = parseOptions(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::invalid_argument& e) {
    return fail(e.what(), exit_code::kUsage);
  }
  if (options.help || options.version) {
    bool cut = false;
    const std::string error =
        options.help ? console::writeStdout(usageText(), "the help", cut) : console::writeStdout(versionText(), "the version", cut);
    return error.empty() ? exit_code::kOk : fail(error, exit_code::kOutputFailed);
  }
  try {
    Run run(options);
    return run.execute();
  } catch (const StoppedWaiting& e) {
    return fail(e.what(), exit_code::kSignalBase + e.signo);
  } catch (const ResourceError& e) {
    return fail(e.what(), exit_code::kResources);
  } catch (const std::invalid_argument& e) {
    return fail(e.what(), exit_code::kUsage);
  } catch (const ScenarioError& e) {
    return fail(e.what(), exit_code::kUsage);
  } catch (const ImageError& e) {
    return fail(e.what(), exit_code::kBadInput);
  } catch (const InputError& e) {
    return fail(e.what(), exit_code::kBadInput);
  } catch (const OutputError& e) {
    return fail(e.what(), exit_code::kOutputFailed);
  } catch (const std::exception& e) {
    return fail(std::string("internal error: ") + e.what() + "; please report it with the command line",
                exit_code::kInternal);
  } catch (...) {
    return fail("stopped by an unexpected internal error; please report it with the command line",
                exit_code::kInternal);
  }
}
