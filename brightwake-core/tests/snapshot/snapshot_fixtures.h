// Small JSON texts of snapshot records for the reader tests, built member by member so a case can
// replace, drop or add one member.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace bw::core::testing {

// An object text whose members keep the order given; `set` replaces in place or appends.
class ObjectText {
 public:
  // Values are raw JSON text and go out unchecked, so a string needs its own quotes: `"\"sog\""`
  // is a string, `"5"` a number. That lets a case plant a wrong type on purpose.
  ObjectText(std::initializer_list<std::pair<std::string, std::string>> members) : members_(members) {}

  // Position matters because a text read reports the first wrong value it meets. Replacing keeps
  // the member where it was, and a new key goes to the end, so `drop` followed by `set` moves a
  // member last. If `append` has repeated the key, only the first occurrence changes.
  ObjectText& set(const std::string& key, const std::string& json) {
    for (auto& m : members_)
      if (m.first == key) {
        m.second = json;
        return *this;
      }
    members_.emplace_back(key, json);
    return *this;
  }
  // Removes each member with this key, repeats included; a key that isn't there changes nothing.
  // In the array form the later elements move up one place.
  ObjectText& drop(const std::string& key) {
    std::erase_if(members_, [&](const auto& m) { return m.first == key; });
    return *this;
  }
  // Appends even when the key is present, for repeated keys.
  ObjectText& append(const std::string& key, const std::string& json) {
    // In the object form this shows as a repeated key; in the array form it is simply one more
    // element at the end.
    members_.emplace_back(key, json);
    return *this;
  }

  // Members `a` and `b` with values 1 and 2 give `{"a":1,"b":2}`. Keys are written as they are,
  // without escaping, so they must not contain quotes or backslashes.
  std::string text() const {
    std::string out = "{";
    for (const auto& [k, v] : members_) {
      // Anything beyond the opening brace means that a member has already been written and a comma
      // is due.
      if (out.size() > 1) out += ",";
      out += "\"" + k + "\":" + v;
    }
    return out + "}";
  }
  // The values alone, in member order, as the array form.
  std::string array_text() const {
    std::string out = "[";
    for (const auto& m : members_) {
      // Relies on values not being empty strings: an empty first value would leave only the
      // bracket in `out`, and the comma after it would be lost.
      if (out.size() > 1) out += ",";
      out += m.second;
    }
    return out + "]";
  }
  // Implicit, so a builder can be used directly as a case's `json` or as a member value inside
  // another builder. The text is made at that moment; later edits to the inner builder don't reach
  // the outer one.
  operator std::string() const { return text(); }

 private:
  // A vector instead of a map, because both the order and repeated keys have to survive.
  std::vector<std::pair<std::string, std::string>> members_;
};

// The 29 required keys of a log's metadata.
inline ObjectText required_metadata() {
  // These keys follow the same relative order as in `full_metadata()` but with gaps, so only the
  // object form is meaningful: in an array, `teamName` would come seventh, where the full list has
  // `venueName`. `lean_log()` embeds this text, so a key lost here also affects the log and core
  // state fixtures.
  return {{"contractName", "\"BrightwakeLogMetadata\""},
          {"contractVersion", "1"},
          {"logId", "\"log-1\""},
          {"logName", "\"Race 1\""},
          {"eventName", "\"Worlds\""},
          {"season", "\"2026\""},
          {"teamName", "\"GBR\""},
          {"raceType", "\"WW/LW\""},
          {"timeZone", "\"UTC\""},
          {"sourceType", "\"file\""},
          {"originalFileName", "\"race.vkx\""},
          {"kf2MetadataSignature", "\"\""},
          {"sailingClass", "\"unknown\""},
          {"comments", "\"\""},
          {"isSailGpCsv", "false"},
          {"sailGpSessionId", "\"\""},
          {"sailGpConfigId", "\"\""},
          {"sailGpVenue", "\"\""},
          {"sailGpSessionType", "\"\""},
          {"sailGpPerformancePolarId", "\"\""},
          {"sailGpFrequency", "\"\""},
          {"sailGpPolarNumber", "\"\""},
          {"sailGpWingType", "\"\""},
          {"sailGpBoardType", "\"\""},
          {"sailGpRudderType", "\"\""},
          {"sailGpTwsKmhBuckets", "[]"},
          {"sailGpTwsKmhBucketSummary", "\"\""},
          {"loadMode", "\"full\""},
          {"isOpen", "true"}};
}

