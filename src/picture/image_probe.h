// Recognising picture data: the MIME type from the file signature, and the
// image size and colour facts from the PNG, JPEG or GIF headers. The data is
// untrusted: no read leaves it, whatever the lengths inside it claim.
#ifndef TAGSMITH_PICTURE_IMAGE_PROBE_H_
#define TAGSMITH_PICTURE_IMAGE_PROBE_H_

#include <FLAC/format.h>

// Sets the PICTURE object's MIME type from the first bytes of its data:
// "image/png", "image/gif" or "image/jpeg". Returns false, leaving the object
// as it was, when no signature matches or the type cannot be stored.
bool GuessPictureMime(FLAC__StreamMetadata* picture);

// Sets width, height, depth and colors from the picture data, read as the
// format its MIME type names exactly ("image/png", "image/jpeg", "image/gif").
// Returns false for any other MIME type and for data in which the facts
// cannot be found; fields may then have been changed.
bool ProbePictureInfo(FLAC__StreamMetadata* picture);

#endif  // TAGSMITH_PICTURE_IMAGE_PROBE_H_
