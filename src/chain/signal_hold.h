// Holds the signals that ask a process to stop (SIGINT, SIGTERM, SIGHUP,
// SIGQUIT) for as long as it lives, so that a write it covers is never cut
// in two by them. One that arrives meanwhile stays pending and takes effect
// when the hold ends: the process then ends by that signal, as shells expect.
#ifndef TAGSMITH_CHAIN_SIGNAL_HOLD_H_
#define TAGSMITH_CHAIN_SIGNAL_HOLD_H_

#include <pthread.h>
#include <signal.h>

class SignalHold {
 public:
  SignalHold() {
    sigset_t held;
    sigemptyset(&held);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&held, signal);
    pthread_sigmask(SIG_BLOCK, &held, &before_);
  }
  ~SignalHold() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
  SignalHold(const SignalHold&) = delete;
  SignalHold& operator=(const SignalHold&) = delete;

 private:
  sigset_t before_;
};

#endif  // TAGSMITH_CHAIN_SIGNAL_HOLD_H_
