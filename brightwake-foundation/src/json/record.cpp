// The record algorithms shared by every described record: object and array forms, presence rules,
// enumerations and the refusal texts of parsed values.
#include "brightwake/json/record.h"

#include <algorithm>
#include <cassert>

namespace bw::json {

namespace {

// Offsets count bytes from the start of the outermost record, so the pointer is stepped as char.
// For a field taken from an embedded record, with_embedded_fields has already added the place of
// that record.
char* field_at(void* record, const Field& f) { return static_cast<char*>(record) + f.offset; }
const char* field_at(const void* record, const Field& f) { return static_cast<const char*>(record) + f.offset; }

// The order of the lookup table: "id" comes before "abc" because it is shorter, and bytes decide
// only between keys of equal length. The sort in RecordSpec and the binary search in find must
// both use this order, or the search misses keys that are there.
bool by_length_then_bytes(std::string_view a, std::string_view b) {
  return a.size() != b.size() ? a.size() < b.size() : a < b;
}

bool omitted(const Field& f, const void* record) {
  const void* p = field_at(record, f);
  switch (f.write) {
    case WriteRule::always: return false;
    case WriteRule::omit_when_absent: return f.codec->is_absent(p);
    case WriteRule::omit_when_empty: return f.codec->is_empty(p);
    case WriteRule::omit_when_false: return f.codec->is_false(p);
    // The predicate is given the record the field was declared in, not the field itself. For an
    // embedded field, omit_base leads from the outer record to the inner one.
    case WriteRule::omit_when: return f.omit(static_cast<const char*>(record) + f.omit_base);
  }
  return false;
}

std::string backquoted(std::string_view prefix, std::string_view name) {
  std::string s(prefix);
  s += " `";
  s += name;
  s += '`';
  return s;
}

// The names offered are the fields' own keys. Aliases are accepted when reading but are not listed
// here.
std::string unknown_field_text(const RecordSpec& record_spec, std::string_view key) {
  std::string s = backquoted("unknown field", key);
  if (record_spec.fields().empty()) s += ", there are no fields";
  else s += ", expected " + record_spec.key_list();
  return s;
}

// Names must match byte for byte. The answer is the position in the list, which the enumeration
// readers hand on as the index, or -1 when no name matches.
int find_name(std::span<const std::string_view> names, std::string_view text) {
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == text) return static_cast<int>(i);
  return -1;
}

// Fields seen in one object, by index.
class SeenSet {
 public:
  // The index is not checked and has to be below kMaxFields. Field 70, for example, is bit 6 of
  // word 1.
  bool test(std::size_t i) const { return (words_[i / 64] >> (i % 64)) & 1u; }
  void set(std::size_t i) { words_[i / 64] |= std::uint64_t{1} << (i % 64); }

 private:
  // The division drops any remainder, so kMaxFields has to be a multiple of 64 for each field to
  // have a bit.
  std::uint64_t words_[RecordSpec::kMaxFields / 64] = {};
};

// Chooses between two wordings of the same refusals in describe_found, read_record_value and
// read_enum_value; the last also accepts an empty object as a unit while it is set. Being per
// thread, it does not change what other threads report.
thread_local bool host_content_wording = false;

}  // namespace

std::string duplicate_field_text(std::string_view key) { return backquoted("duplicate field", key); }

std::string unknown_variant_text(std::span<const std::string_view> names, std::string_view text) {
  return backquoted("unknown variant", text) + ", expected " + choice_list(names);
}

std::string invalid_length_text(std::size_t n, std::string_view expected) {
  std::string s = "invalid length ";
  write_u64(n, s);
  s += ", expected ";
  s += expected;
  return s;
}

// The previous setting is kept and put back, so guards may nest: when an inner one ends, the outer
// one's wording still holds. A guard has to end on the thread that made it, since the flag belongs
// to that thread.
HostContentWording::HostContentWording() : outer_(host_content_wording) { host_content_wording = true; }
HostContentWording::~HostContentWording() { host_content_wording = outer_; }

// ---- Refusal texts ----

std::string describe_float(double value) {
  std::string s;
  write_f64(value, s);
  return s;
}

