// JSON text reader: one forward pass, byte positions, nesting budget, exact refusal texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brightwake/foundation/executor.h"
#include "brightwake/foundation/result.h"
#include "brightwake/json/value.h"

namespace bw::json {

// Parses a whole text into a Value. On failure the message ends with " at line L column C".
Result<Value> parse(std::string_view text);

// How a reader keeps arrays of integers 0..255 that it reads into Values: as Values, or packed one
// byte per element (command arguments, whose byte lists carry whole logs). Both read and refuse alike.
enum class ByteArrays : std::uint8_t { as_values, packed };

// `parse` for command arguments: byte arrays packed, a long one read in parts on `executor`.
Result<Value> parse_arguments(std::string_view text, Executor& executor = sequential_executor());

// Arrays and objects open at once: the budget a document read starts with (127 levels can be read).
inline constexpr std::uint8_t kNestingBudget = 128;

// A number token as classified by the grammar: non-negative integer, negative integer, or float
// (fraction, exponent, or an integer beyond 64 bits). -0 is the integer 0 unless the reader was told
// to read it as a float.
struct NumberToken {
  Kind kind = Kind::unsigned_integer;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0.0;
  std::size_t begin = 0;  // byte span of the token, for re-reading as a 32-bit float
  std::size_t end = 0;
  // A float only for being an integer beyond 64 bits (no fraction, no exponent).
  bool wide_integer = false;
};

// One document read: the text, the position, the nesting budget and a scratch buffer for keys and
// strings with escapes. Every reading call returns false after recording the first refusal; the
// reader is not used again after that.
class TextReader {
 public:
  // A packed reading runs the parts of a long byte array on `executor`.
  explicit TextReader(std::string_view text, ByteArrays byte_arrays = ByteArrays::as_values,
                      Executor& executor = sequential_executor())
      : text_(text), pack_bytes_(byte_arrays == ByteArrays::packed), executor_(executor) {}

  // Skips whitespace; the next byte, or -1 at the end of the text.
  int peek_token() {
    while (pos_ < text_.size()) {
      unsigned char c = static_cast<unsigned char>(text_[pos_]);
      if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return c;
      ++pos_;
    }
    return -1;
  }
  void advance() { ++pos_; }
  std::size_t position() const { return pos_; }

  // Refusals. "here": at the last byte taken; "at_next": at the next byte (or the last at the end).
  bool fail_here(std::string message);
  bool fail_at_next(std::string message);
  // "invalid type: <found>, expected <expected>", the found value read through first.
  bool invalid_type(std::string_view expected);
  // Refusal of a value that was already read: positioned at its last byte.
  bool refuse_read_value(std::string message) { return fail_here(std::move(message)); }

  // Brackets. begin_* take one unit of the budget on '[' / '{' (refusing at the limit) and refuse
  // anything else as an invalid type of `expected`.
  bool begin_array(std::string_view expected);
  bool begin_object(std::string_view expected);
  // Before each element: `has` false when the closing bracket comes next (not taken).
  bool next_element(bool& first, bool& has);
  // Between elements: skips the rest of the list, adding its elements to `count`, and its closing
  // bracket (what a list refused by its length reads before naming it).
  bool skip_rest_of_array(std::size_t& count, bool first);
  // Before each member: reads the key (escapes decoded; the view lives until the next string read)
  // and the colon is left for `member_colon`.
  bool next_key(bool& first, bool& has, std::string_view& key);
  bool member_colon();
  // Closes a list or object opened by begin_*; gives the budget unit back.
  bool end_array();
  bool end_object();

