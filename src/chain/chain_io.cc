#include "chain/chain_io.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "chain/block_layout.h"
#include "chain/chain_error_report.h"
#include "chain/file_reader.h"
#include "chain/file_rewrite.h"
#include "chain/ogg_flac_write.h"
#include "chain/ogg_probe.h"
#include "common/fatal_error.h"
#include "common/file_ptr.h"
#include "common/flac_ptr.h"
#include "common/standard_output.h"

namespace {

// libFLAC's I/O callbacks over C stdio streams.
size_t ReadStdio(void* data, size_t size, size_t count, FLAC__IOHandle handle) {
  return fread(data, size, count, static_cast<FILE*>(handle));
}
size_t WriteStdio(const void* data, size_t size, size_t count, FLAC__IOHandle handle) {
  return fwrite(data, size, count, static_cast<FILE*>(handle));
}
int SeekStdio(FLAC__IOHandle handle, FLAC__int64 offset, int whence) {
  return fseeko(static_cast<FILE*>(handle), static_cast<off_t>(offset), whence);
}
FLAC__int64 TellStdio(FLAC__IOHandle handle) {
  return ftello(static_cast<FILE*>(handle));
}
int EofStdio(FLAC__IOHandle handle) {
  return feof(static_cast<FILE*>(handle));
}
const FLAC__IOCallbacks kStdioCallbacks = {ReadStdio, WriteStdio, SeekStdio,
                                           TellStdio, EofStdio,   nullptr};

// Written in place, the file keeps its mode, owner and attributes by itself,
// and a file the user may not write cannot be opened for it.
bool WriteInPlace(FLAC__Metadata_Chain* chain, const char* name, bool use_padding,
                  const FileTimes* kept_times, FLAC__Metadata_ChainStatus* failure) {
  FilePtr file(fopen(name, "r+b"));
  if (!file) {
    *failure = errno == EACCES ? FLAC__METADATA_CHAIN_STATUS_NOT_WRITABLE
                               : FLAC__METADATA_CHAIN_STATUS_ERROR_OPENING_FILE;
    return false;
  }
  if (!FLAC__metadata_chain_write_with_callbacks(chain, use_padding, file.get(), kStdioCallbacks)) {
    *failure = FLAC__metadata_chain_status(chain);
    return false;
  }
  // The times go on after the last byte, or the write would move them again.
  if (fflush(file.get()) != 0) {
    *failure = FLAC__METADATA_CHAIN_STATUS_WRITE_ERROR;
    return false;
  }
  if (kept_times != nullptr && futimens(fileno(file.get()), kept_times->times) != 0) {
    fflush(stdout);
    fprintf(stderr, "%s: ERROR: cannot set the times: %s\n", name, strerror(errno));
    *failure = FLAC__METADATA_CHAIN_STATUS_WRITE_ERROR;
    return false;
  }
  if (fclose(file.release()) != 0) {
    *failure = FLAC__METADATA_CHAIN_STATUS_WRITE_ERROR;
    return false;
  }
  return true;
}

bool EveryBlock(FLAC__Metadata_Chain* chain, bool (*passes)(const FLAC__StreamMetadata*)) {
  IteratorPtr it(FLAC__metadata_iterator_new());
  if (!it) FatalError("out of memory allocating iterator");
  FLAC__metadata_iterator_init(it.get(), chain);
  do {
    if (!passes(FLAC__metadata_iterator_get_block(it.get()))) return false;
  } while (FLAC__metadata_iterator_next(it.get()));
  return true;
}

bool LengthMatchesContents(const FLAC__StreamMetadata* block) {
  return BlockContentLength(*block) == block->length;
}

// Whether the block as read holds what the file holds. A VORBIS_COMMENT block
// of length 0 holds nothing to lose (libFLAC gives it a vendor string of its
// own): an edit settles its length, and WriteChain refuses it unsettled.
bool ReadWhole(const FLAC__StreamMetadata* block) {
  return (block->type == FLAC__METADATA_TYPE_VORBIS_COMMENT && block->length == 0) ||
         LengthMatchesContents(block);
}

// Native FLAC through callbacks of ours: libFLAC writes a chain back only
// the way it was read, and a rewrite goes through a temporary file of ours.
bool ReadChainFrom(FLAC__Metadata_Chain* chain, const char* name, bool ogg) {
  if (ogg) return FLAC__metadata_chain_read_ogg(chain, name);
  FileReader file(name);
  // libFLAC's own attempt gives the chain the status that says why.
  if (!file.ok()) return FLAC__metadata_chain_read(chain, name);
  return FLAC__metadata_chain_read_with_callbacks(chain, &file, FileReader::kCallbacks);
}

// False when a block's length no longer matches its contents: libFLAC reads
// some blocks of a damaged file by their contents rather than by the length
// in their header, keeps that length, and would write it with the contents.
bool BlockLengthsMatchContents(FLAC__Metadata_Chain* chain) {
  return EveryBlock(chain, LengthMatchesContents);
}

}  // namespace

