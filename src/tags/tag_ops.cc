#include "tags/tag_ops.h"

#include <FLAC/metadata.h>
#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/charset.h"
#include "common/diagnostics.h"
#include "common/export_file.h"
#include "common/fatal_error.h"
#include "common/field_spec.h"
#include "common/file_ptr.h"
#include "common/flac_ptr.h"
#include "common/json_report.h"
#include "common/tag_entry_writer.h"
#include "editing/chain_error_report.h"
#include "editing/comment_block.h"
#include "files/open_file.h"
#include "tags/comment_list.h"
#include "tags/set_tag_field.h"
#include "tags/tag_import.h"

namespace {

// Adds an empty VORBIS_COMMENT block after the iterator's (last) block. Does
// not set needs-write: an empty block alone is no reason to write the file.
FLAC__StreamMetadata* AddVorbisComment(const ShorthandContext& ctx, FLAC__Metadata_Iterator* it) {
  bool out_of_memory = false;
  FLAC__StreamMetadata* block = AddVorbisComment(it, &out_of_memory);
  if (out_of_memory) FatalError("out of memory allocating VORBIS_COMMENT block");
  if (block == nullptr) {
    ChainErrorReport(ctx.chain, "%s: ERROR: adding new VORBIS_COMMENT block to metadata",
                     ctx.filename);
  }
  return block;
}

// Whether the file keeps pictures among its comments: an Ogg FLAC file, where
// a METADATA_BLOCK_PICTURE entry is a picture, not a tag, to every operation
// that does not name it.
bool KeepsPicturesInComments(const ShorthandContext& ctx) {
  return IsOggFlacName(ctx.filename);
}

bool RemoveTags(const ShorthandContext& ctx, FLAC__StreamMetadata* block, const Operation& op) {
  const char* name = op.text.c_str();
  int removed = 0;
  switch (op.kind) {
    case OperationKind::kRemoveAllTags:
      if (block->data.vorbis_comment.num_comments == 0) return true;
      if (KeepsPicturesInComments(ctx)) {
        SetCommentsLength(block);
        removed = static_cast<int>(RemoveCommentsNotNamed(block, {kPictureCommentName}));
        break;
      }
      removed = FLAC__metadata_object_vorbiscomment_resize_comments(block, 0) ? 1 : -1;
      break;
    case OperationKind::kRemoveTag:
      removed = static_cast<int>(RemoveMatchingComments(block, name));
      break;
    default:  // kRemoveFirstTag
      removed = FLAC__metadata_object_vorbiscomment_remove_entry_matching(block, name);
      break;
  }
  if (removed < 0) {
    Diagnostic("%s: ERROR: memory allocation failure\n", ctx.filename);
    return false;
  }
  if (removed > 0) *ctx.needs_write = true;
  return true;
}

// The entries of the "tags" array of the file's object, which the show and
// export operations of a file add to in their order, as their lines follow
// each other in the text output.
Json& ReportedTags(Json& object) {
  Json& tags = object["tags"];
  if (tags.is_null()) tags = Json::array();
  return tags;
}

void ShowTags(const ShorthandContext& ctx, const FLAC__StreamMetadata* block, const Operation& op) {
  const bool raw = !ctx.utf8_convert;
  const FLAC__StreamMetadata_VorbisComment& comments = block->data.vorbis_comment;
  if (op.kind == OperationKind::kShowVendorTag) {
    const FLAC__StreamMetadata_VorbisComment_Entry& vendor = comments.vendor_string;
    ctx.results.Say(
        [&](const ResultText& text) { TagEntryWriter(text.prefix, vendor, raw, text.out); },
        [&](Json& object) {
          object["vendor"] =
              JsonText(std::string_view(reinterpret_cast<const char*>(vendor.entry),
                                        vendor.entry != nullptr ? vendor.length : 0));
        });
    return;
  }
  // A show that matches no entry still has its (empty) list in JSON.
  ctx.results.Say(kNoText, [](Json& object) { ReportedTags(object); });
  const char* name = op.text.c_str();
  const auto name_length = static_cast<unsigned>(op.text.size());
  for (FLAC__uint32 i = 0; i < comments.num_comments; ++i) {
    const FLAC__StreamMetadata_VorbisComment_Entry& entry = comments.comments[i];
    if (FLAC__metadata_object_vorbiscomment_entry_matches(entry, name, name_length)) {
      ctx.results.Say(
          [&](const ResultText& text) { TagEntryWriter(text.prefix, entry, raw, text.out); },
          [&](Json& object) { ReportedTags(object).push_back(JsonTagEntry(entry)); });
    }
  }
}

void ReportExportLoss(const char* file_name, const FLAC__StreamMetadata_VorbisComment_Entry& entry,
                      ExportLoss loss) {
  // The name as stored, up to the "=" (a damaged entry may have none).
  const std::string_view stored(reinterpret_cast<const char*>(entry.entry), entry.length);
  const std::string name(stored.substr(0, stored.find_first_of(std::string_view("=\0", 2))));
  switch (loss) {
    case ExportLoss::kNulByte:
      Diagnostic("%s: ERROR: tag value for '%s' holds a NUL byte; exported only up to it\n",
                 file_name, name.c_str());
      break;
    case ExportLoss::kInvalidUtf8:
      Diagnostic(
          "%s: ERROR: tag value for '%s' is not valid UTF-8; exported with '#' for each "
          "bad byte\n",
          file_name, name.c_str());
      break;
    case ExportLoss::kApproximated:
      Diagnostic(
          "%s: ERROR: tag value for '%s' has characters that %s lacks; exported with "
          "substitutes\n",
          file_name, name.c_str(), LocalCharset());
      break;
    case ExportLoss::kLeadingTab:
      Diagnostic("%s: ERROR: tag '%s' begins with a TAB; an import joins it to the tag before it\n",
                 file_name, name.c_str());
      break;
    case ExportLoss::kRefusedLongLine:
      Diagnostic(
          "%s: ERROR: tag '%s' has a line longer than the %zu bytes an import reads; not "
          "exported\n",
          file_name, name.c_str(), kMaxTagLineLength);
      break;
    case ExportLoss::kRefusedNulByte:
      Diagnostic(
          "%s: ERROR: tag value for '%s' holds a NUL byte, which an import refuses; not "
          "exported\n",
          file_name, name.c_str());
      break;
    case ExportLoss::kRefusedInvalidUtf8:
      Diagnostic(
          "%s: ERROR: tag value for '%s' is not valid UTF-8, which an import refuses; not "
          "exported\n",
          file_name, name.c_str());
      break;
    case ExportLoss::kRefusedMalformed:
      Diagnostic(
          "%s: ERROR: tag '%s' is not a NAME=VALUE entry with a valid name, which an import "
          "refuses; not exported\n",
          file_name, name.c_str());
      break;
    case ExportLoss::kRefusedLeadingTab:
      Diagnostic(
          "%s: ERROR: tag '%s' begins with a TAB, which an import reads as the continuation "
          "of a tag; not exported\n",
          file_name, name.c_str());
      break;
    case ExportLoss::kNone:
      break;
  }
}

// Writes the entries that exported(i) takes as an export file holds them;
// false when one of them would not come back as stored (each such reported).
template <typename Exported>
bool WriteTagExport(const ShorthandContext& ctx, const FLAC__StreamMetadata_VorbisComment& comments,
                    const Exported& exported, FILE* out) {
  // An export is made to be imported again: an entry that would not come
  // back as stored fails the export, and the others are still written. One
  // that an import would stop at is left out, so that the rest come back.
  bool exact = true;
  for (FLAC__uint32 i = 0; i < comments.num_comments; ++i) {
    if (!exported(i)) continue;
    const ExportLoss loss = ExportTagEntry(comments.comments[i], !ctx.utf8_convert, out);
    if (loss != ExportLoss::kNone) {
      ReportExportLoss(ctx.filename, comments.comments[i], loss);
      exact = false;
    }
  }
  return exact;
}

// Whether the export was written; a full disk must not pass for a finished
// export.
bool ExportWritten(const ShorthandContext& ctx, const Operation& op, bool written) {
  if (!written) {
    Diagnostic("%s: ERROR: can't write export file %s: %s\n", ctx.filename, op.text.c_str(),
               strerror(errno));
  }
  return written;
}

bool ExportTags(const ShorthandContext& ctx, const FLAC__StreamMetadata* block,
                const Operation& op) {
  const FLAC__StreamMetadata_VorbisComment& comments = block->data.vorbis_comment;
  // An Ogg FLAC file's pictures are exported as pictures, not as tags.
  const bool skip_pictures = KeepsPicturesInComments(ctx);
  const auto exported = [&](FLAC__uint32 i) {
    return !skip_pictures || !IsPictureComment(comments.comments[i]);
  };
  if (op.text == "-") {
    return ctx.results.Say(
        [&](const ResultText& text) {
          const bool exact = WriteTagExport(ctx, comments, exported, text.out);
          return ExportWritten(ctx, op, fflush(text.out) == 0 && ferror(text.out) == 0) && exact;
        },
        [&](Json& object) {
          // Exact in JSON: nothing of an entry is lost, so nothing can fail.
          Json& tags = ReportedTags(object);
          for (FLAC__uint32 i = 0; i < comments.num_comments; ++i) {
            if (exported(i)) tags.push_back(JsonTagEntry(comments.comments[i]));
          }
        });
  }
  FilePtr out = OpenExportFile(ctx.filename, op.text, ctx.file_names);
  if (!out) return false;
  const bool exact = WriteTagExport(ctx, comments, exported, out.get());
  return ExportWritten(ctx, op, CloseExportFile(std::move(out))) && exact;
}

// What a show (or an export to standard output) says of a file without a
// VORBIS_COMMENT block: in text nothing, in JSON no vendor string, no tags.
void NoVorbisComment(const ShorthandContext& ctx, const Operation& op) {
  ctx.results.Say(kNoText, [&](Json& object) {
    if (op.kind == OperationKind::kShowVendorTag) {
      object["vendor"] = nullptr;
    } else if (op.kind == OperationKind::kShowTag ||
               (op.kind == OperationKind::kExportTagsTo && op.text == "-")) {
      ReportedTags(object);
    }
  });
}

// Every entry of the name goes; the new one takes the place of the first of
// them, or goes last when there was none.
bool ReplaceTag(const ShorthandContext& ctx, FLAC__StreamMetadata* block, const Operation& op) {
  const char* name = op.field_spec.field_name.c_str();
  const int first = FLAC__metadata_object_vorbiscomment_find_entry_from(block, 0, name);
  if (RemoveMatchingComments(block, name) > 0) *ctx.needs_write = true;
  if (!SetTagField(ctx.filename, block, op.field_spec, ctx.needs_write, !ctx.utf8_convert)) {
    return false;
  }
  if (first >= 0) MoveLastCommentTo(block, static_cast<FLAC__uint32>(first));
  return true;
}

// Keeps the entries of the names the list gives (and an Ogg FLAC file's
// pictures); a name that matches no entry is a slip of the user's more often
// than not, so it is named in a warning.
// A file without a VORBIS_COMMENT block (block null) has no tag of any name.
void KeepOnlyTags(const ShorthandContext& ctx, FLAC__StreamMetadata* block, const Operation& op) {
  std::vector<std::string> names;
  for (std::string& name : SplitNameList(op.text)) {
    const bool repeated = std::any_of(names.begin(), names.end(), [&](const std::string& kept) {
      return strcasecmp(kept.c_str(), name.c_str()) == 0;
    });
    if (!repeated) names.push_back(std::move(name));
  }
  const FLAC__StreamMetadata_VorbisComment none{};
  const FLAC__StreamMetadata_VorbisComment& comments =
      block != nullptr ? block->data.vorbis_comment : none;
  for (const std::string& name : names) {
    const auto name_length = static_cast<unsigned>(name.size());
    const bool found = std::any_of(comments.comments, comments.comments + comments.num_comments,
                                   [&](const FLAC__StreamMetadata_VorbisComment_Entry& entry) {
                                     return FLAC__metadata_object_vorbiscomment_entry_matches(
                                         entry, name.c_str(), name_length);
                                   });
    if (!found) {
      Diagnostic("%s: WARNING: --keep-only-tags: the file has no tag named %s\n", ctx.filename,
                 name.c_str());
    }
  }
  if (block == nullptr) return;
  if (KeepsPicturesInComments(ctx)) names.emplace_back(kPictureCommentName);
  if (RemoveCommentsNotNamed(block, names) > 0) *ctx.needs_write = true;
}

// A file without tags exports an empty file, so that a loop over files that
// imports each one's export never imports the file before's.
bool ExportNoTags(const ShorthandContext& ctx, const Operation& op) {
  FilePtr out = OpenExportFile(ctx.filename, op.text, ctx.file_names);
  if (!out) return false;
  return ExportWritten(ctx, op, CloseExportFile(std::move(out)));
}

// What each tag kind does; kNone for the kinds of other routines.
enum class TagStep : uint8_t { kNone, kShow, kRemove, kSet, kImport, kExport, kReplace, kKeepOnly };

constexpr TagStep StepOf(OperationKind kind) {
  switch (kind) {
    case OperationKind::kShowVendorTag:
    case OperationKind::kShowTag:
      return TagStep::kShow;
    case OperationKind::kRemoveAllTags:
    case OperationKind::kRemoveTag:
    case OperationKind::kRemoveFirstTag:
      return TagStep::kRemove;
    case OperationKind::kSetTag:
      return TagStep::kSet;
    case OperationKind::kImportTagsFrom:
      return TagStep::kImport;
    case OperationKind::kExportTagsTo:
      return TagStep::kExport;
    case OperationKind::kReplaceTag:
      return TagStep::kReplace;
    case OperationKind::kKeepOnlyTags:
      return TagStep::kKeepOnly;
    default:
      return TagStep::kNone;
  }
}
static_assert(HasCaseForEveryKindOf("TagOperation",
                                    [](OperationKind kind) {
                                      return StepOf(kind) != TagStep::kNone;
                                    }),
              "a kind whose row names TagOperation needs its case in StepOf");

}  // namespace

