// Items handed from one thread to others in order, through a few reusable
// slots: the decode of a file and the threads that analyse it.
#ifndef TAGSMITH_COMMON_HANDOFF_QUEUE_H_
#define TAGSMITH_COMMON_HANDOFF_QUEUE_H_

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

// One producer and one or more consumers that each take every item, in
// order. Memory stays at the slots given whatever the file's length; an
// item's slot is reused once every consumer released it.
template <typename Slot>
class HandoffQueue {
 public:
  // REQUIRES: slots >= 1, consumers >= 1.
  HandoffQueue(size_t slots, unsigned consumers)
      : slots_(slots), pending_(slots, 0), next_(consumers, 0) {}

  // Producer: a free slot to fill, waiting while it is taken; null once a
  // consumer gave up. Publish() hands the filled slot over.
  Slot* Acquire() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return failed_ || pending_[published_ % slots_.size()] == 0; });
    return failed_ ? nullptr : &slots_[published_ % slots_.size()];
  }
  void Publish() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      pending_[published_ % slots_.size()] = next_.size();
      ++published_;
    }
    changed_.notify_all();
  }
  // Producer: no more items will come.
  void Finish() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      finished_ = true;
    }
    changed_.notify_all();
  }

  // Consumer: its next item, waiting for it; null after Finish() when every
  // item was taken. Release() gives the slot back. Consumers only read the
  // slot.
  const Slot* Next(unsigned consumer) {
    std::unique_lock<std::mutex> lock(mutex_);
    const size_t item = next_[consumer];
    changed_.wait(lock, [&] { return finished_ || failed_ || item < published_; });
    return item < published_ && !failed_ ? &slots_[item % slots_.size()] : nullptr;
  }
  void Release(unsigned consumer) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      --pending_[next_[consumer] % slots_.size()];
      ++next_[consumer];
    }
    changed_.notify_all();
  }
  // Consumer: stop taking items; the producer's Acquire() returns null and
  // the other consumers get no more items.
  void Fail() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      failed_ = true;
    }
    changed_.notify_all();
  }
  bool failed() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return failed_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Slot> slots_;
  std::vector<size_t> pending_;  // per slot: consumers yet to release it
  std::vector<size_t> next_;     // per consumer: the next item it takes
  size_t published_ = 0;         // items handed over so far
  bool finished_ = false;
  bool failed_ = false;
};

#endif  // TAGSMITH_COMMON_HANDOFF_QUEUE_H_
