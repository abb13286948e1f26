#include "blocks/block_operations.h"

#include <cstdio>
#include <string>
#include <vector>

#include "common/diagnostics.h"
#include "common/flac_ptr.h"
#include "common/json_report.h"
#include "editing/comment_block.h"
#include "files/open_file.h"
#include "listing/block_json.h"
#include "listing/block_listing.h"
#include "listing/block_selection.h"

namespace {

// In an Ogg FLAC file a METADATA_BLOCK_PICTURE comment is a picture
// (editing/comment_block.h): one of type PICTURE at the number of its
// VORBIS_COMMENT block, to the selection.
bool KeepsPicturesInComments(const MajorContext& ctx) {
  return IsOggFlacName(ctx.filename);
}

// The first VORBIS_COMMENT block of the chain and its number; null when none.
const FLAC__StreamMetadata* CommentBlock(FLAC__Metadata_Chain* chain, uint32_t* number) {
  IteratorPtr it = NewIterator(chain);
  *number = 0;
  do {
    const FLAC__StreamMetadata* block = FLAC__metadata_iterator_get_block(it.get());
    if (block->type == FLAC__METADATA_TYPE_VORBIS_COMMENT) return block;
    ++*number;
  } while (FLAC__metadata_iterator_next(it.get()));
  return nullptr;
}

// The contents of every PICTURE block of the chain, each once.
std::vector<std::string> PictureBlockContents(FLAC__Metadata_Chain* chain) {
  std::vector<std::string> contents;
  IteratorPtr it = NewIterator(chain);
  do {
    const FLAC__StreamMetadata* block = FLAC__metadata_iterator_get_block(it.get());
    if (block->type == FLAC__METADATA_TYPE_PICTURE) {
      contents.push_back(PictureContents(block->data.picture));
    }
  } while (FLAC__metadata_iterator_next(it.get()));
  return contents;
}

bool IsOneOf(const std::string& contents, const std::vector<std::string>& list) {
  for (const std::string& other : list) {
    if (contents == other) return true;
  }
  return false;
}

// Lists the pictures the comment block holds that pass the selection, but
// for those a PICTURE block holds too, which the listing shows as that
// block; in JSON each goes into *blocks, the listing's array.
void ListCommentPictures(const MajorContext& ctx, const FLAC__StreamMetadata& comments,
                         uint32_t number, Json* blocks) {
  FLAC__StreamMetadata as_picture{};
  as_picture.type = FLAC__METADATA_TYPE_PICTURE;
  if (!PassesSelection(*ctx.selection, as_picture, number)) return;
  const std::vector<std::string> in_blocks = PictureBlockContents(ctx.chain);
  const FLAC__StreamMetadata_VorbisComment& list = comments.data.vorbis_comment;
  for (FLAC__uint32 i = 0; i < list.num_comments; ++i) {
    const BlockPtr picture = DecodePictureComment(list.comments[i]);
    if (!picture || IsOneOf(PictureContents(picture->data.picture), in_blocks)) continue;
    ctx.results.Say(
        [&](const ResultText& text) {
          ListCommentPicture(*picture, number, i, text.prefix, text.out, ctx.summarize_data);
        },
        [&](Json&) {
          Json block = BlockJson(*picture, number, ctx.summarize_data);
          block["comment"] = i;  // where it is; "number" is its comment block's
          blocks->push_back(std::move(block));
        });
  }
}

bool List(const MajorContext& ctx) {
  IteratorPtr it = NewIterator(ctx.chain);
  // The "blocks" array of the file's object, there even when no block is
  // selected.
  Json* blocks = nullptr;
  ctx.results.Say(kNoText, [&](Json& object) { blocks = &(object["blocks"] = Json::array()); });
  uint32_t comments_number = 0;
  const FLAC__StreamMetadata* comments =
      KeepsPicturesInComments(ctx) ? CommentBlock(ctx.chain, &comments_number) : nullptr;
  uint32_t number = 0;
  do {
    const FLAC__StreamMetadata* block = FLAC__metadata_iterator_get_block(it.get());
    if (block == nullptr) {
      fflush(stdout);
      Diagnostic("%s: ERROR: couldn't get block from chain\n", ctx.filename);
      return false;
    }
    if (PassesSelection(*ctx.selection, *block, number)) {
      ctx.results.Say(
          [&](const ResultText& text) {
            ListBlock(*block, number, text.prefix, ctx.utf8_convert,
                      ctx.application_data_format_is_hexdump, text.out, ctx.summarize_data);
          },
          [&](Json&) { blocks->push_back(BlockJson(*block, number, ctx.summarize_data)); });
    }
    if (block == comments) ListCommentPictures(ctx, *block, number, blocks);
    ++number;
  } while (FLAC__metadata_iterator_next(it.get()));
  return true;
}

// Deletes every block after STREAMINFO that passes the selection (all of them
// when select_all), each replaced by PADDING of its length when use_padding.
// Numbers are those of the chain as read: a replacing PADDING block is stepped
// over uncounted. Returns false when libFLAC refused a deletion.
// In an Ogg FLAC file whose VORBIS_COMMENT block stays: removes the comment
// pictures that pass the selection as pictures, and those that hold the same
// as a PICTURE block that goes. Returns false when memory ran out.
bool RemoveCommentPictures(const MajorContext& ctx, bool select_all) {
  uint32_t number = 0;
  const FLAC__StreamMetadata* found = CommentBlock(ctx.chain, &number);
  if (found == nullptr || select_all || PassesSelection(*ctx.selection, *found, number)) {
    return true;  // no comment block, or it goes whole
  }
  FLAC__StreamMetadata as_picture{};
  as_picture.type = FLAC__METADATA_TYPE_PICTURE;
  const bool all = PassesSelection(*ctx.selection, as_picture, number);
  std::vector<std::string> going;
  IteratorPtr it = NewIterator(ctx.chain);
  for (uint32_t n = 1; FLAC__metadata_iterator_next(it.get()); ++n) {
    const FLAC__StreamMetadata* block = FLAC__metadata_iterator_get_block(it.get());
    if (block->type == FLAC__METADATA_TYPE_PICTURE && PassesSelection(*ctx.selection, *block, n)) {
      going.push_back(PictureContents(block->data.picture));
    }
  }
  auto* comments = const_cast<FLAC__StreamMetadata*>(found);  // the chain's own block
  FLAC__StreamMetadata_VorbisComment& list = comments->data.vorbis_comment;
  for (FLAC__uint32 i = 0; i < list.num_comments;) {
    const BlockPtr picture = DecodePictureComment(list.comments[i]);
    if (!picture || (!all && !IsOneOf(PictureContents(picture->data.picture), going))) {
      ++i;
    } else if (!FLAC__metadata_object_vorbiscomment_delete_comment(comments, i)) {
      return false;
    }
  }
  return true;
}

bool Remove(const MajorContext& ctx, bool select_all) {
  if (KeepsPicturesInComments(ctx) && !RemoveCommentPictures(ctx, select_all)) return false;
  IteratorPtr it = NewIterator(ctx.chain);
  uint32_t number = 0;
  while (FLAC__metadata_iterator_next(it.get())) {
    ++number;
    const FLAC__StreamMetadata* block = FLAC__metadata_iterator_get_block(it.get());
    if (!select_all && !PassesSelection(*ctx.selection, *block, number)) continue;
    // The iterator is left on the block before the deleted one; with padding
    // the next block is the replacement, which is not offered again.
    if (!FLAC__metadata_iterator_delete_block(it.get(), ctx.use_padding)) return false;
    if (ctx.use_padding && !FLAC__metadata_iterator_next(it.get())) return false;
  }
  return true;
}

// What each major kind of this routine does; kNone for the other kinds.
enum class BlockStep : uint8_t {
  kNone,
  kList,
  kAppend,
  kRemove,
  kRemoveAll,
  kMergePadding,
  kSortPadding,
};

constexpr BlockStep StepOf(OperationKind kind) {
  switch (kind) {
    case OperationKind::kList:
      return BlockStep::kList;
    case OperationKind::kAppend:
      return BlockStep::kAppend;
    case OperationKind::kRemove:
      return BlockStep::kRemove;
    case OperationKind::kRemoveAll:
      return BlockStep::kRemoveAll;
    case OperationKind::kMergePadding:
      return BlockStep::kMergePadding;
    case OperationKind::kSortPadding:
      return BlockStep::kSortPadding;
    default:
      return BlockStep::kNone;
  }
}
static_assert(HasCaseForEveryKindOf("RunBlockOperation",
                                    [](OperationKind kind) {
                                      return StepOf(kind) != BlockStep::kNone;
                                    }),
              "a kind whose row names RunBlockOperation needs its case in StepOf");

}  // namespace

bool RunBlockOperation(const MajorContext& ctx, OperationKind kind, bool* changed) {
  *changed = false;
  switch (StepOf(kind)) {
    case BlockStep::kList:
      return List(ctx);
    case BlockStep::kAppend:
      fflush(stdout);
      DiagnosticText("ERROR: --append not implemented yet\n");
      return false;
    case BlockStep::kRemove:
    case BlockStep::kRemoveAll:
      if (!Remove(ctx, StepOf(kind) == BlockStep::kRemoveAll)) return false;
      break;
    case BlockStep::kMergePadding:
      FLAC__metadata_chain_merge_padding(ctx.chain);
      break;
    case BlockStep::kSortPadding:
      FLAC__metadata_chain_sort_padding(ctx.chain);
      break;
    case BlockStep::kNone:
      return NoRoutine(ctx.filename, kind);
  }
  *changed = true;
  return true;
}
