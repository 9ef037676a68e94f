// Event entry: composes segment fields, presents stored values, reads the entry and describes it back.
#include "brightwake/core/value_entry/event_entry.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/core/numeric/number_text.h"
#include "brightwake/core/value_entry/clock_text.h"
#include "brightwake/core/value_entry/coordinate_entry.h"
#include "brightwake/core/value_entry/value_entry.h"
#include "brightwake/foundation/result.h"
#include "brightwake/core/text/join.h"
#include "brightwake/foundation/text.h"
#include "brightwake/json/writer.h"

namespace bw::core {

namespace {

// Answers an entry request given as JSON with either a refusal message or the value, a normalised
// text, fields for editing and, for some kinds, previews. Whatever the source, be it separate
// fields, a stored value or typed text, it is first turned into one entry text and then read by
// parse_value_entry, so the same rules apply to all three. The response is built from the value
// that was read. An empty optional entry runs through the same path a second time with a zero in
// its place, to obtain fields and previews whose texts are then blanked.
constexpr const char* kTimeHint = "Seconds, mm:ss or hh:mm:ss. Example: 120 = 02:00.";
constexpr const char* kIncompleteValue = "Complete every value segment.";
constexpr const char* kIncompleteCoordinates = "Complete both coordinates.";
constexpr const char* kInvalidPrepared = "Invalid prepared value.";
constexpr const char* kInvalidCandidates = "Invalid time candidates.";
constexpr const char* kNoCandidate = "This local time does not exist on the selected date. Choose another time.";
constexpr const char* kTwoCandidates = "This local time occurs twice. Choose an unambiguous time or edit in UTC.";
constexpr const char* kInvalidTimestamp = "Invalid timestamp.";
constexpr const char* kEventUnknownFormat = "Unknown coordinate format.";
constexpr double kEventSecondsPerHour = 3600;
constexpr double kEventSecondsPerMinute = 60;

// Refusals carry only "valid" and "message", so code that works on a response must expect
// "segments" to be absent.
json::Value event_refusal(std::string message) {
  json::Object response;
  response.insert("valid", false);
  response.insert("message", std::move(message));
  return json::Value(std::move(response));
}

// JSON numbers come in three representations, and all are widened to double. A null pointer is
// allowed, so the result of a find can be passed in directly.
std::optional<double> event_number_of(const json::Value* v) {
  if (v == nullptr) return std::nullopt;
  if (v->is_unsigned()) return static_cast<double>(v->as_unsigned());
  if (v->is_signed()) return static_cast<double>(v->as_signed());
  if (v->is_float()) return v->as_float();
  return std::nullopt;
}

std::string json_number_text(double v) {
  std::string out;
  json::write_f64(v, out);
  return out;
}

// The view points into the JSON value or the fallback and must not outlive either.
std::string_view string_or(const json::Value* v, std::string_view fallback) {
  return v != nullptr && v->is_string() ? std::string_view(v->as_string()) : fallback;
}

bool is_time_kind(std::string_view kind) { return kind == "clock" || kind == "duration" || kind == "offset"; }

// The entry text composed from the segment fields, by kind.
Result<std::string> compose_fields(std::string_view kind, std::string_view format, const json::Array& fields) {
  std::vector<std::string> texts;
  texts.reserve(fields.size());
  // A field that is not a string counts as empty and keeps its position, so the counts below still
  // hold. The coordinate composer then refuses it as incomplete.
  for (const json::Value& f : fields) texts.push_back(f.is_string() ? f.as_string() : std::string());
  if (kind == "latitude" || kind == "longitude") return compose_coordinate_entry_text(format, texts);
  if (kind == "coordinates") {
    // Fields per coordinate including the hemisphere, so a "dm" pair needs six. An unknown format
    // is counted like "dd" here and refused by compose_coordinate_entry_text.
    const std::size_t n = format == "dm" ? 3 : format == "dms" ? 4 : 2;
    if (texts.size() != 2 * n) return fail(kIncompleteCoordinates);
    auto latitude = compose_coordinate_entry_text(format, std::vector<std::string>(texts.begin(), texts.begin() + static_cast<std::ptrdiff_t>(n)));
    if (!latitude) return latitude;
    auto longitude = compose_coordinate_entry_text(format, std::vector<std::string>(texts.begin() + static_cast<std::ptrdiff_t>(n), texts.end()));
    if (!longitude) return longitude;
    // The semicolon makes the split certain for the reader, even when a segment uses a decimal
    // comma.
    return *latitude + "; " + *longitude;
  }
  const bool three_allowed = kind == "clock" || kind == "duration" || kind == "offset";
  // Time kinds may arrive as three parts, joined to a form such as "1:02:03", or as the single
  // time field this code itself hands out.
  if (three_allowed && texts.size() == 3) return join(texts, ":");
  if (texts.size() == 1) return texts.front();
  return fail(kIncompleteValue);
}

std::string padded_two(std::string text) {
  if (text.size() < 2) text.insert(0, 2 - text.size(), '0');
  return text;
}

// The entry text of a stored value, by kind.
Result<std::string> present_value(std::string_view kind, const json::Value& descriptor, const json::Value& value) {
  // Null becomes an empty text, which an optional descriptor reads back as null and another one
  // refuses.
  if (value.is_null()) return std::string();
  if (kind == "coordinates" && value.is_object()) {
    const auto latitude = event_number_of(value.find("latitude"));
    const auto longitude = event_number_of(value.find("longitude"));
    // A pair with a missing or non-numeric member falls through to the number check below and is
    // refused there. The same happens to a list holding anything but numbers.
    if (latitude && longitude) return json_number_text(*latitude) + "; " + json_number_text(*longitude);
  }
  if (kind == "number-list" && value.is_array()) {
    const json::Array& items = value.as_array();
    if (std::all_of(items.begin(), items.end(), [](const json::Value& v) { return v.is_number(); }))
      return join(number_list_json_texts(items), " ");
  }
  const auto v = event_number_of(&value);
  if (!v) return fail(kInvalidPrepared);
  const double unit = event_number_of(descriptor.find("secondsPerUnit")).value_or(1.0);
  if (kind == "clock") {
    // Stored values are in the descriptor's unit. With 3600 seconds per unit, 1.5 becomes 5400
    // seconds, hence hours 1, minutes 30 and seconds 0.
    const double s = *v * unit;
    return padded_two(format_plain_number(std::floor(s / kEventSecondsPerHour))) + ":" +
           padded_two(format_plain_number(std::floor(std::fmod(s, kEventSecondsPerHour) / kEventSecondsPerMinute))) + ":" +
           format_plain_number(std::fmod(s, kEventSecondsPerMinute));
  }
  // Given in seconds because the reader divides by the unit again: 2 at 60 seconds per unit is
  // presented as 120 and read back as 2.
  if (kind == "duration" || kind == "offset") return format_plain_number(*v * unit);
  return format_plain_number(*v);
}

// Declared early because answer and placeholder_response call each other.
json::Value answer(const json::Value& request, bool placeholder);

// An empty optional entry: the fields and previews of the kind's zero, with the texts left empty.
json::Value placeholder_response(json::Value working, std::string_view kind) {
  // Fields have to go, or answer would compose them again and overwrite the zero text set below.
  // The changed action and the removed value keep a stored value from being presented instead.
  json::Object& copy = working.as_object();
  copy.erase("fields");
  copy.erase("value");
  copy.insert("action", "validate");
  // Never null here: a null value is read only under a descriptor object whose "optional" is true.
  json::Value* descriptor = copy.find("descriptor");
  descriptor->as_object().insert("optional", false);
  // Without this a minimum of 5, for example, would refuse the zero. The pointer is not used after
  // the next insert into the request, which may move its members.
  descriptor->as_object().erase("min");
  descriptor->as_object().erase("max");
  copy.insert("text", kind == "clock" ? "00:00:00" : kind == "coordinates" ? "0; 0" : "0");
  // The flag stops answer from coming back here, so the recursion is one level deep.
  json::Value response = answer(working, true);
  json::Object& out = response.as_object();
  if (json::Value* segments = out.find("segments"); segments != nullptr && segments->is_array()) {
    for (json::Value& field : segments->as_array()) {
      // Fields with choices, the hemispheres, keep their letter; the others are blanked for the
      // user to fill in.
      if (field.is_object() && !field.as_object().contains("choices")) field.as_object().insert("text", "");
    }
  }
  // Replaces the zero that was read, so the caller sees an empty entry and no value.
  out.insert("value", nullptr);
  out.insert("text", "");
  return response;
}

json::Value event_time_field(const json::Value& descriptor, std::string_view kind, std::string text) {
  const json::Value* fractional = descriptor.find("fractionalSeconds");
  const json::Value* is_signed = descriptor.find("signed");
  json::Object field;
  field.insert("label", "Time");
  field.insert("text", std::move(text));
  // Decimals are allowed unless the descriptor says false outright, in line with read_time_text.
  // For a clock, "signed" is ignored because negative clock times are refused.
  field.insert("decimal", fractional != nullptr && fractional->is_bool() ? fractional->as_bool() : true);
  field.insert("signed", kind != "clock" && is_signed != nullptr && is_signed->is_bool() && is_signed->as_bool());
  field.insert("time", true);
  return json::Value(std::move(field));
}

// The order of steps matters: the text is settled before it is read, candidates are judged before
// the format, and the null case is handled before any code that expects a number.
json::Value answer(const json::Value& request, bool placeholder) {
  static const json::Value kNoDescriptor = json::Value(json::Object());
  // A copy, because "text" is written into it. A request that is not an object becomes an empty
  // one and is refused for its missing kind.
  json::Value working = request.is_object() ? request : json::Value(json::Object());
  const json::Value* found = working.find("descriptor");
  // Copied out of the request, so later inserts cannot disturb it.
  const json::Value descriptor = found != nullptr && found->is_object() ? *found : kNoDescriptor;
  const std::string kind(string_or(descriptor.find("kind"), ""));
  // Read before "text" is inserted below: an insert may move the object's members.
  const json::Value* format_member = working.find("format");
  const bool format_given = format_member != nullptr && format_member->is_string();
  const std::string format(string_or(format_member, "dd"));

  if (const json::Value* fields = working.find("fields"); fields != nullptr && fields->is_array()) {
    auto text = compose_fields(kind, format, fields->as_array());
    if (!text) return event_refusal(text.error());
    working.as_object().insert("text", std::move(text).value());
  }
  const bool presenting = string_or(working.find("action"), "") == "present";
  // Runs after the fields, so when both are given the presented value supplies the text.
  if (const json::Value* stored = working.find("value"); presenting && stored != nullptr) {
    auto text = present_value(kind, descriptor, *stored);
    if (!text) return event_refusal(text.error());
    working.as_object().insert("text", std::move(text).value());
  }

  // Presented values are read again too, so a stored value outside the descriptor's limits is
  // refused just like a typed one.
  auto typed = parse_value_entry(working);
  if (!typed) return event_refusal(typed.error());
  json::Value value = std::move(typed).value();

  // Candidates are the instants a local time may stand for. None means the time is skipped that
  // day, two or more mean it is ambiguous; only a single one is accepted, and the short response
  // then has no segments or previews.
  if (const json::Value* candidates = working.find("candidateTimestamps"); candidates != nullptr) {
    if (!candidates->is_array()) return event_refusal(kInvalidCandidates);
    const json::Array& list = candidates->as_array();
    if (list.empty()) return event_refusal(kNoCandidate);
    if (list.size() > 1) return event_refusal(kTwoCandidates);
    const auto instant = event_number_of(&list.front());
    if (!instant || !std::isfinite(*instant)) return event_refusal(kInvalidTimestamp);
    json::Object response;
    response.insert("valid", true);
    response.insert("value", std::move(value));
    // The original JSON value is returned, not the double, so its number type is kept.
    response.insert("timestampMs", list.front());
    return json::Value(std::move(response));
  }
  if (format_given && format != "dd" && format != "dm" && format != "dms") {
    return event_refusal(kEventUnknownFormat);
  }
  if (value.is_null() && !placeholder) return placeholder_response(std::move(working), kind);

  json::Array segments;
  std::string text;
  json::Object response;
  if (is_time_kind(kind)) {
    const double v = value.as_float();
    // Back from the descriptor's unit to seconds: 1.5 at 60 seconds per unit gives 90 for the
    // preview.
    const double seconds = v * event_number_of(descriptor.find("secondsPerUnit")).value_or(1.0);
    const std::string_view entered = string_or(working.find("text"), "");
    // The field keeps the entry as typed, so "1:30" is not rewritten while it is being edited.
    segments.push_back(event_time_field(descriptor, kind, std::string(presenting ? entered : trim(entered))));
    text = kind == "clock" ? format_clock_text(seconds) : format_plain_number(v);
    response.insert("preview", format_duration_text(seconds));
    response.insert("hint", kTimeHint);
  } else if (kind == "latitude" || kind == "longitude") {
    const double v = value.as_float();
    const bool is_latitude = kind == "latitude";
    coordinate_entry_fields(format, segments, v, is_latitude);
    text = format_plain_number(v);
    json::Array previews;
    // Previews cover all three formats; the requested format affects only the fields.
    for (const char* f : {"dd", "dm", "dms"}) previews.push_back(format_coordinate_text(v, is_latitude, f));
    response.insert("previews", std::move(previews));
  } else if (kind == "coordinates") {
    // Both members exist, because parse_coordinate_pair inserts them together.
    const double latitude = value.find("latitude")->as_float();
    const double longitude = value.find("longitude")->as_float();
    // Latitude fields come first, as compose_fields takes the first half for latitude.
    coordinate_entry_fields(format, segments, latitude, true);
    coordinate_entry_fields(format, segments, longitude, false);
    text = json_number_text(latitude) + "; " + json_number_text(longitude);
    json::Array previews;
    for (const char* f : {"dd", "dm", "dms"}) {
      previews.push_back(format_coordinate_text(latitude, true, f) + "; " + format_coordinate_text(longitude, false, f));
    }
    response.insert("previews", std::move(previews));
  } else if (kind == "number-list") {
    text = join(number_list_decimal_texts(value.as_array()), " ");
  } else {
    text = format_plain_number(value.as_float());
  }
  // Kinds without fields of their own, plain numbers and lists, get a single one.
  if (segments.empty()) {
    const json::Value* is_signed = descriptor.find("signed");
    json::Object field;
    field.insert("label", std::string(string_or(descriptor.find("label"), "Value")));
    // The text is copied here because it is moved into the response further down.
    field.insert("text", text);
    field.insert("decimal", kind != "integer");
    field.insert("signed", is_signed != nullptr && is_signed->is_bool() && is_signed->as_bool());
    segments.emplace_back(std::move(field));
  }
  response.insert("valid", true);
  response.insert("value", std::move(value));
  response.insert("text", std::move(text));
  response.insert("segments", std::move(segments));
  return json::Value(std::move(response));
}

}  // namespace

// Passes false so that an empty optional entry may take the placeholder path.
json::Value parse_event_entry(const json::Value& request) { return answer(request, false); }

std::vector<std::string> number_list_decimal_texts(std::span<const json::Value> numbers) {
  std::vector<std::string> texts;
  texts.reserve(numbers.size());
  // A non-number gives the text of 0, so the result has one text for each input.
  for (const json::Value& v : numbers) texts.push_back(format_plain_number(event_number_of(&v).value_or(0.0)));
  return texts;
}

std::vector<std::string> number_list_json_texts(std::span<const json::Value> numbers) {
  std::vector<std::string> texts;
  texts.reserve(numbers.size());
  // Integers keep their plain digits: the writer adds ".0" only to floats.
  for (const json::Value& v : numbers) texts.push_back(json::to_compact(v));
  return texts;
}

}  // namespace bw::core
