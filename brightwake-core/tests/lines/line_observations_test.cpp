// Line observation, selection and query checks: normalised forms, derived ids and the first failure.
#include "brightwake/core/lines/line_observations.h"

#include <gtest/gtest.h>

#include <limits>

#include "brightwake/json/record.h"
#include "line_fixtures.h"

namespace bw::core {
namespace {

using namespace line_fixtures;
// Checks the rules for single observations, selections and queries by passing hand-built values
// through their validators and comparing the normalised result or the error code. Validation comes
// first in the flow: selection entries, query matching and the lookup by id are all tried on
// observations that were validated or normalised before. The later tests cover the choice between
// revisions of one id, the restoring of hidden observations and the defaults of the JSON record.
constexpr double kNotANumber = std::numeric_limits<double>::quiet_NaN();

TEST(LineObservationCheck, normalises_sides_times_locations_and_texts) {
  // The id is padded, the kind has a double space that must become a single underscore, and the
  // side is a short form. The time 1.4 rounds to 1.
  LineObservation stbd = manual(std::string("  ") + kUuidA + " ", " Start  Line End ", " Stbd ", 1.4);
  // Record times that are not finite fall back to the observation's rounded time, hence 1 for both
  // below.
  stbd.created_at_ms = kNotANumber;
  stbd.updated_at_ms = kNotANumber;
  stbd.revision = 0;
  // The 450 letters are cut to 400 after the padding is trimmed. Cutting first would keep two of
  // the spaces and leave only 398 letters.
  stbd.note = "  " + std::string(450, 'n') + "  ";
  auto valid = validate_line_observation(stbd);
  ASSERT_TRUE(valid) << valid.error().message;
  EXPECT_EQ(valid->id, kUuidA);
  EXPECT_EQ(valid->kind, "start_line_end");
  EXPECT_EQ(valid->side, "starboard");
  EXPECT_EQ(valid->ts_ms, 1);
  EXPECT_EQ(valid->created_at_ms, 1);
  EXPECT_EQ(valid->updated_at_ms, 1);
  EXPECT_EQ(valid->revision, 1u);
  EXPECT_EQ(valid->note.size(), 400u);

  // A start signal keeps whole seconds and drops an unusable position; a line end may sit on a meridian.
  auto signal = validate_line_observation(manual(kUuidB, "start_signal", std::nullopt, 43'200'600, 0.0, 0.0));
  ASSERT_TRUE(signal);
  // 43,200.6 seconds round to 43,201, so the time goes up to the next whole second.
  EXPECT_EQ(signal->ts_ms, 43'201'000);
  EXPECT_FALSE(signal->lat || signal->lon);
  // One zero coordinate is a usable position. Only the pair 0, 0 is refused, as the table in the
  // next test shows.
  EXPECT_TRUE(validate_line_observation(port_end(kUuidA, 5, 0.0, 5.0)));

  // Capitals without white space are normalised too; a normalised observation checks to itself.
  LineObservation capitals = manual(kUuidC, "FINISH_LINE_END", "P", 2000);
  capitals.provider = "Vakaros";
  capitals.source_mode = "RaceSense";
  capitals.participant_name = "\tAUS";
  auto lowered = validate_line_observation(capitals);
  ASSERT_TRUE(lowered) << lowered.error().message;
  EXPECT_EQ(lowered->kind, "finish_line_end");
  EXPECT_EQ(lowered->side, "port");
  EXPECT_EQ(lowered->provider, "vakaros");
  EXPECT_EQ(lowered->source_mode, "racesense");
  EXPECT_EQ(lowered->participant_name, "AUS");
  for (const auto& normalised : {*valid, *signal, *lowered}) EXPECT_EQ(*validate_line_observation(normalised), normalised);

  // Every ASCII capital lowers, the last letter too; nothing else changes.
  const struct {
    const char* text;
    const char* token;
  } tokens[] = {{"Zone", "zone"}, {" Zulu  Time ", "zulu_time"}, {"AZ", "az"}, {"Start Line End", "start_line_end"},
                {"finish-line-end", "finish-line-end"}, {"@[`{", "@[`{"}, {"\xc3\x84rger", "\xc3\x84rger"}};
  // The characters @, [, ` and { sit directly beside the ASCII letter ranges, so a range that is
  // off by one would change them. The UTF-8 bytes of a capital outside ASCII stay as they are, and
  // hyphens do not turn into underscores.
  for (const auto& t : tokens) EXPECT_EQ(normalize_line_token(t.text), t.token) << t.text;
  LineObservation zone = imported("z", "STARt_line_end", "PORt", 3000);
  zone.provider = "Zone";
  zone.source_mode = "Zone Feed";
  auto zoned = validate_line_observation(zone);
  ASSERT_TRUE(zoned) << zoned.error().message;
  EXPECT_EQ(zoned->provider, "zone");
  EXPECT_EQ(zoned->source_mode, "zone_feed");
  // Filter texts are compared in normalised form, so capitals in a query still match the lowered
  // kind and side of a validated observation.
  LinesQuery filters = lines_query({}, 10, true);
  filters.kinds = {"Start_Line_End"};
  filters.sides = {"PORT"};
  EXPECT_TRUE(line_observation_matches_query(*zoned, filters));
}

TEST(LineObservationCheck, refuses_with_the_first_failure) {
  LineObservation wrong_version = port_end(kUuidA, 1);
  wrong_version.contract_version = 2;
  // An observation that is not imported needs a UUID as its id, unless its source mode marks it as
  // migrated. The same id abc is therefore refused with the mode manual and accepted with this
  // one.
  LineObservation legacy = port_end("abc", 1);
  legacy.source_mode = "legacy_migration_track";
  // An unknown side has its own code, while an unknown kind, a side on a start signal and a
  // missing side on a line end share the kind and side code. The hyphenated kind fails because
  // normalising keeps hyphens.
  const struct {
    LineObservation observation;
    const char* code;  // empty: accepted
  } cases[] = {
      {wrong_version, "lines_observation_contract"},
      {manual(kUuidA, "start_line_end", "right", 1), "lines_observation_side"},
      {manual(kUuidA, "start_signal", "port", 1), "lines_observation_kind_side"},
      {manual(kUuidA, "start_line_end", std::nullopt, 1), "lines_observation_kind_side"},
      {manual(kUuidA, "start_time", std::nullopt, 1), "lines_observation_kind_side"},
      {manual(kUuidA, "finish-line-end", "port", 1), "lines_observation_kind_side"},
      {port_end(kUuidA, kNotANumber), "lines_observation_timestamp"},
      {port_end(kUuidA, 1, 0.0, 0.0), "lines_observation_location"},
      {port_end(kUuidA, 1, 91, 0), "lines_observation_location"},
      {port_end("abc", 1), "lines_manual_uuid"},
      {legacy, ""},
      // Any finite time is an observation's time; an imported id's integer time saturates.
      {port_end(kUuidA, 1e17), ""},
      {imported("dev-1", "start_line_end", "port", -1e300), ""},
      {imported("", "start_line_end", "port", 1), "lines_import_identity"},
  };
  for (const auto& c : cases) {
    auto result = validate_line_observation(c.observation);
    if (*c.code == '\0') {
      EXPECT_TRUE(result) << c.observation.id;
    } else {
      // Stops here on an unexpected success, since the next line reads an error that would not
      // exist.
      ASSERT_FALSE(result) << c.code;
      EXPECT_EQ(result.error().code, c.code);
    }
  }
}

TEST(LineObservationCheck, derives_stable_ids_for_imported_observations) {
  auto first = validate_line_observation(imported("dev-1", "start_line_end", "port", 1000));
  auto again = validate_line_observation(imported("dev-1", "start_line_end", "port", 1000));
  auto moved = validate_line_observation(imported("dev-1", "start_line_end", "port", 2000));
  ASSERT_TRUE(first && again && moved);
  EXPECT_TRUE(first->id.starts_with("line_import_"));
  // The prefix has 12 characters and the hash adds 32 hex digits, 44 in all.
  EXPECT_EQ(first->id.size(), 12u + 32u);
  EXPECT_EQ(first->id, again->id);
  // For an ordinary import the time is part of the identity, so the same asset at 2000 instead of
  // 1000 becomes another observation.
  EXPECT_NE(first->id, moved->id);

  // With this source mode the identity leaves out time and latitude: moving from 1000 to 5000 and
  // from 50 to 51 degrees keeps the id, so a corrected report replaces the earlier one instead of
  // standing beside it.
  LineObservation canonical = imported("dev-1", "start_line_end", "port", 1000);
  canonical.source_mode = "racesense_canonical";
  LineObservation canonical_moved = canonical;
  canonical_moved.ts_ms = 5000;
  canonical_moved.lat = 51;
  EXPECT_EQ(validate_line_observation(canonical)->id, validate_line_observation(canonical_moved)->id);
  // The hash of the empty text is the two start values.
  EXPECT_EQ(line_hash_hex(""), "cbf29ce48422232584222325cbf29ce4");
}

TEST(LineSelectionCheck, holds_each_slot_to_its_kind_side_and_distinct_ends) {
  LineSelection s = empty_line_selection();
  // An entry without an observation id is valid as long as its value suits the slot. The save time
  // 10.6 is rounded to 11.
  s.start_time = LineSelectionEntry{std::nullopt, {"start_signal", std::nullopt, 1000, std::nullopt, std::nullopt, "", ""}};
  s.saved_at_ms = 10.6;
  auto ok = validate_line_selection_snapshot(s);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->saved_at_ms, 11);

