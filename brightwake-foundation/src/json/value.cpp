// Object member order and number normalisation of the JSON value type.
#include "brightwake/json/value.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <iterator>
#include <variant>

#include "brightwake/json/reader.h"
#include "brightwake/json/writer.h"

namespace bw::json {

// Keeps a JSON value as a tag plus one live payload, and keeps object members in a vector sorted
// by key. Arrays and objects may sit in cheaper forms (packed bytes, compact text, a text source,
// members in arrival order), and these turn into the ordinary form when elements or members are
// needed. Payload and tag must change together, because the copy, move and destroy helpers choose
// what to construct or destroy by the tag. Object's find, insert and erase search by bisection, so
// they rely on sorted, unique keys; a value tagged in_order breaks that rule until sort_members
// restores it. A double that is not finite becomes null.
Value::Value(double d) noexcept : bits_(0), tag_(Tag::null) {
  if (std::isfinite(d)) {
    bits_ = std::bit_cast<std::uint64_t>(d);
    tag_ = Tag::floating;
  }
}

Value::Value(std::string_view s) : string_(s), tag_(Tag::string) {}
Value::Value(const char* s) : string_(s), tag_(Tag::string) {}
Value::Value(Array a) noexcept : array_(std::move(a)), tag_(Tag::array) {}
Value::Value(Object o) noexcept : object_(std::move(o)), tag_(Tag::object) {}
Value::Value(CompactText t) noexcept : compact_(std::move(t)), tag_(Tag::compact) {}

// Stores just the pointer and length, so the text must stay alive and unchanged until the value is
// dropped, copied or given its own text by own_lent.
Value Value::lent(std::string_view text) noexcept {
  Value v;
  v.lent_ = LentText{text.data(), text.size()};
  v.tag_ = Tag::lent;
  return v;
}

void Value::own_lent() { *this = Value(as_text()); }

Value Value::from_source(std::shared_ptr<TextSource> source) noexcept {
  Value v;
  new (&v.source_) std::shared_ptr<TextSource>(std::move(source));
  v.tag_ = Tag::sourced;
  return v;
}

namespace {

struct GatheringSink : TextSink {
  std::string text;
  void write(std::string_view piece) override { text += piece; }
};

std::string source_text(const TextSource& source) {
  GatheringSink sink;
  source.write_text(sink);
  // The explicit move matters: a member of a local variable is not moved implicitly on return, so
  // the whole text would be copied.
  return std::move(sink.text);
}

}  // namespace

// Does nothing for other tags. The whole text is gathered before the assignment releases source_,
// and the value ends up compact, not parsed.
void Value::form_source_text() {
  if (tag_ != Tag::sourced) return;
  *this = Value(CompactText{source_text(*source_)});
}

// Moves the members out of the caller's span and keeps their order and any repeated keys. Nothing
// may search object_ by key while the tag is in_order.
Value Value::in_document_order(std::span<Member> members) {
  Value v;
  new (&v.object_) Object();
  v.tag_ = Tag::in_order;
  v.object_.members_.assign(std::make_move_iterator(members.begin()), std::make_move_iterator(members.end()));
  return v;
}

// Sorts and drops repeated keys in one go: members b=1, a=2, b=3 become a=2, b=3.
void Value::sort_members() {
  object_ = Object::from_members(std::move(object_.members_));
  tag_ = Tag::object;
}

// An in_order value shows its members as they arrived, repeats included; otherwise they come in
// key order. The span points into the member vector, so adding or removing members invalidates it.
std::span<Member> Value::document_members() {
  if (tag_ == Tag::in_order) return object_.members_;
  Object& o = as_object();
  return {o.begin(), o.end()};
}

// An empty list becomes a plain empty array, so a value built here with the packed tag has at
// least one byte.
Value::Value(PackedBytes p) noexcept {
  if (p.bytes.empty()) {
    new (&array_) Array();
    tag_ = Tag::array;
  } else {
    new (&packed_) PackedBytes(std::move(p));
    tag_ = Tag::packed;
  }
}

// Constructs into raw storage, so no payload may be live here. A sourced value is copied as its
// compact text and a lent one as an owned string; those two cases set tag_ themselves because the
// copy's form differs from the original's.
void Value::copy_owned(const Value& other) {
  switch (other.tag_) {
    case Tag::string: new (&string_) std::string(other.string_); return;
    case Tag::array: new (&array_) Array(other.array_); return;
    case Tag::object:
    case Tag::in_order: new (&object_) Object(other.object_); return;
    case Tag::packed: new (&packed_) PackedBytes(other.packed_); return;
    case Tag::compact: new (&compact_) CompactText(other.compact_); return;
    case Tag::sourced:
      new (&compact_) CompactText{source_text(*other.source_)};
      tag_ = Tag::compact;
      return;
    case Tag::lent:
      new (&string_) std::string(other.as_text());
      tag_ = Tag::string;
      return;
    default: bits_ = other.bits_; break;
  }
}

// Leaves both tags alone: the caller sets this one, and the other side keeps its tag with a
// moved-from payload that still has to be destroyed.
void Value::move_owned(Value&& other) noexcept {
  switch (other.tag_) {
    case Tag::string: new (&string_) std::string(std::move(other.string_)); break;
    case Tag::array: new (&array_) Array(std::move(other.array_)); break;
    case Tag::object:
    case Tag::in_order: new (&object_) Object(std::move(other.object_)); break;
    case Tag::packed: new (&packed_) PackedBytes(std::move(other.packed_)); break;
    case Tag::compact: new (&compact_) CompactText(std::move(other.compact_)); break;
    case Tag::sourced: new (&source_) std::shared_ptr<TextSource>(std::move(other.source_)); break;
    case Tag::lent: lent_ = other.lent_; break;
    default: bits_ = other.bits_; break;
  }
}

// The tag still names the destroyed payload afterwards, so a new payload or tag must follow before
// anything reads the value. Lent text is not freed, as it belongs to someone else.
void Value::destroy_owned() noexcept {
  switch (tag_) {
    case Tag::string: string_.~basic_string(); break;
    case Tag::array: array_.~Array(); break;
    case Tag::object:
    case Tag::in_order: object_.~Object(); break;
    case Tag::packed: packed_.~PackedBytes(); break;
    case Tag::compact: compact_.~CompactText(); break;
    case Tag::sourced: source_.~shared_ptr(); break;
    default: break;
  }
}

void Value::assign_owned(Value&& other) noexcept {
  if (this == &other) return;
  if (owns()) {
    // The moved value may live inside this one (an element of this array): take it out first.
    Value taken(std::move(other));
    destroy_owned();
    tag_ = taken.tag_;
    if (owns()) move_owned(std::move(taken));
    else bits_ = taken.bits_;
    return;
  }
  tag_ = other.tag_;
  move_owned(std::move(other));
}

Value& Value::operator=(const Value& other) {
  // The copy is complete before the old payload is destroyed, so an exception while copying leaves
  // this value unchanged, and assigning one of its own elements works.
  if (this != &other) *this = Value(other);
  return *this;
}

void Value::throw_wrong_kind() { throw std::bad_variant_access(); }

void Value::open_array() {
  if (tag_ == Tag::packed) unpack();
  else if (tag_ == Tag::sourced) form_source_text();
  // Tested separately rather than as another else, because form_source_text has just turned a
  // sourced value into a compact one that still needs parsing.
  if (tag_ == Tag::compact) parse_compact();
}

void Value::unpack() {
  // The bytes are taken out first, since assigning the new array to this value destroys packed_.
  // Bytes 1 and 255 become the unsigned integers 1 and 255.
  const std::vector<std::uint8_t> bytes = std::move(packed_.bytes);
  Array a;
  a.reserve(bytes.size());
  for (std::uint8_t b : bytes) a.emplace_back(std::uint64_t{b});
  *this = Value(std::move(a));
}

void Value::parse_compact() {
  // The text came from the writer, so it reads back; a damaged one reads as null.
  const std::string text = std::move(compact_.text);
  Value parsed;
  TextReader reader(text);
  // finish must succeed as well, so a valid value followed by leftover text also gives null.
  if (reader.read_value(parsed) && reader.finish()) *this = std::move(parsed);
  else *this = Value();
}

void Value::unpack_all() {
  if (tag_ == Tag::packed) {
    unpack();
    return;
  }
  // Sorting comes first so that the object branch below sees the new tag, and repeated members are
  // dropped before time is spent on their values. Compact and sourced values are left unparsed.
  if (tag_ == Tag::in_order) sort_members();
  if (tag_ == Tag::array) {
    for (Value& e : array_) e.unpack_all();
  } else if (tag_ == Tag::object) {
    for (Member& m : object_) m.value.unpack_all();
  }
}

// The order of the cases matters: each one removes a form that the later ones cannot read, and the
// recursive calls end because the copies no longer have that form.
bool Value::operator==(const Value& other) const {
  if (is_string() && other.is_string()) return as_text() == other.as_text();
  if (tag_ == Tag::sourced || other.tag_ == Tag::sourced) {
    // Compared through copies, which hold the text.
    if (kind() != other.kind()) return false;
    return Value(*this) == Value(other);
  }
  if (tag_ == Tag::in_order || other.tag_ == Tag::in_order) {
    // Compared as the objects they read as, through sorted copies.
    if (kind() != other.kind()) return false;
    Value mine = *this, theirs = other;
    return mine.as_object() == theirs.as_object();
  }
  if (tag_ == Tag::compact || other.tag_ == Tag::compact) {
    const std::string* mine = compact_text();
    const std::string* theirs = other.compact_text();
    if (mine && theirs) return *mine == *theirs;
    if (kind() != other.kind()) return false;
    // Compared through a parsed copy: a comparison leaves both sides as they were.
    Value opened = mine ? *this : other;
    opened.parse_compact();
    return opened == (mine ? other : *this);
  }
  const auto* mine = packed_bytes();
  const auto* theirs = other.packed_bytes();
  if (mine == nullptr && theirs == nullptr) {
    // Numbers with different tags are unequal even at the same value: an integer 1 does not equal
    // a floating 1.0.
    if (tag_ != other.tag_) return false;
    switch (tag_) {
      case Tag::null: return true;
      case Tag::string: return string_ == other.string_;
      case Tag::array: return array_ == other.array_;
      case Tag::object: return object_ == other.object_;
      // Floats compare as numbers (0.0 equals -0.0), the other scalars by their bits.
      case Tag::floating: return as_float() == other.as_float();
      default: return bits_ == other.bits_;
    }
  }
  if (mine && theirs) return *mine == *theirs;
  if (!is_array() || !other.is_array()) return false;
  const std::vector<std::uint8_t>& bytes = mine ? *mine : *theirs;
  // Reading array_ directly is valid here because exactly one side is packed and compact and
  // sourced values were dealt with above, so the other side is a plain array.
  const Array& values = mine ? other.array_ : array_;
  if (bytes.size() != values.size()) return false;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Packed bytes 1, 2 equal an array of unsigned 1, 2, but not one that holds a floating 1.0.
    if (!values[i].is_unsigned() || values[i].as_unsigned() != bytes[i]) return false;
  }
  return true;
}

