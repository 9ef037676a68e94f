// Record layer, the walks of lists, fixed arrays and maps: element by element or a run of numbers at
// a time, refused at their bound as they are read, long ones in parts.
#pragma once

#include <algorithm>
#include <atomic>
#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "brightwake/foundation/large_buffers.h"
#include "brightwake/json/record_codecs.h"

namespace bw::json {

namespace detail {
// The elements a list reads a run of numbers at a time, by their float type: those read by
// read_f32 or read_f64, alone or after a null.
template <class Tag>
struct NumberRun {
  using type = void;
};
template <>
struct NumberRun<float> {
  using type = float;
};
template <>
struct NumberRun<double> {
  using type = double;
};
template <>
struct NumberRun<F32NullAsNan> {
  using type = float;
};
template <class F>
struct NumberRun<std::optional<F>> {
  using type = std::conditional_t<std::is_same_v<F, float> || std::is_same_v<F, double>, F, void>;
};

// The integer elements a list reads a run at a time: those whose every value an int64 holds
// (bytes have runs of their own).
template <class Tag>
inline constexpr bool kIntegerRun = std::is_integral_v<Tag> && !std::is_same_v<Tag, bool> &&
                                    !std::is_same_v<Tag, char> && !std::is_same_v<Tag, std::uint8_t> &&
                                    (std::is_signed_v<Tag> || sizeof(Tag) < sizeof(std::int64_t));

// A list's codec; a list of more than `Limit` elements is refused as it is read, before its surplus
// elements are built (the rest is only checked, to name its length).
template <class Tag, std::size_t Limit>
struct ListCodec {
  using Inner = Codec<Tag>;
  using Elem = typename Inner::Stored;
  using Stored = std::vector<Elem>;
  // Up-front room for at most this many bytes of elements; the list grows beyond it as it reads.
  static constexpr std::size_t kReserveBytes = 1 << 20;
  // The room taken before reading a parsed array of `n` elements: never more than kReserveBytes.
  static constexpr std::size_t initial_room(std::size_t n) { return std::min(n, kReserveBytes / sizeof(Elem)); }
  // Number types that hold every integer 0..255 take a packed byte array as it is.
  static constexpr bool kFromPackedBytes = std::is_arithmetic_v<Elem> && !std::is_same_v<Elem, bool> &&
                                           (sizeof(Elem) > 1 || std::is_same_v<Elem, std::uint8_t>);
  static constexpr bool kBounded = Limit != std::numeric_limits<std::size_t>::max();
  static std::string too_long(std::size_t n) {
    return invalid_length_text(n, "a sequence of at most " + std::to_string(Limit) + " elements");
  }
  // The float type a run of elements is read as (see TextReader::take_f32_run), or void.
  using RunNumber = typename NumberRun<Tag>::type;