  LineSelection mismatch = empty_line_selection();
  // A start signal in the port slot has the wrong kind and no side, so the value does not fit the
  // slot.
  mismatch.start_port = s.start_time;
  EXPECT_EQ(validate_line_selection_snapshot(mismatch).error().code, "lines_selection_value_mismatch");

  LineSelection reused = empty_line_selection();
  reused.start_port = selection_entry_from_observation(*validate_line_observation(port_end(kUuidA, 1)));
  reused.start_starboard = reused.start_port;
  // Only the side is changed, so the value fits the starboard slot and the shared observation id
  // is the one thing left to refuse.
  reused.start_starboard->value.side = "starboard";
  auto refused = validate_line_selection_snapshot(reused);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, "lines_selection_observation_reused");
  EXPECT_EQ(refused.error().message, "Start Port and Starboard must use different observations.");
  EXPECT_FALSE(is_line_complete(reused.start_port, reused.start_starboard, "start_line_end"));
  // Two absent ids do not count as the same observation. The unchanged values now validate and
  // make a complete line.
  reused.start_port->observation_id.reset();
  reused.start_starboard->observation_id.reset();
  EXPECT_TRUE(validate_line_selection_snapshot(reused));
  EXPECT_TRUE(is_line_complete(reused.start_port, reused.start_starboard, "start_line_end"));