std::string describe_found(const Value& value) {
  switch (value.kind()) {
    case Kind::null: return host_content_wording ? "unit value" : "null";
    case Kind::boolean: return value.as_bool() ? "boolean `true`" : "boolean `false`";
    case Kind::unsigned_integer: {
      std::string s = "integer `";
      write_u64(value.as_unsigned(), s);
      return s + "`";
    }
    case Kind::signed_integer: {
      std::string s = "integer `";
      write_i64(value.as_signed(), s);
      return s + "`";
    }
    case Kind::floating: return "floating point `" + describe_float(value.as_float()) + "`";
    case Kind::string: {
      std::string s = "string ";
      write_string(value.as_string(), s);
      return s;
    }
    case Kind::array: return "sequence";
    case Kind::object: return "map";
  }
  // Reached only if the kind is none of those listed, as each case above returns.
  return "null";
}

std::string invalid_type_text(const Value& found, std::string_view expected) {
  std::string s = "invalid type: " + describe_found(found) + ", expected ";
  s += expected;
  return s;
}

// One name gives `a`, two give `a` or `b`, and more give one of `a`, `b`, `c`. An empty list would
// give a bare "one of ", which is why RecordSpec asks for its key list only when it has keys.
std::string choice_list(std::span<const std::string_view> names) {
  std::string s;
  if (names.size() == 1) return "`" + std::string(names[0]) + "`";
  if (names.size() == 2) return "`" + std::string(names[0]) + "` or `" + std::string(names[1]) + "`";
  s = "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) s += ", ";
    s += '`';
    s += names[i];
    s += '`';
  }
  return s;
}

// ---- Record description ----

namespace {

bool lists(std::span<const std::string_view> keys, std::string_view key) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// The rows with every embedding row replaced by the fields it takes, placed within the outer record.
std::vector<Field> with_embedded_fields(std::vector<Field> rows) {
  if (std::none_of(rows.begin(), rows.end(), [](const Field& f) { return f.embedded != nullptr; })) return rows;
  std::vector<Field> out;
  out.reserve(rows.size());
  for (Field& row : rows) {
    if (row.embedded == nullptr) {
      out.push_back(std::move(row));
      continue;
    }
    // The inner record's fields were flattened when its own description was built, so one pass is
    // enough however deep the embedding goes.
    const std::vector<Field>& inner = row.embedded().fields();
    // Used only by the asserts below, so it stands unused in builds that leave them out.
    [[maybe_unused]] const auto known = [&inner](std::string_view key) {
      return std::any_of(inner.begin(), inner.end(), [key](const Field& f) { return f.key == key; });
    };
    // A key that names no inner field would otherwise go unnoticed: the filter below would simply
    // match nothing for it, and a rename would have no effect.
    assert(std::all_of(row.embedded_keys.begin(), row.embedded_keys.end(), known));
    assert(std::all_of(row.renamed.begin(), row.renamed.end(), [&](const auto& r) { return known(r.first); }));
    for (const Field& field : inner) {
      // An empty list of keys takes all the inner fields.
      if (!row.embedded_keys.empty() && !lists(row.embedded_keys, field.key)) continue;
      Field f = field;
      // Compared with the inner field's own key and not with f.key, which may have changed
      // already. Two fields can therefore swap names, a to b and b to a, without one rename
      // feeding the next.
      for (const auto& [key, wire_key] : row.renamed)
        if (field.key == key) f.key = wire_key;
      // Both places now count from the outer record. A field at 8 inside a record embedded at 24
      // ends up at 32.
      f.offset += row.offset;
      f.omit_base += row.offset;
      // The offset no longer fits a prototype of the inner record, so the embedding row's
      // prototype replaces it. field_default adds the two together and needs them to speak of the
      // same record.
      f.prototype = row.prototype;
      out.push_back(std::move(f));
    }
  }
  return out;
}

}  // namespace

