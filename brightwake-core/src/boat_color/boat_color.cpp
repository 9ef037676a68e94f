// Boat colours and their outlines.
#include "brightwake/core/boat_color/boat_color.h"

#include <cmath>

#include "brightwake/core/embedded/builtin_document.h"
#include "brightwake/embedded/core_documents.h"
#include "brightwake/json/reader.h"

namespace bw::core {

namespace {

// Boat numbers are page numbers: whole and at most 2^53 - 1.
constexpr double kMaxSafeInteger = 9007199254740991.0;

// A parse failure travels back in the Result, so the caller that holds the document decides what
// to do with it.
Result<json::Value> load_policy() { return json::parse(embedded::boat_color_policy_json()); }

// Returns 0 to 15, or -1 for a character that is not a hex digit; parse_hex_color relies on the
// negative value to reject bad text.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Undoes the sRGB transfer curve for a channel from 0 to 1: a straight segment near black, a power
// curve above it. Luminance weights apply only to these linear values.
double linear_channel(double x) { return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4); }

// "#abc" -> "#AABBCC"; the text is already checked.
std::string normalized_color(std::string_view text) {
  std::string out = "#";
  for (std::size_t i = 1; i < text.size(); ++i) {
    const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
    out.push_back(c);
    // The short form doubles each digit, so "#abc" grows to seven characters while a
    // seven-character text keeps its length.
    if (text.size() == 4) out.push_back(c);
  }
  return out;
}

// A policy number or text the built-in document always holds: without it the build is broken.
[[noreturn]] void policy_defect(std::string_view key, std::string_view what) {
  // Because this never returns, the callers below can dereference the pointer straight after their
  // check.
  stop_on_build_defect("boat color policy: " + std::string(key) + " must be " + std::string(what));
}
double policy_number(const json::Value& policy, std::string_view key) {
  const json::Value* v = policy.find(key);
  if (v == nullptr || !v->is_number()) policy_defect(key, "a number");
  // The reader keeps unsigned, signed and floating numbers apart, so each kind is read through its
  // own accessor before widening to double.
  if (v->is_unsigned()) return static_cast<double>(v->as_unsigned());
  if (v->is_signed()) return static_cast<double>(v->as_signed());
  return v->as_float();
}
std::string policy_text(const json::Value& policy, std::string_view key) {
  const json::Value* v = policy.find(key);
  if (v == nullptr || !v->is_string()) policy_defect(key, "a text");
  return v->as_string();
}
// The palette slot (1-based) whose boats take the neutral colour.
double neutral_slot(const json::Value& policy) {
  const double slot = policy_number(policy, "neutralSlot");
  // Written as a negated comparison so that NaN is rejected too. Zero passes, and since slots
  // count from 1 it matches no boat.
  if (!(slot >= 0) || std::floor(slot) != slot) policy_defect("neutralSlot", "a whole non-negative number");
  return slot;
}
// The returned reference points into the policy, which must outlive it. The non-empty check also
// keeps the modulo in resolve_boat_style from dividing by zero.
const json::Array& palette(const json::Value& policy) {
  const json::Value* v = policy.find("palette");
  if (v == nullptr || !v->is_array() || v->as_array().empty()) policy_defect("palette", "a non-empty list of texts");
  for (const json::Value& slot : v->as_array()) {
    if (!slot.is_string()) policy_defect("palette", "a non-empty list of texts");
  }
  return v->as_array();
}

// A JSON number that is a whole boat number from 1 to 2^53 - 1.
std::optional<std::uint64_t> safe_boat_number(const json::Value& v) {
  if (v.is_unsigned()) {
    const std::uint64_t n = v.as_unsigned();
    if (n >= 1 && static_cast<double>(n) <= kMaxSafeInteger) return n;
    return std::nullopt;
  }
  if (v.is_float()) {
    const double d = v.as_float();
    // Accepts 3.0 as 3 but refuses 3.5. The range test comes before the cast, since converting an
    // out-of-range double to an integer is undefined; NaN fails the first comparison.
    if (d >= 1 && d <= kMaxSafeInteger && std::floor(d) == d) return static_cast<std::uint64_t>(d);
  }
  return std::nullopt;
}

}  // namespace

const json::Value& boat_color_policy() {
  // Function-local static: the document is set up on the first call and then shared, so references
  // into it stay usable between calls.
  static const RequiredBuiltinDocument<json::Value> document("boat color policy", load_policy);
  return document.get();
}

const json::RecordSpec& BoatStyle::json_record() {
  using json::field;
  static const json::RecordSpec record_spec("BoatStyle", {
                                                             field("fill", &BoatStyle::fill),
                                                             field("outline", &BoatStyle::outline),
                                                             field("outlineOpacity", &BoatStyle::outline_opacity),
                                                             field("outlineWidth", &BoatStyle::outline_width),
                                                         });
  return record_spec;
}

Result<RgbColor> parse_hex_color(std::string_view text) {
  if (!text.starts_with('#') || (text.size() != 4 && text.size() != 7)) return fail("color requires #RRGGBB");
  // Length is checked first, so the expanded text has exactly six digits and the indexing below
  // stays in bounds. Pairs sit at 1-2, 3-4 and 5-6; "AA" gives (10 * 16 + 10) / 255, about 0.667.
  const std::string full = normalized_color(text);
  double channels[3];
  for (int i = 0; i < 3; ++i) {
    const int hi = hex_digit(full[1 + 2 * i]);
    const int lo = hex_digit(full[2 + 2 * i]);
    if (hi < 0 || lo < 0) return fail("invalid color");
    channels[i] = (hi * 16 + lo) / 255.0;
  }
  return RgbColor{channels[0], channels[1], channels[2]};
}

