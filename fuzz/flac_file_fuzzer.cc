// Arbitrary bytes behind a "fLaC" marker, written to a temporary file: listed
// as --list does, then edited through the shorthand path as a run with
// --remove-tag=TITLE --set-tag=TITLE=fuzz (and, by the flags, padding and seek
// points) does, and written back. When libFLAC reads the bytes as their block
// headers describe them (every block as long as its header says, and the
// chain written unchanged gives the same bytes), the audio after the metadata
// must come through the edit unchanged.
//
// Input: a flags byte, then the bytes that follow "fLaC" in the file.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "cli/record_append.h"
#include "common/command_options.h"
#include "common/flac_ptr.h"
#include "driver/major_run.h"
#include "driver/shorthand_executor.h"
#include "editing/edit_session.h"
#include "fuzz_support.h"

namespace {

enum Flags : uint8_t {
  kHexdump = 1,        // --application-data-format=hexdump
  kNoUtf8Convert = 2,  // --no-utf8-convert
  kPadding = 4,        // --add-padding=100
  kSeekpoints = 8,     // --add-seekpoint=3x
  kNoPadding = 16,     // --dont-use-padding
};

const std::string& TempFile() {
  static const std::string path = MakeTempPath("f.flac");
  return path;
}

// Where the audio starts: after the metadata block whose header has the
// last-block flag. npos when the blocks run past the end.
size_t AudioStart(const std::string& bytes) {
  size_t at = 4;
  for (;;) {
    if (at + 4 > bytes.size()) return std::string::npos;
    const auto header = reinterpret_cast<const uint8_t*>(bytes.data() + at);
    const size_t length = size_t{header[1]} << 16 | size_t{header[2]} << 8 | header[3];
    at += 4 + length;
    if (at > bytes.size()) return std::string::npos;
    if (header[0] & 0x80) return at;
  }
}

// Whether libFLAC writes the file's chain, unchanged, back as the same bytes.
// Damaged files may not round-trip: libFLAC reads some blocks by their
// contents rather than by the length in their header, and keeps that length.
bool RoundTrips(const std::string& path, const std::string& original) {
  ChainPtr chain(FLAC__metadata_chain_new());
  Require(chain != nullptr);
  if (!FLAC__metadata_chain_read(chain.get(), path.c_str())) return false;
  const bool same =
      FLAC__metadata_chain_write(chain.get(), false, false) && ReadBytes(path) == original;
  WriteBytes(path, original);
  return same;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t flags = data[0];
  const std::string& path = TempFile();
  const std::string original =
      "fLaC" + std::string(reinterpret_cast<const char*>(data) + 1, size - 1);
  WriteBytes(path, original);

  CommandOptions list;
  list.prefix_with_filename = FilenamePrefix::kNo;
  list.application_data_format_is_hexdump = flags & kHexdump;
  list.utf8_convert = !(flags & kNoUtf8Convert);
  AppendMajor(&list, OperationKind::kList);
  RunMajorOperation(path, list);

  CommandOptions edit;
  edit.prefix_with_filename = FilenamePrefix::kNo;
  edit.utf8_convert = !(flags & kNoUtf8Convert);
  edit.use_padding = !(flags & kNoPadding);
  AppendShorthand(&edit, OperationKind::kRemoveTag).text = "TITLE";
  FieldSpec spec;
  const char* violation = nullptr;
  Require(ParseFieldSpec("TITLE=fuzz", &spec, &violation));
  AppendShorthand(&edit, OperationKind::kSetTag).field_spec = spec;
  if (flags & kPadding) AppendShorthand(&edit, OperationKind::kAddPadding).value = 100;
  if (flags & kSeekpoints)
    AppendShorthand(&edit, OperationKind::kAddSeekpoint).seekpoint_spec = "3x;";

  bool canonical = RoundTrips(path, original);
  ChainPtr chain(FLAC__metadata_chain_new());
  Require(chain != nullptr);
  EditSession session(path.c_str(), EditAccess::kWrite);
  Require(session.Open());
  const ChainRead read = session.Read(chain.get());
  if (read == ChainRead::kFailed) return 0;
  canonical = canonical && read == ChainRead::kIntact;
  bool needs_write = false;
  bool use_padding = edit.use_padding;
  ShorthandContext ctx;
  ctx.filename = path.c_str();
  ctx.chain = chain.get();
  ctx.needs_write = &needs_write;
  ctx.utf8_convert = edit.utf8_convert;
  // As a run does: seek points last.
  for (Operation& op : edit.ops.operations) {
    if (op.kind == OperationKind::kAddSeekpoint) continue;
    if (op.kind == OperationKind::kAddPadding) use_padding = false;
    if (!RunShorthandOperation(ctx, op)) return 0;
  }
  for (Operation& op : edit.ops.operations) {
    if (op.kind == OperationKind::kAddSeekpoint && !RunShorthandOperation(ctx, op)) return 0;
  }
  // As a run does: a damaged chain is never written.
  if (!needs_write || read == ChainRead::kDamaged) return 0;
  if (!SaveEditedChain(session, chain.get(), use_padding, nullptr)) return 0;

  const std::string written = ReadBytes(path);
  ChainPtr again(FLAC__metadata_chain_new());
  Require(again != nullptr);
  Require(ReadChain(again.get(), path.c_str()) == ChainRead::kIntact);
  if (!canonical) return 0;
  // A file cut short inside its metadata has no audio to keep.
  const size_t old_audio = AudioStart(original);
  if (old_audio == std::string::npos) return 0;
  const size_t new_audio = AudioStart(written);
  Require(new_audio != std::string::npos);
  Require(written.compare(new_audio, std::string::npos, original, old_audio) == 0);
  return 0;
}
