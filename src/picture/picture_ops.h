#ifndef TAGSMITH_PICTURE_PICTURE_OPS_H_
#define TAGSMITH_PICTURE_PICTURE_OPS_H_

#include "driver/shorthand_executor.h"

// Returns false when the operation failed, after reporting why on stderr.
bool PictureOperation(const ShorthandContext& ctx, const Operation& op);

#endif  // TAGSMITH_PICTURE_PICTURE_OPS_H_