bool IsOggFlacName(const std::string& name) {
  if (name.size() < 4) return false;
  const char* ending = name.c_str() + name.size() - 4;
  return strcmp(ending, ".ogg") == 0 || strcmp(ending, ".oga") == 0;
}

ChainRead ReadChain(FLAC__Metadata_Chain* chain, const char* name, bool ogg) {
  if (!ReadChainFrom(chain, name, ogg)) return ChainRead::kFailed;
  return EveryBlock(chain, ReadWhole) ? ChainRead::kSound : ChainRead::kDamaged;
}

bool MayWriteChain(ChainRead read, const char* name) {
  if (read == ChainRead::kDamaged) {
    // Refused as the write failure it stands for.
    ChainStatusExplained(FLAC__METADATA_CHAIN_STATUS_BAD_METADATA, nullptr,
                         "%s: ERROR: writing FLAC file", name);
    return false;
  }
  if (StandardOutputFailed()) {
    fprintf(stderr, "%s: ERROR: could not write to standard output\n", name);
    return false;
  }
  return true;
}

ChainRead LoadChain(FLAC__Metadata_Chain* chain, const char* name, bool ogg) {
  const ChainRead read = ReadChain(chain, name, ogg);
  if (read != ChainRead::kFailed) return read;
  const FLAC__Metadata_ChainStatus status = FLAC__metadata_chain_status(chain);
  // libFLAC's Ogg reader calls whatever it cannot read an internal error.
  if (ogg && status == FLAC__METADATA_CHAIN_STATUS_INTERNAL_ERROR) {
    const std::string explanation = ExplainOggReadFailure(name);
    ChainStatusExplained(FLAC__METADATA_CHAIN_STATUS_NOT_A_FLAC_FILE,
                         explanation.empty() ? nullptr : explanation.c_str(),
                         "%s: ERROR: reading metadata", name);
  } else {
    ChainStatusExplained(status, nullptr, "%s: ERROR: reading metadata", name);
  }
  return ChainRead::kFailed;
}

bool WriteChain(FLAC__Metadata_Chain* chain, const char* name, bool use_padding,
                const FileTimes* kept_times, FLAC__Metadata_ChainStatus* failure, bool ogg,
                const char** explanation) {
  if (explanation != nullptr) *explanation = nullptr;
  if (!BlockLengthsMatchContents(chain)) {
    *failure = FLAC__METADATA_CHAIN_STATUS_BAD_METADATA;
    return false;
  }
  if (ogg) return WriteOggFlacChain(chain, name, kept_times, failure, explanation);
  if (!FLAC__metadata_chain_check_if_tempfile_needed(chain, use_padding)) {
    return WriteInPlace(chain, name, use_padding, kept_times, failure);
  }
  const NewFileWriter write = [chain, use_padding](FILE* old_file, FILE* new_file) {
    return FLAC__metadata_chain_write_with_callbacks_and_tempfile(
               chain, use_padding, old_file, kStdioCallbacks, new_file, kStdioCallbacks)
               ? FLAC__METADATA_CHAIN_STATUS_OK
               : FLAC__metadata_chain_status(chain);
  };
  return RewriteFile(name, kept_times, write, failure);
}

bool SaveEditedChain(FLAC__Metadata_Chain* chain, const char* name, bool use_padding,
                     const FileTimes* kept_times, bool ogg) {
  if (use_padding) FLAC__metadata_chain_sort_padding(chain);
  FLAC__Metadata_ChainStatus failure;
  const char* explanation = nullptr;
  if (!WriteChain(chain, name, use_padding, kept_times, &failure, ogg, &explanation)) {
    ChainStatusExplained(failure, explanation, "%s: ERROR: writing FLAC file", name);
    return false;
  }
  return true;
}
