// Short boat labels for windows that draw several boats side by side: one label per distinct name
// ("Great Britain Team" -> "GBT"), lengthened or reworded only where two names would look alike.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace bw::core {

struct PresentationLabelEntry {
  std::string id;
  std::string name;
};

struct PresentationLabel {
  std::string id;
  std::string label;

  bool operator==(const PresentationLabel&) const = default;
};

// Letters and digits lower-cased, everything else dropped; "unnamed" when nothing is left.
std::string compact_label_key(std::string_view name);
// Words at separators and case changes ("BlueSky" -> Blue, Sky); never empty ("Unnamed").
std::vector<std::string> split_label_words(std::string_view name);
// The word that receives the next character of a budget: among the words from `first_open` (the
// first whose allotment is below its length) on, the open one with the smallest allotment; ties go
// to the lower index.
std::size_t pick_word_to_extend(std::span<const std::string> words, std::span<const std::uint64_t> allotment,
                                std::size_t first_open);
// Lengths count characters, not bytes.
std::string fit_words_to_width(std::span<const std::string> words, std::uint64_t length);
std::vector<std::string> name_label_candidates(std::span<const std::string> words, std::uint64_t length);
std::string short_presentation_label(std::string_view name, std::uint64_t a, std::uint64_t b);
// One label per entry, in entry order; names with one key share one label.
std::vector<PresentationLabel> abbreviate_names(std::span<const PresentationLabelEntry> entries, std::uint64_t min_length,
                                                std::uint64_t max_length);

}  // namespace bw::core
