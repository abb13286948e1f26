#include "picture/picture_ops.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/diagnostics.h"
#include "common/export_file.h"
#include "common/fatal_error.h"
#include "common/file_ptr.h"
#include "common/flac_ptr.h"
#include "common/json_report.h"
#include "common/picture_type.h"
#include "editing/chain_error_report.h"
#include "editing/comment_block.h"
#include "files/open_file.h"
#include "picture/picture_spec.h"

namespace {

// In an Ogg FLAC file a METADATA_BLOCK_PICTURE comment is a picture too
// (editing/comment_block.h); tagsmith writes each picture there as well as in
// a PICTURE block.
bool KeepsPicturesInComments(const ShorthandContext& ctx) {
  return IsOggFlacName(ctx.filename);
}

// Whether a PICTURE block of the chain holds exactly what the comment holds:
// the two are one picture, written both ways.
bool MirrorsPictureBlock(FLAC__Metadata_Chain* chain,
                         const FLAC__StreamMetadata_VorbisComment_Entry& entry) {
  IteratorPtr it = NewIterator(chain);
  do {
    const FLAC__StreamMetadata* block = FLAC__metadata_iterator_get_block(it.get());
    if (block->type == FLAC__METADATA_TYPE_PICTURE &&
        CommentHoldsPicture(entry, block->data.picture)) {
      return true;
    }
  } while (FLAC__metadata_iterator_next(it.get()));
  return false;
}

// The first VORBIS_COMMENT block of the chain, where the comment pictures
// are; null when there is none.
FLAC__StreamMetadata* CommentBlock(FLAC__Metadata_Chain* chain) {
  IteratorPtr it = NewIterator(chain);
  return FindVorbisComment(it.get());
}

// The picture types of the stream's pictures, in stream order: PICTURE
// blocks, and in an Ogg FLAC file the comment pictures that are not the
// copy of a PICTURE block.
std::vector<uint32_t> PictureTypes(const ShorthandContext& ctx) {
  std::vector<uint32_t> types;
  const FLAC__StreamMetadata* comments =
      KeepsPicturesInComments(ctx) ? CommentBlock(ctx.chain) : nullptr;
  IteratorPtr it = NewIterator(ctx.chain);
  do {
    const FLAC__StreamMetadata* block = FLAC__metadata_iterator_get_block(it.get());
    if (block->type == FLAC__METADATA_TYPE_PICTURE) {
      types.push_back(PictureTypeNumber(block->data.picture));
    } else if (block == comments) {
      const FLAC__StreamMetadata_VorbisComment& list = block->data.vorbis_comment;
      for (FLAC__uint32 i = 0; i < list.num_comments; ++i) {
        if (!IsPictureComment(list.comments[i])) continue;
        const BlockPtr picture = DecodePictureComment(list.comments[i]);
        if (picture && !MirrorsPictureBlock(ctx.chain, list.comments[i])) {
          types.push_back(PictureTypeNumber(picture->data.picture));
        }
      }
    }
  } while (FLAC__metadata_iterator_next(it.get()));
  return types;
}

// A stream may hold one standard icon (type 1) and one other icon (type 2).
// Reports every further one, over the whole stream.
bool CheckIcons(const ShorthandContext& ctx) {
  bool ok = true;
  bool has_standard_icon = false;
  bool has_icon = false;
  for (const uint32_t type : PictureTypes(ctx)) {
    if (type == FLAC__STREAM_METADATA_PICTURE_TYPE_FILE_ICON_STANDARD) {
      if (has_standard_icon) {
        ChainErrorReport(ctx.chain,
                         "%s: ERROR: FLAC stream can only have one 32x32 standard icon (type=1) "
                         "PICTURE block",
                         ctx.filename);
        ok = false;
      }
      has_standard_icon = true;
    } else if (type == FLAC__STREAM_METADATA_PICTURE_TYPE_FILE_ICON) {
      if (has_icon) {
        ChainErrorReport(ctx.chain,
                         "%s: ERROR: FLAC stream can only have one icon (type=2) PICTURE block",
                         ctx.filename);
        ok = false;
      }
      has_icon = true;
    }
  }
  return ok;
}

// The length a block's header can give its contents.
const uint32_t kMaxBlockLength = (1u << FLAC__STREAM_METADATA_LENGTH_LEN) - 1;

// In an Ogg FLAC file, the copy of a new picture in the comments: the
// METADATA_BLOCK_PICTURE entry of the block, put in the place of the first
// comment picture of its type when replace is set (every other one of that
// type removed), else after the last entry. False after reporting why; the
// entry would make the comment block too long, say.
bool PutPictureComment(const ShorthandContext& ctx, const FLAC__StreamMetadata& block,
                       const Operation& op, bool replace) {
  FLAC__StreamMetadata* comments = CommentBlock(ctx.chain);
  if (comments == nullptr) {
    IteratorPtr it = NewIterator(ctx.chain);
    bool out_of_memory = false;
    comments = AddVorbisComment(it.get(), &out_of_memory);  // after STREAMINFO, as Ogg wants it
    if (out_of_memory) FatalError("out of memory allocating VORBIS_COMMENT block");
    if (comments == nullptr) {
      ChainErrorReport(ctx.chain, "%s: ERROR: adding new VORBIS_COMMENT block to metadata",
                       ctx.filename);
      return false;
    }
  }
  const uint32_t type = PictureTypeNumber(block.data.picture);
  std::optional<FLAC__uint32> place;
  if (replace) {
    FLAC__StreamMetadata_VorbisComment& list = comments->data.vorbis_comment;
    for (FLAC__uint32 i = 0; i < list.num_comments;) {
      const BlockPtr old = DecodePictureComment(list.comments[i]);
      if (!old || PictureTypeNumber(old->data.picture) != type) {
        ++i;
        continue;
      }
      if (!FLAC__metadata_object_vorbiscomment_delete_comment(comments, i)) {
        Diagnostic("%s: ERROR: memory allocation failure\n", ctx.filename);
        return false;
      }
      if (!place) place = i;
    }
  }
  std::string entry = PictureComment(block.data.picture);
  const uint64_t length = uint64_t{comments->length} + 4 + entry.size();
  if (length > kMaxBlockLength) {
    Diagnostic(
        "%s: ERROR: picture \"%s\" is too large for an Ogg FLAC file: its "
        "METADATA_BLOCK_PICTURE comment would make the VORBIS_COMMENT block %llu bytes "
        "long, over the %u a block can hold\n",
        ctx.filename, op.text.c_str(), static_cast<unsigned long long>(length), kMaxBlockLength);
    return false;
  }
  FLAC__StreamMetadata_VorbisComment_Entry copy;
  copy.entry = reinterpret_cast<FLAC__byte*>(entry.data());
  copy.length = static_cast<FLAC__uint32>(entry.size());
  const bool put =
      place ? FLAC__metadata_object_vorbiscomment_insert_comment(comments, *place, copy, true)
            : FLAC__metadata_object_vorbiscomment_append_comment(comments, copy, true);
  if (!put) {
    Diagnostic("%s: ERROR: memory allocation failure\n", ctx.filename);
    return false;
  }
  return true;
}

// The PICTURE block of op.text, checked; null after reporting why.
BlockPtr NewPicture(const ShorthandContext& ctx, const Operation& op) {
  const char* spec = op.text.c_str();
  if (op.text.empty()) {
    Diagnostic("%s: ERROR: empty picture specification\n", ctx.filename);
    return nullptr;
  }
  std::string message;
  BlockPtr block = ParsePictureSpec(op.text, &message);
  if (!block) {
    Diagnostic("%s: ERROR: while parsing picture specification \"%s\": %s\n", ctx.filename, spec,
               message.c_str());
    return nullptr;
  }
  const char* violation = nullptr;
  if (!FLAC__format_picture_is_legal(&block->data.picture, &violation)) {
    Diagnostic("%s: ERROR: new PICTURE block for \"%s\" is illegal: %s\n", ctx.filename, spec,
               violation);
    return nullptr;
  }
  return block;
}

// Appends the block as the chain's last; false after reporting why.
bool AppendPicture(const ShorthandContext& ctx, FLAC__Metadata_Iterator* it, BlockPtr block) {
  while (FLAC__metadata_iterator_next(it)) {
  }
  if (!FLAC__metadata_iterator_insert_block_after(it, block.get())) {
    ChainErrorReport(ctx.chain, "%s: ERROR: adding new PICTURE block to metadata", ctx.filename);
    return false;
  }
  static_cast<void>(block.release());  // the chain owns it now
  return true;
}

bool ImportPicture(const ShorthandContext& ctx, const Operation& op) {
  IteratorPtr it = NewIterator(ctx.chain);
  BlockPtr block = NewPicture(ctx, op);
  if (!block) return false;
  *ctx.needs_write = true;
  if (KeepsPicturesInComments(ctx) && !PutPictureComment(ctx, *block, op, false)) return false;
  if (!AppendPicture(ctx, it.get(), std::move(block))) return false;
  return CheckIcons(ctx);
}

// The new picture takes the place of the first PICTURE block of its type,
// and every other one of that type goes; with none, it goes last.
bool ReplacePicture(const ShorthandContext& ctx, const Operation& op) {
  IteratorPtr it = NewIterator(ctx.chain);
  BlockPtr block = NewPicture(ctx, op);
  if (!block) return false;
  *ctx.needs_write = true;
  if (KeepsPicturesInComments(ctx) && !PutPictureComment(ctx, *block, op, true)) return false;
  const uint32_t type = PictureTypeNumber(block->data.picture);
  bool placed = false;
  do {
    const FLAC__StreamMetadata* old = FLAC__metadata_iterator_get_block(it.get());
    if (old->type != FLAC__METADATA_TYPE_PICTURE || PictureTypeNumber(old->data.picture) != type) {
      continue;
    }
    if (!placed) {
      if (!FLAC__metadata_iterator_set_block(it.get(), block.get())) {
        ChainErrorReport(ctx.chain, "%s: ERROR: adding new PICTURE block to metadata",
                         ctx.filename);
        return false;
      }
      static_cast<void>(block.release());  // the chain owns it now, and freed the old one
      placed = true;
    } else if (!FLAC__metadata_iterator_delete_block(it.get(), false)) {
      ChainErrorReport(ctx.chain, "%s: ERROR: removing a PICTURE block from metadata",
                       ctx.filename);
      return false;
    }
    // A deleted block leaves the iterator on the block before, which was
    // visited: the next one is the block after the deleted one.
  } while (FLAC__metadata_iterator_next(it.get()));
  if (!placed && !AppendPicture(ctx, it.get(), std::move(block))) return false;
  return CheckIcons(ctx);
}

// The number of the first --block-number given before the export, if any.
std::optional<uint32_t> LinkedBlockNumber(const ShorthandContext& ctx, const Operation& op) {
  if (!op.block_number_link || ctx.selection == nullptr) return std::nullopt;
  const auto& arguments = ctx.selection->arguments;
  if (*op.block_number_link >= arguments.size()) return std::nullopt;
  const BlockNumberList& numbers = arguments[*op.block_number_link].block_numbers;
  if (numbers.empty()) return std::nullopt;
  return numbers.front();
}

// The picture at the block number, or the stream's first without one: a
// PICTURE block, or in an Ogg FLAC file the first comment picture of the
// VORBIS_COMMENT block (which *decoded then holds). Null when there is none.
const FLAC__StreamMetadata* FindPicture(const ShorthandContext& ctx, std::optional<uint32_t> number,
                                        BlockPtr* decoded) {
  const FLAC__StreamMetadata* comments =
      KeepsPicturesInComments(ctx) ? CommentBlock(ctx.chain) : nullptr;
  IteratorPtr it = NewIterator(ctx.chain);
  uint32_t index = 0;
  do {
    const FLAC__StreamMetadata* block = FLAC__metadata_iterator_get_block(it.get());
    if (!number || index == *number) {
      if (block->type == FLAC__METADATA_TYPE_PICTURE) return block;
      if (block == comments) {
        const FLAC__StreamMetadata_VorbisComment& list = block->data.vorbis_comment;
        for (FLAC__uint32 i = 0; i < list.num_comments; ++i) {
          *decoded = DecodePictureComment(list.comments[i]);
          if (*decoded) return decoded->get();
        }
      }
      if (number) return nullptr;
    }
    ++index;
  } while (FLAC__metadata_iterator_next(it.get()));
  return nullptr;
}

bool ExportPicture(const ShorthandContext& ctx, const Operation& op) {
  const std::optional<uint32_t> number = LinkedBlockNumber(ctx, op);
  BlockPtr decoded;
  const FLAC__StreamMetadata* block = FindPicture(ctx, number, &decoded);
  if (block == nullptr) {
    if (number) {
      Diagnostic("%s: ERROR: FLAC file has no PICTURE block at block #%u\n", ctx.filename, *number);
    } else {
      Diagnostic("%s: ERROR: FLAC file has no PICTURE block\n", ctx.filename);
    }
    return false;
  }
  const FLAC__StreamMetadata_Picture& picture = block->data.picture;
  // Buffered bytes that cannot be written (a full disk) fail at the flush or
  // close: the export has failed then, too.
  const auto write = [&](FILE* out) {
    return picture.data_length == 0 ||
           fwrite(picture.data, 1, picture.data_length, out) == picture.data_length;
  };
  bool ok = true;
  if (op.text == "-") {
    ok = ctx.results.Say(
        [&](const ResultText& text) {
          const bool written = write(text.out);
          return fflush(text.out) == 0 && written;
        },
        [&](Json& object) {
          object["picture_data"] = JsonBytes(picture.data, picture.data_length);
        });
  } else {
    FilePtr out = OpenExportFile(ctx.filename, op.text, ctx.file_names);
    if (!out) return false;
    ok = write(out.get());
    ok = CloseExportFile(std::move(out)) && ok;
  }
  if (!ok) {
    Diagnostic("%s: ERROR: writing PICTURE data to file\n", ctx.filename);
    return false;
  }
  return true;
}

// What each picture kind does; kNone for the kinds of other routines.
enum class PictureStep : uint8_t { kNone, kImport, kExport, kReplace };

constexpr PictureStep StepOf(OperationKind kind) {
  switch (kind) {
    case OperationKind::kImportPictureFrom:
      return PictureStep::kImport;
    case OperationKind::kExportPictureTo:
      return PictureStep::kExport;
    case OperationKind::kReplacePictureFrom:
      return PictureStep::kReplace;
    default:
      return PictureStep::kNone;
  }
}
static_assert(HasCaseForEveryKindOf("PictureOperation",
                                    [](OperationKind kind) {
                                      return StepOf(kind) != PictureStep::kNone;
                                    }),
              "a kind whose row names PictureOperation needs its case in StepOf");

}  // namespace

bool PictureOperation(const ShorthandContext& ctx, const Operation& op) {
  switch (StepOf(op.kind)) {
    case PictureStep::kImport:
      return ImportPicture(ctx, op);
    case PictureStep::kExport:
      return ExportPicture(ctx, op);
    case PictureStep::kReplace:
      return ReplacePicture(ctx, op);
    case PictureStep::kNone:
      break;
  }
  return NoRoutine(ctx.filename, op.kind);
}
