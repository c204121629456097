// Readers' views of a track's timeline. They copy nothing, and must not outlive the metadata they were taken from or
// be kept across its `reloadReplacedPagesIfNeeded`. Record numbers are absolute: they keep growing as old records go.
#pragma once

#include "stream/kxsc_tables.h"

namespace KXSC {

struct Track;

template <typename Name>
class TableView {
public:
  TableView(const Table<Name> &table) : table_(&table), fields_(table.fieldSet()) {}
  TableView(const Util::RelAccX &table) : table_(&table), fields_(table) {}

  size_t getFirstValid() const { return table_->getDeleted(); }
  size_t getEndValid() const { return table_->getEndPos(); }
  size_t getValidCount() const {
    const size_t first = getFirstValid();
    return getEndValid() - first;
  }
  uint64_t get(Name name, size_t record) const { return fields_.read(*table_, name, record); }
  const Util::RelAccXFieldData &field(Name name) const { return fields_[name]; }

private:
  const Util::RelAccX *table_;
  FieldSet<Name> fields_;
};

class Parts : public TableView<PartField> {
public:
  using TableView::TableView;

  size_t getSize(size_t part) const { return get(PartField::Size, part); }
  uint64_t getDuration(size_t part) const { return get(PartField::Duration, part); }
  /// From decoding to presentation, ms.
  int64_t getOffset(size_t part) const { return static_cast<int64_t>(get(PartField::Offset, part)); }
};

class Fragments : public TableView<FragmentField> {
public:
  using TableView::TableView;

  /// 0 for the newest fragment, which still grows.
  uint64_t getDuration(size_t fragment) const { return get(FragmentField::Duration, fragment); }
  size_t getKeycount(size_t fragment) const { return get(FragmentField::Keys, fragment); }
  size_t getFirstKey(size_t fragment) const { return get(FragmentField::FirstKey, fragment); }
  size_t getSize(size_t fragment) const { return get(FragmentField::Size, fragment); }
};

/// A keys table, or a table of embedded frames in which every frame is a key of one part.
/// A limiter cuts the view to a window of time, down to single parts of its first and last key.
class Keys {
public:
  Keys(const KeyTable &table) : stored_(table) {}
  Keys(KeyTable &table) : stored_(table), writable_(&table) {}
  Keys(const Util::RelAccX &table);
  Keys(Util::RelAccX &table);
  Keys(const Track &track);
  Keys(Track &track);

  size_t getFirstValid() const { return limited_ ? first_ : stored_.getFirstValid(); }
  size_t getEndValid() const { return limited_ ? end_ : stored_.getEndValid(); }
  size_t getValidCount() const { return limited_ ? end_ - first_ : stored_.getValidCount(); }

  size_t getFirstPart(size_t key) const;
  size_t getBpos(size_t key) const;
  uint64_t getDuration(size_t key) const;
  size_t getNumber(size_t key) const;
  size_t getParts(size_t key) const;
  uint64_t getTime(size_t key) const;
  size_t getSize(size_t key) const;
  /// Ignored by a view of frames, and by one that was made over something const.
  void setSize(size_t key, size_t size);
  size_t getTotalPartCount() const;

  /// The key whose span holds the time, or the first one after it; `getEndValid()` when there is none.
  size_t findKey(uint64_t time) const;
  /// The same, but a time past the end gives the last key.
  uint32_t getIndexForTime(uint64_t time) const;

  /// Keeps the frames from the one showing at `start` to those before `end`; at least one, if there is any.
  void applyLimiter(uint64_t start, uint64_t end);
  /// Keeps the parts that start in [start, end), and at least one key, if there is any.
  void applyLimiter(uint64_t start, uint64_t end, const Parts &parts);

private:
  /// A key, or what a window leaves of it.
  struct Slice {
    size_t firstPart = 0, parts = 0, size = 0;
    uint64_t time = 0, duration = 0;
  };

  Slice sliceOf(size_t key) const;
  /// Null unless a limiter has cut that key.
  const Slice *cutOf(size_t key) const;
  bool narrow(uint64_t start, uint64_t end);
  void logLimiter(const char *kind, uint64_t start, uint64_t end) const;
  static Slice dropPartsBefore(Slice key, uint64_t start, const Parts &parts);
  static Slice keepPartsBefore(const Slice &key, uint64_t end, const Parts &parts);

  TableView<KeyField> stored_;
  Util::RelAccX *writable_ = nullptr;
  bool ofFrames_ = false;
  size_t frameSize_ = 0;

  bool limited_ = false, cut_ = false;
  size_t first_ = 0, end_ = 0;
  Slice firstCut_, lastCut_;
};

} // namespace KXSC
