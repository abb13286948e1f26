// Decoded frames handed from the thread that decodes a file to the thread
// that analyses it, in stream order, through a few reusable slots.
#ifndef TAGSMITH_REPLAYGAIN_FRAME_QUEUE_H_
#define TAGSMITH_REPLAYGAIN_FRAME_QUEUE_H_

#include <FLAC/ordinals.h>

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

struct QueuedFrame {
  std::vector<FLAC__int32> samples[2];  // channel 0 and, for stereo, channel 1
  unsigned blocksize = 0;
  unsigned channels = 0;
  unsigned bits_per_sample = 0;
};

// One producer, one consumer. Memory stays at kSlots frames whatever the
// file's length.
class FrameQueue {
 public:
  static constexpr size_t kSlots = 4;

  // Producer: a free slot to fill, waiting while all are taken; null once the
  // consumer gave up. Publish() hands the filled slot over.
  QueuedFrame* Acquire();
  void Publish();
  // Producer: no more frames will come.
  void Finish();

  // Consumer: the next frame in order, waiting for it; null after Finish()
  // when every frame was taken. Release() gives the slot back.
  QueuedFrame* Next();
  void Release();
  // Consumer: stop taking frames; the producer's Acquire() returns null.
  void Fail();
  bool failed() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  QueuedFrame slots_[kSlots];
  size_t published_ = 0;  // frames handed over so far
  size_t released_ = 0;   // frames the consumer is done with
  bool finished_ = false;
  bool failed_ = false;
};

#endif  // TAGSMITH_REPLAYGAIN_FRAME_QUEUE_H_
