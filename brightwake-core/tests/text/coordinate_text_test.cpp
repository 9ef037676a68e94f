// Trimming hemisphere letters and spaces around coordinate numbers.
#include "brightwake/core/text/coordinate_text.h"

#include <gtest/gtest.h>

namespace bw::core {
namespace {

// Only the ends are trimmed, so the N inside "5 N 3" stays. The no-break space and the ideographic
// space count as space, but an accented letter is not a letter here and stops the trimming.
TEST(CoordinateText, trims_letters_and_space_at_both_ends) {
  struct Case {
    std::string_view text;
    std::string_view trimmed;
  } cases[] = {
      {" N 59.3 ", "59.3"},       {"59.3N", "59.3"},         {"12,5 km", "12,5"},
      {"North", ""},              {"5 N 3", "5 N 3"},        {"\xC2\xA0" "E\xE3\x80\x80" "18.1W", "18.1"},
      {"", ""},                   {"\xC3\xA9" "5", "\xC3\xA9" "5"},
  };
  for (const Case& c : cases) EXPECT_EQ(trim_letters_and_space(c.text), c.trimmed) << c.text;
}

}  // namespace
}  // namespace bw::core