  // Values at the current position.
  bool read_string(std::string& out);
  bool read_string_view(std::string_view& out);
  bool read_bool(bool& out);
  bool read_f64(double& out);
  bool read_f32(float& out);
  bool read_unsigned(std::uint64_t& out, std::uint64_t max, std::string_view word);
  bool read_signed(std::int64_t& out, std::int64_t min, std::int64_t max, std::string_view word);
  // True in `is_null` when the literal null stands here (taken); otherwise nothing is taken.
  bool read_null_if_present(bool& is_null);
  // The literal null or an invalid type of `expected` (the unit of an enumeration's map form).
  bool read_unit(std::string_view expected);
  // Any value into a Value (uses the budget).
  bool read_value(Value& out);
  // Reads one value as read_value would, accepting and refusing alike, and keeps nothing.
  bool drop_value();
  // The same, telling in `repeated` whether one of its objects, at any depth, names a key twice
  // (keys compared unescaped): a front door that checks a command's arguments so notes what decides
  // how the command reads them.
  bool drop_value_noting_repeated_keys(bool& repeated);
  // Checks one value for well-formedness without keeping it; its levels take no budget unless
  // `count_skipped_nesting` was called, and its numbers and escapes are read only after
  // `check_skipped_values`.
  bool skip_value();
  // From here to the end of the document, skipped values count against the budget too.
  void count_skipped_nesting() { rules_.count_skipped = true; }
  // From here to the end of the document, a skipped value is held to what read_value accepts
  // (numbers in range, no comma before a closing bracket or brace, whole escapes), not to the
  // grammar alone; its levels are budgeted as before.
  void check_skipped_values() { rules_.check_skipped = true; }
  // The document's outermost object or array takes no unit of the budget: a document that wraps
  // others (a batch line around a command's arguments) lets each nest as deep as it would alone.
  // Called before the first read.
  void spare_outermost_level() { rules_.budget = kNestingBudget + 1; }
  // The text is a value that stands `levels` arrays and objects deep in a larger document (below
  // its spared outermost level): they have taken their units of the budget. Called before the
  // first read.
  void within_levels(std::size_t levels) {
    rules_.budget = static_cast<std::uint8_t>(levels < kNestingBudget ? kNestingBudget - levels : 1);
  }
  // From here on, objects read into Values keep their members in document order, repeated keys
  // included (Value::in_document_order): buffered content whose record readers refuse a key given
  // twice and whose maps keep its last value, each as the reader from text does.
  void keep_document_order() { rules_.document_order = true; }
  // Whether the text -0 reads as the float -0.0 (an integer field then refuses it) rather than as
  // the integer 0: the window request readers classify it so.
  bool minus_zero_is_float() const { return rules_.minus_zero_float; }
  void read_minus_zero_as_float(bool on) { rules_.minus_zero_float = on; }
  // Whether an integer beyond 64 bits stays an integer that every integer field refuses as an
  // invalid value ("invalid value: integer `<digits>`, expected u64"), rather than the float that
  // those fields refuse by type: the analysis request and host application readers classify it so.
  // A float field takes it either way.
  bool wide_integers_are_integers() const { return rules_.wide_integers; }
  void read_wide_integers_as_integers(bool on) { rules_.wide_integers = on; }
  // From here on, a record's field given twice takes its last value instead of being refused: a
  // command's arguments read straight from the call's text read as the shell's parsed call holds
  // them, each name once with its last value.
  void keep_last_of_repeated_fields() { rules_.last_of_repeats = true; }
  bool keeps_last_of_repeated_fields() const { return rules_.last_of_repeats; }
  // From here on, a record's array form with elements past its last field is refused by the whole
  // array's length ("invalid length <n>, expected fewer elements in array"), as the parsed value of
  // a command's arguments is, rather than at the first surplus element.
  void count_surplus_elements() { rules_.count_surplus = true; }
  bool counts_surplus_elements() const { return rules_.count_surplus; }
  // From here on, a string of 64 KiB or more that read_value reads is lent from the text
  // (Value::lent) instead of copied, one with escapes unescaped first into its own text, which
  // `writable` (the text's own bytes) lets the reader write: the text then holds the values read,
  // not the document, and must outlive them. Refusals name the places of the document as ever.
  void lend_long_strings(char* writable) { writable_ = writable; }
  // The text was read through whole before (drop_value accepted it, from its start, under the
  // same budget): values skipped or dropped from here on are found by their quotes and brackets
  // alone, as none of them can be refused.
  void take_text_as_checked() { rules_.checked = true; }
  // After the top value: only whitespace may follow.
  bool finish();

  // Number token at the current position (whitespace skipped first).
  bool read_number(NumberToken& out);
  // At an element's start: takes a run of integers 0..255 separated by commas into `out`, up to the
  // last one taken (its separator is left). False, taking nothing, when no such integer stands here.
  bool take_byte_run(std::vector<std::uint8_t>& out);
  // At an element's start: takes a run of numbers separated by commas into `out` (at most its
  // size), each read as read_f32 / read_f64 reads it, up to the last one taken (its separator is
  // left); answers how many. Anything else (null, a number the reader would refuse, one of more
  // than 19 digits) ends the run untaken, for the element's own reading: so a list reads, and
  // refuses, as it does element by element.
  std::size_t take_f32_run(std::span<float> out);
  std::size_t take_f64_run(std::span<double> out);
  // The same for integers within [min, max] as read_signed / read_unsigned read them (max within
  // int64): a fraction, an exponent, -0 or a value out of range ends the run untaken.
  std::size_t take_integer_run(std::span<std::int64_t> out, std::int64_t min, std::int64_t max);
  // Inside a list: one more than the commas up to the next closing bracket, what a list of numbers
  // reserves room for (never more elements than the text has bytes).
  std::size_t elements_before_close() const;
  std::string_view text() const { return text_; }

