#ifndef TAGSMITH_EDITING_CHAIN_ERROR_REPORT_H_
#define TAGSMITH_EDITING_CHAIN_ERROR_REPORT_H_

#include <FLAC/metadata.h>

// Reports a failed chain read, write or insertion on stderr: the caller's
// message (a format with the file name, no line end), the chain's status name,
// and for the statuses a user can act on an explanation after an empty line.
void ChainErrorReport(FLAC__Metadata_Chain* chain, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// The same for a status already taken from the chain, with an explanation of
// the caller's (a text beginning with a line end) in place of the status's
// own; with a null explanation, the status's.
void ChainStatusExplained(FLAC__Metadata_ChainStatus status, const char* explanation,
                          const char* format, ...) __attribute__((format(printf, 3, 4)));

#endif  // TAGSMITH_EDITING_CHAIN_ERROR_REPORT_H_
