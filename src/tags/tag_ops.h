#ifndef TAGSMITH_TAGS_TAG_OPS_H_
#define TAGSMITH_TAGS_TAG_OPS_H_

#include "editing/edit_context.h"

// The tag operations, one kind at a time. replace-tag removes every entry of
// its name and puts the new one where the first of them was (last when there
// was none); keep-only-tags removes every entry whose name is none of its
// comma list; an export of a file without a VORBIS_COMMENT block writes an
// empty file.
// Returns false when the operation failed, after reporting why on stderr.
bool TagOperation(const ShorthandContext& ctx, const Operation& op);

#endif  // TAGSMITH_TAGS_TAG_OPS_H_
