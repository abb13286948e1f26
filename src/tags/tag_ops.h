#ifndef TAGSMITH_TAGS_TAG_OPS_H_
#define TAGSMITH_TAGS_TAG_OPS_H_

#include "chain/edit_context.h"

// Returns false when the operation failed, after reporting why on stderr.
bool TagOperation(const ShorthandContext& ctx, const Operation& op);

#endif  // TAGSMITH_TAGS_TAG_OPS_H_
