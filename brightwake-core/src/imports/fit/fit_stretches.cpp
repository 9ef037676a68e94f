// A FIT file read in stretches side by side: where each begins, found by a walk over the objects, and
// the stretches joined as one reading in file order.
#include <algorithm>
#include <atomic>
#include <map>
#include <optional>

#include "fit_reading.h"

namespace bw::core {

namespace {

// A file of fewer bytes than two of these is read in one stretch: below that the parts cost more than
// they save.
constexpr std::size_t kFitStretchBytes = 64 * 1024;
// The most parts reading stretches at once.
constexpr std::size_t kMostFitStretches = 8;
// Stretches per part, each of at least half the bytes above: a part that starts late or reads a dense
// stretch takes fewer.
constexpr std::size_t kFitStretchesPerPart = 2;

}  // namespace

std::size_t fit_stretch_count(std::size_t bytes, const Executor& executor) {
  const std::size_t parts = parts_worth(executor, bytes / kFitStretchBytes, kMostFitStretches);
  if (parts <= 1) return 1;
  return std::min(bytes / (kFitStretchBytes / 2), parts * kFitStretchesPerPart);
}

namespace {

struct FitStretchCounts {
  std::uint32_t messages = 0;
  std::uint32_t records = 0;
};

// How far the join of the stretches has come.
constexpr std::uint32_t kJoinWaits = 0, kJoinRows = 1, kJoinEntries = 2, kJoinSkipped = 3;

// Where each stretch begins, found by a walk over the file's objects while the stretches are read: every
// object skimmed (the running sums carried on, no values kept), the data messages counted and the
// definitions written, and at the first object boundary past each stretch's first byte its start
// published (the decoder copied). A skim fails only where a full read fails, and ends the walk: the
// stretch holding the object reads it and fails the same way, and the stretches after it never begin.
// The file CRC is for the stretch holding the file header to check.
class FitStretchPlan {
 public:
  explicit FitStretchPlan(std::vector<FitStretch>& stretches) : stretches_(stretches), states_(stretches.size()) {}

  Status walk(std::span<const std::uint8_t> bytes, std::string_view file_name, FitDefinitionSink& definitions) {
    fit::FitDecoder decoder;
    fit::FitObject o;
    std::uint32_t messages = 0;
    std::uint32_t records = 0;
    std::optional<std::pair<std::uint16_t, bool>> last_kind;  // a global number, and whether it is a record
    std::size_t pos = 0;
    std::size_t next = 0;
    Status status;
    while (pos < bytes.size()) {
      // A stretch that ends before its first object begins here too, with nothing to read.
      for (; next < stretches_.size() && pos >= stretches_[next].begin; ++next) {
        FitStretch& s = stretches_[next];
        s.decoder = decoder;
        s.begin = pos;
        s.first_message = messages;
        s.first_record = records;
        settle(next, kBegun);
      }
      if (auto read = decoder.skim(bytes, pos, o); !read.ok()) {
        status = fail("FIT decode failed for " + std::string(file_name) + ": " + read.error());
        break;
      }
      if (o.kind == fit::FitObjectKind::crc) {
        decoder.reset();
      } else if (o.kind == fit::FitObjectKind::definition) {
        definitions.add(o, messages);
      } else if (o.kind == fit::FitObjectKind::data) {
        decoder.carry_sums(o);
        ++messages;
        if (!last_kind || last_kind->first != o.global) last_kind.emplace(o.global, fit::fit_message_is_record(o.global));
        if (last_kind->second) ++records;
      }
    }
    walked_ = {messages, records};
    walked_known_.store(true, std::memory_order_release);
    for (; next < stretches_.size(); ++next) settle(next, kNeverBegun);
    return status;
  }

