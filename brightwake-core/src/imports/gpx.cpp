// GPX reader: track points with time, position, speed, course and numeric extensions.
#include "brightwake/core/imports/gpx.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numeric>
#include <unordered_map>
#include <unordered_set>

#include "brightwake/core/imports/bearing_metadata.h"
#include "brightwake/core/imports/csv/csv_header.h"
#include "brightwake/core/imports/file_title.h"
#include "brightwake/core/imports/json_patch.h"
#include "brightwake/core/imports/unique_keys.h"
#include "brightwake/core/numeric/angles.h"
#include "brightwake/core/numeric/datetime_text.h"
#include "brightwake/core/text/ascii.h"
#include "brightwake/core/text/line_split.h"
#include "brightwake/foundation/text.h"
#include "imports/gpx_extensions.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace bw::core {

namespace {

constexpr double kMetresPerSecondToKnots = 1.9438444924406;
// Web domain of the MetaSail tracking service, whose GPX speeds are already in knots.
constexpr std::string_view kMetaSailHost = "metasail.it";
constexpr std::string_view kDefaultStem = "Boat";

// Never 360: a course a hair below north is north.
double normalise_course(double deg) { return norm360(deg); }

bool is_metasail_creator(std::string_view creator) {
  std::string text = ascii_lower(bw::trim(creator));
  std::string_view rest = text;
  if (rest.starts_with("https://")) {
    rest.remove_prefix(8);
  } else if (rest.starts_with("http://")) {
    rest.remove_prefix(7);
  } else {
    return false;
  }
  std::string_view host = rest.substr(0, rest.find('/'));
  return host == kMetaSailHost || (host.starts_with("www.") && host.substr(4) == kMetaSailHost);
}

struct GpxHeader {
  std::string creator;
  std::string version;
  std::string title;
  std::string description;
  std::string author;
  bool knots = false;
};

// Point times, read knowing that a track's times mostly differ from the last one's only in their seconds.
// A time written "YYYY-MM-DDTHH:MM:SS[.fraction]Z" whose first 17 bytes are those of the last time that
// form read is that minute plus its seconds (the fixed form is linear in them); any other text is read in
// full.
class GpxTimeReader {
 public:
  std::optional<std::int64_t> read(std::string_view markup) {
    std::int64_t in_minute = 0;
    if (seconds_form(markup, in_minute)) {
      if (known_ && gpx_same_text(markup.substr(0, kMinuteBytes), std::string_view(minute_, kMinuteBytes))) {
        return minute_ms_ + in_minute;
      }
      if (const auto fixed = parse_fixed_iso_datetime_ms(markup)) {
        std::copy_n(markup.data(), kMinuteBytes, minute_);
        minute_ms_ = *fixed - in_minute;
        known_ = true;
        return fixed;
      }
    }
    return with_element_text(markup, parse_iso_datetime_ms);
  }

 private:
  static constexpr std::size_t kMinuteBytes = 17;  // "YYYY-MM-DDTHH:MM:"

  static bool is_digit(char c) { return c >= '0' && c <= '9'; }
  // Whether the text after the minute is "SS", an optional fraction and "Z", with seconds below 60;
  // `in_minute` is then its milliseconds (the fraction's first three digits, as the fixed form reads it).
  static bool seconds_form(std::string_view t, std::int64_t& in_minute) {
    constexpr std::size_t kSecondsEnd = kMinuteBytes + 2;
    if (t.size() <= kSecondsEnd || t.back() != 'Z' || !is_digit(t[kMinuteBytes]) || !is_digit(t[kMinuteBytes + 1])) {
      return false;
    }
    const std::int64_t seconds = (t[kMinuteBytes] - '0') * 10 + (t[kMinuteBytes + 1] - '0');
    if (seconds > 59) return false;
    std::int64_t millis = 0;
    if (t.size() > kSecondsEnd + 1) {
      if (t[kSecondsEnd] != '.') return false;
      const std::size_t first = kSecondsEnd + 1;
      const std::size_t digits_end = t.size() - 1;
      if (digits_end == first) return false;
      for (std::size_t i = first; i < digits_end; ++i) {
        if (!is_digit(t[i])) return false;
        if (i - first < 3) millis = millis * 10 + (t[i] - '0');
      }
      for (std::size_t taken = digits_end - first; taken < 3; ++taken) millis *= 10;
    }
    in_minute = seconds * 1000 + millis;
    return true;
  }