// Prepares once what each read needs: the flattened fields, the refusal texts, a sorted table of
// keys and aliases, and each field's successor in byte order. The tables hold indices into
// fields_, so its order must not change once they are built.
RecordSpec::RecordSpec(std::string_view name, std::vector<Field> fields)
    : name_(name), fields_(with_embedded_fields(std::move(fields))) {
  // SeenSet has room for kMaxFields bits and does not check its index, so the number of fields is
  // held to that here.
  assert(fields_.size() <= kMaxFields);
  expected_ = "struct ";
  expected_ += name_;
  expected_length_ = expected_ + " with ";
  write_u64(fields_.size(), expected_length_);
  expected_length_ += fields_.size() == 1 ? " element" : " elements";
  std::vector<std::string_view> keys;
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    keys.push_back(fields_[i].key);
    lookup_.push_back({fields_[i].key, static_cast<int>(i)});
    // An alias leads to the same index as the key, so an object giving both the key and its alias
    // counts as repeating the field.
    for (std::string_view a : fields_[i].aliases) lookup_.push_back({a, static_cast<int>(i)});
  }
  std::sort(lookup_.begin(), lookup_.end(),
            [](const KeyEntry& a, const KeyEntry& b) { return by_length_then_bytes(a.key, b.key); });
  if (!keys.empty()) key_list_ = choice_list(keys);
  std::vector<std::size_t> by_key(fields_.size());
  for (std::size_t i = 0; i < by_key.size(); ++i) by_key[i] = i;
  std::sort(by_key.begin(), by_key.end(), [&](std::size_t a, std::size_t b) { return fields_[a].key < fields_[b].key; });
  // Slot i holds the field whose key follows field i's in byte order. The extra slot at the end
  // holds the first of them, and the last field points to fields_.size(), meaning none. With
  // "type", "id" and "name" declared in that order, the byte order is 1, 2, 0 and the table
  // becomes 3, 2, 0, 1.
  next_by_key_.assign(fields_.size() + 1, fields_.size());
  std::size_t before = fields_.size();
  for (const std::size_t i : by_key) {
    next_by_key_[before] = i;
    before = i;
  }
}

// Callers pass the index after the last field found as `hint` and that field itself as `last`, or
// fields_.size() before any was found. Both are only guesses, compared with the key before they
// are taken. Aliases are found by the binary search alone.
int RecordSpec::find(std::string_view key, std::size_t hint, std::size_t last) const {
  // Documents mostly carry keys in declaration order, or in byte order as a writer that sorts its
  // keys puts them: the field after the last one in either order is tried first.
  if (hint < fields_.size() && fields_[hint].key == key) return static_cast<int>(hint);
  if (last < next_by_key_.size()) {
    const std::size_t next = next_by_key_[last];
    if (next < fields_.size() && fields_[next].key == key) return static_cast<int>(next);
  }
  auto it = std::lower_bound(lookup_.begin(), lookup_.end(), key, [](const KeyEntry& e, std::string_view k) {
    return by_length_then_bytes(e.key, k);
  });
  // The search stops at the first entry not below the key, which may be a different key, so
  // equality still has to be tested.
  if (it != lookup_.end() && it->key == key) return it->field;
  return -1;
}

// ---- Reading from text ----

namespace {
bool read_record_members_text(const RecordSpec& record_spec, void* record, TextReader& r);
}  // namespace

bool read_record_text(const RecordSpec& record_spec, void* record, TextReader& r) {
  // A rule is switched on only where the record asks for it and the reader does not follow it yet.
  // The record that switched it on is then the one to switch it off, and a nested record with the
  // same rule leaves it in force for the rest of the outer one.
  const bool minus_zero = record_spec.reads_minus_zero_as_float() && !r.minus_zero_is_float();
  const bool wide = record_spec.reads_wide_integers_as_integers() && !r.wide_integers_are_integers();
  if (!minus_zero && !wide) return read_record_members_text(record_spec, record, r);
  // The record's own number rules hold while it (and what it nests) is read.
  if (minus_zero) r.read_minus_zero_as_float(true);
  if (wide) r.read_wide_integers_as_integers(true);
  // The result is held back so that the number rules are restored after a failed read too.
  const bool ok = read_record_members_text(record_spec, record, r);
  if (minus_zero) r.read_minus_zero_as_float(false);
  if (wide) r.read_wide_integers_as_integers(false);
  return ok;
}

