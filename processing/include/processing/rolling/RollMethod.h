/*
 * Splits a rolled capture into layers: an interface for callers, a base with the common state, a
 * queued base that holds frame records and merged entries, and a template that plugs a concrete
 * tracker and merge into the queued base's hooks. A frame passes through AnalyzeFrame to the
 * tracker and, as a FrameRecord, through MergeFrame to the merge. CreateTracker and CreateMerge
 * must run before the hooks that use those objects, since the forwarding methods dereference the
 * pointers without a test. The template owns both objects and frees them in its destructor.
 */
#pragma once
// A roll method drives one rolled capture: a tracker follows the finger, the method decides when
// the roll starts and ends, and a merge writes the frames of the roll into the result image.
#include <cstdint>
#include <deque>
#include <ostream>
#include <type_traits>

#include "image/Img8Bit.h"
#include "image/ImgProps.h"
#include "image/win_types.h"
#include "processing/rolling/RollResult.h"
#include "processing/rolling/RollTracker.h"

class IRollMethod {
 public:
  // Must stay virtual: the factory hands methods out as IRollMethod*, and deleting through that
  // pointer has to reach the template's destructor, which frees the tracker and the merge.
  virtual ~IRollMethod() = default;
  virtual int32_t GetType() const = 0;
  virtual bool IsInitialized() const = 0;
  virtual int32_t Init(const SIZE* imageSize) = 0;
  virtual void Exit() = 0;
  virtual bool IsProcessing() const = 0;
  virtual int32_t BeginProcessing(Img8Bit* result, int32_t rollDirection) = 0;
  virtual int32_t ProcessFrame(ImgProps& properties, Img8Bit* frame, double rollTime) = 0;
  virtual void EndProcessing() = 0;
  virtual void WriteCsv(std::ostream& s, const ImgProps* properties) = 0;
};

class RollMethod : public IRollMethod {
 public:
  explicit RollMethod(int32_t kind_) : kind(kind_) {}

  int32_t GetType() const override { return kind; }
  bool IsInitialized() const override { return initialised; }
  int32_t Init(const SIZE* size) override;
  void Exit() override;
  bool IsProcessing() const override { return processing; }
  int32_t BeginProcessing(Img8Bit* result, int32_t rollDirection) override;

  virtual void UpdateMetaInfo(ImgProps&) {}
  virtual void GetMetaInfo(ImgProps& out) { out = properties; }
  virtual void GetFrameMetaInfo(ImgProps& out) = 0;
  virtual void FinishProcessing();
  virtual IRollTracker* GetTracker() = 0;

 protected:
  int32_t kind;
  bool initialised = false;
  bool processing = false;
  ImgProps properties;
  SIZE imageSize{0, 0};
  Img8Bit* result = nullptr;
};

class RollMethod_Queued : public RollMethod {
 public:
  struct FrameRecord {
    Img8Bit image;
    double position = -1.0;
    RECT bounds{0, 0, 0, 0};
    double time = 0.0;
    int32_t stateBefore = ROLL_STATE_WAITING;
    int32_t stateAfter = ROLL_STATE_WAITING;
  };
  struct MergedEntry {
    Img8Bit image;
    ImgProps properties;
  };

  RollMethod_Queued(int32_t kind, int32_t mergedFrameCount, int32_t queuedFrameCount);

  int32_t BeginProcessing(Img8Bit* result, int32_t rollDirection) override;
  int32_t ProcessFrame(ImgProps& properties, Img8Bit* frame, double rollTime) override;
  void EndProcessing() override;
  // Goes through the virtual EndProcessing, so a subclass that overrides only EndProcessing
  // changes both ways of ending a roll.
  void FinishProcessing() override { EndProcessing(); }
  void WriteCsv(std::ostream& s, const ImgProps* properties) override;

  virtual int32_t ProcessFrameStd(Img8Bit* frame, double rollTime);
  virtual int32_t CreateTracker(int32_t rollDirection) = 0;
  virtual int32_t AnalyzeFrame(Img8Bit* frame, const RECT* roi, double time) = 0;
  virtual void DeleteTracker() = 0;
  virtual void CreateMerge(Img8Bit* result) = 0;
  virtual bool SetMergeDirection(int32_t direction) = 0;
  virtual int32_t MergeFrame(const FrameRecord& frame, double time) = 0;
  virtual void DeleteMerge() = 0;