  static bool read_text(Stored& out, TextReader& r) {
    out.clear();
    if (!r.begin_array("a sequence")) return false;
    // A long list of records is read in parts side by side first; the loop below takes over each
    // part's elements where it reaches the element that part began at (see read_parts).
    std::vector<Part> parts;
    if constexpr (DescribedRecord<Elem>) parts = read_parts(r);
    // The rules the parts were read under.
    const TextReader::Rules rules = r.rules();
    std::size_t next_part = 0;
    bool first = true, has = false;
    for (;;) {
      if (!r.next_element(first, has)) return false;
      if (!has) break;
      if constexpr (kBounded) {
        if (out.size() == Limit) return refuse_surplus(r, first);
      }
      if constexpr (DescribedRecord<Elem>) {
        if (!parts.empty() && take_part(out, r, rules, parts, next_part)) continue;
      }
      // Byte lists are taken a run of plain elements at a time; any other element reads as usual.
      if constexpr (std::is_same_v<Elem, std::uint8_t> && !kBounded) {
        if (r.take_byte_run(out)) continue;
      }
      // So are lists of floats: a column write's values.
      if constexpr (!std::is_void_v<RunNumber> || kIntegerRun<Tag>) {
        if (take_number_run(out, r)) continue;
      }
      out.emplace_back();
      const std::size_t element_start = r.position();
      if (!Inner::read_text(out.back(), r)) return false;
      if constexpr (kBounded && DescribedRecord<Elem>) {
        if (out.size() == 1) reserve_like_first(out, r, element_start);
      }
    }
    return r.end_array();
  }
  static bool read_value(Stored& out, Value&& v, std::string& error) {
    if (!v.is_array()) {
      error = invalid_type_text(v, "a sequence");
      return false;
    }
    if constexpr (kFromPackedBytes) {
      if (std::vector<std::uint8_t>* bytes = v.packed_bytes()) {
        if (kBounded && bytes->size() > Limit) {
          error = too_long(bytes->size());
          return false;
        }
        if constexpr (std::is_same_v<Elem, std::uint8_t>) out = std::move(*bytes);
        else out.assign(bytes->begin(), bytes->end());
        return true;
      }
    }
    Array& a = v.as_array();
    if (kBounded && a.size() > Limit) {
      error = too_long(a.size());
      return false;
    }
    out.clear();
    out.reserve(initial_room(a.size()));
    for (Value& e : a) {
      out.emplace_back();
      // Each element's tree is given back once read: the list is never held as a tree beside its records.
      Value taken = std::move(e);
      if (!Inner::read_value(out.back(), std::move(taken), error)) return false;
    }
    return true;
  }
  static void write_text(const Stored& v, TextWriter& w) {
    if constexpr (std::is_arithmetic_v<Elem> && !std::is_same_v<Elem, bool> && !std::is_same_v<Elem, char> &&
                  !std::is_same_v<Elem, std::int8_t> && !std::is_same_v<Elem, std::int16_t>) {
      w.numbers(std::span<const Elem>(v.data(), v.size()));
    } else if constexpr (std::is_same_v<Tag, std::string>) {
      w.strings(v);
    } else {
      w.begin_array();
      w.elements(v.size(), [&v](std::size_t i, TextWriter& out) { Inner::write_text(v[i], out); });
      w.end_array();
    }
  }
  static Value to_value(const Stored& v) {
    Array a;
    a.reserve(v.size());
    for (const Elem& e : v) a.push_back(Inner::to_value(e));
    return Value(std::move(a));
  }

 private:
  // Lists of records from this much text on are read in parts of at least this much each.
  static constexpr std::size_t kPartText = std::size_t{2} << 20;
  static constexpr std::size_t kMostParts = 8;

  // A stretch of the list read on its own: from `start` (where an element seems to begin), element
  // after element, up to the comma before the next part's start, the list's end or a refusal.
  struct Part {
    std::size_t start = 0;
    TextReader reader;
    Stored elements;
    bool read = false;
  };

  // At the list's first element: when the text is long, parts from there and from the places
  // further on where an element seems to begin, each read on the executor under the reader's
  // rules at the list's start. Whether a part began at an element is told only when the list's own
  // reading reaches it (take_part); a part that did not is never taken. One list of a document is
  // read so (the first long one): the lists inside its elements, or after it, are read in one pass,
  // so no stretch of text is read in parts more than once.
  static std::vector<Part> read_parts(TextReader& r) {
    std::vector<Part> parts;
    if (r.peek_token() != '{' || r.executor().width() < 2) return parts;
    const std::size_t start = r.position();
    const std::size_t count = parts_worth(r.executor(), (r.text().size() - start) / kPartText, kMostParts);
    if (count < 2 || !r.claim_parts()) return parts;
    std::vector<std::size_t> starts = r.part_starts(count);
    if (starts.empty()) return parts;
    starts.insert(starts.begin(), start);
    parts.reserve(starts.size());
    for (std::size_t at : starts) parts.push_back(Part{at, r.part_reader(at), {}, false});
    const std::string_view text = r.text();
    // Elements the parts after the first have read in all: past a bounded list's limit the list is
    // refused anyway, so they stop (a part left unread is read in order, up to the limit, and the
    // rest skipped).
    std::atomic<std::size_t> read_in_parts{0};
    run_parts(r.executor(), parts.size(), [&](std::size_t k) {
      Part& part = parts[k];
      TextReader& reader = part.reader;
      // The comma before the next part's start.
      std::size_t stop = text.size();
      if (k + 1 < parts.size()) {
        stop = parts[k + 1].start;
        while (text[stop - 1] != ',') --stop;
        --stop;
      }
      bool first_element = true, has_element = false;
      for (;;) {
        if (!first_element && reader.peek_token() == ',' && reader.position() >= stop) break;
        // The first part holds the list's first elements: it reads up to the limit and is taken,
        // the list refused from there.
        if (kBounded && k == 0 && part.elements.size() == Limit) break;
        if (!reader.next_element(first_element, has_element)) return;
        if (!has_element) break;
        // The others stop once they have read that many in all, as the list is refused by then.
        if constexpr (kBounded) {
          if (k != 0 && read_in_parts.fetch_add(1, std::memory_order_relaxed) >= Limit) return;
        }
        if (!Inner::read_text(part.elements.emplace_back(), reader)) return;
      }
      part.read = true;
    });
    return parts;
  }

