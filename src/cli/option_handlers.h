// The option handlers: each applies one option of the table to the command
// record, with the checks and messages of its argument.
#ifndef TAGSMITH_CLI_OPTION_HANDLERS_H_
#define TAGSMITH_CLI_OPTION_HANDLERS_H_

#include "cli/option_row.h"

// Flags.
bool PreserveModtime(const OptionCall& call);
bool WithFilename(const OptionCall& call);
bool NoFilename(const OptionCall& call);
bool NoUtf8Convert(const OptionCall& call);
bool DontUsePadding(const OptionCall& call);
bool NoCuedSeekpoints(const OptionCall& call);
bool EbuR128(const OptionCall& call);
bool JsonOutput(const OptionCall& call);
bool SummarizeData(const OptionCall& call);
bool Help(const OptionCall& call);
bool Version(const OptionCall& call);

// Appends the row's operation, shorthand or major by its kind.
bool AddOperation(const OptionCall& call);

// STREAMINFO repairs: the row's operation with the value, and a warning.
bool SetMd5sum(const OptionCall& call);
bool SetBlocksize(const OptionCall& call);
bool SetBps(const OptionCall& call);
bool SetFramesize(const OptionCall& call);
bool SetSampleRate(const OptionCall& call);
bool SetChannels(const OptionCall& call);
bool SetTotalSamples(const OptionCall& call);

// Tags.
bool TagName(const OptionCall& call);
bool SetTag(const OptionCall& call);
bool SetTagFromFile(const OptionCall& call);
bool RemoveReplayGain(const OptionCall& call);
// The row's operation with a comma list of field names, each checked.
bool KeepOnlyTags(const OptionCall& call);

// Files, pictures, seek points and padding.
bool FileName(const OptionCall& call);
bool ImportCuesheetFrom(const OptionCall& call);
bool ImportPictureFrom(const OptionCall& call);
bool ExportPictureTo(const OptionCall& call);
bool AddSeekpoint(const OptionCall& call);
bool AddPadding(const OptionCall& call);

// Block selection for the major operations.
bool BlockNumber(const OptionCall& call);
bool BlockType(const OptionCall& call);
bool ExceptBlockType(const OptionCall& call);
bool DataFormat(const OptionCall& call);
bool ApplicationDataFormat(const OptionCall& call);
bool FromFile(const OptionCall& call);

// ReplayGain over folders of albums.
// The peak limit of --avoid-clipping without --clip-limit, in dB.
constexpr double kDefaultClipLimit = -1.0;
// The most threads --threads accepts.
constexpr unsigned kMaxJobs = 1024;
bool SkipTagged(const OptionCall& call);
bool AvoidClipping(const OptionCall& call);
bool ClipLimit(const OptionCall& call);
bool Jobs(const OptionCall& call);

#endif  // TAGSMITH_CLI_OPTION_HANDLERS_H_