namespace {
// After a record's last field: skips the surplus elements and refuses the array by its length.
bool refuse_surplus_elements(TextReader& r, std::size_t count) {
  if (!r.skip_rest_of_array(count, count == 0)) return false;
  return r.fail_here(invalid_length_text(count, "fewer elements in array"));
}

// Takes a record as an object, with fields found by key in whatever order they come, or as an
// array, with fields in declared order. A failure returns at once, and fields read before it keep
// their new values.
bool read_record_members_text(const RecordSpec& record_spec, void* record, TextReader& r) {
  const auto& fields = record_spec.fields();
  // Unlike the number rules in read_record_text, nothing here switches these two off again when
  // the record ends.
  if (record_spec.counts_skipped_nesting()) r.count_skipped_nesting();
  if (record_spec.checks_skipped_values()) r.check_skipped_values();
  int c = r.peek_token();
  if (c == '{') {
    if (!r.begin_object(record_spec.expected())) return false;
    SeenSet seen;
    bool first = true, has = false;
    std::string_view key;
    std::size_t hint = 0;
    // Before the first key this picks the extra slot of the byte-order table, which leads to the
    // first key in that order.
    std::size_t last = fields.size();
    for (;;) {
      if (!r.next_key(first, has, key)) return false;
      if (!has) break;
      int idx = record_spec.find(key, hint, last);
      if (idx < 0) {
        // Refused before the colon and the value are read, so the error is placed at the key.
        if (record_spec.denies_unknown_keys()) return r.fail_here(unknown_field_text(record_spec, key));
        if (!r.member_colon() || !r.skip_value()) return false;
        continue;
      }
      const Field& f = fields[static_cast<std::size_t>(idx)];
      // Where the reader keeps the last of repeated fields, the later value is read into the same
      // field over the earlier one.
      if (seen.test(static_cast<std::size_t>(idx)) && !r.keeps_last_of_repeated_fields()) {
        return r.fail_here(duplicate_field_text(f.key));
      }
      seen.set(static_cast<std::size_t>(idx));
      if (!r.member_colon() || !f.codec->read_text(field_at(record, f), r)) return false;
      hint = static_cast<std::size_t>(idx) + 1;
      last = static_cast<std::size_t>(idx);
    }
    // The closing brace is taken before the missing-field check, which is positioned after it.
    if (!r.end_object()) return false;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (seen.test(i)) continue;
      const Field& f = fields[i];
      if (f.presence == Presence::required) return r.fail_here(backquoted("missing field", f.key));
      // Of several missing required fields, the first declared is reported. A field that is
      // neither required nor optional keeps what the caller's record already held.
      if (f.presence == Presence::optional) f.codec->set_absent(field_at(record, f));
    }
    return true;
  }
  if (c == '[') {
    if (!r.begin_array(record_spec.expected())) return false;
    bool first = true, has = true;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      const Field& f = fields[i];
      // Once the array has ended, next_element is not called again: the remaining turns only ask
      // whether each field may be left out.
      if (has && !r.next_element(first, has)) return false;
      if (!has) {
        if (record_spec.may_leave_out(f)) continue;
        // The bracket is taken first, so the error stands after the array. The length reported is
        // the position of the first field that could not be left out.
        if (!r.end_array()) return false;
        return r.fail_here(invalid_length_text(i, record_spec.expected_length()));
      }
      if (!f.codec->read_text(field_at(record, f), r)) return false;
    }
    if (r.counts_surplus_elements() && r.peek_token() != ']') return refuse_surplus_elements(r, fields.size());
    return r.end_array();
  }
  if (c < 0) return r.fail_at_next("EOF while parsing a value");
  return r.invalid_type(record_spec.expected());
}
}  // namespace

// Accepts the bare name or an object with that name as its single key. `index` is written only on
// success.
bool read_enum_text(std::span<const std::string_view> names, std::size_t& index, TextReader& r,
                    NonNullMember non_null) {
  int c = r.peek_token();
  if (c == '"') {
    std::string_view text;
    if (!r.read_string_view(text)) return false;
    int i = find_name(names, text);
    if (i < 0) return r.fail_here(unknown_variant_text(names, text));
    index = static_cast<std::size_t>(i);
    return true;
  }
  if (c == '{') {
    // The map form: one member whose key names the member and whose value is null.
    if (!r.begin_object("string or map")) return false;
    std::string_view text;
    // The key is read directly because only one member is allowed. An empty object has no quote
    // here and is refused for want of a variant identifier.
    if (r.peek_token() == '"') {
      if (!r.read_string_view(text)) return false;
    } else {
      if (r.peek_token() < 0) return r.fail_at_next("EOF while parsing a value");
      return r.invalid_type("variant identifier");
    }
    int i = find_name(names, text);
    if (i < 0) return r.fail_here(unknown_variant_text(names, text));
    if (!r.member_colon()) return false;
    const int v = r.peek_token();
    // With this setting, a value that cannot begin `null` is refused where it starts. Otherwise,
    // and at the end of the text, read_unit words the refusal.
    if (non_null == NonNullMember::expected_value && v >= 0 && v != 'n') return r.fail_at_next("expected value");
    if (!r.read_unit("unit")) return false;
    int e = r.peek_token();
    // The index is set only once the object has closed. The trailing `true` matters: the
    // assignment alone would yield 0 for the first name and read as a failure.
    if (e == '}') return r.end_object() && (index = static_cast<std::size_t>(i), true);
    if (e < 0) return r.fail_here("EOF while parsing an object");
    // A second member ends up here, at its comma.
    return r.fail_here("expected value");
  }
  if (c < 0) return r.fail_at_next("EOF while parsing a value");
  return r.fail_at_next("expected value");
}