Result<double> relative_luminance(std::string_view color) {
  auto rgb = parse_hex_color(color);
  if (!rgb.ok()) return fail(rgb.error());
  const RgbColor& c = rgb.value();
  // The weights add up to 1, so black gives 0 and white gives 1.
  return 0.2126 * linear_channel(c.r) + 0.7152 * linear_channel(c.g) + 0.0722 * linear_channel(c.b);
}

// Symmetric in its arguments. Equal luminances give 1, black against white gives 1.05 / 0.05 = 21,
// and the 0.05 keeps the divisor above zero.
double contrast_ratio(double a, double b) { return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05); }

// Bad request data comes back as a failed Result, while a missing or mistyped policy entry goes
// through policy_defect and does not return.
Result<BoatStyle> resolve_boat_style(const json::Value& request) {
  const json::Value& policy = boat_color_policy();

  const json::Value* background = request.find("background");
  if (background == nullptr || !background->is_string()) return fail("boat style requires a background");
  auto background_luminance = relative_luminance(background->as_string());
  if (!background_luminance.ok()) return fail(background_luminance.error());
  const double bg = background_luminance.value();

  const std::string neutral_dark = policy_text(policy, "neutralDark");
  const std::string neutral_light = policy_text(policy, "neutralLight");
  // Picks whichever neutral contrasts more with the background; a tie goes to the light one.
  auto better_neutral = [&]() -> Result<std::string> {
    auto dark = relative_luminance(neutral_dark);
    auto light = relative_luminance(neutral_light);
    if (!dark.ok()) return fail(dark.error());
    if (!light.ok()) return fail(light.error());
    return contrast_ratio(dark.value(), bg) > contrast_ratio(light.value(), bg) ? neutral_dark : neutral_light;
  };

  std::string color;
  // A boat number takes precedence over a colour. If it is present but invalid the request fails,
  // without falling back to "color".
  if (const json::Value* number = request.find("boatNumber")) {
    const auto n = safe_boat_number(*number);
    if (!n) return fail("boat number must be a positive safe integer");
    const json::Array& slots = palette(policy);
    // Numbers wrap around the palette: with 8 slots, boat 1 gets index 0, boat 8 index 7 and boat
    // 9 index 0 again. The number is at least 1, so the subtraction cannot wrap.
    const std::size_t index = static_cast<std::size_t>((*n - 1) % slots.size());
    if (static_cast<double>(index + 1) == neutral_slot(policy)) {
      auto neutral = better_neutral();
      if (!neutral.ok()) return fail(neutral.error());
      color = std::move(neutral).value();
    } else {
      color = slots[index].as_string();
    }
  } else {
    const json::Value* given = request.find("color");
    if (given == nullptr || !given->is_string()) return fail("boat style requires a positive boat number or color");
    color = given->as_string();
  }
  // Palette entries and requested colours both pass through here, and this must precede
  // normalized_color, which does no checking.
  if (auto parsed = parse_hex_color(color); !parsed.ok()) return fail(parsed.error());
  color = normalized_color(color);
  // A request naming either neutral gets the one that suits the background, not necessarily the
  // one named. The match is on exact text, hence the normalizing first.
  if (color == neutral_dark || color == neutral_light) {
    auto neutral = better_neutral();
    if (!neutral.ok()) return fail(neutral.error());
    color = std::move(neutral).value();
  }

  // All four numbers are read before the outline decision, so a defective entry shows up even for
  // a style that needs no outline.
  const double text_trigger = policy_number(policy, "textTriggerRatio");
  const double line_trigger = policy_number(policy, "lineTriggerRatio");
  const double outline_width = policy_number(policy, "outlineWidth");
  const double outline_opacity = policy_number(policy, "outlineOpacity");
  // A request without a text "kind" is held to the text trigger.
  double trigger = text_trigger;
  if (const json::Value* kind = request.find("kind"); kind != nullptr && kind->is_string()) {
    const std::string& k = kind->as_string();
    if (k == "line" || k == "shape") trigger = line_trigger;
    else if (k != "text") return fail("invalid boat style kind");
  }

  auto fill_luminance = relative_luminance(color);
  if (!fill_luminance.ok()) return fail(fill_luminance.error());
  const double fill = fill_luminance.value();
  BoatStyle style;
  style.fill = color;
  // A contrast equal to the trigger gets no outline; the outline members then keep their BoatStyle
  // defaults.
  if (trigger > contrast_ratio(fill, bg)) {
    // The outline must stand out from both fill and background, so each candidate is scored by its
    // weaker contrast. With fill 0.5 and background 0.4, black scores min(11, 9) = 9 and white
    // min(1.91, 2.33) = 1.91, so black wins. Ties also go to black.
    const double against_black = std::min(contrast_ratio(fill, 0.0), contrast_ratio(bg, 0.0));
    const double against_white = std::min(contrast_ratio(fill, 1.0), contrast_ratio(bg, 1.0));
    style.outline = against_black >= against_white ? "#000000" : "#FFFFFF";
    style.outline_width = outline_width;
    style.outline_opacity = outline_opacity;
  }
  return style;
}

}  // namespace bw::core
