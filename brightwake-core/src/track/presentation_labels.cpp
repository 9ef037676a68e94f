// Boat labels: name keys, word splitting, abbreviation and the collision passes that keep every
// distinct name's label distinct.
#include "brightwake/core/track/presentation_labels.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <map>
#include <set>

#include "brightwake/foundation/text.h"

namespace bw::core {

namespace {

using Chars = std::u32string;

// Turns boat names into short labels and lengthens or varies them until different names no longer
// share one. Text is decoded from UTF-8 to code points, so lengths count code points and a cut
// never splits one. abbreviate_names() groups entries by a key of lower-cased letters and digits,
// gives each key a first label at the shortest length, then works on the groups whose labels
// collide. Those try longer and differently split candidates, and fall back to the full joined
// words. The groups point into one map of states, which must stay in place until the labels are
// copied out.
Chars decode(std::string_view text) {
  Chars out;
  out.reserve(text.size());
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  // U8_NEXT indexes with 32-bit signed integers, so input beyond INT32_MAX bytes is left out
  // instead of overflowing the index.
  const auto n = static_cast<std::int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
  std::int32_t i = 0;
  while (i < n) {
    UChar32 c = 0;
    U8_NEXT(s, i, n, c);
    // U8_NEXT yields a negative value for an ill-formed sequence and still advances, so the loop
    // ends on any input. U+FFFD is no word character and therefore separates words later.
    out.push_back(c < 0 ? U'\uFFFD' : static_cast<char32_t>(c));
  }
  return out;
}

// U8_APPEND_UNSAFE checks nothing, so the input must be valid code points, as decode() delivers.
// Four bytes is the longest UTF-8 form.
std::string encode(std::u32string_view chars) {
  std::string out;
  out.reserve(chars.size());
  for (const char32_t c : chars) {
    std::uint8_t buffer[4];
    std::int32_t len = 0;
    U8_APPEND_UNSAFE(buffer, len, static_cast<UChar32>(c));
    out.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(len));
  }
  return out;
}

// Goes beyond 0 to 9: letter numbers such as the Roman numeral sign Ⅳ and other numbers such as ½
// count too.
bool is_numeric(char32_t c) {
  const auto type = u_charType(static_cast<UChar32>(c));
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

bool is_word_char(char32_t c) { return u_isUAlphabetic(static_cast<UChar32>(c)) || is_numeric(c); }

// Never returns an empty list, because split_label_words() supplies "Unnamed" for a name without
// word characters.
std::vector<Chars> decoded_words(std::string_view name) {
  std::vector<Chars> out;
  for (const std::string& w : split_label_words(name)) out.push_back(decode(w));
  return out;
}

// Takes the caller's words as they are, so unlike decoded_words() the result can be empty or hold
// empty words.
std::vector<Chars> decoded(std::span<const std::string> words) {
  std::vector<Chars> out;
  out.reserve(words.size());
  for (const std::string& w : words) out.push_back(decode(w));
  return out;
}

std::string joined(const std::vector<Chars>& words) {
  Chars all;
  for (const Chars& w : words) all += w;
  return encode(all);
}

std::uint64_t total_chars(const std::vector<Chars>& words) {
  std::uint64_t n = 0;
  for (const Chars& w : words) n += w.size();
  return n;
}

// Among the open words from `first_open` on (allotment below length), the one with the smallest
// allotment; ties go to the lower index.
std::size_t pick_open_word(const std::vector<Chars>& words, std::span<const std::uint64_t> allotment,
                           std::size_t first_open) {
  // The caller passes an index that is itself open. The loop then needs a strictly smaller
  // allotment to move on, which keeps ties at the lower index.
  std::size_t pick = first_open;
  for (std::size_t i = first_open + 1; i < words.size(); ++i) {
    if (allotment[i] < words[i].size() && allotment[i] < allotment[pick]) pick = i;
  }
  return pick;
}

// Words that fit are joined whole, three or more become initials, and one or two share the length.
// A length of 0 counts as 1. "Sea" and "Wolf" at 3 receive characters in the order first, second,
// first, giving "SeW".
std::string abbreviate(const std::vector<Chars>& words, std::uint64_t length) {
  const std::uint64_t l = std::max<std::uint64_t>(length, 1);
  if (words.empty() || total_chars(words) <= l) return joined(words);
  if (words.size() >= 3) {
    std::string out;
    // There is one initial per word at most, so the result can be shorter than asked: "Red Sea
    // Wolf" gives "RSW" at length 5 and "RS" at length 2.
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(words.size(), l));
    for (std::size_t i = 0; i < count; ++i) out += to_upper(encode(words[i].substr(0, 1)));
    return out;
  }
  std::vector<std::uint64_t> given(words.size(), 0);
  // Hands out one character per round. The words hold more than l characters here, so every round
  // finds one with room; "A" and "Wolf" at 3 end as "AWo", since "A" is full after one.
  for (std::uint64_t k = 0; k < l; ++k) {
    std::size_t first_open = 0;
    while (first_open < words.size() && given[first_open] >= words[first_open].size()) ++first_open;
    if (first_open == words.size()) break;
    ++given[pick_open_word(words, given, first_open)];
  }
  Chars out;
  for (std::size_t i = 0; i < words.size(); ++i) out += words[i].substr(0, given[i]);
  return encode(out);
}

// The order is the order of preference: the normal abbreviation, other splits of two words, then a
// plain prefix. "Sea" and "Wolf" at 3 give "SeW", "SWo", "SeW", "Sea".
std::vector<std::string> candidates(const std::vector<Chars>& words, std::uint64_t length) {
  std::vector<std::string> out{abbreviate(words, length)};
  if (words.size() == 2) {
    // Keeps i below length, so the second word gets at least one character of the allowance and
    // length - i can't wrap below zero.
    const std::uint64_t stop = std::min<std::uint64_t>(words[0].size() + 1, length);
    for (std::uint64_t i = 1; i < stop; ++i) {
      out.push_back(encode(words[0].substr(0, i) + words[1].substr(0, length - i)));
    }
  }
  Chars all;
  for (const Chars& w : words) all += w;
  out.push_back(encode(all.substr(0, static_cast<std::size_t>(std::min<std::uint64_t>(length, all.size())))));
  // Removes adjacent repeats only. Sorting first would catch the others but lose the order of
  // preference.
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// One state per distinct name key. The words come from the representative and stay fixed, while
// the label is rewritten as collisions are resolved.
struct KeyState {
  std::string representative;
  std::vector<Chars> words;
  std::string label;
};

// Every member's stored word list, in member order.
std::vector<std::vector<Chars>> collect_group_word_lists(const std::vector<KeyState*>& members) {
  std::vector<std::vector<Chars>> lists;
  lists.reserve(members.size());
  for (const KeyState* m : members) lists.push_back(m->words);
  return lists;
}

// Each member's candidates at `length` from its own words, followed by those of its stored word
// list where the two differ.
std::vector<std::vector<std::string>> extend_member_candidates(const std::vector<KeyState*>& members,
                                                               const std::vector<std::vector<Chars>>& own_words,
                                                               std::uint64_t length) {
  std::vector<std::vector<std::string>> lists;
  lists.reserve(members.size());
  for (std::size_t k = 0; k < members.size(); ++k) {
    std::vector<std::string> list = candidates(own_words[k], length);
    // The words differ once shared leading words have been dropped. The full name's candidates
    // then follow as a second choice.
    if (own_words[k] != members[k]->words) {
      std::vector<std::string> more = candidates(members[k]->words, length);
      list.insert(list.end(), more.begin(), more.end());
    }
    lists.push_back(std::move(list));
  }
  return lists;
}

// Each member's label becomes its stored words joined without separator.
void join_labels(const std::vector<KeyState*>& members) {
  // Ignores the requested maximum, so these labels may be longer than asked; staying distinct
  // counts for more than length.
  for (KeyState* m : members) m->label = joined(m->words);
}

// The first pick, at the shortest length, whose label keys are all new and all different.
std::optional<std::vector<std::string>> resolve_collision(const std::vector<KeyState*>& members,
                                                          const std::set<std::string>& in_use, std::uint64_t start,
                                                          std::uint64_t max_length) {
  // Works on copies, because the loop below removes words while the stored lists are still needed
  // for the fallback candidates.
  std::vector<std::vector<Chars>> working = collect_group_word_lists(members);
  // Drops leading words shared by all members, so "Team Alpha" and "Team Beta" compete as "Alpha"
  // and "Beta". Requiring two words leaves everyone at least one. The group must not be empty,
  // since front() is read.
  while (std::all_of(working.begin(), working.end(), [](const auto& w) { return w.size() >= 2; })) {
    const std::string first = compact_label_key(encode(working.front().front()));
    if (!std::all_of(working.begin(), working.end(),
                     [&](const auto& w) { return compact_label_key(encode(w.front())) == first; })) {
      break;
    }
    for (auto& w : working) w.erase(w.begin());
  }
  std::uint64_t upper = max_length;
  // Raises the limit to the longest full name in the group, so each member's complete words get a
  // try even beyond max_length.
  for (const KeyState* m : members) upper = std::max(upper, total_chars(m->words));
  for (std::uint64_t l = start; l <= upper; ++l) {
    const std::vector<std::vector<std::string>> lists = extend_member_candidates(members, working, l);
    std::size_t longest = 0;
    for (const auto& list : lists) longest = std::max(longest, list.size());
    for (std::size_t i = 0; i < longest; ++i) {
      std::vector<std::string> pick;
      std::set<std::string> keys;
      bool accepted = true;
      for (const auto& list : lists) {
        // All members use the same position in their lists; a shorter list repeats its last
        // candidate.
        pick.push_back(list[std::min(i, list.size() - 1)]);
        std::string key = compact_label_key(pick.back());
        // The keys in use include the group's own colliding key, so that label is refused as well.
        // The key is moved only after contains() has read it.
        if (in_use.contains(key) || !keys.insert(std::move(key)).second) accepted = false;
      }
      if (accepted) return pick;
    }
  }
  return std::nullopt;
}

// Grouping by key makes labels that differ only in case or punctuation collide. The pointers stay
// valid because map nodes don't move when labels change.
std::map<std::string, std::vector<KeyState*>> group_by_label_key(std::map<std::string, KeyState>& states) {
  std::map<std::string, std::vector<KeyState*>> groups;
  for (auto& [key, state] : states) groups[compact_label_key(state.label)].push_back(&state);
  return groups;
}

// Every entry in order with a copy of its id and of the label stored under its name's key.
std::vector<PresentationLabel> label_entries(std::span<const PresentationLabelEntry> entries,
                                             std::span<const std::string> entry_keys,
                                             const std::map<std::string, KeyState>& states) {
  std::vector<PresentationLabel> out;
  out.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) out.push_back({entries[i].id, states.at(entry_keys[i]).label});
  return out;
}

}  // namespace

