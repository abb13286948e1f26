/*
 * Edits the title in a metadata chain held in memory, then lets the caller step in before the
 * session saves it.
 */
#include "support/session_edits.h"

#include <FLAC/metadata.h>

#include "common/flac_ptr.h"
#include "editing/edit_session.h"

bool SetTitleInSession(const std::string& name, FileSystem& fs, const std::string& value,
                       const std::function<void()>& before_write) {
  EditSession session(name.c_str(), EditAccess::kWrite, fs);
  ChainPtr chain(FLAC__metadata_chain_new());
  if (!chain || !session.Open() || session.Read(chain.get()) != ChainRead::kIntact) return false;
  IteratorPtr it = NewIterator(chain.get());
  FLAC__metadata_iterator_next(it.get());
  FLAC__StreamMetadata* block = FLAC__metadata_iterator_get_block(it.get());
  const std::string entry = "TITLE=" + value;
  FLAC__StreamMetadata_VorbisComment_Entry e{
      static_cast<FLAC__uint32>(entry.size()),
      reinterpret_cast<FLAC__byte*>(const_cast<char*>(entry.data()))};
  // The first true also deletes any further TITLE entries, and a missing one is appended; the
  // second makes libFLAC copy the bytes, so entry keeps its own.
  const bool replaced = FLAC__metadata_object_vorbiscomment_replace_comment(block, e, true, true);
  // Runs even when the replacement failed, though nothing is saved then.
  if (before_write) before_write();
  return replaced && SaveEditedChain(session, chain.get(), true, nullptr);
}