// ---- Reading from a parsed value ----

bool read_record_value(const RecordSpec& record_spec, void* record, Value&& value, std::string& error) {
  const auto& fields = record_spec.fields();
  if (value.is_object()) {
    SeenSet seen;
    std::size_t hint = 0;
    std::size_t last = fields.size();
    // Document order, repeats kept where the value was read so: a named key given twice is refused.
    for (Member& m : value.document_members()) {
      int idx = record_spec.find(m.key, hint, last);
      if (idx < 0) {
        if (record_spec.denies_unknown_keys()) {
          error = unknown_field_text(record_spec, m.key);
          return false;
        }
        // The guesses for find stay as they were, so an unknown key between two known ones does
        // not spoil them.
        continue;
      }
      const Field& f = fields[static_cast<std::size_t>(idx)];
      // A repeat is refused outright here; there is no setting to keep the last one, as the text
      // reader has.
      if (seen.test(static_cast<std::size_t>(idx))) {
        error = duplicate_field_text(f.key);
        return false;
      }
      seen.set(static_cast<std::size_t>(idx));
      // The member's tree is given back once read.
      Value taken = std::move(m.value);
      // The members are moved out one by one, so the caller must not count on the value's contents
      // afterwards, even when the read fails.
      if (!f.codec->read_value(field_at(record, f), std::move(taken), error)) return false;
      hint = static_cast<std::size_t>(idx) + 1;
      last = static_cast<std::size_t>(idx);
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (seen.test(i)) continue;
      const Field& f = fields[i];
      if (f.presence == Presence::required) {
        error = backquoted("missing field", f.key);
        return false;
      }
      if (f.presence == Presence::optional) f.codec->set_absent(field_at(record, f));
    }
    return true;
  }
  if (value.is_array()) {
    Array& a = value.as_array();
    for (std::size_t i = 0; i < fields.size(); ++i) {
      const Field& f = fields[i];
      // Take three fields and an array of one element, where the second field may be left out but
      // the third may not. The length reported is 2, the third field's position, or 1, the
      // elements given, under host content wording.
      if (i >= a.size()) {
        if (record_spec.may_leave_out(f)) continue;
        // Host command content counts the elements given; other readers the missing position.
        error = invalid_length_text(host_content_wording ? a.size() : i, record_spec.expected_length());
        return false;
      }
      if (!f.codec->read_value(field_at(record, f), std::move(a[i]), error)) return false;
    }
    // Checked after the fields are read, so a bad element among them is reported before the
    // surplus. Four elements for two fields give "invalid length 4, expected 2 elements in
    // sequence" under host content wording and "invalid length 4, expected fewer elements in
    // array" otherwise.
    if (a.size() > fields.size()) {
      if (host_content_wording) {
        std::string expected;
        write_u64(fields.size(), expected);
        expected += fields.size() == 1 ? " element in sequence" : " elements in sequence";
        error = invalid_length_text(a.size(), expected);
      } else {
        error = invalid_length_text(a.size(), "fewer elements in array");
      }
      return false;
    }
    return true;
  }
  error = invalid_type_text(value, record_spec.expected());
  return false;
}

Result<std::map<std::string, std::string>> string_map_from_value_object(Value object) {
  return read_contract_from_value<std::map<std::string, std::string>>(std::move(object));
}

