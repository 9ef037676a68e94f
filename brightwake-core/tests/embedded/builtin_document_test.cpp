// Built-in documents: embedding keeps every byte, and preparation runs once with its outcome kept.
#include "brightwake/core/embedded/builtin_document.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "brightwake/embedded/core_test_documents.h"
#include "brightwake/json/reader.h"

namespace bw::core {
namespace {

// Checks that an embedded document equals its source file, and that a document's loader runs once,
// whatever its outcome. Counting loaders stand in for real documents: a failure is kept and handed
// to every caller, while a required document that cannot load ends the process with a message.
TEST(BuiltinDocument, embeds_the_file_byte_for_byte) {
  std::ifstream in(std::string(BW_SOURCE_DIR) + "/brightwake-core/tests/data/embed_fixture.json", std::ios::binary);
  std::stringstream file;
  file << in.rdbuf();
  const std::string_view text = embedded::embed_fixture_json();
  EXPECT_EQ(text, file.str());
  // The final newline and the UTF-8 bytes checked next are what a text-mode or re-encoding step
  // would be likely to change.
  EXPECT_EQ(text.back(), '\n');
  EXPECT_NE(text.find("caf\xc3\xa9"), std::string_view::npos);
  auto parsed = json::parse(text);
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  EXPECT_EQ(*parsed->find("name"), json::Value("fixture"));
}

// Atomic because the loader runs on whichever thread asks first.
std::atomic<int> loads{0};

Result<json::Value> load_broken() {
  ++loads;
  // The text ends before the value, so parsing fails every time.
  auto parsed = json::parse("{\"a\":");
  if (!parsed.ok()) return fail("built-in document broken: " + parsed.error());
  return std::move(parsed).value();
}

TEST(BuiltinDocument, keeps_its_first_outcome_across_threads) {
  static const BuiltinDocument<json::Value> doc(load_broken);
  std::vector<std::thread> threads;
  // Sized before the threads start, so each one writes its own slot without a lock and the vector
  // never moves.
  std::vector<std::string> messages(8);
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] { messages[i] = doc.get().error(); });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(loads.load(), 1);
  EXPECT_EQ(messages[0].rfind("built-in document broken: ", 0), 0u) << messages[0];
  for (const auto& m : messages) EXPECT_EQ(m, messages[0]);
  EXPECT_FALSE(doc.get().ok());
  // Asking again after a failure must not retry the load.
  EXPECT_EQ(loads.load(), 1);
}

Result<json::Value> load_unparsable() { return json::parse("{\"a\":"); }
Result<int> load_refused() { return fail(std::string("the checked-in document must decode: at line 1")); }
std::atomic<int> seven_loads{0};
Result<int> load_seven() {
  ++seven_loads;
  return 7;
}

TEST(BuiltinDocumentDeathTest, a_required_document_that_fails_to_load_stops_the_process) {
  // In this style the child process runs the test binary afresh instead of continuing from a bare
  // fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  static const RequiredBuiltinDocument<json::Value> named("boat color policy", load_unparsable);
  EXPECT_DEATH(named.get(), "brightwake: boat color policy: .+");
  // With an empty name the message follows "brightwake: " directly, without a second colon.
  static const RequiredBuiltinDocument<int> unnamed("", load_refused);
  EXPECT_DEATH(unnamed.get(), "brightwake: the checked-in document must decode: at line 1");
  static const RequiredBuiltinDocument<int> seven("seven", load_seven);
  EXPECT_EQ(seven.get(), 7);
  // Equal addresses show that get() returns a reference to one stored value, not a copy.
  EXPECT_EQ(&seven.get(), &seven.get());
  EXPECT_EQ(seven_loads.load(), 1);
}

}  // namespace
}  // namespace bw::core