  // The data messages and the record messages of begun stretch `k`, once the walk has passed its end.
  std::optional<FitStretchCounts> counts_of(std::size_t k) const {
    const FitStretch& s = stretches_[k];
    if (k + 1 < stretches_.size() && states_[k + 1].load(std::memory_order_acquire) == kBegun) {
      const FitStretch& after = stretches_[k + 1];
      return FitStretchCounts{after.first_message - s.first_message, after.first_record - s.first_record};
    }
    if (walked_known_.load(std::memory_order_acquire)) {
      return FitStretchCounts{walked_.messages - s.first_message, walked_.records - s.first_record};
    }
    return std::nullopt;
  }

  // Waits until stretch `k` has begun or the walk has ended; false when the stretch never began.
  bool wait(std::size_t k) {
    std::uint32_t state;
    while ((state = states_[k].load(std::memory_order_acquire)) == kWaiting) states_[k].wait(kWaiting, std::memory_order_acquire);
    return state == kBegun;
  }

 private:
  static constexpr std::uint32_t kWaiting = 0, kBegun = 1, kNeverBegun = 2;

  // Each stretch has its own state, so that settling one wakes only the thread waiting for it (32 bits:
  // the size the futex waits on directly; smaller atomics share a waiting list).
  void settle(std::size_t k, std::uint32_t state) {
    states_[k].store(state, std::memory_order_release);
    states_[k].notify_one();
  }

  std::vector<FitStretch>& stretches_;
  std::vector<std::atomic<std::uint32_t>> states_;
  FitStretchCounts walked_;  // the whole walk's, set before `walked_known_`
  std::atomic<bool> walked_known_{false};
};

// One entry from the same key's entries of the stretches, in file order: their samples one after the
// other, the first one's descriptor with the column keys of all (as archiving sample by sample makes it).
void join_fit_archive_entries(std::span<FitArchiveEntry* const> from, FitArchiveEntry& into) {
  if (from.size() == 1) {
    into = std::move(*from.front());
    return;
  }
  into.descriptor = std::move(from.front()->descriptor);
  const json::Value* keys = into.descriptor.find("columnKeys");
  if (keys && keys->is_array()) {
    for (FitArchiveEntry* entry : from.subspan(1)) {
      const json::Value* other = entry->descriptor.find("columnKeys");
      if (!other || !other->is_array() || other->as_array() == keys->as_array()) continue;
      unite_fit_column_keys(into.descriptor, *other);
      keys = into.descriptor.find("columnKeys");
    }
  }
  into.samples = std::move(from.front()->samples);
  for (FitArchiveEntry* entry : from.subspan(1)) {
    into.samples.append(entry->samples);
    entry->samples = FitSampleColumns();
  }
}

// The stretches read as one file: messages, rows and columns one after the other (segments carried on,
// row numbers moved on), the archive's entries joined by key, patches of the first stretch that made
// one, counters summed.
class FitStretchJoin {
 public:
  // `entry_tasks`: how many tasks join the entries, in runs of about as many samples each.
  FitStretchJoin(std::vector<FitStretch>& stretches, std::size_t entry_tasks)
      : stretches_(stretches), entry_tasks_(std::max<std::size_t>(entry_tasks, 1)) {}

  // Where each stretch's messages and rows go, and the counters; before the row tasks.
  void plan_rows() {
    places_.reserve(stretches_.size());
    std::uint64_t segment = 0;
    std::optional<double> last_row_ts;
    std::size_t rows = 0;
    for (const FitStretch& s : stretches_) {
      // The first row of a stretch begins a segment when its time goes back from the row before it.
      const std::uint64_t back = last_row_ts && s.first_row_ts && *last_row_ts > *s.first_row_ts ? 1 : 0;
      places_.push_back({segment, back, rows, s.rows.size()});
      segment += s.segment + back;
      if (s.last_row_ts) last_row_ts = s.last_row_ts;
      rows += s.rows.size();
      message_count_ += s.messages.size();
      const auto add = [](std::uint32_t& to, std::uint32_t n) { to = saturating_add_u32(to, n); };
      FitCounters& counters = joined_.counters;
      add(counters.recordMessages, s.counters.recordMessages);
      add(counters.parsedRows, s.counters.parsedRows);
      add(counters.recordsWithoutAbsoluteTimestamp, s.counters.recordsWithoutAbsoluteTimestamp);
      add(counters.retainedRowsWithoutPosition, s.counters.retainedRowsWithoutPosition);
      add(counters.sourceCogCount, s.counters.sourceCogCount);
      add(counters.derivedCogCount, s.counters.derivedCogCount);
      add(counters.float32RoundedProjectionCount, s.counters.float32RoundedProjectionCount);
    }
    row_count_ = rows;
  }

