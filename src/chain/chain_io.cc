#include "chain/chain_io.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "chain/block_layout.h"
#include "chain/chain_error_report.h"
#include "chain/ogg_flac_write.h"
#include "chain/ogg_probe.h"
#include "common/fatal_error.h"
#include "common/flac_ptr.h"

namespace {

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

}  // namespace

bool BlockLengthsMatchContents(FLAC__Metadata_Chain* chain) {
  return EveryBlock(chain, LengthMatchesContents);
}

std::string ResolveLinks(const char* name) {
  struct stat st;
  if (lstat(name, &st) != 0 || !S_ISLNK(st.st_mode)) return name;
  char resolved[PATH_MAX];
  if (realpath(name, resolved) == nullptr) return name;
  return resolved;
}

bool IsOggFlacName(const std::string& name) {
  if (name.size() < 4) return false;
  const char* ending = name.c_str() + name.size() - 4;
  return strcmp(ending, ".ogg") == 0 || strcmp(ending, ".oga") == 0;
}

ChainRead ReadChain(FLAC__Metadata_Chain* chain, const char* name, bool ogg) {
  const std::string path = ResolveLinks(name);
  const bool read = ogg ? FLAC__metadata_chain_read_ogg(chain, path.c_str())
                        : FLAC__metadata_chain_read(chain, path.c_str());
  if (!read) return ChainRead::kFailed;
  return EveryBlock(chain, ReadWhole) ? ChainRead::kSound : ChainRead::kDamaged;
}

void DamagedChainReport(const char* name) {
  ChainStatusReport(FLAC__METADATA_CHAIN_STATUS_BAD_METADATA, "%s: ERROR: writing FLAC file", name);
}

ChainRead LoadChain(FLAC__Metadata_Chain* chain, const char* name, bool ogg) {
  const ChainRead read = ReadChain(chain, name, ogg);
  if (read != ChainRead::kFailed) return read;
  const FLAC__Metadata_ChainStatus status = FLAC__metadata_chain_status(chain);
  // libFLAC's Ogg reader calls whatever it cannot read an internal error.
  if (ogg && status == FLAC__METADATA_CHAIN_STATUS_INTERNAL_ERROR) {
    const std::string explanation = ExplainOggReadFailure(ResolveLinks(name).c_str());
    ChainStatusExplained(FLAC__METADATA_CHAIN_STATUS_NOT_A_FLAC_FILE,
                         explanation.empty() ? nullptr : explanation.c_str(),
                         "%s: ERROR: reading metadata", name);
  } else {
    ChainStatusReport(status, "%s: ERROR: reading metadata", name);
  }
  return ChainRead::kFailed;
}

bool WriteChain(FLAC__Metadata_Chain* chain, const char* name, bool use_padding,
                bool preserve_modtime, FLAC__Metadata_ChainStatus* failure, bool ogg,
                const char** explanation) {
  if (explanation != nullptr) *explanation = nullptr;
  if (!BlockLengthsMatchContents(chain)) {
    *failure = FLAC__METADATA_CHAIN_STATUS_BAD_METADATA;
    return false;
  }
  if (ogg) return WriteOggFlacChain(chain, name, preserve_modtime, failure, explanation);
  // Written in place, the file keeps its mode and owner by itself, and a file
  // the user may not write cannot be opened for it: ask why only on failure.
  // (access() follows symbolic links, so the name serves as well as the file.)
  if (!FLAC__metadata_chain_check_if_tempfile_needed(chain, use_padding)) {
    if (FLAC__metadata_chain_write(chain, use_padding, preserve_modtime)) return true;
    const bool not_writable = access(name, W_OK) != 0 && errno == EACCES;
    *failure = not_writable ? FLAC__METADATA_CHAIN_STATUS_NOT_WRITABLE
                            : FLAC__metadata_chain_status(chain);
    return false;
  }
  const std::string path = ResolveLinks(name);
  if (access(path.c_str(), W_OK) != 0 && errno == EACCES) {
    *failure = FLAC__METADATA_CHAIN_STATUS_NOT_WRITABLE;
    return false;
  }
  struct stat before;
  const bool have_before = stat(path.c_str(), &before) == 0;
  if (!FLAC__metadata_chain_write(chain, use_padding, preserve_modtime)) {
    *failure = FLAC__metadata_chain_status(chain);
    return false;
  }
  if (!have_before) return true;
  // A rewrite through a temporary file leaves the new file with the process's
  // default mode and owner; give it back what the user had chosen.
  struct stat after;
  if (stat(path.c_str(), &after) != 0) return true;
  if (after.st_uid != before.st_uid || after.st_gid != before.st_gid) {
    if (chown(path.c_str(), before.st_uid, before.st_gid) != 0) {
      // Not permitted for this process; the mode below is what protects the file.
    }
  }
  if ((after.st_mode & 07777) != (before.st_mode & 07777)) {
    chmod(path.c_str(), before.st_mode & 07777);
  }
  return true;
}

bool SaveEditedChain(FLAC__Metadata_Chain* chain, const char* name, bool use_padding,
                     bool preserve_modtime, bool ogg) {
  if (use_padding) FLAC__metadata_chain_sort_padding(chain);
  FLAC__Metadata_ChainStatus failure;
  const char* explanation = nullptr;
  if (!WriteChain(chain, name, use_padding, preserve_modtime, &failure, ogg, &explanation)) {
    ChainStatusExplained(failure, explanation, "%s: ERROR: writing FLAC file", name);
    return false;
  }
  return true;
}