// The allotment needs one entry per word, as it is indexed alongside them.
std::size_t pick_word_to_extend(std::span<const std::string> words, std::span<const std::uint64_t> allotment,
                                std::size_t first_open) {
  return pick_open_word(decoded(words), allotment, first_open);
}

// "Sea-Wolf 2" becomes "seawolf2". Names without word characters all share the key "unnamed", also
// with a boat really called "Unnamed".
std::string compact_label_key(std::string_view name) {
  std::string out;
  for (const char32_t c : decode(name)) {
    if (is_word_char(c)) out += to_lower(encode(std::u32string_view(&c, 1)));
  }
  return out.empty() ? "unnamed" : out;
}

std::vector<std::string> split_label_words(std::string_view name) {
  const Chars chars = decode(name);
  std::vector<std::string> words;
  Chars current;
  const auto close = [&] {
    if (!current.empty()) words.push_back(encode(current));
    current.clear();
  };
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const char32_t c = chars[i];
    if (!is_word_char(c)) {
      close();
      continue;
    }
    // A capital starts a new word after a lower-case letter, or as the last of a run of capitals
    // before a lower-case one: "seaWolf" gives "sea" and "Wolf", "USAOne" gives "USA" and "One". A
    // digit before it doesn't split, so "Team2Go" stays whole.
    if (u_isUUppercase(static_cast<UChar32>(c)) && i > 0) {
      const auto prev = static_cast<UChar32>(chars[i - 1]);
      const bool next_lower = i + 1 < chars.size() && u_isULowercase(static_cast<UChar32>(chars[i + 1]));
      if (u_isULowercase(prev) || (u_isUUppercase(prev) && next_lower)) close();
    }
    current.push_back(c);
  }
  close();
  if (words.empty()) words.emplace_back("Unnamed");
  return words;
}