  // Where each key's entries go; before the entry tasks.
  void prepare_entries() {
    // The entries of each key, in file order.
    for (FitStretch& s : stretches_) {
      for (auto& [key, entry] : s.archive) by_key_[key].push_back(&entry);
    }
    joins_.reserve(by_key_.size());
    for (const auto& [key, from] : by_key_) {
      FitArchiveEntry& into = joined_.archive.emplace_hint(joined_.archive.end(), std::string(key), FitArchiveEntry{})->second;
      std::size_t samples = 0;
      for (const FitArchiveEntry* entry : from) samples += entry->samples.size();
      joins_.push_back({from, &into, samples});
      sample_count_ += samples;
    }
  }

  // The row tasks come first (messages and patches, rows, columns), then the entry tasks. Each task runs
  // once, in any order, side by side with the others.
  static constexpr std::size_t kRowTasks = 3;
  std::size_t tasks() const { return kRowTasks + entry_tasks_; }

  void run(std::size_t task) {
    switch (task) {
      case 0: return join_messages();
      case 1: return join_rows();
      case 2: return join_columns();
      default: return join_entries(task - kRowTasks);
    }
  }

  // What the tasks have joined so far (the rows, messages and columns once the row tasks are done).
  FitReading& joined() { return joined_; }
  // The stretches joined, once every task has run.
  FitReading take() { return std::move(joined_); }

 private:
  struct Place {
    std::uint64_t segment = 0;  // segments before the stretch
    std::uint64_t back = 0;     // 1 when its first row begins a segment
    std::size_t row_offset = 0;
    std::size_t rows = 0;  // the stretch's own, which the row task frees while the column task runs
  };
  struct Join {
    std::span<FitArchiveEntry* const> from;
    FitArchiveEntry* into;
    std::size_t samples;
  };

  void join_messages() {
    joined_.messages.reserve(message_count_);
    for (std::size_t k = 0; k < stretches_.size(); ++k) {
      FitStretch& s = stretches_[k];
      const Place& place = places_[k];
      for (std::size_t i = 0; i < s.messages.size(); ++i) {
        FitArchivedMessage& message = s.messages[i];
        message.segment += place.segment + (i >= s.first_row_message ? place.back : 0);
        if (message.row_index) *message.row_index += place.row_offset;
        joined_.messages.push_back(std::move(message));
      }
      // Each stretch's copies go as soon as they are joined, not with the stretches.
      std::vector<FitArchivedMessage>().swap(s.messages);
      joined_.patches.merge(s.patches);
    }
  }

  void join_rows() {
    joined_.rows.reserve(row_count_);
    for (std::size_t k = 0; k < stretches_.size(); ++k) {
      const std::uint64_t segment = places_[k].segment + places_[k].back;
      for (FitActivityRow& row : stretches_[k].rows) {
        row.segment += segment;
        joined_.rows.push_back(std::move(row));
      }
      std::vector<FitActivityRow>().swap(stretches_[k].rows);
    }
  }

  void join_columns() {
    joined_.columns = std::move(stretches_.front().columns);
    for (std::size_t k = 1; k < stretches_.size(); ++k) {
      joined_.columns.append(stretches_[k].columns, places_[k].row_offset, places_[k].rows, row_count_);
      stretches_[k].columns = FitRowColumns();
    }
  }

  void join_entries(std::size_t task) {
    const std::size_t low = sample_count_ / entry_tasks_ * task;
    const std::size_t high = task + 1 == entry_tasks_ ? SIZE_MAX : sample_count_ / entry_tasks_ * (task + 1);
    std::size_t before = 0;
    for (const Join& join : joins_) {
      if (before >= low && before < high) join_fit_archive_entries(join.from, *join.into);
      before += join.samples;
    }
  }

