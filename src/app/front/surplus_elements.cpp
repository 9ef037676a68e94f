#include "app/front/surplus_elements.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

#include "brightwake/foundation/lz4.h"
#include "brightwake/json/reader.h"

namespace bw::app {
namespace {

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// What a field or argument is read as, past the nulls an optional one may take.
const json::TypeShape* unwrapped(const json::TypeShape* shape) {
  while (shape != nullptr && shape->kind == json::TypeKind::optional) {
    shape = shape->element != nullptr ? shape->element() : nullptr;
  }
  return shape;
}

// The shape of the record's field `key` (nullptr for a field of no shape told), or nothing where the
// record has no such field.
std::optional<const json::TypeShape*> field_shape(const json::RecordSpec& record, std::string_view key) {
  const int at = record.find(key, 0);
  if (at < 0) return std::nullopt;
  const json::TypeCodec* codec = record.fields()[static_cast<std::size_t>(at)].codec;
  return codec != nullptr && codec->shape != nullptr ? codec->shape() : nullptr;
}

}  // namespace

SurplusElements::SurplusElements(ArgumentShapesOf shapes_of, std::vector<std::string> commands)
    : shapes_of_(std::move(shapes_of)), commands_(std::move(commands)) {}

void SurplusElements::begin() {
  clear();
  step_ = Step::open;
}

void SurplusElements::clear() {
  step_ = Step::done;
  frames_.clear();
  candidates_.clear();
  pos_ = kept_ = base_ = token_ = 0;
  key_.clear();
  key_plain_ = false;
  command_.clear();
  commands_named_twice_ = arguments_first_ = false;
  dropping_ = capture_command_ = false;
  drops_.clear();
  dropped_lists_.clear();
  runs_.clear();
  removed_ = 0;
  run_list_ = lists_ = 0;
  repeated_ = false;
  held_parts_.clear();
  // A long line's held text is not kept for the lines after it.
  std::vector<std::uint8_t>().swap(held_);
  std::vector<std::uint8_t>().swap(compress_room_);
  whole_line_.reset();
}

std::size_t SurplusElements::place_sent(std::size_t kept) const {
  std::size_t removed = 0;
  for (const Run& run : runs_) {
    if (run.kept_end > kept) break;
    removed = run.removed;
  }
  return kept + removed;
}

std::size_t SurplusElements::read(char* line, std::size_t length, bool whole) {
  walk(line, length, whole);
  drop_elements(line);
  // What is still to come moves down behind what is kept: the dropped bytes are never moved again.
  const std::size_t shift = base_ - kept_;
  if (shift != 0) {
    std::memmove(line + kept_, line + base_, length - base_);
    pos_ -= shift;
    if (token_ >= shift) token_ -= shift;
    extent_.moved_down(shift);
    base_ = kept_;
  }
  const std::size_t kept_length = length - shift;
  if (whole && arguments_first_ && !runs_.empty() && !named_command_refuses_what_was_dropped()) {
    give_back_whole(line, kept_length);
  }
  return kept_length;
}

void SurplusElements::stop() {
  step_ = Step::done;
  frames_.clear();
  capture_command_ = dropping_ = false;
}

bool SurplusElements::watched(const json::TypeShape* shape) {
  shape = unwrapped(shape);
  if (shape == nullptr) return false;
  if (shape->kind == json::TypeKind::array) return shape->at_most != 0;
  if (shape->kind != json::TypeKind::record || shape->record == nullptr) return false;
  const json::RecordSpec* record = &shape->record();
  for (const auto& [known, answer] : watched_records_) {
    if (known == record) return answer;
  }
  // Taken as unwatched while its fields are looked at: a record inside itself adds nothing.
  const std::size_t at = watched_records_.size();
  watched_records_.emplace_back(record, false);
  bool any = false;
  for (const json::Field& field : record->fields()) {
    if (field.codec != nullptr && field.codec->shape != nullptr && watched(field.codec->shape())) {
      any = true;
      break;
    }
  }
  watched_records_[at].second = any;
  return any;
}

void SurplusElements::begin_value(char c) {
  const Frame& frame = frames_.back();
  std::vector<const json::RecordSpec*> records;
  std::size_t bound = 0;
  const auto take = [&](const json::TypeShape* shape) {
    shape = unwrapped(shape);
    if (shape == nullptr || !watched(shape)) return;
    if (shape->kind == json::TypeKind::array) {
      bound = std::max(bound, shape->at_most);
    } else if (std::find(records.begin(), records.end(), &shape->record()) == records.end()) {
      records.push_back(&shape->record());
    }
  };
  if (key_plain_) {
    switch (frame.level) {
      case Level::line:
        if (key_ == "command") {
          capture_command_ = true;
        } else if (key_ == "args" && c == '{' && (!command_.empty() || frame.count == 0)) {
          // Named first, the command is the one to read them as; else any may be.
          arguments_first_ = command_.empty();
          if (arguments_first_) {
            for (const std::string& command : commands_) candidates_.push_back(shapes_of_(command));
          } else {
            candidates_.push_back(shapes_of_(command_));
          }
          const bool any = std::any_of(candidates_.begin(), candidates_.end(), [&](std::span<const ArgumentShape> shapes) {
            return std::any_of(shapes.begin(), shapes.end(), [&](const ArgumentShape& named) { return watched(named.second); });
          });
          if (!any) return stop();
          frames_.push_back(Frame{Level::arguments, {}, 0, 0, key_});
          ++pos_;
          step_ = Step::member;
          return;
        }
        break;
      case Level::arguments:
      case Level::record: {
        // A member none of them reads: the line is likely another command's, and is kept as it comes
        // (walked on only to find the command it names, where elements were dropped before it).
        bool known = false;
        if (frame.level == Level::arguments) {
          for (const std::span<const ArgumentShape> shapes : candidates_) {
            for (const auto& [name, shape] : shapes) {
              if (name != key_) continue;
              known = true;
              take(shape);
            }
          }
        } else {
          for (const json::RecordSpec* record : frame.records) {
            const std::optional<const json::TypeShape*> shape = field_shape(*record, key_);
            if (!shape) continue;
            known = true;
            take(*shape);
          }
        }
        if (!known && (!arguments_first_ || (runs_.empty() && drops_.empty()))) return stop();
        break;
      }
      case Level::list:
        break;
    }
  }
  if (c == '{' && !records.empty()) {
    frames_.push_back(Frame{Level::record, std::move(records), 0, 0, key_});
    ++pos_;
    step_ = Step::member;
    return;
  }
  if (c == '[' && bound != 0) {
    frames_.push_back(Frame{Level::list, {}, bound, 0, key_});
    ++lists_;
    ++pos_;
    step_ = Step::element;
    return;
  }
  token_ = pos_;
  extent_.start(pos_);
  dropping_ = false;
  step_ = Step::scan;
}

void SurplusElements::end_value(const char* line, std::size_t end) {
  pos_ = end;
  if (capture_command_) {
    capture_command_ = false;
    if (line[token_] != '"') return stop();
    const std::string_view name(line + token_ + 1, end - token_ - 2);
    if (name.find('\\') != std::string_view::npos) return stop();
    if (!command_.empty()) commands_named_twice_ = true;
    command_ = name;
    // Named first, a command that reads no argument by its shape leaves the line as it comes.
    if (!arguments_first_ && shapes_of_(command_).empty()) return stop();
  }
  if (dropping_) drops_.push_back(Drop{token_, end});
  dropping_ = false;
  step_ = frames_.back().level == Level::list ? Step::after_element : Step::after_member;
}

void SurplusElements::close(char* line) {
  ++pos_;
  if (frames_.back().level == Level::list) {
    drop_elements(line);
    if (step_ == Step::done) return;
  }
  frames_.pop_back();
  step_ = frames_.empty() ? Step::done : Step::after_member;
}

void SurplusElements::walk(char* line, std::size_t length, bool whole) {
  while (step_ != Step::done) {
    if (step_ == Step::scan || step_ == Step::key) {
      const std::size_t end = extent_.scan(line, length, whole);
      if (end == 0) return;
      if (step_ == Step::scan) {
        end_value(line, end);
        continue;
      }
      pos_ = end;
      const std::string_view key(line + token_ + 1, end - token_ - 2);
      key_plain_ = key.find('\\') == std::string_view::npos;
      key_ = key_plain_ ? key : std::string_view();
      // Only a line that names its command or its arguments first is watched.
      if (frames_.back().level == Level::line && frames_.back().count == 0 && key != "command" && key != "args") {
        return stop();
      }
      step_ = Step::colon;
      continue;
    }
    while (pos_ < length && is_json_space(line[pos_])) ++pos_;
    if (pos_ >= length) return;
    const char c = line[pos_];
    switch (step_) {
      case Step::open:
        if (c != '{') return stop();
        frames_.push_back(Frame{Level::line, {}, 0, 0, {}});
        ++pos_;
        step_ = Step::member;
        break;
      case Step::member:
        if (c == '}' && frames_.back().count == 0) {
          close(line);
        } else if (c == '"') {
          token_ = pos_;
          extent_.start(pos_);
          step_ = Step::key;
        } else {
          return stop();
        }
        break;
      case Step::colon:
        if (c != ':') return stop();
        ++pos_;
        step_ = Step::value;
        break;
      case Step::value:
        begin_value(c);
        break;
      case Step::element: {
        Frame& list = frames_.back();
        if (c == ']') {
          if (list.count != 0) return stop();
          close(line);
          break;
        }
        token_ = pos_;
        extent_.start(pos_);
        dropping_ = list.count >= list.bound;
        if (dropping_ && drops_.empty()) {
          // Below the line's own object, which spares its level.
          drops_levels_ = frames_.size() - 1;
          drops_list_ = lists_;
          drops_path_.path.clear();
          for (std::size_t i = 2; i < frames_.size(); ++i) drops_path_.path.push_back(frames_[i].key);
          drops_path_.bound = list.bound;
        }
        step_ = Step::scan;
        break;
      }
      case Step::after_member:
      case Step::after_element: {
        const char closing = step_ == Step::after_member ? '}' : ']';
        if (c == ',') {
          ++frames_.back().count;
          ++pos_;
          step_ = step_ == Step::after_member ? Step::member : Step::element;
        } else if (c == closing) {
          ++frames_.back().count;
          close(line);
        } else {
          return stop();
        }
        break;
      }
      case Step::scan:
      case Step::key:
      case Step::done:
        return;
    }
  }
}

void SurplusElements::drop_elements(char* line) {
  if (drops_.empty()) return;
  const std::size_t from = drops_.front().begin;
  // The same check the line's reader gives them, at their depth in it.
  json::TextReader reader(std::string_view(line + from, drops_.back().end - from));
  reader.within_levels(drops_levels_);
  std::size_t checked = 0;
  for (const Drop& drop : drops_) {
    if (checked != 0) {
      if (reader.peek_token() != ',') break;
      reader.advance();
    }
    bool repeated = false;
    if (!reader.drop_value_noting_repeated_keys(repeated) || reader.position() != drop.end - from) break;
    repeated_ = repeated_ || repeated;
    ++checked;
  }
  if (checked != 0 && arguments_first_) {
    // Held until the line names its command: the text from the first element to the last.
    const std::size_t raw = drops_[checked - 1].end - from;
    compress_room_.resize(std::max(compress_room_.size(), lz4_compress_bound(raw)));
    const std::size_t size =
        lz4_compress_into(ByteSpan(reinterpret_cast<const std::uint8_t*>(line + from), raw), compress_room_);
    if (size == 0) {
      checked = 0;
    } else {
      held_parts_.push_back(Held{kept_ + (from - base_), 0, held_.size(), size, raw});
      held_.insert(held_.end(), compress_room_.begin(), compress_room_.begin() + static_cast<std::ptrdiff_t>(size));
    }
  }
  for (std::size_t i = 0; i < checked; ++i) {
    const Drop& drop = drops_[i];
    if (kept_ != base_) std::memmove(line + kept_, line + base_, drop.begin - base_);
    kept_ += drop.begin - base_;
    line[kept_++] = '0';
    removed_ += drop.end - drop.begin - 1;
    base_ = drop.end;
  }
  if (checked != 0) {
    if (arguments_first_) held_parts_.back().kept_end = kept_;
    if (runs_.empty() || run_list_ != drops_list_) {
      runs_.push_back(Run{kept_, removed_});
      dropped_lists_.push_back(drops_path_);
    } else {
      runs_.back() = Run{kept_, removed_};
    }
    run_list_ = drops_list_;
  }
  // From an element its check refuses on, the line is kept as it came: its reader refuses it there.
  if (checked != drops_.size()) stop();
  drops_.clear();
}

bool SurplusElements::named_command_refuses_what_was_dropped() const {
  if (command_.empty() || commands_named_twice_) return false;
  const std::span<const ArgumentShape> shapes = shapes_of_(command_);
  if (shapes.empty()) return false;
  for (const DroppedList& list : dropped_lists_) {
    const auto argument = std::find_if(shapes.begin(), shapes.end(),
                                       [&](const ArgumentShape& named) { return named.first == list.path.front(); });
    // An argument the command does not read, or a member its record does not know, is only checked.
    if (argument == shapes.end()) continue;
    const json::TypeShape* shape = argument->second;
    bool read = true;
    for (std::size_t i = 1; i < list.path.size() && read; ++i) {
      shape = unwrapped(shape);
      if (shape == nullptr || shape->kind != json::TypeKind::record) return false;
      const std::optional<const json::TypeShape*> field = field_shape(shape->record(), list.path[i]);
      if (field) shape = *field;
      else read = false;
    }
    if (!read) continue;
    shape = unwrapped(shape);
    // Read to a bound no larger: the elements past it are never built.
    if (shape == nullptr || shape->kind != json::TypeKind::array || shape->at_most == 0 || shape->at_most > list.bound) {
      return false;
    }
  }
  return true;
}

void SurplusElements::give_back_whole(const char* line, std::size_t length) {
  std::string& whole = whole_line_.emplace();
  whole.reserve(length + removed_);
  std::size_t at = 0;
  for (const Held& part : held_parts_) {
    whole.append(line + at, part.kept_begin - at);
    const std::size_t start = whole.size();
    whole.resize(start + part.raw_size);
    const auto decoded = lz4_decompress_into(ByteSpan(held_.data() + part.offset, part.size),
                                             std::span(reinterpret_cast<std::uint8_t*>(whole.data() + start), part.raw_size));
    // A block written here a moment ago always decodes: one that does not is memory gone bad, and
    // a line given back short would be read as another.
    if (!decoded) {
      std::fprintf(stderr, "brightwake: a held part of a batch line does not decode: %s\n", decoded.error().c_str());
      std::abort();
    }
    at = part.kept_end;
  }
  whole.append(line + at, length - at);
  runs_.clear();
  repeated_ = false;
  held_parts_.clear();
  held_.clear();
}

}  // namespace bw::app