// All 56 keys in declaration order with a value in each, so the array form has every element.
inline ObjectText full_metadata() {
  // Order is significant: moving a member changes which field its value lands in once
  // `array_text()` drops the keys. Nested records mix both forms on purpose of coverage:
  // `beforePoint` is an object and `afterPoint` the array `[3,4]`, and `route` holds one point of
  // each kind. `sailGpWingConfigNumber` is 2147483648, one more than a signed 32-bit integer can
  // hold. `sailGpRudderSelectionNumber` is null but still takes up its element.
  return {{"contractName", "\"BrightwakeLogMetadata\""},
          {"contractVersion", "1"},
          {"logId", "\"log-1\""},
          {"logName", "\"Race 1\""},
          {"eventName", "\"Worlds\""},
          {"season", "\"2026\""},
          {"venueName", "\"Cadiz\""},
          {"raceNumber", "3"},
          {"teamName", "\"GBR\""},
          {"boatNumber", "7"},
          {"fileSource", "\"Vakaros API\""},
          {"headerTwd", "270"},
          {"windProvenance", "{\"source\":\"header\",\"samples\":[1,2.5,null]}"},
          {"raceType", "\"WW/LW\""},
          {"raceStartTime", "1700000000000"},
          {"portStartLat", "36.5"},
          {"portStartLon", "-6.25"},
          {"stbdStartLat", "36.501"},
          {"stbdStartLon", "-6.249"},
          {"raceLines",
           "{\"contractName\":\"BrightwakeRaceLines\",\"contractVersion\":1,\"raceStartTime\":1700000000000,"
           "\"startPort\":{\"observationId\":\"o1\",\"value\":{\"kind\":\"start_line_end\",\"side\":\"port\","
           "\"tsMs\":1.5,\"lat\":36.5,\"lon\":-6.25,\"note\":\"\",\"sourceMode\":\"ping\"}},"
           "\"startStarboard\":null,\"startTime\":null,\"finishPort\":null,\"finishStarboard\":null,"
           "\"startComplete\":false,\"finishComplete\":false,\"savedAtMs\":1700000001000}"},
          {"raceCutFinishBoundary",
           "{\"key\":\"gap-1\",\"beforeTs\":1,\"afterTs\":2,\"estimatedTs\":1.5,\"beforePoint\":{\"lat\":1,\"lon\":2},"
           "\"afterPoint\":[3,4],\"estimatedPoint\":{\"lat\":2,\"lon\":3},\"route\":[[1,1,2],{\"ts\":2,\"lat\":3,\"lon\":4}],"
           "\"recommendation\":\"interpolated\",\"choice\":null,\"requiresDecision\":true}"},
          {"importedStartEvents", "{\"events\":[{\"ts\":5}]}"},
          {"bearingSourceMetadata",
           "{\"contractName\":\"BrightwakeBearingSourceMetadata\",\"contractVersion\":1,"
           "\"values\":[{\"key\":\"hdg\",\"reference\":\"magnetic\",\"declinationKey\":\"decl\"},[\"cog\",\"true\"]]}"},
          {"timeZone", "\"Europe/Madrid\""},
          {"sourceType", "\"vakaros_api\""},
          {"originalFileName", "\"race.vkx\""},
          {"metadataSchemaVersion", "2"},
          {"kf2MetadataSignature", "\"kf2meta:abc\""},
          {"sailingClass", "\"ilca7\""},
          {"gpsDeviceOffsetFromBowM", "1.25"},
          {"comments", "\"line\\nbreak\""},
          {"vakarosRaceIdentity",
           "{\"eventId\":\"ev-9\",\"eventDate\":\"2026-05-01\",\"division\":\"Star\",\"raceNumber\":4,\"startNumber\":1}"},
          {"isSailGpCsv", "true"},
          {"sailGpSessionId", "\"s1\""},
          {"sailGpConfigId", "\"c1\""},
          {"sailGpVenue", "\"Cadiz\""},
          {"sailGpSessionType", "\"race\""},
          {"sailGpPerformancePolarId", "\"p1\""},
          {"sailGpFrequency", "\"10\""},
          {"sailGpPolarNumber", "\"m3\""},
          {"sailGpWingType", "\"w\""},
          {"sailGpBoardType", "\"b\""},
          {"sailGpRudderType", "\"r\""},
          {"sailGpWingConfigNumber", "2147483648"},
          {"sailGpBoardSelectionNumber", "-4"},
          {"sailGpRudderSelectionNumber", "null"},
          {"sailGpTwsKmhMedian", "21.5"},
          {"sailGpTwsKmhP125", "18.1"},
          {"sailGpTwsKmhP875", "26.9"},
          {"sailGpTwsKmhBuckets", "[\"15-20 km/h\",\"20-25 km/h\",\"25-30 km/h\"]"},
          {"sailGpTwsKmhBucketSummary", "\"15-30 km/h\""},
          {"loadMode", "\"fast\""},
          {"createdAt", "1700000002000"},
          {"startTs", "1699999990000"},
          {"endTs", "1700000900000"},
          {"isOpen", "false"}};
}