  // Read access for tests and statistics: the pre-start frame carried between rolls.
  const FrameRecord& GetPreStart() const { return preStart; }
  double GetPriorPreStartPosition() const { return priorPreStartPosition; }

 protected:
  void _StoreMergedFrame();
  int32_t _CopyToResult(const Img8Bit& image);

  size_t frameCapacity;
  size_t mergedCapacity;
  std::deque<FrameRecord> frames;
  std::deque<MergedEntry> merged;
  // Carried over from one roll of this method to the next.
  FrameRecord preStart;
  double priorPreStartPosition = -1.0;
  bool firstFrame = true;
  double firstFrameTime = 0.0;
  double rollStartTime = 0.0;
  int32_t resolution[2] = {0, 0};
};

template <class Tracker, class Merge>
class RollMethod_Templ : public RollMethod_Queued {
 public:
  using MergeParams = typename Merge::Params;

  explicit RollMethod_Templ(int32_t kind) : RollMethod_Queued(kind, 0, 0) {}
  // The release has to happen at this level. Once the base destructor runs, the overrides and the
  // two pointers no longer exist, and the hooks are pure virtual there.
  ~RollMethod_Templ() override {
    DeleteMerge();
    DeleteTracker();
  }

  // Drops the previous tracker first, so a new roll starts with fresh state and nothing leaks. If
  // Init fails, its code is returned but the tracker stays allocated until DeleteTracker or the
  // next CreateTracker.
  int32_t CreateTracker(int32_t dir) override {
    DeleteTracker();
    tracker = new Tracker(trackerParams);
    return tracker->Init(dir);
  }
  void DeleteTracker() override {
    delete tracker;
    // The null pointer makes a repeated call harmless, for example the destructor's call after a
    // roll has already been cleaned up.
    tracker = nullptr;
  }
  void CreateMerge(Img8Bit* res) override {
    DeleteMerge();
    // A merge whose Params is a plain int32_t takes a pointer to it, others take the object
    // itself. The test must be made at compile time, because the branch not chosen need not
    // compile for that merge. The pointer refers to a member, so it stays valid as long as this
    // method object lives.
    if constexpr (std::is_same<MergeParams, int32_t>::value)
      merge = new Merge(res, &mergeParams);
    else
      merge = new Merge(res, mergeParams);
  }
  void DeleteMerge() override {
    delete merge;
    merge = nullptr;
  }
  int32_t AnalyzeFrame(Img8Bit* frame, const RECT* roi, double time) override {
    return tracker->AnalyzeFrame(frame, roi, time);
  }
  bool SetMergeDirection(int32_t d) override { return merge->SetMergeDirection(d); }
  int32_t MergeFrame(const FrameRecord& rec, double time) override {
    // MergeImg takes a non-const image, hence the cast. The pixels are those of the queued record,
    // not a copy, so a merge that wrote to them would change the record.
    return merge->MergeImg(const_cast<Img8Bit*>(&rec.image), &rec.bounds, rec.position, time);
  }
  IRollTracker* GetTracker() override { return tracker; }
  void UpdateMetaInfo(ImgProps& out) override {
    // Both write into the same properties, the tracker first; a field set by both would keep the
    // merge's value.
    tracker->UpdateMetaInfo(out, resolution);
    merge->UpdateMetaInfo(out, resolution);
  }
  void GetFrameMetaInfo(ImgProps& out) override {
    tracker->GetFinalMetaInfo(out, resolution);
    merge->GetFinalMetaInfo(out, resolution);
  }
  virtual void WriteCsvStatistics(std::ostream& s, const ImgProps* p) {
    // Method, tracker and merge write to one stream in this order. The call without properties
    // gives the headers and later calls the values, so a changed order applies to both and columns
    // stay matched.
    WriteCsv(s, p);
    RollTracker::WriteCsv(s, p);
    Merge::WriteCsv(s, p);
  }

  RollTrackerParams trackerParams;
  // The braces matter for the int32_t form, which would otherwise start with an undefined value
  // instead of 0.
  MergeParams mergeParams{};

 protected:
  Tracker* tracker = nullptr;
  Merge* merge = nullptr;
};