std::string fit_words_to_width(std::span<const std::string> words, std::uint64_t length) {
  return abbreviate(decoded(words), length);
}

std::vector<std::string> name_label_candidates(std::span<const std::string> words, std::uint64_t length) {
  return candidates(decoded(words), length);
}

// Takes the smaller of the two limits after raising each to at least 1, so their order doesn't
// matter.
std::string short_presentation_label(std::string_view name, std::uint64_t a, std::uint64_t b) {
  return abbreviate(decoded_words(name), std::min(std::max<std::uint64_t>(a, 1), std::max<std::uint64_t>(b, 1)));
}

std::vector<PresentationLabel> abbreviate_names(std::span<const PresentationLabelEntry> entries, std::uint64_t min_length,
                                                std::uint64_t max_length) {
  const std::uint64_t lo = std::max<std::uint64_t>(min_length, 1);
  const std::uint64_t hi = std::max<std::uint64_t>(max_length, 1);
  // With a minimum above the maximum, the search starts at the maximum.
  const std::uint64_t start = std::min(lo, hi);
  std::vector<std::string> entry_keys;
  entry_keys.reserve(entries.size());
  std::map<std::string, KeyState> states;
  for (const PresentationLabelEntry& e : entries) {
    entry_keys.push_back(compact_label_key(e.name));
    auto [at, inserted] = states.try_emplace(entry_keys.back());
    // Keeps the smallest spelling, so the result doesn't depend on entry order: of "SeaWolf" and
    // "Sea Wolf" the latter wins. The inserted test is needed because no name sorts before the
    // empty initial value.
    if (inserted || e.name < at->second.representative) at->second.representative = e.name;
  }
  for (auto& [key, state] : states) {
    state.words = decoded_words(state.representative);
    state.label = abbreviate(state.words, start);
  }
  const auto groups = group_by_label_key(states);
  // Collected in full before any group is changed, so a new label can't take one that another name
  // already holds. Two groups may still choose the same new label, which the closing passes
  // settle.
  std::set<std::string> in_use;
  for (const auto& [label_key, members] : groups) in_use.insert(label_key);
  for (const auto& [label_key, members] : groups) {
    if (members.size() < 2) continue;
    if (auto pick = resolve_collision(members, in_use, start, hi)) {
      for (std::size_t k = 0; k < members.size(); ++k) members[k]->label = std::move((*pick)[k]);
    } else {
      join_labels(members);
    }
  }
  // Full words are each name's own letters, so one pass leaves no collision; the bound is a guard.
  for (std::size_t pass = 0; pass <= states.size(); ++pass) {
    bool collided = false;
    for (const auto& [label_key, members] : group_by_label_key(states)) {
      if (members.size() < 2) continue;
      collided = true;
      join_labels(members);
    }
    if (!collided) break;
  }
  return label_entries(entries, entry_keys, states);
}

}  // namespace bw::core