// The default data is the f64 1.0 in little-endian bytes: 16 hex digits, 8 bytes, one element.
// `length` is not worked out from `hex`, so a caller whose data has another count passes it or
// accepts the mismatch. The arguments go between quotes unescaped, which is how a test can put
// JSON escapes into the hex.
inline ObjectText packed_buffer(const std::string& id = "core:ts:values", const std::string& scalar = "f64",
                                const std::string& hex = "000000000000f03f", unsigned length = 1) {
  // Any type other than f64 and u8 counts as 4 bytes, including unknown names such as `float32` or
  // `U8`. Two f32 elements thus give a `byteLength` of 8.
  const unsigned size = scalar == "f64" ? 8 : scalar == "u8" ? 1 : 4;
  // `scalarType` comes before `dataHex`, so a text read knows the type when it reaches the data; a
  // parsed object gives them in the opposite order.
  return {{"contractName", "\"BrightwakePackedBuffer\""},
          {"contractVersion", "1"},
          {"id", "\"" + id + "\""},
          {"scalarType", "\"" + scalar + "\""},
          {"byteOrder", "\"little\""},
          {"length", std::to_string(length)},
          {"byteLength", std::to_string(length * size)},
          {"ownership", "\"owned_copy\""},
          {"encoding", "\"hex\""},
          {"dataHex", "\"" + hex + "\""}};
}

// The buffer reference is put together as kind, key and `values`, and has to equal the id of a
// packed buffer: the defaults give `core:ts:values`, which is also the default id in
// `packed_buffer()`. Row and sample counts of 1 match that buffer's single element.
inline ObjectText metric_source(const std::string& key = "ts", const std::string& kind = "core") {
  return {{"contractName", "\"BrightwakeMetricSourceDescriptor\""},
          {"contractVersion", "1"},
          {"key", "\"" + key + "\""},
          {"sourceKind", "\"" + kind + "\""},
          {"storageMode", "\"dense\""},
          {"rowCount", "1"},
          {"sampleCount", "1"},
          {"buffers", "{\"values\":\"" + kind + ":" + key + ":values\"}"},
          {"metadata", "null"}};
}

// The multiscale tests check these literal values, from the stride of 2 to the buffer names, so
// edits here must be carried over there. The names are plain strings to the reader: `lean_log()`
// includes this level without packing buffers under them, and still reads.
inline ObjectText multiscale_level() {
  return {{"levelId", "\"x2\""},
          {"stride", "2"},
          {"length", "1"},
          {"source", "\"runtime\""},
          {"createdAtMs", "5"},
          {"buffers",
           "{\"timestamps\":\"multiscale:sog:x2:timestamps\",\"values\":\"multiscale:sog:x2:values\","
           "\"rowIndexes\":\"multiscale:sog:x2:row_indexes\"}"}};
}