bool read_enum_value(std::span<const std::string_view> names, std::size_t& index, Value&& value,
                     std::string& error) {
  // Both point into `value`, which is not moved from here, so they hold to the end. `unit` stays
  // null for the bare string form, which has no member value to check.
  const std::string* text = nullptr;
  const Value* unit = nullptr;
  if (value.is_string()) {
    text = &value.as_string();
  } else if (value.is_object()) {
    // One pair: a key given twice is two pairs.
    const std::span<Member> pairs = value.document_members();
    if (pairs.size() != 1) {
      error = "invalid value: map, expected map with a single key";
      return false;
    }
    text = &pairs.front().key;
    unit = &pairs.front().value;
  } else {
    error = invalid_type_text(value, "string or map");
    return false;
  }
  // The name is checked before the member's value, so an unknown name with a wrong value is
  // reported as an unknown variant.
  int i = find_name(names, *text);
  if (i < 0) {
    error = unknown_variant_text(names, *text);
    return false;
  }
  // The one member's value stands for nothing: null, or inside host command content also an empty
  // object.
  const bool empty_map = unit && unit->is_object() && unit->as_object().size() == 0;
  if (unit && !unit->is_null() && !(host_content_wording && empty_map)) {
    error = invalid_type_text(*unit, "unit");
    return false;
  }
  index = static_cast<std::size_t>(i);
  return true;
}

// An integer above the limit is an invalid value, and anything else is an invalid type. With a
// limit of 255, 300 is refused as "invalid value: integer `300`", while a string is refused as an
// invalid type. `out` is left alone on failure.
bool unsigned_from_value(const Value& v, std::uint64_t max, std::string_view word, std::uint64_t& out,
                         std::string& error) {
  if (v.is_unsigned() && v.as_unsigned() <= max) {
    out = v.as_unsigned();
    return true;
  }
  if (v.is_integer()) error = "invalid value: " + describe_found(v) + ", expected " + std::string(word);
  else error = invalid_type_text(v, word);
  return false;
}

bool signed_from_value(const Value& v, std::int64_t min, std::int64_t max, std::string_view word,
                       std::int64_t& out, std::string& error) {
  // The cast needs a `max` of zero or more, since a negative one would turn into a huge bound.
  // With a `max` of 127, an unsigned 200 fails this test and the signed one, and is refused as an
  // invalid value.
  if (v.is_unsigned() && v.as_unsigned() <= static_cast<std::uint64_t>(max)) {
    out = static_cast<std::int64_t>(v.as_unsigned());
    return true;
  }
  if (v.is_signed() && v.as_signed() >= min) {
    out = v.as_signed();
    return true;
  }
  if (v.is_integer()) error = "invalid value: " + describe_found(v) + ", expected " + std::string(word);
  else error = invalid_type_text(v, word);
  return false;
}

bool float_from_value(const Value& v, std::string_view word, double& out, std::string& error) {
  if (v.to_double(out)) return true;
  error = invalid_type_text(v, word);
  return false;
}

// ---- Writing ----

void write_record_text(const RecordSpec& record_spec, const void* record, TextWriter& w) {
  w.begin_object();
  for (const Field& f : record_spec.fields()) {
    // Tested before the key is written, because a key once written would need a value after it.
    if (omitted(f, record)) continue;
    w.key(f.key);
    f.codec->write_text(field_at(record, f), w);
    w.pass_on();
  }
  w.end_object();
}

// Takes the same fields, in the same order and under the same omission rules, as
// write_record_text, so the tree and the text describe the same members.
Value record_to_value(const RecordSpec& record_spec, const void* record) {
  std::vector<Member> members;
  members.reserve(record_spec.fields().size());
  for (const Field& f : record_spec.fields()) {
    if (omitted(f, record)) continue;
    members.push_back(Member{std::string(f.key), f.codec->to_value(field_at(record, f))});
  }
  return Value(Object::from_members(std::move(members)));
}

// Reads the default out of the prototype record, at the field's own offset, in the form the
// field's codec gives it. A field without a prototype gets a default-constructed Value.
Value field_default(const Field& f) {
  if (f.prototype == nullptr) return Value();
  return f.codec->to_value(static_cast<const char*>(f.prototype) + f.offset);
}

}  // namespace bw::json