// Integers beyond 2^53 may be rounded: 9007199254740993 gives 9007199254740992. For other kinds
// out is left untouched.
bool Value::to_double(double& out) const {
  switch (kind()) {
    case Kind::unsigned_integer: out = static_cast<double>(as_unsigned()); return true;
    case Kind::signed_integer: out = static_cast<double>(as_signed()); return true;
    case Kind::floating: out = as_float(); return true;
    default: return false;
  }
}

namespace {
// Objects up to this many members are sorted by insertion, without stable_sort's buffer.
constexpr std::size_t kInsertionSortMembers = 32;

// key_less with the common case, keys that differ in their first byte, decided without a call.
inline bool key_before(const std::string& a, const std::string& b) {
  // The casts keep this in step with key_less: with a signed char, a key starting with byte 0xC3
  // would sort before "z" (0x7A) here, and later searches would miss it.
  if (!a.empty() && !b.empty() && a[0] != b[0]) return static_cast<unsigned char>(a[0]) < static_cast<unsigned char>(b[0]);
  return key_less(a, b);
}

// std::string_view compares as char_traits<char>, which compares as unsigned char: byte order.
auto lower(std::vector<Member>& members, std::string_view key) {
  return std::lower_bound(members.begin(), members.end(), key,
                          [](const Member& m, std::string_view k) { return key_less(m.key, k); });
}
auto lower(const std::vector<Member>& members, std::string_view key) {
  return std::lower_bound(members.begin(), members.end(), key,
                          [](const Member& m, std::string_view k) { return key_less(m.key, k); });
}
}  // namespace

