/*
 * Passes frames through a ring of kSlots slots guarded by one mutex, using two running counts,
 * published_ and released_, whose difference is the number of slots in use.
 */
#include "replaygain/frame_queue.h"

QueuedFrame* FrameQueue::Acquire() {
  std::unique_lock<std::mutex> lock(mutex_);
  // With kSlots at 4, published_ at 6 and released_ at 2 the ring is full; one Release() then
  // frees slot 2, which is 6 % 4.
  changed_.wait(lock, [this] { return failed_ || published_ - released_ < kSlots; });
  return failed_ ? nullptr : &slots_[published_ % kSlots];
}

void FrameQueue::Publish() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++published_;
  }
  changed_.notify_all();
}

void FrameQueue::Finish() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    finished_ = true;
  }
  changed_.notify_all();
}

QueuedFrame* FrameQueue::Next() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return finished_ || released_ < published_; });
  // Frames published before Finish() are still handed out; null needs both counts to be equal.
  return released_ < published_ ? &slots_[released_ % kSlots] : nullptr;
}

void FrameQueue::Release() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++released_;
  }
  changed_.notify_all();
}

void FrameQueue::Fail() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    failed_ = true;
  }
  changed_.notify_all();
}

bool FrameQueue::failed() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return failed_;
}