  char minute_[kMinuteBytes] = {};
  std::int64_t minute_ms_ = 0;
  bool known_ = false;
};

// What the reading pass gathers before the columns are built.
struct GpxRead {
  GpxHeader header;
  std::uint32_t source_points = 0;
  std::uint32_t invalid_points = 0;
  std::vector<GpxPoint> points;
  ExtensionKeys extension_keys;
  std::vector<ExtensionValue> extension_values;
  std::vector<OpenExtension> extension_stack;
  // The name facts of each tag of the point's extensions, reused from point to point.
  std::vector<const ExtensionName*> extension_names;
  GpxTimeReader times;
};

void read_root_header(std::string_view root_tag_text, GpxHeader& header) {
  header.creator = xml_attribute_value(root_tag_text, "creator").value_or("");
  header.version = xml_attribute_value(root_tag_text, "version").value_or("");
  header.knots = is_metasail_creator(header.creator);
}

void choose_title(GpxHeader& header, const std::string& metadata_name, const std::string& track_name,
                  const std::string& route_name) {
  for (const std::string* candidate : {&metadata_name, &track_name, &route_name}) {
    if (!candidate->empty()) {
      header.title = *candidate;
      break;
    }
  }
  if (header.title.empty()) header.title = "No Title";
}

std::string trimmed_element_text(std::string_view markup) {
  return with_element_text(markup, [](std::string_view t) { return std::string(bw::trim(t)); });
}

// A coordinate attribute's value; NaN stands for a missing or unreadable one.
double coordinate_value(std::optional<std::string_view> raw) {
  if (!raw) return absent_f64();
  std::optional<double> value;
  if (raw->find('&') == std::string_view::npos) {
    value = number_text(*raw);
  } else {
    value = parse_finite_number_cell(decode_xml_entities(*raw));
  }
  return value.value_or(absent_f64());
}

// The coordinates of a point tag written `trkpt lat="..." lon="..."`, as nearly every one is: what the
// general attribute reading finds there, without its scan. False for any other form.
bool plain_point_coordinates(std::string_view tag_text, std::optional<std::string_view> (&found)[2]) {
  constexpr std::string_view kLatOpen = "trkpt lat=\"";
  constexpr std::string_view kLonOpen = "\" lon=\"";
  if (!gpx_same_text(tag_text.substr(0, kLatOpen.size()), kLatOpen)) return false;
  const std::size_t lat_end = xml_find_near(tag_text, '"', kLatOpen.size());
  if (lat_end == std::string_view::npos || !gpx_same_text(tag_text.substr(lat_end, kLonOpen.size()), kLonOpen)) {
    return false;
  }
  const std::size_t lon_begin = lat_end + kLonOpen.size();
  const std::size_t lon_end = xml_find_near(tag_text, '"', lon_begin);
  if (lon_end != tag_text.size() - 1) return false;
  found[0] = tag_text.substr(kLatOpen.size(), lat_end - kLatOpen.size());
  found[1] = tag_text.substr(lon_begin, lon_end - lon_begin);
  return true;
}

// Inner markup of a trkpt's first time, ele, speed and course children (empty for a self-closing one).
struct PointTexts {
  std::optional<std::string_view> time, ele, speed, course;
};

struct PointPlace {
  std::uint32_t track = 0;
  std::uint32_t segment = 0;
  std::uint32_t point = 0;
};

// Judges one trkpt and keeps it when its time and position are usable. `ext` is null without extensions.
template <class Doc>
void add_track_point(GpxRead& out, std::string_view trkpt_tag_text, const PointTexts& texts, const Doc* ext_doc,
                     XmlDocument::Range ext, PointPlace place) {
  saturating_bump(out.source_points);
  constexpr std::string_view kCoordinateNames[] = {"lat", "lon"};
  std::optional<std::string_view> coordinates[2];
  if (!plain_point_coordinates(trkpt_tag_text, coordinates)) {
    xml_attributes_raw(trkpt_tag_text, kCoordinateNames, coordinates);
  }
  const double lat = coordinate_value(coordinates[0]);
  const double lon = coordinate_value(coordinates[1]);
  std::optional<std::int64_t> time;
  if (texts.time) {
    time = out.times.read(*texts.time);
  }
  const bool valid = time && std::fabs(lat) <= 90.0 && std::fabs(lon) <= 180.0;
  if (!valid) {
    saturating_bump(out.invalid_points);
    return;
  }
  // Filled in place: a point built aside and then copied in would stall on store forwarding.
  const auto point_number = static_cast<std::uint32_t>(out.points.size());
  GpxPoint& point = out.points.emplace_back();
  point.time = time.value_or(0);
  point.lat = lat;
  point.lon = lon;
  point.track_index = place.track;
  point.segment_index = place.segment;
  point.point_index = place.point;
  if (texts.ele) point.ele = markup_number(*texts.ele);
  std::optional<double> speed = texts.speed ? markup_number(*texts.speed) : std::nullopt;
  if (texts.course) {
    if (auto c = markup_number(*texts.course)) point.cog = normalise_course(*c);
  }
  if (ext_doc != nullptr) {
    const Doc& doc = *ext_doc;
    // Each opening tag's name is judged once; the searches below compare groups.
    std::vector<const ExtensionName*>& names = out.extension_names;
    names.clear();
    // Only an element of a name outside the fixed columns can give an extra value.
    bool other_names = false;
    for (std::size_t i = ext.begin; i < ext.end; ++i) {
      const XmlTag& tag = doc.tags()[i];
      const bool opening = !tag.closing && !tag.self_closing && !tag.name.empty();
      const ExtensionName* name = opening ? &out.extension_keys.name(tag.name) : nullptr;
      if (name != nullptr && !name->known && !name->cleaned.empty()) other_names = true;
      names.push_back(name);
    }
    auto number_of = [&](ExtensionGroup group) {
      return gpx_extension_number_where(doc, ext, [&](std::size_t i, const XmlTag&) {
        const ExtensionName* name = names[i - ext.begin];
        return name != nullptr && name->group == group;
      });
    };
    if (!speed) speed = number_of(kSog);
    if (!point.cog) {
      if (auto c = number_of(kCog)) point.cog = normalise_course(*c);
    }
    point.hr = number_of(kHr);
    point.cad = number_of(kCad);
    point.atemp = number_of(kAtemp);
    point.wtemp = number_of(kWtemp);
    if (other_names) {
      collect_gpx_extension_values(doc, ext, names, point_number, out.extension_keys, out.extension_values,
                                   out.extension_stack);
    }
  }
  if (speed) point.sog = *speed * (out.header.knots ? 1.0 : kMetresPerSecondToKnots);
  point.heading = point.cog;
}

struct PointChildren {
  std::optional<XmlDocument::Element> time, ele, speed, course, extensions;
};

// One walk over a trkpt's direct children, keeping the first of each wanted name.
PointChildren point_children(const XmlDocument& doc, XmlDocument::Range range) {
  PointChildren out;
  const auto& tags = doc.tags();
  std::size_t i = range.begin;
  while (i < range.end) {
    const XmlTag& tag = tags[i];
    if (tag.closing || tag.name.empty()) {
      ++i;
      continue;
    }
    XmlDocument::Element element{i, XmlDocument::npos};
    std::size_t next = i + 1;
    if (!tag.self_closing) {
      std::size_t m = doc.match(i);
      if (m == XmlDocument::npos || m >= range.end) {
        ++i;
        continue;
      }
      element.close = m;
      next = m + 1;
    }
    auto keep = [&](std::optional<XmlDocument::Element>& slot, std::string_view name) {
      if (!slot && xml_name_is(tag.name, name)) slot = element;
    };
    keep(out.time, "time");
    keep(out.ele, "ele");
    keep(out.speed, "speed");
    keep(out.course, "course");
    keep(out.extensions, "extensions");
    i = next;
  }
  return out;
}

// The forgiving reading of any markup: one tokenisation of the whole text with end tags matched by name.
std::optional<GpxRead> read_gpx_document(std::string_view text) {
  const XmlDocument doc(text);
  auto root = doc.first_element_named(doc.all(), "gpx");
  if (!root) return std::nullopt;
  const XmlDocument::Range scope = root->inner();

  GpxRead out;
  read_root_header(doc.tag_text(*root), out.header);
  std::string metadata_name;
  if (auto metadata = doc.first_child(scope, "metadata")) {
    metadata_name = doc.child_text(metadata->inner(), "name");
    out.header.description = doc.child_text(metadata->inner(), "desc");
    if (auto author = doc.first_child(metadata->inner(), "author")) {
      out.header.author = doc.child_text(author->inner(), "name");
    }
  }
  const auto tracks = doc.child_elements(scope, "trk");
  std::string track_name = tracks.empty() ? std::string() : doc.child_text(tracks.front().inner(), "name");
  std::string route_name;
  if (auto route = doc.first_child(scope, "rte")) route_name = doc.child_text(route->inner(), "name");
  choose_title(out.header, metadata_name, track_name, route_name);

  for (std::size_t ti = 0; ti < tracks.size(); ++ti) {
    const auto segments = doc.child_elements(tracks[ti].inner(), "trkseg");
    for (std::size_t si = 0; si < segments.size(); ++si) {
      const auto trkpts = doc.child_elements(segments[si].inner(), "trkpt");
      for (std::size_t pi = 0; pi < trkpts.size(); ++pi) {
        const auto& element = trkpts[pi];
        PointChildren children = point_children(doc, element.inner());
        PointTexts texts;
        if (children.time) texts.time = doc.inner_markup(*children.time);
        if (children.ele) texts.ele = doc.inner_markup(*children.ele);
        if (children.speed) texts.speed = doc.inner_markup(*children.speed);
        if (children.course) texts.course = doc.inner_markup(*children.course);
        const PointPlace place{static_cast<std::uint32_t>(ti), static_cast<std::uint32_t>(si),
                               static_cast<std::uint32_t>(pi)};
        add_track_point(out, doc.tag_text(element), texts, children.extensions ? &doc : nullptr,
                        children.extensions ? children.extensions->inner() : XmlDocument::Range{}, place);
      }
    }
  }
  return out;
}

// Upper bound of the track points, for reserving: each one opens with "<trkpt" in ordinary files. Found
// through its 'k', a byte far rarer than '<' in a track, looked for 16 bytes at a time.
std::size_t estimate_point_count(std::string_view text) {
  constexpr std::string_view kOpen = "<trkpt";
  constexpr std::size_t kAt = kOpen.find('k');
  std::size_t count = 0;
  auto count_at = [&](std::size_t k) {
    if (gpx_same_text(text.substr(k - kAt, kOpen.size()), kOpen)) ++count;
  };
  std::size_t i = kAt;
#if defined(__SSE2__)
  const __m128i wanted = _mm_set1_epi8('k');
  for (; i < text.size() && text.size() - i >= 16; i += 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
    auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, wanted)));
    for (; mask != 0; mask &= mask - 1) count_at(i + static_cast<std::size_t>(std::countr_zero(mask)));
  }
