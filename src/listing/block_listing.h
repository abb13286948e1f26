// The text listing of metadata blocks that --list writes, one field per line.
// Scripts parse it, so every byte is fixed.
#ifndef TAGSMITH_LISTING_BLOCK_LISTING_H_
#define TAGSMITH_LISTING_BLOCK_LISTING_H_

#include <FLAC/format.h>

#include <cstdint>
#include <cstdio>

// Writes one block to out: the "METADATA block #N" header lines, then the
// fields of its type. When prefix is not null every line begins with
// "prefix:", except the raw APPLICATION data that text mode (hexdump off)
// writes unchanged, without a line end of its own. Vorbis comment text is
// converted from UTF-8 to the local character set when utf8_convert is set.
// With summarize_data, the data of an APPLICATION block is the one line
// "  data contents: N bytes" and that of a PICTURE block the one line
// "  data: N bytes (KIND)", KIND being the image format its first bytes show
// ("image/png", "image/jpeg", "image/gif"), "URL", "empty" or
// "not PNG, JPEG or GIF"; every other line stays as it is.
void ListBlock(const FLAC__StreamMetadata& block, uint32_t block_number, const char* prefix,
               bool utf8_convert, bool application_data_format_is_hexdump, FILE* out,
               bool summarize_data = false);

// Writes a picture an Ogg FLAC file keeps in comment comment_index of its
// VORBIS_COMMENT block (the block numbered block_number) as --list shows
// it: "METADATA block #N comment[I]: picture", the length of the picture's
// contents, then the lines of a PICTURE block's picture fields.
void ListCommentPicture(const FLAC__StreamMetadata& picture, uint32_t block_number,
                        uint32_t comment_index, const char* prefix, FILE* out,
                        bool summarize_data = false);

// The kind of a picture's data, for its summary: the image format its first
// bytes show ("image/png", "image/jpeg", "image/gif"), "URL" for the MIME
// type "-->", "empty" or "not PNG, JPEG or GIF".
const char* PictureDataKind(const FLAC__StreamMetadata_Picture& picture);

// The size of an APPLICATION block's data: its length counts the ID bytes
// too, and a block too short to hold them, or without data, has none.
uint32_t ApplicationDataSize(const FLAC__StreamMetadata& block);

// Writes size bytes of data to out as hexdump lines of 16 bytes: "prefix:"
// when prefix is not null, four spaces, the offset in eight upper-case hex
// digits, ": ", each byte in hex followed by a space, then the bytes as
// characters ("." for a byte below 32 or not printable in the current locale).
// The last line is filled up with "00" and spaces. Writes nothing for size 0.
void HexDump(const char* prefix, const FLAC__byte* data, uint32_t size, FILE* out);

#endif  // TAGSMITH_LISTING_BLOCK_LISTING_H_
