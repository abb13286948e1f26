// Arbitrary bytes as an Ogg FLAC file, written to a temporary file: listed as
// --list does, then edited through the shorthand path as a run with
// --remove-tag=TITLE --set-tag=TITLE=fuzz (and, by the flags, padding) does,
// and written back. When the rewrite succeeds, the file must read again, pass
// the rewrite's own check, and hold the same audio packets, each with the
// same granule position, as before.
//
// Input: a flags byte, then the file's bytes.
#include <ogg/ogg.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/record_append.h"
#include "common/command_options.h"
#include "common/flac_ptr.h"
#include "driver/major_run.h"
#include "driver/shorthand_executor.h"
#include "editing/edit_session.h"
#include "formats/ogg_flac_write.h"
#include "fuzz_support.h"

namespace {

enum Flags : uint8_t {
  kHexdump = 1,     // --application-data-format=hexdump
  kPadding = 4,     // --add-padding=100
  kNoPadding = 16,  // --dont-use-padding
};

const std::string& TempFile() {
  static const std::string path = MakeTempPath("f.oga");
  return path;
}

// The packets of the first logical stream after its last header packet (the
// one whose block header has the last-block flag), each followed by its
// granule position.
std::vector<std::string> AudioPackets(const std::string& bytes) {
  ogg_sync_state sync;
  ogg_sync_init(&sync);
  char* buffer = ogg_sync_buffer(&sync, static_cast<long>(bytes.size()));
  Require(buffer != nullptr);
  memcpy(buffer, bytes.data(), bytes.size());
  ogg_sync_wrote(&sync, static_cast<long>(bytes.size()));
  ogg_stream_state stream;
  bool started = false, in_audio = false;
  long number = 0;
  std::vector<std::string> packets;
  ogg_page page;
  while (ogg_sync_pageout(&sync, &page) == 1) {
    if (!started) {
      ogg_stream_init(&stream, ogg_page_serialno(&page));
      started = true;
    }
    if (ogg_stream_pagein(&stream, &page) != 0) continue;
    ogg_packet packet;
    while (ogg_stream_packetout(&stream, &packet) == 1) {
      const unsigned char* p = packet.packet;
      if (in_audio) {
        std::string text(reinterpret_cast<const char*>(p), packet.bytes);
        text.append(reinterpret_cast<const char*>(&packet.granulepos), sizeof packet.granulepos);
        packets.push_back(text);
      } else if (number == 0) {
        // The STREAMINFO header follows the mapping header's 13 bytes.
        in_audio = packet.bytes > 13 && (p[13] & 0x80) != 0;
      } else {
        in_audio = packet.bytes > 0 && (p[0] & 0x80) != 0;
      }
      ++number;
    }
  }
  if (started) ogg_stream_clear(&stream);
  ogg_sync_clear(&sync);
  return packets;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t flags = data[0];
  const std::string& path = TempFile();
  const std::string original(reinterpret_cast<const char*>(data) + 1, size - 1);
  WriteBytes(path, original);

  CommandOptions list;
  list.prefix_with_filename = FilenamePrefix::kNo;
  list.application_data_format_is_hexdump = flags & kHexdump;
  AppendMajor(&list, OperationKind::kList);
  RunMajorOperation(path, list);

  CommandOptions edit;
  edit.prefix_with_filename = FilenamePrefix::kNo;
  edit.use_padding = !(flags & kNoPadding);
  AppendShorthand(&edit, OperationKind::kRemoveTag).text = "TITLE";
  FieldSpec spec;
  const char* violation = nullptr;
  Require(ParseFieldSpec("TITLE=fuzz", &spec, &violation));
  AppendShorthand(&edit, OperationKind::kSetTag).field_spec = spec;
  if (flags & kPadding) AppendShorthand(&edit, OperationKind::kAddPadding).value = 100;

  ChainPtr chain(FLAC__metadata_chain_new());
  Require(chain != nullptr);
  // A damaged chain is never written (the run refuses it); the flac file
  // fuzzer covers that path.
  EditSession session(path.c_str(), EditAccess::kWrite);
  Require(session.Open());
  if (session.Read(chain.get()) != ChainRead::kIntact) return 0;
  bool needs_write = false;
  bool use_padding = edit.use_padding;
  ShorthandContext ctx;
  ctx.filename = path.c_str();
  ctx.chain = chain.get();
  ctx.needs_write = &needs_write;
  for (Operation& op : edit.ops.operations) {
    if (op.kind == OperationKind::kAddPadding) use_padding = false;
    if (!RunShorthandOperation(ctx, op)) return 0;
  }
  if (!needs_write) return 0;
  if (!SaveEditedChain(session, chain.get(), use_padding, nullptr)) {
    Require(ReadBytes(path) == original);
    return 0;
  }
  const std::string written = ReadBytes(path);
  ChainPtr again(FLAC__metadata_chain_new());
  Require(again != nullptr);
  Require(ReadChain(again.get(), path.c_str()) == ChainRead::kIntact);
  FLAC__Metadata_ChainStatus status;
  Require(CheckOggFlacFile(path.c_str(), &status));
  Require(AudioPackets(written) == AudioPackets(original));
  return 0;
}
