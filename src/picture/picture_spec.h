// The argument of --import-picture-from, turned into a PICTURE block:
//
//   FILE                                    (type 3, everything else found out)
//   [TYPE]|[MIME-TYPE]|[DESCRIPTION]|[WIDTHxHEIGHTxDEPTH[/COLORS]]|FILE
//
// Left-empty parts are filled in: type 3 (front cover), the MIME type from the
// file's signature, the size and colour facts from the image itself. With the
// MIME type "-->" FILE is a URL, stored as the data in place of a picture.
#ifndef TAGSMITH_PICTURE_PICTURE_SPEC_H_
#define TAGSMITH_PICTURE_PICTURE_SPEC_H_

#include <FLAC/format.h>

#include <string>
#include <string_view>

#include "common/flac_ptr.h"

// Builds the complete PICTURE block the specification describes (a picture
// type from 0 to 20). Prints nothing: on failure returns null and sets
// *message to the text for the caller to print: a fixed one ("invalid
// picture type", "file is too large", ...), or for a file that cannot be
// opened "error opening picture file '<FILE>': <the system's reason>".
BlockPtr ParsePictureSpec(std::string_view spec, std::string* message);

// Loads the file at path whole as the PICTURE object's data, then guesses the
// MIME type if it is empty and probes the image if width, height or depth is
// 0. Returns "" on success, else the message as ParsePictureSpec gives it;
// the object may then hold part of the result and is for the caller to
// delete.
std::string ReadPictureFile(const char* path, FLAC__StreamMetadata* picture);

#endif  // TAGSMITH_PICTURE_PICTURE_SPEC_H_