  // At an element's start: takes the elements of the part read from here when one was, under the
  // rules it was read with, and moves the reader past them.
  static bool take_part(Stored& out, TextReader& r, const TextReader::Rules& rules, std::vector<Part>& parts,
                        std::size_t& next_part) {
    while (next_part < parts.size() && parts[next_part].start < r.position()) ++next_part;
    if (next_part == parts.size() || parts[next_part].start != r.position()) return false;
    Part& part = parts[next_part++];
    if (!part.read || part.elements.empty() || r.rules() != rules) return false;
    if (kBounded && out.size() + part.elements.size() > Limit) return false;
    if (out.empty()) out = std::move(part.elements);
    else out.insert(out.end(), std::make_move_iterator(part.elements.begin()),
                    std::make_move_iterator(part.elements.end()));
    Stored().swap(part.elements);
    r.take_up(part.reader);
    return true;
  }

  // After the first record of a bounded list: room for as many more as the text left holds of its
  // size and a quarter more (later ones may be shorter), within the bound and never more than four
  // times that text's bytes, so that a long list is not moved as it grows. Room never filled is
  // never touched.
  static void reserve_like_first(Stored& out, const TextReader& r, std::size_t element_start) {
    const std::size_t first = std::max<std::size_t>(1, r.position() - element_start);
    const std::size_t left = r.text().size() - r.position();
    const std::size_t like_first = left / first;
    out.reserve(1 + std::min({Limit - 1, like_first + like_first / 4, left / sizeof(Elem) * 4}));
  }

  // A run of numbers from the element at the reader's position on, within the list's bound.
  static bool take_number_run(Stored& out, TextReader& r) {
    constexpr std::size_t kBlock = 512;
    // Room for the whole list at once: no regrowing copies of a long column, its fresh pages taken
    // in one call.
    if (out.empty()) {
      out.reserve(kBounded ? std::min(Limit, r.elements_before_close()) : r.elements_before_close());
      prefault_for_writing(out.data(), out.capacity() * sizeof(Elem));
    }
    const std::size_t room = kBounded ? std::min(kBlock, Limit - out.size()) : kBlock;
    std::size_t n = 0;
    if constexpr (kIntegerRun<Tag>) {
      std::int64_t block[kBlock];
      n = r.take_integer_run(std::span<std::int64_t>(block, room), std::numeric_limits<Tag>::min(),
                             static_cast<std::int64_t>(std::numeric_limits<Tag>::max()));
      const std::size_t at = out.size();
      out.resize(at + n);
      Tag* const taken = out.data() + at;
      for (std::size_t i = 0; i < n; ++i) taken[i] = static_cast<Tag>(block[i]);
    } else {
      RunNumber block[kBlock];
      if constexpr (std::is_same_v<RunNumber, float>) n = r.take_f32_run(std::span<float>(block, room));
      else n = r.take_f64_run(std::span<double>(block, room));
      out.insert(out.end(), block, block + n);
    }
    return n != 0;
  }
  // At the element past the limit: the rest is checked without being kept, and the list refused
  // with its whole length.
  static bool refuse_surplus(TextReader& r, bool first) {
    std::size_t n = Limit + 1;
    if (!r.skip_value() || !r.skip_rest_of_array(n, first)) return false;
    return r.fail_here(too_long(n));
  }
};
}  // namespace detail

template <class Tag>
struct Codec<std::vector<Tag>> : detail::ListCodec<Tag, std::numeric_limits<std::size_t>::max()> {};

template <class Tag, std::size_t N>
struct Codec<AtMost<Tag, N>> : detail::ListCodec<Tag, N> {};

// A fixed-length array: fewer elements refuse with "an array of length N", a surplus element in
// text is trailing characters.
template <class Tag, std::size_t N>
struct Codec<std::array<Tag, N>> {
  using Inner = Codec<Tag>;
  using Elem = typename Inner::Stored;
  using Stored = std::array<Elem, N>;
  static std::string expected() { return "an array of length " + std::to_string(N); }

