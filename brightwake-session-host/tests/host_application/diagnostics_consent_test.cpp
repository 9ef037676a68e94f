// The consent reducer: each command's transition, the required members and the fixed messages.
#include <gtest/gtest.h>

#include <limits>

#include "brightwake/host/host_application/diagnostics_consent.h"
#include "brightwake/json/record.h"

namespace bw::host {
namespace {

// Goes through the contract writer, so the text carries the contract name and version the reducer
// checks. Cases that need another version, a missing member or an extra one spell their JSON out
// by hand.
std::string state_text(bool errors, bool usage, bool seen, std::uint64_t revision) {
  DiagnosticsConsentState state;
  state.errorReports = errors;
  state.usageSummaries = usage;
  state.invitationSeen = seen;
  state.revision = revision;
  return json::write_contract_compact(state);
}

// Runs a command that must be accepted and reads the reply back into the transition record. EXPECT
// does not end the test, so a refusal is reported with the command's text.
DiagnosticsConsentTransition reduce_ok(const std::optional<std::string>& state, const std::string& command) {
  auto text = diagnostics_consent_reduce(state, command);
  EXPECT_TRUE(text.ok()) << command << ": " << (text.ok() ? "" : text.error());
  // A failed result holds no text to dereference, so the caller gets a default transition and goes
  // on to its own checks.
  if (!text) return {};
  return json::read_contract_from_text<DiagnosticsConsentTransition>(*text).value();
}

TEST(DiagnosticsConsent, init_gives_the_initial_state_whatever_is_stored) {
  // All flags are true and the revision is 9, so anything carried over from the stored state would
  // show in the reply.
  const auto text = diagnostics_consent_reduce(state_text(true, true, true, 9), R"({"command":"init"})");
  ASSERT_TRUE(text.ok());
  // Comparing the whole text pins the member order too, and shows that a reply to a command other
  // than authorize has no "authorized" member.
  EXPECT_EQ(*text,
            "{\"contractName\":\"BrightwakeDiagnosticsConsentTransition\",\"contractVersion\":1,\"state\":{"
            "\"contractName\":\"BrightwakeDiagnosticsConsent\",\"contractVersion\":1,\"errorReports\":false,"
            "\"usageSummaries\":false,\"invitationSeen\":false,\"revision\":0},\"changed\":false,"
            "\"categoriesToPurge\":[]}");
}

TEST(DiagnosticsConsent, authorizes_only_an_allowed_category_at_the_held_revision) {
  // Only usageSummaries is allowed, at revision 4. The first command below matches both; the
  // others each miss on one point: an old revision, a category not allowed, an unknown category,
  // no category.
  const std::string state = state_text(false, true, false, 4);
  struct Case {
    std::string command;
    bool authorized;
  };
  const Case cases[] = {
      {R"({"command":"authorize","category":"usageSummaries","expectedRevision":4})", true},
      {R"({"command":"authorize","category":"usageSummaries","expectedRevision":3})", false},
      {R"({"command":"authorize","category":"errorReports","expectedRevision":4})", false},
      {R"({"command":"authorize","category":"other","expectedRevision":4})", false},
      {R"({"command":"authorize","expectedRevision":4})", false},
  };
  for (const Case& c : cases) {
    // A denied authorization is an ordinary reply with authorized false, not a refusal, so
    // reduce_ok fits the denied cases as well.
    const auto t = reduce_ok(state, c.command);
    // Comparing against an optional tells false from absent: a reply that left the member out
    // would fail here.
    EXPECT_EQ(t.authorized, std::optional<bool>(c.authorized)) << c.command;
    EXPECT_FALSE(t.changed);
    EXPECT_EQ(t.state.revision, 4u);
  }
}

TEST(DiagnosticsConsent, set_choices_raises_the_revision_and_lists_withdrawn_categories) {
  // Only errorReports goes from true to false, so the revision rises from 1 to 2 and that category
  // alone is listed for purging.
  auto t = reduce_ok(state_text(true, true, false, 1), R"({"command":"setChoices","errorReports":false,"usageSummaries":true})");
  EXPECT_TRUE(t.changed);
  EXPECT_EQ(t.state.revision, 2u);
  EXPECT_EQ(t.categoriesToPurge, (std::vector<std::string>{"errorReports"}));
  // Starts from revision 1 again, not from the last reply. With both withdrawn, the vector
  // comparison also settles that errorReports comes first.
  t = reduce_ok(state_text(true, true, false, 1), R"({"command":"setChoices","errorReports":false,"usageSummaries":false})");
  EXPECT_EQ(t.categoriesToPurge, (std::vector<std::string>{"errorReports", "usageSummaries"}));
  // The choices sent are the ones already held, so nothing changes: the revision stays at 1 and
  // there is nothing to purge.
  t = reduce_ok(state_text(true, false, false, 1), R"({"command":"setChoices","errorReports":true,"usageSummaries":false})");
  EXPECT_FALSE(t.changed);
  EXPECT_EQ(t.state.revision, 1u);
  EXPECT_TRUE(t.categoriesToPurge.empty());

  // The first mark turns the flag on and moves the revision from 0 to 1. Its state is then fed
  // back in, so the second mark finds the flag set and leaves the revision at 1.
  t = reduce_ok(state_text(false, false, false, 0), R"({"command":"markInvitationSeen"})");
  EXPECT_TRUE(t.changed);
  t = reduce_ok(json::write_contract_compact(t.state), R"({"command":"markInvitationSeen"})");
  EXPECT_FALSE(t.changed);
  EXPECT_EQ(t.state.revision, 1u);
}

TEST(DiagnosticsConsent, refuses_with_fixed_messages) {
  // The highest revision there is: one more would wrap to 0, so a command that changes the state
  // has to be refused here.
  const std::uint64_t top = std::numeric_limits<std::uint64_t>::max();
  std::string exact = R"({"command":"init"})";
  // Trailing spaces keep the JSON valid while filling it to exactly the limit, which is therefore
  // still accepted. The first case below adds one more space and is refused.
  exact.resize(kMaxDiagnosticsConsentJsonBytes, ' ');
  EXPECT_TRUE(diagnostics_consent_reduce(std::nullopt, exact).ok());
  struct Case {
    std::optional<std::string> state;
    std::string command;
    std::string message;
  };
  // Some cases break two rules and so pin the order of the checks. The oversized state is only
  // spaces, yet its size is reported, not its schema; authorize without state or expectedRevision
  // reports the state; setChoices without either choice reports errorReports.
  const Case cases[] = {
      {std::nullopt, exact + " ", "Diagnostics consent JSON exceeds maximum size."},
      {std::nullopt, R"({"command":"init"} x)", "Diagnostics consent command schema is invalid."},
      {std::nullopt, R"({"command":"Init"})", "Diagnostics consent command is invalid."},
      {std::nullopt, R"({"command":"validate"})", "Diagnostics consent command requires state."},
      {std::nullopt, R"({"command":"authorize"})", "Diagnostics consent command requires state."},
      {R"({"contractName":"BrightwakeDiagnosticsConsent","contractVersion":2,"errorReports":false,"usageSummaries":false,"invitationSeen":false,"revision":0})",
       R"({"command":"validate"})", "Diagnostics consent state schema is invalid."},
      {R"({"contractName":"BrightwakeDiagnosticsConsent","contractVersion":1,"errorReports":false,"usageSummaries":false,"revision":0})",
       R"({"command":"validate"})", "Diagnostics consent state schema is invalid."},
      {std::string(kMaxDiagnosticsConsentJsonBytes + 1, ' '), R"({"command":"validate"})",
       "Diagnostics consent JSON exceeds maximum size."},
      {state_text(true, true, false, 0), R"({"command":"authorize","category":"errorReports"})",
       "Diagnostics consent authorize requires expectedRevision."},
      {std::nullopt, R"({"command":"setChoices"})", "Diagnostics consent setChoices requires errorReports."},
      {std::nullopt, R"({"command":"setChoices","errorReports":true})",
       "Diagnostics consent setChoices requires usageSummaries."},
      {state_text(false, false, false, top), R"({"command":"markInvitationSeen"})",
       "Diagnostics consent revision is exhausted."},
      {state_text(false, false, false, top), R"({"command":"setChoices","errorReports":true,"usageSummaries":false})",
       "Diagnostics consent revision is exhausted."},
      // Both records refuse keys they do not name.
      {R"({"contractName":"BrightwakeDiagnosticsConsent","contractVersion":1,"errorReports":false,"usageSummaries":false,"invitationSeen":false,"revision":0,"note":1})",
       R"({"command":"validate"})", "Diagnostics consent state schema is invalid."},
      {std::nullopt, R"({"command":"init","note":null})", "Diagnostics consent command schema is invalid."},
  };
  for (const Case& c : cases) {
    auto r = diagnostics_consent_reduce(c.state, c.command);
    // Must stop the test on an accepted command, since the next line reads the error.
    ASSERT_FALSE(r.ok()) << c.command;
    EXPECT_EQ(r.error(), c.message) << c.command;
  }
  // The invitation is already seen, so no new revision is needed and the highest one is no
  // obstacle.
  EXPECT_TRUE(diagnostics_consent_reduce(state_text(false, false, true, top), R"({"command":"markInvitationSeen"})").ok());
}

TEST(DiagnosticsConsent, command_array_holds_the_choices_before_category_and_revision) {
  // The array form has no keys: position alone decides, in the order command, errorReports,
  // usageSummaries, category, expectedRevision. A null leaves an optional member unset. Reordering
  // the record's members would change what such arrays mean.
  auto command = json::read_contract_from_text<DiagnosticsConsentCommand>(R"(["authorize",true,null,"errorReports",4])");
  ASSERT_TRUE(command.ok()) << command.error();
  EXPECT_EQ(command->errorReports, std::optional<bool>(true));
  EXPECT_FALSE(command->usageSummaries.has_value());
  EXPECT_EQ(command->category, std::optional<std::string>("errorReports"));
  EXPECT_EQ(command->expectedRevision, std::optional<std::uint64_t>(4));
  // The same form through the reducer: category and revision must land in their places for
  // errorReports at revision 4 to be authorized.
  const auto t = reduce_ok(state_text(true, false, false, 4), R"(["authorize",null,null,"errorReports",4])");
  EXPECT_EQ(t.authorized, std::optional<bool>(true));
}

}  // namespace
}  // namespace bw::host
