/*
 * Turns a libFLAC chain status into a message on standard error. Both public functions gather
 * their variadic arguments and hand them to ReportStatus, which prints the caller's text, the
 * status name and an explanation if there is one. They differ in where the status and the
 * explanation come from.
 */
#include "editing/chain_error_report.h"

#include <cstdarg>
#include <cstdio>

#include "common/diagnostics.h"

namespace {

// Each text starts with a line end, which leaves an empty line after the status line; null means
// that the status line stands alone.
const char* Explanation(FLAC__Metadata_ChainStatus status) {
  switch (status) {
    case FLAC__METADATA_CHAIN_STATUS_ERROR_OPENING_FILE:
      return "\nThe FLAC file could not be opened.  Most likely the file does not exist\n"
             "or is not readable.\n";
    case FLAC__METADATA_CHAIN_STATUS_NOT_A_FLAC_FILE:
      return "\nThe file does not appear to be a FLAC file.\n";
    case FLAC__METADATA_CHAIN_STATUS_NOT_WRITABLE:
      return "\nThe FLAC file does not have write permissions.\n";
    case FLAC__METADATA_CHAIN_STATUS_BAD_METADATA:
      return "\nThe metadata to be written does not conform to the FLAC metadata\n"
             "specifications.\n";
    case FLAC__METADATA_CHAIN_STATUS_READ_ERROR:
      return "\nThere was an error while reading the FLAC file.\n";
    case FLAC__METADATA_CHAIN_STATUS_WRITE_ERROR:
      return "\nThere was an error while writing FLAC file; most probably the disk is\n"
             "full.\n";
    case FLAC__METADATA_CHAIN_STATUS_UNLINK_ERROR:
      return "\nThere was an error removing the temporary FLAC file.\n";
    default:
      return nullptr;
  }
}

void ReportStatus(FLAC__Metadata_ChainStatus status, const char* explanation, const char* format,
                  va_list args) {
  // Buffered standard output goes out first, so that the error follows it where both streams share
  // a terminal or file.
  fflush(stdout);
  DiagnosticV(format, args);
  // Completes the line the caller's format began, as in: a.flac: ERROR: writing FLAC file, status
  // = "FLAC__METADATA_CHAIN_STATUS_BAD_METADATA".
  Diagnostic(", status = \"%s\"\n", FLAC__Metadata_ChainStatusString[status]);
  if (explanation == nullptr) explanation = Explanation(status);
  if (explanation != nullptr) DiagnosticText(explanation);
}

}  // namespace

void ChainErrorReport(FLAC__Metadata_Chain* chain, const char* format, ...) {
  // Taken before anything is printed; libFLAC resets it on reading.
  const FLAC__Metadata_ChainStatus status = FLAC__metadata_chain_status(chain);
  va_list args;
  va_start(args, format);
  ReportStatus(status, nullptr, format, args);
  va_end(args);
}

// Needs no chain, so it also serves a status chosen by the caller, as CheckChainWritable does with
// BAD_METADATA for a chain read damaged.
void ChainStatusExplained(FLAC__Metadata_ChainStatus status, const char* explanation,
                          const char* format, ...) {
  va_list args;
  va_start(args, format);
  ReportStatus(status, explanation, format, args);
  va_end(args);
}
