// The signals that ask a process to stop (SIGINT, SIGTERM, SIGHUP, SIGQUIT),
// and threads started with them blocked: the kernel then gives them only to
// the main thread, so that when it holds them around a write (SignalHold)
// the whole process holds them, and one that came meanwhile ends the process
// when the write is complete.
#ifndef TAGSMITH_COMMON_STOP_SIGNALS_H_
#define TAGSMITH_COMMON_STOP_SIGNALS_H_

#include <pthread.h>
#include <signal.h>

#include <thread>
#include <utility>

inline sigset_t StopSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&signals, signal);
  return signals;
}

// std::thread(f, args...), begun with the stop signals blocked (a new thread
// takes the mask of the one that starts it). Every thread of the program is
// started this way.
template <typename F, typename... Args>
std::thread StartWorkerThread(F&& f, Args&&... args) {
  const sigset_t stop = StopSignals();
  sigset_t before;
  pthread_sigmask(SIG_BLOCK, &stop, &before);
  struct Restore {
    const sigset_t* mask;
    ~Restore() { pthread_sigmask(SIG_SETMASK, mask, nullptr); }
  } restore{&before};
  return std::thread(std::forward<F>(f), std::forward<Args>(args)...);
}

#endif  // TAGSMITH_COMMON_STOP_SIGNALS_H_
