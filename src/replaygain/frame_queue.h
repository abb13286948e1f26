// Decoded audio handed from the thread that decodes a file to the threads
// that analyse it, in stream order, through a few reusable slots.
#ifndef TAGSMITH_REPLAYGAIN_FRAME_QUEUE_H_
#define TAGSMITH_REPLAYGAIN_FRAME_QUEUE_H_

#include <FLAC/ordinals.h>

#include <vector>

#include "common/handoff_queue.h"

struct QueuedFrame {
  std::vector<FLAC__int32> samples[2];  // channel 0 and, for stereo, channel 1
  unsigned blocksize = 0;
  unsigned channels = 0;
  unsigned bits_per_sample = 0;
};

// The ReplayGain 1.0 pipeline: one analysing thread a few frames behind.
class FrameQueue : public HandoffQueue<QueuedFrame> {
 public:
  static constexpr size_t kSlots = 4;
  FrameQueue() : HandoffQueue(kSlots, 1) {}
  const QueuedFrame* Next() { return HandoffQueue::Next(0); }
  void Release() { HandoffQueue::Release(0); }
};

#endif  // TAGSMITH_REPLAYGAIN_FRAME_QUEUE_H_
