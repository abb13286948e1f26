// The one loop over the files of a run: every kind of operation (the
// shorthand and major ones, the check) hands it the work of one file, and it
// keeps the order of what the files print, the progress line and the rule
// that one file's failure stops no other.
#ifndef TAGSMITH_COMMON_FILE_LOOP_H_
#define TAGSMITH_COMMON_FILE_LOOP_H_

#include <cstddef>
#include <functional>

// What is left of a file's work once it is done: printing its results, say.
// Runs on the loop's own thread, in the files' order. Returns false when the
// file failed.
using FileStep = std::function<bool()>;

// The work of one file, given its index. With one worker it runs on the
// loop's thread and may print; with more it runs on a thread of its own, so
// it must print nothing and leave that to the step it returns (null: nothing
// left to do, the file did not fail).
using FileWork = std::function<FileStep(size_t file)>;

// Runs work for every one of files files on up to workers threads (this one
// among them; 1 for 0), handing the files out in order, and the step each
// returns on this thread in the files' order as soon as the files before it
// are done. A worker does not start a file far ahead of the next step to
// run, so that only a few results are held however many files there are.
// Every file is run whatever failed before it. On a terminal, standard
// error shows "<verb> <done> of <files> files" meanwhile, cleared before
// anything of a file is printed and gone on return. Returns false when any
// file failed.
bool EachFile(size_t files, unsigned workers, const char* verb, const FileWork& work);

#endif  // TAGSMITH_COMMON_FILE_LOOP_H_
