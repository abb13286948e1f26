#include "picture/picture_ops.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>

#include "chain/chain_error_report.h"
#include "common/diagnostics.h"
#include "common/export_file.h"
#include "common/file_ptr.h"
#include "common/flac_ptr.h"
#include "common/json_report.h"
#include "common/picture_type.h"
#include "picture/picture_spec.h"

namespace {

// A stream may hold one standard icon (type 1) and one other icon (type 2).
// Reports every further one, over the whole chain.
bool CheckIcons(const ShorthandContext& ctx, FLAC__Metadata_Iterator* it) {
  FLAC__metadata_iterator_init(it, ctx.chain);
  bool ok = true;
  bool has_standard_icon = false;
  bool has_icon = false;
  do {
    const FLAC__StreamMetadata* block = FLAC__metadata_iterator_get_block(it);
    if (block->type != FLAC__METADATA_TYPE_PICTURE) continue;
    const uint32_t type = PictureTypeNumber(block->data.picture);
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
  } while (FLAC__metadata_iterator_next(it));
  return ok;
}

// The PICTURE block of op.text, checked; null after reporting why.
BlockPtr NewPicture(const ShorthandContext& ctx, const Operation& op) {
  const char* spec = op.text.c_str();
  if (op.text.empty()) {
    Diagnostic("%s: ERROR: empty picture specification\n", ctx.filename);
    return nullptr;
  }
  const char* message = nullptr;
  BlockPtr block = ParsePictureSpec(op.text, &message);
  if (!block) {
    Diagnostic("%s: ERROR: while parsing picture specification \"%s\": %s\n", ctx.filename, spec,
               message);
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
  if (!AppendPicture(ctx, it.get(), std::move(block))) return false;
  return CheckIcons(ctx, it.get());
}

// The new picture takes the place of the first PICTURE block of its type,
// and every other one of that type goes; with none, it goes last.
bool ReplacePicture(const ShorthandContext& ctx, const Operation& op) {
  IteratorPtr it = NewIterator(ctx.chain);
  BlockPtr block = NewPicture(ctx, op);
  if (!block) return false;
  *ctx.needs_write = true;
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
  return CheckIcons(ctx, it.get());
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

const FLAC__StreamMetadata* FindPicture(FLAC__Metadata_Iterator* it,
                                        std::optional<uint32_t> number) {
  uint32_t index = 0;
  do {
    const FLAC__StreamMetadata* block = FLAC__metadata_iterator_get_block(it);
    const bool is_picture = block->type == FLAC__METADATA_TYPE_PICTURE;
    if (!number) {
      if (is_picture) return block;
    } else if (index == *number) {
      return is_picture ? block : nullptr;
    }
    ++index;
  } while (FLAC__metadata_iterator_next(it));
  return nullptr;
}

bool ExportPicture(const ShorthandContext& ctx, const Operation& op) {
  IteratorPtr it = NewIterator(ctx.chain);
  const std::optional<uint32_t> number = LinkedBlockNumber(ctx, op);
  const FLAC__StreamMetadata* block = FindPicture(it.get(), number);
  if (block == nullptr) {
    if (number) {
      Diagnostic("%s: ERROR: FLAC file has no PICTURE block at block #%u\n", ctx.filename, *number);
    } else {
      Diagnostic("%s: ERROR: FLAC file has no PICTURE block\n", ctx.filename);
    }
    return false;
  }
  FilePtr out = OpenExportFile(ctx.filename, op.text, ctx.file_names);
  if (!out) return false;
  const bool to_stdout = out.get() == stdout;
  const FLAC__StreamMetadata_Picture& picture = block->data.picture;
  if (to_stdout && ctx.report != nullptr) {
    ctx.report->object["picture_data"] = JsonBytes(picture.data, picture.data_length);
    return true;
  }
  bool ok = picture.data_length == 0 ||
            fwrite(picture.data, 1, picture.data_length, out.get()) == picture.data_length;
  // Buffered bytes that cannot be written (a full disk) fail at the flush or
  // close: the export has failed then, too.
  if (to_stdout) {
    ok = fflush(stdout) == 0 && ok;
  } else {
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
