// The help progress rebuilt from what the page commits, and the texts helpers beside it.
#include "brightwake/host/host_application/help_guidance.h"

#include <gtest/gtest.h>

#include "brightwake/host/host_application/host_utility.h"
#include "brightwake/json/reader.h"
#include "brightwake/json/writer.h"

namespace bw::host {
namespace {

// Parses, normalises and writes back as compact JSON, so a comparison also catches members that
// should have been left out. A parse failure names the input text.
std::string help_progress_text(const std::string& text) {
  auto value = json::parse(text);
  EXPECT_TRUE(value.ok()) << text;
  return json::to_compact(normalize_help_progress(*value));
}

// Members of the wrong type fall back to their own default without spoiling the rest, and inputs
// that are not objects give the full defaults.
TEST(HelpGuidance, keeps_known_members_of_their_type_only) {
  const std::string defaults =
      R"({"active":false,"baselineWind":"","index":0,"initialized":false,"preparedSampleSeedId":"",)"
      R"("preparedSampleVersion":0,"run":0,"startupTipsDisabled":false,"steps":{"clear-filter":"pending",)"
      R"("close":"pending","filter":"pending","leg":"pending","open":"pending","wind":"pending"},)"
      R"("temporarySamples":[],"welcomeDismissed":false})";
  // None of these inputs holds a usable member, so every one must give exactly the defaults. The
  // run of 18446744073709551616 is 2 to the power 64, one more than 64 unsigned bits hold.
  for (const char* input : {"null", "3", "[1]", R"({"contractName":"X","initialized":"true","index":-1})",
                            R"({"index":2.5,"steps":{"open":"Completed","wind":"done"}})",
                            // Only a number written as digits alone counts.
                            R"({"index":2.0,"run":1e1,"preparedSampleVersion":-0})",
                            R"({"index":0.4e1,"run":18446744073709551616,"preparedSampleVersion":1E0})"}) {
    EXPECT_EQ(help_progress_text(input), defaults) << input;
  }
  // An index of 9 is cut to 6, the number of steps. The spaces in baselineWind are kept, the
  // unknown step "extra" is dropped, and a sample survives with its cacheEntryName alone, provided
  // that is not empty.
  EXPECT_EQ(help_progress_text(R"({"index":9,"active":true,"baselineWind":" 220 ","run":3,)"
                       R"("steps":{"open":"completed","leg":"skipped","extra":"completed"},)"
                       R"("temporarySamples":[{"cacheEntryName":"s1","more":1},{"cacheEntryName":""},"s2"]})"),
            R"({"active":true,"baselineWind":" 220 ","index":6,"initialized":false,"preparedSampleSeedId":"",)"
            R"("preparedSampleVersion":0,"run":3,"startupTipsDisabled":false,"steps":{"clear-filter":"pending",)"
            R"("close":"pending","filter":"pending","leg":"skipped","open":"completed","wind":"pending"},)"
            R"("temporarySamples":[{"cacheEntryName":"s1"}],"welcomeDismissed":false})");
}

TEST(HelpGuidance, step_statuses_and_unique_trimmed_texts) {
  // Statuses come out as a list of pairs to keep the order of the steps, which an object written
  // in byte order would lose.
  EXPECT_EQ(json::to_compact(help_step_statuses(*json::parse(R"({"steps":{"wind":"skipped","open":"done"}})"))),
            R"([["open","pending"],["wind","skipped"],["leg","pending"],["filter","pending"],)"
            R"(["clear-filter","pending"],["close","pending"]])");
  const json::Value texts = *json::parse(R"([" a","a ","b",3,"","A"])");
  // Entries are trimmed before they are compared, so " a" and "a " are one text, but case counts
  // and "A" stays. The limit counts kept texts: with 2, "b" is still reached as the third entry.
  EXPECT_EQ(json::to_compact(unique_trimmed_texts(texts, 10)), R"(["a","b","A"])");
  EXPECT_EQ(json::to_compact(unique_trimmed_texts(texts, 2)), R"(["a","b"])");
}

}  // namespace
}  // namespace bw::host