#endif
  for (; i < text.size(); ++i) {
    if (text[i] == 'k') count_at(i);
  }
  return count;
}

// Which wanted element a streamed element is, judged from its parent's role when it opens.
enum class Role : std::uint8_t {
  kRoot, kOther, kMetadata, kMetadataName, kDesc, kAuthor, kAuthorName, kTrk, kTrackName, kRte, kRouteName,
  kTrkseg, kTrkpt, kTime, kEle, kSpeed, kCourse, kExtensions
};

// One pass over the tags for a document whose elements nest properly inside the root: then each end tag
// closes the innermost open element, which is what matching by name yields, so the result equals the
// forgiving reading. Any irregular nesting gives nullopt and leaves the decision to that reading.
std::optional<GpxRead> stream_gpx(std::string_view text) {
  std::size_t pos = 0;
  std::optional<XmlTag> root;
  while ((root = next_xml_tag(text, pos))) {
    pos = root->next;
    if (!root->closing && !root->name.empty() && xml_name_is(root->name, "gpx")) break;
  }
  if (!root || root->self_closing) return std::nullopt;

  GpxRead out;
  read_root_header(root->text, out.header);
  out.points.reserve(estimate_point_count(text.substr(pos)));
  std::string metadata_name, track_name, route_name;
  struct Seen {
    bool metadata = false, metadata_name = false, desc = false, author = false, author_name = false;
    bool track_name = false, rte = false, route_name = false;
  } seen;
  struct PointSeen {
    bool time = false, ele = false, speed = false, course = false, extensions = false;
  } point_seen;
  std::uint32_t tracks = 0, segments = 0, points_in_segment = 0;
  PointPlace place;
  std::string_view trkpt_text;
  PointTexts texts;
  bool in_extensions = false;
  ExtensionTags extensions(text);

  auto first = [](bool& flag) {
    if (flag) return false;
    flag = true;
    return true;
  };
  // Only the flags of the texts: clearing the whole views would cost a block store per point.
  auto clear_point = [&] {
    point_seen = {};
    texts.time.reset();
    texts.ele.reset();
    texts.speed.reset();
    texts.course.reset();
    extensions.clear();
  };
  auto role_of = [&](Role parent, std::string_view name, bool self_closing) {
    switch (parent) {
      case Role::kRoot:
        if (xml_name_is(name, "metadata") && first(seen.metadata)) return Role::kMetadata;
        if (xml_name_is(name, "trk")) {
          saturating_bump(tracks);
          segments = 0;
          return Role::kTrk;
        }
        if (xml_name_is(name, "rte") && first(seen.rte)) return Role::kRte;
        return Role::kOther;
      case Role::kMetadata:
        if (xml_name_is(name, "name") && first(seen.metadata_name)) return Role::kMetadataName;
        if (xml_name_is(name, "desc") && first(seen.desc)) return Role::kDesc;
        if (xml_name_is(name, "author") && first(seen.author)) return Role::kAuthor;
        return Role::kOther;
      case Role::kAuthor:
        return xml_name_is(name, "name") && first(seen.author_name) ? Role::kAuthorName : Role::kOther;
      case Role::kTrk:
        if (tracks == 1 && xml_name_is(name, "name") && first(seen.track_name)) return Role::kTrackName;
        if (xml_name_is(name, "trkseg")) {
          saturating_bump(segments);
          points_in_segment = 0;
          return Role::kTrkseg;
        }
        return Role::kOther;
      case Role::kRte:
        return xml_name_is(name, "name") && first(seen.route_name) ? Role::kRouteName : Role::kOther;
      case Role::kTrkseg:
        if (!xml_name_is(name, "trkpt")) return Role::kOther;
        place = {tracks - 1, segments - 1, points_in_segment};
        saturating_bump(points_in_segment);
        clear_point();
        return Role::kTrkpt;
      case Role::kTrkpt:
        if (xml_name_is(name, "time") && first(point_seen.time)) return Role::kTime;
        if (xml_name_is(name, "ele") && first(point_seen.ele)) return Role::kEle;
        if (xml_name_is(name, "speed") && first(point_seen.speed)) return Role::kSpeed;
        if (xml_name_is(name, "course") && first(point_seen.course)) return Role::kCourse;
        if (xml_name_is(name, "extensions") && first(point_seen.extensions)) {
          in_extensions = !self_closing;
          return Role::kExtensions;
        }
        return Role::kOther;
      default:
        return Role::kOther;
    }
  };
  auto finish = [&](Role role, std::string_view inner) {
    switch (role) {
      case Role::kMetadataName: metadata_name = trimmed_element_text(inner); break;
      case Role::kDesc: out.header.description = trimmed_element_text(inner); break;
      case Role::kAuthorName: out.header.author = trimmed_element_text(inner); break;
      case Role::kTrackName: track_name = trimmed_element_text(inner); break;
      case Role::kRouteName: route_name = trimmed_element_text(inner); break;
      case Role::kTime: texts.time = inner; break;
      case Role::kEle: texts.ele = inner; break;
      case Role::kSpeed: texts.speed = inner; break;
      case Role::kCourse: texts.course = inner; break;
      case Role::kTrkpt:
        add_track_point(out, trkpt_text, texts, point_seen.extensions ? &extensions : nullptr, extensions.all(),
                        place);
        break;
      default: break;
    }
  };

  struct Frame {
    std::string_view name;
    std::size_t inner_begin;
    std::size_t extension_index;
    Role role;
  };
  std::vector<Frame> stack;

  // The children and end tag of the track point just opened, read with bare tags only ("<name>",
  // "</name>": nearly every point), doing what the loop below does for each tag. Returns the position
  // after the point's end tag, or npos with the point's state as it was at its opening tag when a tag
  // of any other form comes first; the loop below then reads the point.
  constexpr std::size_t kBareDepth = 16;
  Frame open[kBareDepth];  // set up once here rather than at every point
  auto read_bare_point = [&](std::size_t from) -> std::size_t {
    std::size_t depth = 0;
    std::size_t at = from;
    XmlTag tag;
    auto give_up = [&] {
      clear_point();
      in_extensions = false;
      return std::string_view::npos;
    };
    // "</name>" closing the innermost open element, as nearly every end tag is written: compared in place.
    auto read_expected_end = [&](std::size_t lt) {
      const std::string_view name = depth == 0 ? stack.back().name : open[depth - 1].name;
      const std::size_t name_at = lt + 2;
      if (text.size() - lt <= name.size() + 2 || text[lt + 1] != '/' || text[name_at + name.size()] != '>') {
        return false;
      }
      for (std::size_t k = 0; k < name.size(); ++k) {
        if (text[name_at + k] != name[k]) return false;
      }
      // Both views from registers: copying one field into the other just after storing it would stall.
      tag.name = std::string_view(text.data() + name_at, name.size());
      tag.text = std::string_view(text.data() + name_at, name.size());
      tag.start = lt;
      tag.next = name_at + name.size() + 1;
      tag.closing = true;
      tag.self_closing = false;
      return true;
    };
    for (;;) {
      // Tags mostly follow each other without text between them.
      const std::size_t lt = at < text.size() && text[at] == '<' ? at : xml_find_near(text, '<', at);
      if (lt == std::string_view::npos) return give_up();
      if (!read_expected_end(lt) && (!read_bare_xml_tag(text, lt, tag) || tag.name.empty())) return give_up();
      at = tag.next;
      if (!tag.closing) {
        if (depth == kBareDepth) return give_up();
        std::size_t extension_index = XmlDocument::npos;
        if (in_extensions) extension_index = extensions.add(tag);
        const Role parent = depth == 0 ? Role::kTrkpt : open[depth - 1].role;
        const Role role = in_extensions ? Role::kOther : role_of(parent, tag.name, false);
        open[depth++] = {tag.name, tag.next, extension_index, role};
        continue;
      }
      const std::string_view open_name = depth == 0 ? stack.back().name : open[depth - 1].name;
      if (!gpx_same_text(open_name, tag.name) && !ascii_iequals(open_name, tag.name)) return give_up();
      if (depth == 0) {
        stack.pop_back();
        finish(Role::kTrkpt, {});
        return at;
      }
      const Frame& done = open[--depth];
      if (in_extensions) {
        if (done.role == Role::kExtensions) {
          in_extensions = false;
        } else {
          extensions.add(tag);
          extensions.close(done.extension_index);
        }
      }
      finish(done.role, text.substr(done.inner_begin, tag.start - done.inner_begin));
    }
  };
  // Bare reading is given up on a text whose points it keeps failing on.
  std::size_t bare_points = 0, bare_misses = 0;

  // Each tag is taken as returned rather than assigned over the last one, which would copy it.
  for (;;) {
    const std::optional<XmlTag> tag = next_xml_tag(text, pos);
    if (!tag) break;
    pos = tag->next;
    if (tag->closing && !tag->name.empty()) {
      if (stack.empty()) {
        if (!xml_name_is(tag->name, "gpx")) return std::nullopt;
        choose_title(out.header, metadata_name, track_name, route_name);
        return out;
      }
      // Field by field rather than a copy of the frame: it was usually written just before, and a whole
      // copy would stall on store forwarding.
      const Frame& done = stack.back();
      if (done.name != tag->name && !ascii_iequals(done.name, tag->name)) return std::nullopt;
      const Role done_role = done.role;
      const std::size_t inner_begin = done.inner_begin;
      const std::size_t extension_index = done.extension_index;
      stack.pop_back();
      if (in_extensions) {
        if (done_role == Role::kExtensions) {
          in_extensions = false;
        } else {
          extensions.add(*tag);
          extensions.close(extension_index);
        }
      }
      finish(done_role, text.substr(inner_begin, tag->start - inner_begin));
      continue;
    }
    std::size_t extension_index = XmlDocument::npos;
    if (in_extensions) extension_index = extensions.add(*tag);
    if (tag->closing || tag->name.empty()) continue;
    const Role parent = stack.empty() ? Role::kRoot : stack.back().role;
    const Role role = in_extensions ? Role::kOther : role_of(parent, tag->name, tag->self_closing);
    if (role == Role::kTrkpt) trkpt_text = tag->text;
    if (tag->self_closing) {
      finish(role, {});
      continue;
    }
    stack.push_back({tag->name, tag->next, extension_index, role});
    if (role == Role::kTrkpt && bare_misses < 64 + bare_points) {
      const std::size_t after = read_bare_point(pos);
      if (after == std::string_view::npos) {
        ++bare_misses;
      } else {
        ++bare_points;
        pos = after;
      }
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<double> gpx_extension_number(const XmlDocument& doc, XmlDocument::Range range,
                                           std::span<const std::string_view> lower_names) {
  return gpx_extension_number_in(doc, range, lower_names);
}

Result<CanonicalImportRecord> parse_gpx(std::span<const std::uint8_t> bytes, std::string_view file_name,
                                        std::optional<json::Value> metadata_patch) {
  if (bytes.empty()) return fail("GPX import bytes are empty.");
  // Valid UTF-8 is read in place; only other bytes need the decoded copy.
  const std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  std::string decoded;
  std::string_view text = raw;
  if (!bw::validate_utf8(raw)) {
    decoded = bw::decode_utf8_lossy(raw);
    text = decoded;
  }
  std::optional<GpxRead> read = stream_gpx(text);
  if (!read) read = read_gpx_document(text);
  if (!read) return fail("Invalid GPX root element.");
  const GpxHeader& header = read->header;
  const std::uint32_t source_points = read->source_points;
  const std::uint32_t invalid_points = read->invalid_points;
  std::vector<GpxPoint>& points = read->points;
  const ExtensionKeys& extension_keys = read->extension_keys;
  const std::vector<ExtensionValue>& extension_values = read->extension_values;
  if (points.empty()) {
    return fail("GPX has no valid track points: source points=" + std::to_string(source_points) +
                ", invalid core points=" + std::to_string(invalid_points) + ".");
  }

  GpxDerivationCounters derived;
  derive_missing_sog_cog(points, derived);

  // Time order by an index permutation; equal times keep document order.
  std::vector<std::uint32_t> order(points.size());
  std::iota(order.begin(), order.end(), 0u);
  auto earlier = [&](std::uint32_t a, std::uint32_t b) { return points[a].time < points[b].time; };
  if (!std::is_sorted(order.begin(), order.end(), earlier)) std::stable_sort(order.begin(), order.end(), earlier);

  // The core and value columns in one pass over the points, the values narrowed to float with absent
  // values as NaN (as add_optional_float32_value_column does).
  const std::size_t n = points.size();
  CanonicalImportRecord record;
  constexpr std::string_view kFixedKeys[] = {"altitude", "sog", "cog", "heading", "hr", "cad", "atemp", "wtemp",
                                             "track_index", "segment_index", "point_index"};
  std::vector<std::vector<float>> fixed(std::size(kFixedKeys), std::vector<float>(n));
  std::uint32_t missing = 0;
  {
    std::vector<double> ts(n), lat(n), lon(n);
    auto narrow = [](const std::optional<double>& v) { return v ? static_cast<float>(*v) : absent_f32(); };
    auto index = [](std::uint32_t v) { return static_cast<float>(static_cast<double>(v)); };
    for (std::size_t r = 0; r < n; ++r) {
      const GpxPoint& p = points[order[r]];
      ts[r] = static_cast<double>(p.time);
      lat[r] = p.lat;
      lon[r] = p.lon;
      const float values[] = {narrow(p.ele), narrow(p.sog), narrow(p.cog), narrow(p.heading),
                              narrow(p.hr), narrow(p.cad), narrow(p.atemp), narrow(p.wtemp),
                              index(p.track_index), index(p.segment_index), index(p.point_index)};
      for (std::size_t c = 0; c < std::size(kFixedKeys); ++c) fixed[c][r] = values[c];
      if (!p.sog || !p.cog) saturating_bump(missing);
    }
    record.coreColumns.ts = encode_f64_column_bytes(ts);
    record.coreColumns.lat = encode_f64_column_bytes(lat);
    record.coreColumns.lon = encode_f64_column_bytes(lon);
  }
  std::unordered_set<std::string> used_keys;
  for (std::size_t c = 0; c < std::size(kFixedKeys); ++c) {
    const std::size_t before = record.valueColumns.size();
    add_float32_value_column(std::string(kFixedKeys[c]), std::move(fixed[c]), record.schemaColumns,
                             record.valueColumns);
    if (record.valueColumns.size() > before) used_keys.insert(std::string(kFixedKeys[c]));
  }

  {
    const auto& names = extension_keys.names();
    std::vector<std::uint32_t> key_order(names.size());
    std::iota(key_order.begin(), key_order.end(), 0u);
    std::sort(key_order.begin(), key_order.end(), [&](std::uint32_t a, std::uint32_t b) { return names[a] < names[b]; });
    std::vector<std::uint32_t> row_of_point(n);
    for (std::size_t r = 0; r < n; ++r) row_of_point[order[r]] = static_cast<std::uint32_t>(r);
    std::vector<std::vector<std::uint32_t>> values_by_key(names.size());
    for (std::uint32_t v = 0; v < extension_values.size(); ++v) values_by_key[extension_values[v].key].push_back(v);
    for (std::uint32_t key : key_order) {
      std::vector<float> column(n, absent_f32());
      for (std::uint32_t v : values_by_key[key]) {
        column[row_of_point[extension_values[v].point]] = static_cast<float>(extension_values[v].value);
      }
      // An extension named like a fixed column ("altitude", "point_index") keeps its own, suffixed key.
      add_float32_value_column(unique_column_key(names[key], used_keys), std::move(column), record.schemaColumns,
                               record.valueColumns);
    }
  }

  const std::string stem = file_stem_or_default(file_name, kDefaultStem);
  auto [team, boat_number] = team_and_boat_number_from_title(stem);
  json::Array header_lines;
  if (boat_number) header_lines.emplace_back("#Boat:" + std::to_string(*boat_number));
  std::vector<std::string> comments;
  if (auto c = bw::trim(header.creator); !c.empty()) comments.push_back("Creator: " + std::string(c));
  if (auto v = bw::trim(header.version); !v.empty()) comments.push_back("GPX: " + std::string(v));
  if (auto a = bw::trim(header.author); !a.empty()) comments.push_back("Author: " + std::string(a));
  if (auto d = bw::trim(header.description); !d.empty()) comments.emplace_back(d);
  std::string header_comments;
  for (std::size_t i = 0; i < comments.size(); ++i) {
    if (i > 0) header_comments += " | ";
    header_comments += comments[i];
  }

  const GpxPoint& first = points[order.front()];
  const GpxPoint& last = points[order.back()];
  const char* speed_unit = header.knots ? "knots" : "m/s";
  const BearingSourceValue bearings[] = {{"cog", "unknown", std::nullopt}, {"heading", "unknown", std::nullopt}};
  const std::uint32_t valid_points = static_cast<std::uint32_t>(std::min<std::size_t>(n, UINT32_MAX));

  json::Object gpx_meta;
  gpx_meta.insert("creator", header.creator);
  gpx_meta.insert("version", header.version);
  gpx_meta.insert("sourceSpeedUnit", speed_unit);
  gpx_meta.insert("hasTrack", true);
  gpx_meta.insert("pointsTrack", valid_points);
  gpx_meta.insert("pointsTotal", valid_points);
  gpx_meta.insert("derivedSogCount", derived.derived_sog);
  gpx_meta.insert("derivedCogCount", derived.derived_cog);
  gpx_meta.insert("missingSogOrCogCount", missing);

  json::Object meta;
  meta.insert("fileSource", "GPX");
  meta.insert("headerTitle", header.title);
  meta.insert("logName", header.title);
  meta.insert("headerComments", header_comments);
  meta.insert("headerLines", std::move(header_lines));
  meta.insert("teamName", team);
  meta.insert("boatNumber", boat_number ? json::Value(*boat_number) : json::Value());
  meta.insert("timeZone", "UTC");
  meta.insert("originalFileName", std::string(file_name));
  meta.insert("firstTs", first.time);
  meta.insert("lastTs", last.time);
  meta.insert("firstLat", first.lat);
  meta.insert("firstLon", first.lon);
  meta.insert("metadataSchemaVersion", 1u);
  meta.insert("isGpx", true);
  meta.insert("sourceFormat", "gpx");
  meta.insert("importProviderId", "gpx");
  meta.insert("bearingSourceMetadata", build_bearing_source_metadata_value(bearings));
  meta.insert("gpxMeta", std::move(gpx_meta));

  json::Object diagnostics;
  diagnostics.insert("sourceFormat", "gpx");
  diagnostics.insert("sourceSpeedUnit", speed_unit);
  diagnostics.insert("trackPoints", source_points);
  diagnostics.insert("validTrackPoints", valid_points);
  diagnostics.insert("skippedInvalidCorePoints", invalid_points);
  diagnostics.insert("derivedSogCount", derived.derived_sog);
  diagnostics.insert("derivedCogCount", derived.derived_cog);
  diagnostics.insert("missingSogOrCogCount", missing);
  diagnostics.insert("valueColumns", static_cast<std::uint64_t>(record.valueColumns.size()));

  record.meta = json::Value(std::move(meta));
  if (metadata_patch) record.meta = merge_json_object(std::move(record.meta), std::move(*metadata_patch));
  record.diagnostics = json::Value(std::move(diagnostics));
  record.rowCount = valid_points;
  return record;
}

}  // namespace bw::core