bool TagOperation(const ShorthandContext& ctx, const Operation& op) {
  IteratorPtr it = NewIterator(ctx.chain);
  // A kind that adds tags makes the block when the file has none.
  const bool adds = AddsToFile(op.kind);
  FLAC__StreamMetadata* block = FindVorbisComment(it.get());
  if (block == nullptr) {
    // Nothing to show, remove or export; the report still says so.
    if (!adds) {
      NoVorbisComment(ctx, op);
      // A file without tags exports an empty file; to standard output, nothing.
      if (op.kind == OperationKind::kExportTagsTo && op.text != "-") return ExportNoTags(ctx, op);
      if (op.kind == OperationKind::kKeepOnlyTags) KeepOnlyTags(ctx, nullptr, op);
      return true;
    }
    block = AddVorbisComment(ctx, it.get());
    if (block == nullptr) return false;
  }
  const bool raw = !ctx.utf8_convert;
  if (ChangesFile(op.kind)) SetCommentsLength(block);
  switch (StepOf(op.kind)) {
    case TagStep::kShow:
      ShowTags(ctx, block, op);
      return true;
    case TagStep::kRemove:
      return RemoveTags(ctx, block, op);
    case TagStep::kSet:
      return SetTagField(ctx.filename, block, op.field_spec, ctx.needs_write, raw);
    case TagStep::kImport:
      return ImportTags(ctx.filename, block, op.text.c_str(), ctx.needs_write, raw);
    case TagStep::kExport:
      return ExportTags(ctx, block, op);
    case TagStep::kReplace:
      return ReplaceTag(ctx, block, op);
    case TagStep::kKeepOnly:
      KeepOnlyTags(ctx, block, op);
      return true;
    case TagStep::kNone:
      break;
  }
  return NoRoutine(ctx.filename, op.kind);
}