// Only the key varies, so the default definition and the `sog` row in `value_registry()` are
// otherwise identical. The extension field carries its value as the string `TRUE`, not as a JSON
// boolean.
inline ObjectText value_definition(const std::string& key = "sog") {
  return {{"key", "\"" + key + "\""},
          {"showName", "\"SOG\""},
          {"abbreviation", "\"\""},
          {"units", "\"kn\""},
          {"pointMode", "\"normal\""},
          {"compareMode", "\"higher\""},
          {"digitsShow", "2"},
          {"addGain", "1"},
          {"changeMinPeak", "1"},
          {"changeMinTimeMs", "1000"},
          {"calcTravel", "false"},
          {"calcChanges", "false"},
          {"calcRate", "false"},
          {"windRecalc", "false"},
          {"is360Degrees", "false"},
          {"absolute", "false"},
          {"changeOnly", "false"},
          {"windward", "false"},
          {"legwise", "false"},
          {"fastTreeBase", "true"},
          {"extensionFields", "[{\"name\":\"issmoothable\",\"value\":\"TRUE\"}]"}};
}

// `defaultDefinition` takes the builder through its implicit conversion. The row needs an explicit
// `text()`, because joining a literal and a builder with + does not consider that conversion.
inline ObjectText value_registry() {
  return {{"contractName", "\"BrightwakeValueRegistrySnapshot\""},
          {"contractVersion", "1"},
          {"keyNormalization", "\"clean_csv_header_v1\""},
          {"defaultDefinition", value_definition("defaultvalues")},
          {"rows", "[" + value_definition().text() + "]"}};
}

// The parts refer to one another: the two metric sources name `core:ts:values` and
// `value:sog:values`, the ids of the two buffers at the end, and `sog` is also the one value key
// and the multiscale key. Renaming one means renaming the others. The f32 buffer holds a single
// NaN (`0000c07f`), so the log also carries a value that is unequal to itself. `revisions` gives
// just two of the nine counters listed in `revisions_text()`.
inline ObjectText lean_log() {
  return {{"contractName", "\"BrightwakeLeanLogSnapshot\""},
          {"contractVersion", "1"},
          {"logId", "\"log-1\""},
          {"length", "1"},
          {"metadata", required_metadata()},
          {"revisions", "{\"derivedRevision\":3,\"projectionRevision\":4}"},
          {"createdAtMs", "1700000000000"},
          {"valueKeys", "[\"sog\"]"},
          {"metricSources", "[" + metric_source().text() + "," + metric_source("sog", "value").text() + "]"},
          {"multiscale", "[{\"key\":\"sog\",\"updatedAtMs\":null,\"levels\":[" + multiscale_level().text() + "]}]"},
          {"derivedGroups", "[{\"group\":\"wind\",\"keys\":[\"atw\",\"vmg\"]}]"},
          {"auxiliaryState", "{\"maneuverData\":{\"tacks\":[]},\"annotations\":[{\"key\":\"legList\",\"value\":[]}]}"},
          {"buffers", "[" + packed_buffer().text() + "," + packed_buffer("value:sog:values", "f32", "0000c07f").text() + "]"}};
}

// The nine numbers all differ, so two counters read into each other's fields would show. This
// returns finished text, not a builder, so a test that needs another revision has to supply the
// whole object.
inline std::string revisions_text() {
  return "{\"modelRevision\":1,\"metadataRevision\":2,\"valueRevision\":3,\"derivedRevision\":4,"
         "\"subsetRevision\":5,\"multiscaleRevision\":6,\"maneuverRevision\":7,\"selectionRevision\":8,"
         "\"projectionRevision\":9}";
}

// Nests the log and registry fixtures, so an edit to any builder they use, down to
// `metric_source()` or `value_definition()`, changes this text too. The inner records are already
// text here: to vary the log, a test builds its own and replaces `logs` as a whole, brackets
// included.
inline ObjectText core_state() {
  return {{"contractName", "\"BrightwakeCoreStateSnapshot\""},
          {"contractVersion", "1"},
          {"commonOrigin", "{\"lat\":36.5,\"lon\":-6.25}"},
          {"revisions", revisions_text()},
          {"logs", "[" + lean_log().text() + "]"},
          {"valueRegistry", value_registry()}};
}

}  // namespace bw::core::testing
