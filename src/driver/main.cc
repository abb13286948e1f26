// tagsmith: a command-line editor for the metadata of FLAC files.
// Start here: ProgramDriver (driver/driver.h) runs the whole program.
#include <csignal>
#include <cstdio>
#include <new>

#include "common/diagnostics.h"
#include "common/fatal_error.h"
#include "common/standard_descriptors.h"
#include "common/standard_output.h"
#include "driver/driver.h"

int main(int argc, char** argv) {
  // Before anything is opened, or a file could get a standard descriptor's
  // number and the output meant for it.
  if (!MakeStandardDescriptorsSafe()) return 1;
  // A write past the limit on file sizes (ulimit -f) then fails with EFBIG
  // and is reported like any failed write, instead of ending the run with
  // the temporary file left behind.
  signal(SIGXFSZ, SIG_IGN);
  try {
    const int status = ProgramDriver(argc, argv);
    // Results that never reached their reader are a failure, also for the
    // listing and the show operations; an operation that already reported
    // its own failed write needs no second message.
    if (StandardOutputFailed() && status == 0) {
      DiagnosticText("ERROR: could not write to standard output\n");
      return 1;
    }
    return status;
  } catch (const std::bad_alloc&) {
    FatalError("out of memory");
  }
}