  // Slot names are matched exactly, capitals included; the valid spelling is startPort.
  EXPECT_EQ(set_line_slot_entry(s, "startport", std::nullopt).error().code, "lines_selection_slot_invalid");
}

TEST(LinesQueryCheck, pages_ranges_and_filters) {
  // A page holds 1 to 200 rows: 0 and 201 are refused and 200 passes. The range is given backwards
  // on purpose and does not make the query invalid.
  LinesQuery q = lines_query({{10, 5}}, 0, false);
  EXPECT_EQ(validate_lines_query(q).error().code, "lines_query_page_size");
  q.page_size = 201;
  EXPECT_EQ(validate_lines_query(q).error().code, "lines_query_page_size");
  q.page_size = 200;
  EXPECT_TRUE(validate_lines_query(q));
  const LineObservation at7 = *validate_line_observation(port_end(kUuidA, 7));
  EXPECT_TRUE(line_observation_matches_query(at7, q));  // reversed range read as the span between
  q.kinds = {"Start Line End"};
  // Kind and side must both match: the kind fits here, yet the wrong side alone rules the
  // observation out.
  q.sides = {"starboard"};
  EXPECT_FALSE(line_observation_matches_query(at7, q));
  q.sides = {"port"};
  EXPECT_TRUE(line_observation_matches_query(at7, q));
  q.utc_ranges = {{8, kNotANumber}};
  EXPECT_EQ(validate_lines_query(q).error().code, "lines_query_time_range");
}

