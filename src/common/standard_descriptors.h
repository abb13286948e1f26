// Standard input, output and error for a program started with one of them
// closed (`>&-`, `2>&-`, as cron jobs and daemons start programs).
#ifndef TAGSMITH_COMMON_STANDARD_DESCRIPTORS_H_
#define TAGSMITH_COMMON_STANDARD_DESCRIPTORS_H_

// Gives each of descriptors 0, 1 and 2 that is closed a descriptor on
// /dev/null that fails every use as the closed one did (EBADF): 0 open only
// for writing, 1 and 2 only for reading. Until then the first file opened
// would take the free number, and the results meant for standard output
// would be written into it. A closed standard output thus still fails as a
// full one does. Call it first in main, before anything is opened. Returns
// false when no descriptor could be had for one of them (the program must
// then open nothing).
bool MakeStandardDescriptorsSafe();

#endif  // TAGSMITH_COMMON_STANDARD_DESCRIPTORS_H_
