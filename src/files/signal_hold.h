// Holds the signals that ask a process to stop (SIGINT, SIGTERM, SIGHUP,
// SIGQUIT) for as long as it lives, so that a write it covers is never cut
// in two by them. One that arrives meanwhile stays pending and takes effect
// when the hold ends: the process then ends by that signal, as shells expect.
// It holds the whole process when taken on the main thread, as every other
// thread runs with them blocked (StartWorkerThread).
#ifndef TAGSMITH_FILES_SIGNAL_HOLD_H_
#define TAGSMITH_FILES_SIGNAL_HOLD_H_

#include <pthread.h>
#include <signal.h>

#include "common/stop_signals.h"

class SignalHold {
 public:
  SignalHold() {
    const sigset_t held = StopSignals();
    pthread_sigmask(SIG_BLOCK, &held, &before_);
  }
  ~SignalHold() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
  SignalHold(const SignalHold&) = delete;
  SignalHold& operator=(const SignalHold&) = delete;

 private:
  sigset_t before_;
};

#endif  // TAGSMITH_FILES_SIGNAL_HOLD_H_
