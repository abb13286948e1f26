// Owning handles for libFLAC objects. Each deleter calls the matching libFLAC
// delete routine, so every path out of a routine frees what it created.
//
//   ChainPtr chain(FLAC__metadata_chain_new());
//   if (!chain) FatalError("out of memory allocating chain");
//
// A block handed to the chain (a successful iterator insert or set) belongs to
// the chain from then on: call release() only after the call succeeded, as
// static_cast<void>(block.release()) where the pointer is not needed.
#ifndef TAGSMITH_COMMON_FLAC_PTR_H_
#define TAGSMITH_COMMON_FLAC_PTR_H_

#include <FLAC/metadata.h>
#include <FLAC/stream_decoder.h>
#include <FLAC/stream_encoder.h>

#include <memory>

#include "common/fatal_error.h"

struct ChainDeleter {
  void operator()(FLAC__Metadata_Chain* c) const { FLAC__metadata_chain_delete(c); }
};
struct IteratorDeleter {
  void operator()(FLAC__Metadata_Iterator* i) const { FLAC__metadata_iterator_delete(i); }
};
struct BlockDeleter {
  void operator()(FLAC__StreamMetadata* b) const { FLAC__metadata_object_delete(b); }
};
struct DecoderDeleter {
  void operator()(FLAC__StreamDecoder* d) const { FLAC__stream_decoder_delete(d); }
};
struct EncoderDeleter {
  void operator()(FLAC__StreamEncoder* e) const { FLAC__stream_encoder_delete(e); }
};

using ChainPtr = std::unique_ptr<FLAC__Metadata_Chain, ChainDeleter>;
using IteratorPtr = std::unique_ptr<FLAC__Metadata_Iterator, IteratorDeleter>;
using BlockPtr = std::unique_ptr<FLAC__StreamMetadata, BlockDeleter>;
using DecoderPtr = std::unique_ptr<FLAC__StreamDecoder, DecoderDeleter>;
using EncoderPtr = std::unique_ptr<FLAC__StreamEncoder, EncoderDeleter>;

// A new iterator over the chain, at its first block. Ends the program through
// FatalError when memory runs out.
inline IteratorPtr NewIterator(FLAC__Metadata_Chain* chain) {
  IteratorPtr it(FLAC__metadata_iterator_new());
  if (!it) FatalError("out of memory allocating iterator");
  FLAC__metadata_iterator_init(it.get(), chain);
  return it;
}

#endif  // TAGSMITH_COMMON_FLAC_PTR_H_
