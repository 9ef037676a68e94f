#include "brightwake/core/track/presentation_labels.h"

#include <gtest/gtest.h>

namespace bw::core {
namespace {

std::vector<std::string> labels(const std::vector<std::string>& names, std::uint64_t lo, std::uint64_t hi) {
  std::vector<PresentationLabelEntry> entries;
  for (std::size_t i = 0; i < names.size(); ++i) entries.push_back({std::to_string(i), names[i]});
  std::vector<std::string> out;
  for (const PresentationLabel& l : assign_presentation_labels(entries, lo, hi)) out.push_back(l.label);
  return out;
}

TEST(PresentationLabels, words_keys_and_abbreviations) {
  using Words = std::vector<std::string>;
  EXPECT_EQ(split_label_words("BlueSky"), (Words{"Blue", "Sky"}));
  EXPECT_EQ(split_label_words("ABCDef"), (Words{"ABC", "Def"}));
  EXPECT_EQ(split_label_words("--"), (Words{"Unnamed"}));
  EXPECT_EQ(split_label_words("Équipe-Zürich 2"), (Words{"Équipe", "Zürich", "2"}));
  EXPECT_EQ(compact_label_key(" SPAIN! "), "spain");
  EXPECT_EQ(compact_label_key("Ä-b"), "äb");
  EXPECT_EQ(compact_label_key("--"), "unnamed");
  EXPECT_EQ(short_presentation_label("Great Britain Team", 3, 3), "GBT");
  EXPECT_EQ(short_presentation_label("Alpha", 3, 3), "Alp");
  EXPECT_EQ(short_presentation_label("New Zealand", 3, 3), "NeZ");
  EXPECT_EQ(short_presentation_label("Zürich", 0, 0), "Z");
  EXPECT_EQ(short_presentation_label("Alpha", 5, 2), "Al");
  EXPECT_EQ(presentation_label_candidates(Words{"New", "Zealand"}, 3), (Words{"NeZ", "NZe", "NeZ", "New"}));
}

TEST(PresentationLabels, same_names_share_and_collisions_are_resolved) {
  EXPECT_EQ(labels({"Spain", "SPAIN ", "Great Britain Team"}, 3, 3), (std::vector<std::string>{"SPA", "SPA", "GBT"}));
  EXPECT_EQ(labels({"Team Alpha", "Team Alpine"}, 3, 3), (std::vector<std::string>{"Alph", "Alpi"}));
  EXPECT_EQ(labels({"GBT", "Great Britain Team"}, 3, 3), (std::vector<std::string>{"GBT", "GreatBritainTeam"}));
  EXPECT_EQ(labels({"Alpha", "Bravo"}, 0, 0), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(labels({"Alpha", "Bravo"}, 4, 2), (std::vector<std::string>{"Al", "Br"}));
  EXPECT_TRUE(labels({}, 3, 3).empty());
}

}  // namespace
}  // namespace bw::core