Object::Object(const Object& other) = default;
Object::Object(Object&& other) noexcept = default;
Object& Object::operator=(const Object& other) = default;
Object& Object::operator=(Object&& other) noexcept = default;
Object::~Object() = default;

Value* Object::find(std::string_view key) {
  auto it = lower(members_, key);
  // The search gives the first key not less than the one sought, which may be a different key or
  // the end, so both are checked. The pointer lasts until members are added or removed.
  return (it != members_.end() && it->key == key) ? &it->value : nullptr;
}

const Value* Object::find(std::string_view key) const {
  auto it = lower(members_, key);
  return (it != members_.end() && it->key == key) ? &it->value : nullptr;
}

// An existing key keeps its place and gets the new value; a new one is put where the search
// stopped, shifting later members. The returned reference is invalidated by later insertions.
Value& Object::insert(std::string key, Value value) {
  auto it = lower(members_, key);
  if (it != members_.end() && it->key == key) {
    it->value = std::move(value);
    return it->value;
  }
  it = members_.insert(it, Member{std::move(key), std::move(value)});
  return it->value;
}

// Input that arrives in key order is appended without a search. After a and c, key d is appended,
// b goes through insert to the middle, and a second c replaces the first one's value.
Value& Object::push_back_sorted(std::string key, Value value) {
  if (members_.empty() || key_less(members_.back().key, key)) {
    members_.push_back(Member{std::move(key), std::move(value)});
    return members_.back().value;
  }
  return insert(std::move(key), std::move(value));
}