  static bool read_text(Stored& out, TextReader& r) {
    if (!r.begin_array("a sequence")) return false;
    bool first = true, has = false;
    for (std::size_t i = 0; i < N; ++i) {
      if (!r.next_element(first, has)) return false;
      if (!has) {
        if (!r.end_array()) return false;
        return r.fail_here("invalid length " + std::to_string(i) + ", expected " + expected());
      }
      if (!Inner::read_text(out[i], r)) return false;
    }
    return r.end_array();
  }
  static bool read_value(Stored& out, Value&& v, std::string& error) {
    if (!v.is_array()) {
      error = invalid_type_text(v, "a sequence");
      return false;
    }
    Array& a = v.as_array();
    for (std::size_t i = 0; i < N; ++i) {
      if (i >= a.size()) {
        error = "invalid length " + std::to_string(i) + ", expected " + expected();
        return false;
      }
      if (!Inner::read_value(out[i], std::move(a[i]), error)) return false;
    }
    if (a.size() > N) {
      error = "invalid length " + std::to_string(a.size()) + ", expected fewer elements in array";
      return false;
    }
    return true;
  }
  static void write_text(const Stored& v, TextWriter& w) {
    w.begin_array();
    for (const Elem& e : v) {
      w.element();
      Inner::write_text(e, w);
    }
    w.end_array();
  }
  static Value to_value(const Stored& v) {
    Array a;
    a.reserve(N);
    for (const Elem& e : v) a.push_back(Inner::to_value(e));
    return Value(std::move(a));
  }
};

// A map from text: a repeated key in text replaces the earlier value; std::map keeps byte order.
template <class Tag>
struct Codec<std::map<std::string, Tag>> {
  using Inner = Codec<Tag>;
  using Elem = typename Inner::Stored;
  using Stored = std::map<std::string, Elem>;

  static bool read_text(Stored& out, TextReader& r) {
    out.clear();
    if (!r.begin_object("a map")) return false;
    bool first = true, has = false;
    std::string_view key;
    for (;;) {
      if (!r.next_key(first, has, key)) return false;
      if (!has) break;
      std::string k(key);
      if (!r.member_colon()) return false;
      Elem e{};
      if (!Inner::read_text(e, r)) return false;
      out.insert_or_assign(std::move(k), std::move(e));
    }
    return r.end_object();
  }
  static bool read_value(Stored& out, Value&& v, std::string& error) {
    if (!v.is_object()) {
      error = invalid_type_text(v, "a map");
      return false;
    }
    out.clear();
    // Every value is read, in document order; of a key given twice the last value stays.
    for (Member& m : v.document_members()) {
      Elem e{};
      if (!Inner::read_value(e, std::move(m.value), error)) return false;
      out.insert_or_assign(out.end(), std::move(m.key), std::move(e));
    }
    return true;
  }
  static void write_text(const Stored& v, TextWriter& w) {
    w.begin_object();
    for (const auto& [k, e] : v) {
      w.key(k);
      Inner::write_text(e, w);
    }
    w.end_object();
  }
  static Value to_value(const Stored& v) {
    Object o;
    o.reserve(v.size());
    for (const auto& [k, e] : v) o.push_back_sorted(k, Inner::to_value(e));
    return Value(std::move(o));
  }
};

}  // namespace bw::json
