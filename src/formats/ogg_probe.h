// What a file that was to be read as Ogg FLAC holds instead, told from its
// first pages: libFLAC reports every such file as an internal error.
#ifndef TAGSMITH_FORMATS_OGG_PROBE_H_
#define TAGSMITH_FORMATS_OGG_PROBE_H_

#include <string>

// An explanation, for ChainStatusExplained with the not-a-FLAC-file status, of
// why the named file could not be read as Ogg FLAC: it holds native FLAC, or
// it is Ogg but its first stream is not FLAC (the streams it starts are
// named: "Ogg Vorbis", "Ogg Opus", ...; a file that starts with no FLAC
// stream is read to its end for a chained one), or it starts an Ogg FLAC stream whose
// headers cannot be read. Empty when the file cannot be opened or is neither
// FLAC nor Ogg, for which the status's own explanation says enough.
std::string ExplainOggReadFailure(const char* path);

// True when the named file is Ogg and none of the streams it starts with is
// FLAC (Vorbis, Opus, ...: a file a folder of music may hold beside its FLAC
// files). Only the first pages are read, never the rest of the file. False
// also when it cannot be opened or its first page cannot be read.
bool StartsOggWithoutFlac(const char* path);

#endif  // TAGSMITH_FORMATS_OGG_PROBE_H_
