/*
 * Records for each ring buffer which frame it holds and whether a read may be overwriting it. An
 * entry goes through Queued, Started and Finished, and EndRun marks the reads that never finished.
 * Nothing is locked here: the capture loop makes its calls under stateMutex.
 */
#include "device_io/RingRecords.h"

#include "platform/device_interface.h"

namespace device_io {

void RingRecords::Reset(size_t count) {
  entries_.assign(count, Entry{});
}

void RingRecords::Queued(uint32_t index, const platform::Overlapped* request) {
  if (index >= entries_.size()) return;
  entries_[index].request = request;
  entries_[index].started = false;
  entries_[index].order = nextOrder_++;
}

void RingRecords::Started(uint32_t index) {
  if (index < entries_.size()) entries_[index].started = true;
}

void RingRecords::Finished(uint32_t index, uint64_t frame) {
  if (index >= entries_.size()) return;
  entries_[index].record = BufferFrame{frame, false};
  entries_[index].request = nullptr;
}

void RingRecords::EndRun() {
  for (Entry& e : entries_) {
    if (!e.request) continue;
    e.record.writing = true;
    e.request = nullptr;
  }
}

bool RingRecords::Get(uint32_t index, BufferFrame* record) const {
  if (index >= entries_.size()) return false;
  const Entry& e = entries_[index];
  *record = e.record;
  if (!e.request) return true;
  // Of several outstanding reads only the earliest counts as writing: with orders 5 and 6 both
  // out, buffer 6 still holds its old frame. A read that completed but is not yet Finished counts
  // as writing too.
  if (Out(e))
    for (const Entry& other : entries_)
      if (other.request && other.order < e.order && Out(other)) return true;
  record->writing = true;
  return true;
}

bool RingRecords::Out(const Entry& e) {
  return !e.started || e.request->IsPending();
}

}  // namespace device_io