bool Object::erase(std::string_view key) {
  auto it = lower(members_, key);
  if (it == members_.end() || it->key != key) return false;
  members_.erase(it);
  return true;
}

Object Object::from_members(std::vector<Member> members) {
  Object o;
  auto by_key = [](const Member& a, const Member& b) { return key_before(a.key, b.key); };
  if (members.size() <= kInsertionSortMembers) {
    // Small objects (most records) sort in place; equal keys keep their order.
    for (std::size_t i = 1; i < members.size(); ++i) {
      if (!by_key(members[i], members[i - 1])) continue;
      Member m = std::move(members[i]);
      std::size_t j = i;
      // The comparison is strict, so a member stops behind an equal key. The duplicate pass below
      // depends on this, as the last of a run must be the last given.
      for (; j > 0 && by_key(m, members[j - 1]); --j) members[j] = std::move(members[j - 1]);
      members[j] = std::move(m);
    }
  } else if (!std::is_sorted(members.begin(), members.end(), by_key)) {
    std::stable_sort(members.begin(), members.end(), by_key);
  }
  // Keep the last of each run of equal keys.
  std::size_t out = 0;
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (i + 1 < members.size() && members[i + 1].key == members[i].key) continue;
    // Skipping the case where both indices match avoids moving a member onto itself.
    if (out != i) members[out] = std::move(members[i]);
    ++out;
  }
  members.resize(out);
  o.members_ = std::move(members);
  return o;
}

// Takes the members out of the caller's span; in the small case, dropped duplicates stay there
// unmoved. For keys b, a, b the order becomes 1, 0, 2, then index 0 is skipped because index 2 has
// the same key, leaving a and the later b.
Object Object::take_members(std::span<Member> members) {
  const std::size_t n = members.size();
  if (n > kInsertionSortMembers) {
    return from_members(std::vector<Member>(std::make_move_iterator(members.begin()), std::make_move_iterator(members.end())));
  }
  // The order is sorted as indices (equal keys keep their order), so each member moves once.
  std::uint8_t order[kInsertionSortMembers];
  for (std::size_t i = 0; i < n; ++i) {
    std::size_t j = i;
    for (; j > 0 && key_before(members[i].key, members[order[j - 1]].key); --j) order[j] = order[j - 1];
    order[j] = static_cast<std::uint8_t>(i);
  }
  Object o;
  o.members_.reserve(n);
  for (std::size_t k = 0; k < n; ++k) {
    // Of repeated keys the last one stays.
    // Sorted, so equal unless ordered (mostly told by their first bytes).
    if (k + 1 < n && !key_before(members[order[k]].key, members[order[k + 1]].key)) continue;
    o.members_.push_back(std::move(members[order[k]]));
  }
  return o;
}

std::vector<Member>::const_iterator Object::begin() const { return members_.begin(); }
std::vector<Member>::const_iterator Object::end() const { return members_.end(); }
// Values may be changed through these iterators, but changing a key would break the order that the
// searches need.
std::vector<Member>::iterator Object::begin() { return members_.begin(); }
std::vector<Member>::iterator Object::end() { return members_.end(); }

// Comparing position by position is enough, since both sides are sorted with unique keys;
// insertion order has no effect.
bool Object::operator==(const Object& other) const { return members_ == other.members_; }

Object make_object(std::initializer_list<std::pair<std::string_view, Value>> members) {
  Object o;
  o.reserve(members.size());
  // Elements of an initializer list are const, so each value is copied. A repeated key keeps its
  // last value.
  for (const auto& [k, v] : members) o.insert(std::string(k), v);
  return o;
}

}  // namespace bw::json
