/*
 * Checks how names become short labels: a name is split into words, the words share a width, and a
 * whole list of names gets labels that tell them apart. The single steps are tested first, and the
 * last test labels whole lists through the `labels` helper. Widths count characters and not bytes,
 * which is why accented words stand beside plain ones.
 */
#include "brightwake/core/track/presentation_labels.h"

#include <gtest/gtest.h>

namespace bw::core {
namespace {

// Uses the list index as each entry's id, so entries with the same name remain separate, and
// returns the labels in the order the function under test gives them.
std::vector<std::string> labels(const std::vector<std::string>& names, std::uint64_t lo, std::uint64_t hi) {
  std::vector<PresentationLabelEntry> entries;
  for (std::size_t i = 0; i < names.size(); ++i) entries.push_back({std::to_string(i), names[i]});
  std::vector<std::string> out;
  for (const PresentationLabel& l : abbreviate_names(entries, lo, hi)) out.push_back(l.label);
  return out;
}

TEST(PresentationLabels, words_fit_a_width_by_shares_or_initials_counting_characters) {
  struct Case {
    std::vector<std::string> words;
    std::uint64_t width;
    const char* fitted;
  };
  // Two words share the width, so 5 gives three letters of Blue and two of Whale. Three or more
  // words give initials only, even with width to spare. A width of 0 counts as 1. Capitalising the
  // sharp s yields SS, so that label is longer than its width, and an empty word uses up a place
  // without adding a letter.
  const Case cases[] = {
      {{"Blue", "Whale"}, 5, "BluWh"},     {{"Blue", "Whale"}, 9, "BlueWhale"}, {{"Blue", "Whale"}, 0, "B"},
      {{"Al", "Bertrand"}, 6, "AlBert"},   {{"Red", "Fox", "Racing"}, 5, "RFR"}, {{"Red", "Fox", "Racing"}, 2, "RF"},
      {{"\u00DFee", "alt", "x"}, 2, "SSA"}, {{"", "Bee", "Cat"}, 2, "B"},        {{"Ocean"}, 3, "Oce"},
      {{"\u00D6l", "\u00C5s"}, 3, "\u00D6l\u00C5"}, {{}, 4, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(fit_words_to_width(c.words, c.width), c.fitted) << c.width;
  EXPECT_EQ(compact_label_key("Team Alpha-1"), "teamalpha1");
  EXPECT_EQ(compact_label_key("\u00C5r\u00F8a 7"), "\u00E5r\u00F8a7");
  EXPECT_EQ(compact_label_key(""), "unnamed");
}

TEST(PresentationLabels, words_keys_and_abbreviations) {
  using Words = std::vector<std::string>;
  EXPECT_EQ(split_label_words("BlueSky"), (Words{"Blue", "Sky"}));
  // In a run of capitals followed by a small letter, the last capital starts the next word.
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
  // When the upper width is below the lower one, the upper wins: 5 and 2 give two characters.
  EXPECT_EQ(short_presentation_label("Alpha", 5, 2), "Al");
  // Candidates come in order of preference and may repeat, as NeZ does here.
  EXPECT_EQ(name_label_candidates(Words{"New", "Zealand"}, 3), (Words{"NeZ", "NZe", "NeZ", "New"}));
}

TEST(PresentationLabels, budget_characters_go_to_the_open_word_with_the_fewest) {
  using Words = std::vector<std::string>;
  struct Case {
    Words words;
    std::vector<std::uint64_t> allotment;
    std::size_t first_open;
    std::size_t picked;
  };
  // The picked index is the word that gets the next character. Words before `first_open` are
  // passed over, and so are words whose allotment already covers all their characters.
  const Case cases[] = {
      {{"Team", "Alpha"}, {0, 0}, 0, 0},
      {{"Team", "Alpha"}, {1, 0}, 0, 1},
      {{"Team", "Alpha"}, {2, 2}, 0, 0},
      {{"Ab", "Alpha"}, {2, 1}, 1, 1},        // Ab is complete: the rest goes to Alpha
      {{"Ab", "Cd", "Ef"}, {1, 1, 1}, 0, 0},  // equal allotments: the first open word
      {{"Ab", "Cd", "Ef"}, {2, 1, 0}, 1, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pick_word_to_extend(c.words, c.allotment, c.first_open), c.picked) << c.words[0] << " " << c.first_open;
  }
  // The characters go to Team, Alpha, Team, Alpha, Team in turn, which leaves three and two.
  EXPECT_EQ(fit_words_to_width(Words{"Team", "Alpha"}, 5), "TeaAl");
  EXPECT_EQ(fit_words_to_width(Words{"Ab", "Alpha"}, 5), "AbAlp");
  // Three accented letters are six bytes but three characters.
  EXPECT_EQ(fit_words_to_width(Words{"Ééé", "Ab"}, 4), "ÉéAb");
  EXPECT_EQ(fit_words_to_width(Words{"Ééé", "Ab"}, 5), "ÉééAb");
}

TEST(PresentationLabels, same_names_share_and_collisions_are_resolved) {
  EXPECT_EQ(labels({"Spain", "SPAIN ", "Great Britain Team"}, 3, 3), (std::vector<std::string>{"SPA", "SPA", "GBT"}));
  // At width 3 both names would shorten to TeA, so the labels come from the words that differ and
  // grow to four characters, past the requested width.
  EXPECT_EQ(labels({"Team Alpha", "Team Alpine"}, 3, 3), (std::vector<std::string>{"Alph", "Alpi"}));
  // Both names lead to GBT. The name that is already GBT keeps it, and the other falls back to its
  // full words joined.
  EXPECT_EQ(labels({"GBT", "Great Britain Team"}, 3, 3), (std::vector<std::string>{"GBT", "GreatBritainTeam"}));
  EXPECT_EQ(labels({"Alpha", "Bravo"}, 0, 0), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(labels({"Alpha", "Bravo"}, 4, 2), (std::vector<std::string>{"Al", "Br"}));
  EXPECT_TRUE(labels({}, 3, 3).empty());
}

}  // namespace
}  // namespace bw::core
