/*
 * Starts one worker from a thread whose signal mask is empty, then checks that the four signals
 * are blocked in the worker yet still open in the caller.
 */
#include "common/stop_signals.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

namespace {

bool Blocked(int signal) {
  sigset_t mask;
  // With a null set the first argument is ignored, so this only reads the mask.
  pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  return sigismember(&mask, signal) == 1;
}

// The caller's own mask is left as it was, whatever it held.
TEST(StopSignalsTest, AWorkerThreadBeginsWithEveryStopSignalBlocked) {
  sigset_t none, before;
  sigemptyset(&none);
  pthread_sigmask(SIG_SETMASK, &none, &before);
  bool in_worker[4] = {};
  const int signals[4] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
  StartWorkerThread([&] {
    for (int i = 0; i < 4; ++i) in_worker[i] = Blocked(signals[i]);
  }).join();
  for (int i = 0; i < 4; ++i) {
    EXPECT_TRUE(in_worker[i]) << signals[i];
    EXPECT_FALSE(Blocked(signals[i])) << signals[i];
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

}  // namespace