  // What the text from here on reads under: the nesting budget left and the switches set so far.
  struct Rules {
    std::uint8_t budget = kNestingBudget;
    bool count_skipped = false;
    bool check_skipped = false;
    bool document_order = false;
    bool minus_zero_float = false;
    bool wide_integers = false;
    bool last_of_repeats = false;
    bool count_surplus = false;
    bool checked = false;
    bool operator==(const Rules&) const = default;
  };
  const Rules& rules() const { return rules_; }

  // Reading a long list of records in parts side by side. `part_starts(count)`: from the current
  // position (the list's first element) on, up to `count` - 1 places further on that look like the
  // start of a later element (an object after "}," and white space), in order; a guess that the
  // reading in parts checks. `part_reader(at)`: a reader of the same text at `at` under this one's
  // rules, running no parts of its own. `take_up(part)` moves this reader to where `part` stands,
  // under the rules it holds there: a stretch that `part` read from this reader's position and
  // rules is then read as this reader would have read it.
  Executor& executor() const { return executor_; }
  std::vector<std::size_t> part_starts(std::size_t count) const;
  // True the first time only: the one list of the document that is read in parts.
  bool claim_parts() { return !std::exchange(parts_claimed_, true); }
  TextReader part_reader(std::size_t at) const;
  void take_up(const TextReader& part);

  const std::string& message() const { return message_; }
  // "<message> at line L column C".
  std::string error_text() const;
  std::size_t error_line() const;
  std::size_t error_column() const;

 private:
  bool eof_value() { return fail_at_next("EOF while parsing a value"); }
  bool parse_ident(std::string_view rest);
  bool parse_number_after_sign(bool negative, NumberToken& out);
  // The <found> text of a number token under the rules in force.
  std::string found_of(const NumberToken& n) const;
  // "invalid type" / "invalid value" of an integer field refusing `n`, expecting `word`.
  std::string integer_refusal(const NumberToken& n, std::string_view word) const;
  // A number field's token; a value that is not a number is refused as "invalid type", expecting `word`.
  bool read_number_for(NumberToken& out, std::string_view word);
  bool parse_string(std::string_view& out);
  // `keep` false: the string is only checked, and `out` is left unset.
  bool parse_string_in_parts(std::string_view& out, bool keep);
  bool parse_escape(char*& w);
  bool unescape_in_parts(std::size_t start, std::size_t p, std::size_t close);
  // Whether `s`, just read, is a long string unescaped into the scratch buffer: its owner may take the buffer.
  bool is_long_scratch(std::string_view s) const;
  bool parse_hex4(std::uint32_t& out);
  bool take_budget();
  // The keys of the objects open along drop_value_noting_repeated_keys' walk: kept between walks,
  // so a reader that checks many values in turn (a list's elements) takes its room once.
  struct KeyNotes;
  std::unique_ptr<KeyNotes, void (*)(KeyNotes*)> key_notes_{nullptr, nullptr};
  bool drop_value(KeyNotes* notes);
  bool take_plain_scalar();
  // Past the checked value at the next token (see take_text_as_checked).
  bool skip_checked_value();
  bool skip_string();
  // A skipped string: its grammar, or all of it where skipped values are checked.
  bool skip_checked_string();
  // Line breaks of the document before `end`, past the strings unescaped into their own text.
  struct LineBreaks {
    std::size_t count = 0;
    std::size_t line_start = 0;
  };
  LineBreaks line_breaks_before(std::size_t end) const;

  std::string_view text_;
  std::size_t pos_ = 0;
  Rules rules_;
  bool parts_claimed_ = false;
  std::string scratch_;
  std::string skip_stack_;
  // Members and the first elements of the containers being read, moved into each container once
  // at its end (exact size, no regrowing copies).
  std::vector<Member> member_stack_;
  std::vector<Value> element_stack_;
  std::string message_;
  std::size_t error_index_ = 0;
  bool pack_bytes_ = false;
  Executor& executor_;
  char* writable_ = nullptr;
  // Stretches [begin, end) of the text that strings were unescaped into; in the document they held
  // a string's text, which has no line breaks.
  std::vector<std::pair<std::size_t, std::size_t>> rewritten_;
};

// Reads the value at the reader's position as `read_value` would, accepting and refusing alike
// with the same messages, and keeps nothing: containers are walked through the same steps (and the
// same nesting budget, which bounds the recursion), not built. `skip_value` is faster but checks
// the grammar only.
bool drop_value(TextReader& reader);
// Reads the object at the reader's position member by member through the reader's own steps:
// `read_member(key, reader)` reads each value (the key's view lasts until the next string is read).
bool read_members(TextReader& reader, const std::function<bool(std::string_view key, TextReader& reader)>& read_member);

}  // namespace bw::json