  std::vector<FitStretch>& stretches_;
  std::size_t entry_tasks_;
  FitReading joined_;
  std::vector<Place> places_;
  std::size_t row_count_ = 0;
  std::size_t message_count_ = 0;
  std::map<std::string_view, std::vector<FitArchiveEntry*>> by_key_;
  std::vector<Join> joins_;
  std::size_t sample_count_ = 0;
};

}  // namespace

Status read_fit_stretches(std::span<const std::uint8_t> bytes, std::string_view file_name,
                          std::vector<FitStretch>& stretches, FitDefinitionSink& definitions, Executor& executor,
                          FitReading& joined, std::optional<Result<CanonicalImportRecord>>& ordered) {
  Status planned;
  // Stretch k from the first object at or after its share of the bytes; the walk moves `begin` to it.
  for (std::size_t k = 0; k < stretches.size(); ++k) {
    stretches[k].begin = bytes.size() / stretches.size() * k;
    stretches[k].end = k + 1 < stretches.size() ? bytes.size() / stretches.size() * (k + 1) : bytes.size();
  }
  FitStretchPlan plan(stretches);
  const std::size_t parts = parts_worth(executor, stretches.size(), kMostFitStretches);
  FitStretchJoin join(stretches, parts - 1);
  // Part 0 walks; every part then takes the next stretch not taken yet, so that a part that starts
  // late or reads a dense stretch takes fewer. The last to finish (the walk counts as one)
  // plans the join and lets the row tasks start while it prepares the entries'; every part then
  // takes the join's tasks in turn.
  std::atomic<std::size_t> next_stretch{0}, next_task{0}, row_tasks_left{FitStretchJoin::kRowTasks};
  std::atomic<std::size_t> unfinished{stretches.size() + 1};
  std::atomic<std::uint32_t> joining{kJoinWaits};
  const auto publish = [&](std::uint32_t state) {
    joining.store(state, std::memory_order_release);
    joining.notify_all();
  };
  const auto await = [&](std::uint32_t from) {
    std::uint32_t state;
    while ((state = joining.load(std::memory_order_acquire)) == from) joining.wait(from, std::memory_order_acquire);
    return state;
  };
  const auto finished_one = [&] {
    if (unfinished.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    bool ok = planned.ok();
    for (const FitStretch& s : stretches) ok = ok && s.status.ok();
    if (!ok) return publish(kJoinSkipped);
    join.plan_rows();
    publish(kJoinRows);
    join.prepare_entries();
    publish(kJoinEntries);
  };
  run_parts(executor, parts, [&](std::size_t part) {
    if (part == 0) {
      planned = plan.walk(bytes, file_name, definitions);
      finished_one();
    }
    for (std::size_t k; (k = next_stretch.fetch_add(1, std::memory_order_relaxed)) < stretches.size();) {
      if (plan.wait(k)) {
        // A stretch the walk has passed holds a known count of messages, and at most as many rows as
        // records: room made once rather than by doubling.
        if (const auto counts = plan.counts_of(k)) {
          stretches[k].messages.reserve(counts->messages);
          stretches[k].rows.reserve(counts->records);
          stretches[k].columns.expect_rows(counts->records);
        }
        stretches[k].status = read_fit_stretch(bytes, file_name, stretches[k], nullptr);
      }
      finished_one();
    }
    if (await(kJoinWaits) == kJoinSkipped) return;
    for (std::size_t t; (t = next_task.fetch_add(1, std::memory_order_relaxed)) < join.tasks();) {
      if (t >= FitStretchJoin::kRowTasks) await(kJoinRows);
      join.run(t);
      // The last row task to finish goes on with the rows while the entries are still being joined.
      if (t < FitStretchJoin::kRowTasks && row_tasks_left.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        ordered = fit_record_of_rows(join.joined());
      }
    }
  });
  joined = join.take();
  return planned;
}

}  // namespace bw::core