TEST(LineObservationCheck, keeps_the_latest_revision_of_each_id) {
  LineObservation r3 = port_end(kUuidA, 1);
  r3.revision = 3;
  r3.note = "three";
  LineObservation r2 = r3;
  r2.revision = 2;
  r2.note = "two";
  // Returns a copy of the surviving note, because the found pointer refers into the local list,
  // which ends with the call.
  const auto note_of = [](const std::vector<LineObservation>& given) {
    auto kept = normalize_line_observations(given);
    const LineObservation* o = kept ? find_normalized_line_observation(*kept, kUuidA) : nullptr;
    return o != nullptr ? o->note : std::string("(none)");
  };
  EXPECT_EQ(note_of({r2, r3}), "three");
  EXPECT_EQ(note_of({r3, r2}), "three");
  // With revision 3 on both sides the update time decides, and 99 beats 1.
  LineObservation later = r3;
  later.updated_at_ms = 99;
  later.note = "later";
  EXPECT_EQ(note_of({r3, later}), "later");
  // Of full ties the first given stays; the list comes back in id order, each id once, whatever
  // order it was given in.
  LineObservation tie = r3;
  tie.note = "tie";
  EXPECT_EQ(note_of({r3, tie}), "three");
  EXPECT_EQ(note_of({tie, r3}), "tie");
  // In byte order the ids run A, C, B, since 1 sorts before 9 and digits before letters. The first
  // row gives A twice, once at each end of the order, and must return it once.
  const struct {
    std::vector<LineObservation> given;
    std::vector<std::string> ids;
  } orders[] = {
      {{port_end(kUuidB, 1), port_end(kUuidA, 1), port_end(kUuidC, 1), port_end(kUuidA, 2)}, {kUuidA, kUuidC, kUuidB}},
      {{port_end(kUuidA, 1), port_end(kUuidC, 1), port_end(kUuidB, 1)}, {kUuidA, kUuidC, kUuidB}},
      {{port_end(kUuidB, 1), port_end(kUuidB, 2)}, {kUuidB}},
  };
  for (const auto& c : orders) {
    auto kept = normalize_line_observations(c.given);
    ASSERT_TRUE(kept);
    std::vector<std::string> ids;
    for (const LineObservation& o : *kept) ids.push_back(o.id);
    EXPECT_EQ(ids, c.ids);
  }
  EXPECT_EQ(find_normalized_line_observation(*normalize_line_observations({r3}), kUuidB), nullptr);

  EXPECT_EQ(restore_hidden_observation(r3, 5).error().code, "lines_restore_visible");
  r3.tombstone = true;
  // At the largest value the revision must stay put; adding one would wrap the unsigned number to
  // 0 and make the restored record look oldest.
  r3.revision = std::numeric_limits<std::uint64_t>::max();
  auto restored = restore_hidden_observation(r3, 5.5);
  ASSERT_TRUE(restored);
  EXPECT_FALSE(restored->tombstone);
  EXPECT_EQ(restored->revision, std::numeric_limits<std::uint64_t>::max());
  // The restore clock 5.5 is rounded up to 6.
  EXPECT_EQ(restored->updated_at_ms, 6);
}

TEST(LineObservationRecord, reads_with_its_defaults) {
  auto read = json::read_contract_from_text<LineObservation>(
      R"({"contractName":"BrightwakeLineObservation","contractVersion":1,"id":"x","kind":"start_signal","tsMs":0})");
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->revision, 1u);
  EXPECT_FALSE(read->imported);
  // A missing note takes its default, as in the text above, but an explicit null is refused.
  EXPECT_FALSE(json::read_contract_from_text<LineObservation>(
      R"({"contractName":"BrightwakeLineObservation","contractVersion":1,"id":"x","kind":"k","tsMs":0,"note":null})"));
}

}  // namespace
}  // namespace bw::core
