// The encode commands turn a canonical request into KF2 v4 bytes and refuse bad requests and policies.
#include <gtest/gtest.h>

#include <algorithm>

#include <cstring>

#include "app/kf2/encode_commands.h"
#include "app/lib/startup.h"
#include "app/shell/command_table.h"
#include "brightwake/core/kf2_v4/blocks.h"
#include "brightwake/core/kf2_v4/columnar_decode.h"
#include "brightwake/core/kf2_v4/file.h"
#include "brightwake/json/reader.h"
#include "brightwake/json/writer.h"

namespace bw::app {
namespace {

// Builds encode requests as JSON, runs them through the registered handlers and reads the answers
// back. Tests start from the small valid request made here and change one member at a time; it
// spells each double as eight byte numbers, so three rows give 24 numbers per core column and zero
// rows give empty arrays. A request travels by one of two roads, as parsed arguments through call
// or as text through call_text, and both must give the same answers. Both end in handle, which
// makes a new command table and runtime for each call, so nothing carries over between calls.
json::Value request_value(std::uint32_t rows) {
  json::Array ts, lat, lon;
  for (std::uint32_t i = 0; i < rows; ++i) {
    const double values[3] = {1.7e12 + 1000.0 * i, 45.0 + 1e-4 * i, 7.0};
    for (int c = 0; c < 3; ++c) {
      std::uint8_t b[8];
      std::memcpy(b, &values[c], 8);
      json::Array& out = c == 0 ? ts : c == 1 ? lat : lon;
      for (std::uint8_t byte : b) out.emplace_back(std::uint64_t{byte});
    }
  }
  return json::Value(json::make_object({{"rowCount", rows},
                                        {"schemaColumns", json::Array{}},
                                        {"storageModeByKey", json::Object{}},
                                        {"meta", json::make_object({{"logName", "Boat"}})},
                                        {"coreColumns", json::make_object({{"ts", ts}, {"lat", lat}, {"lon", lon}})},
                                        {"valueColumns", json::Array{}},
                                        {"changeSeries", json::Array{}}}));
}

// Finds the handler in a table that holds only the encode commands, so a name of another command
// cannot be run this way. The runtime lives only as long as this call.
Reply handle(CommandCall c) {
  CommandTable table;
  register_kf2_encode_commands(table);
  EXPECT_TRUE(table.registration_errors().empty());
  auto runtime = make_runtime();
  EXPECT_TRUE(runtime.ok());
  // Copied first, because c is moved into the handler in the same expression that looks the name
  // up.
  const std::string name = c.command;
  return table.find(name)->handler((*runtime)->app, std::move(c));
}

Reply call(std::string_view name, json::Object args) {
  return handle(make_call(std::string(name), json::Value(std::move(args))));
}

// The call as the front doors hand it over: the arguments' text.
Reply call_text(std::string_view name, std::string args_text) {
  // Only the text is filled in and no parsed value is given, so the handler has to read its
  // arguments from args_text.
  CommandCall c = make_call(std::string(name));
  c.args_text = std::move(args_text);
  return handle(std::move(c));
}

// Turns the answer's array of numbers back into the file, one byte per number. The answer must
// have the bytes member, so callers check the reply's form first.
Bytes answer_bytes(const json::Value& answer) {
  Bytes out;
  for (const json::Value& b : answer.find("bytes")->as_array()) out.push_back(static_cast<std::uint8_t>(b.as_unsigned()));
  return out;
}

TEST(Kf2EncodeCommands, encode_a_request_into_a_verified_file) {
  for (const char* name : {"encode_kf2_columnar_bytes", "encode_kf2_v4_columnar_bytes"}) {
    SCOPED_TRACE(name);
    json::Object args = json::make_object({{"request", request_value(3)}});
    // A null policy counts as no policy: both commands are expected to report the default one,
    // "speed-first". Only the v4 command is given this argument.
    if (std::string_view(name) == "encode_kf2_v4_columnar_bytes") args.insert("policy", json::Value());
    const Reply reply = call(name, std::move(args));
    ASSERT_EQ(reply.form(), Reply::Form::json) << reply.text();
    auto answer = json::parse(reply.text());
    ASSERT_TRUE(answer.ok());
    const bool v4 = std::string_view(name) == "encode_kf2_v4_columnar_bytes";
    // Checked on the text, which also shows that bytes is the first key of the answer.
    EXPECT_TRUE(reply.text().starts_with(R"({"bytes":[66,87,76,86,50,76,69,33,)"));
    // The two commands give the same kind of report under different keys.
    const json::Value* report = answer->find(v4 ? "report" : "diagnostics");
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(*report->find("policy")->find("id"), json::Value("speed-first"));
    EXPECT_EQ(*report->find("rowCount"), json::Value(std::uint64_t{3}));
    if (!v4) {
      EXPECT_EQ(*answer->find("formatVersion"), json::Value(std::uint64_t{4}));
    }
    auto file = core::probe_kf2_v4(answer_bytes(*answer), 0);
    ASSERT_TRUE(file.ok()) << file.error();
    EXPECT_TRUE(core::verify_kf2_v4_logical_content(*file).ok());
    // The digest is worked out again from the returned bytes, so a match shows that the report
    // describes this very file.
    EXPECT_EQ(core::kf2_v4_content_digest_hex(*file), report->find("logicalContentBlake3")->as_string());
  }
}

TEST(Kf2EncodeCommands, refuse_bad_requests_and_policies_with_their_messages) {
  // This policy is well formed and differs from an accepted one in its schema name. The changed
  // copies below keep that schema and are still refused for their own field, which shows that the
  // fields are read before the schema is judged.
  json::Value policy = *json::parse(
      R"({"schema":"BrightwakeKf2V4WritePolicy/v2","id":"x","compressedCodec":"raw","startupRawKeys":[],
          "minimumBlockBytes":0,"minimumSavingsPercent":0,"smallChangeRawBytes":0,"adaptiveDenseChange":false,
          "decodedCacheBudgetBytes":0})");
  json::Value zstd_policy = policy;
  // insert replaces the value of a key that is already there; the refusals expected below depend
  // on that.
  zstd_policy.as_object().insert("compressedCodec", json::Value("zstd"));
  json::Value percent_policy = policy;
  // 255 is the largest value an unsigned byte holds, so 256 is the first one out of range.
  percent_policy.as_object().insert("minimumSavingsPercent", json::Value(std::uint64_t{256}));
  // The byte counts are sizes, named so in their refusals.
  json::Value block_policy = policy;
  block_policy.as_object().insert("minimumBlockBytes", json::Value(std::int64_t{-1}));
  json::Value budget_policy = policy;
  // A fraction is refused as a wrong type, while -1 above is a number of the right type with a
  // value out of range. The two messages differ in just that.
  budget_policy.as_object().insert("decodedCacheBudgetBytes", json::Value(1.5));
  struct Case {
    const char* name;
    json::Object args;
    std::string message;
  };
  const std::string v4 = "encode_kf2_v4_columnar_bytes";
  // The messages are compared whole, so their wording is part of what is fixed here. All requests
  // but the last have two rows or none is given at all, which keeps the row check from being the
  // cause; the last is well formed and is refused by the encoder itself.
  const Case cases[] = {
      {"no request", json::Object{},
       "invalid args `request` for command `encode_kf2_v4_columnar_bytes`: command encode_kf2_v4_columnar_bytes "
       "missing required key request"},
      {"empty policy", json::make_object({{"request", request_value(2)}, {"policy", json::Object{}}}),
       "Invalid KF2 v4 write policy: missing field `schema`"},
      {"unknown codec", json::make_object({{"request", request_value(2)}, {"policy", zstd_policy}}),
       "Invalid KF2 v4 write policy: unknown variant `zstd`, expected `raw` or `lz4`"},
      {"savings 256", json::make_object({{"request", request_value(2)}, {"policy", percent_policy}}),
       "Invalid KF2 v4 write policy: invalid value: integer `256`, expected u8"},
      {"negative block size", json::make_object({{"request", request_value(2)}, {"policy", block_policy}}),
       "Invalid KF2 v4 write policy: invalid value: integer `-1`, expected usize"},
      {"fractional budget", json::make_object({{"request", request_value(2)}, {"policy", budget_policy}}),
       "Invalid KF2 v4 write policy: invalid type: floating point `1.5`, expected usize"},
      {"other schema", json::make_object({{"request", request_value(2)}, {"policy", policy}}),
       "Unsupported KF2 v4 policy schema."},
      {"no rows", json::make_object({{"request", request_value(0)}}),
       "KF2 native columnar encode requires at least one row."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Reply reply = call(v4, c.args);
    ASSERT_EQ(reply.form(), Reply::Form::error_text);
    EXPECT_EQ(reply.text(), c.message);
  }
  json::Value object_bytes = request_value(1);
  // An object with the key "0" is what a JavaScript byte array turns into when it is written as
  // JSON without being made a plain array first. It is refused as a map and not read as bytes.
  object_bytes.as_object().find("coreColumns")->as_object().insert("ts", json::make_object({{"0", 1}}));
  const Reply reply = call("encode_kf2_columnar_bytes", json::make_object({{"request", object_bytes}}));
  EXPECT_EQ(reply.text(),
            "invalid args `request` for command `encode_kf2_columnar_bytes`: invalid type: map, expected a sequence");
}

// The shell reads the call into one value before any argument is read, so of a key given twice in
// any object of the call, or of an argument given twice, the last value counts; the text readers of
// these commands must answer as that parsed call does.
TEST(Kf2EncodeCommands, keep_the_last_value_of_a_key_or_argument_given_twice) {
  const std::string request = json::to_compact(request_value(2));
  const std::string no_rows = json::to_compact(request_value(0));
  // Puts an empty ts in front of the real one, giving "ts":[],"ts":[...] inside coreColumns. A
  // reader that kept the first value would find no times for two rows.
  std::string empty_ts_first = request;
  empty_ts_first.insert(empty_ts_first.find("\"ts\":"), "\"ts\":[],");
  struct Case {
    std::string args;
    std::string answer;  // a text of the encoded answer, or the refusal
  };
  const std::string no_row_refusal = "KF2 native columnar encode requires at least one row.";
  // The doubled keys are made by cutting text. Dropping the first brace of the request puts
  // rowCount 0 before its own rowCount 2, so 2 counts and the call is answered; dropping the last
  // brace puts the 0 after it, and the call is refused. The last two rows double the whole request
  // argument in both orders.
  const Case cases[] = {
      {"{\"request\":{\"rowCount\":0," + request.substr(1) + "}", "\"rowCount\":2,"},
      {"{\"request\":" + request.substr(0, request.size() - 1) + ",\"rowCount\":0}}", no_row_refusal},
      {"{\"request\":" + empty_ts_first + "}", "\"rowCount\":2,"},
      {"{\"request\":" + no_rows + ",\"request\":" + request + "}", "\"rowCount\":2,"},
      {"{\"request\":" + request + ",\"request\":" + no_rows + "}", no_row_refusal},
  };
  for (const char* name : {"encode_kf2_columnar_bytes", "encode_kf2_v4_columnar_bytes"}) {
    for (const Case& c : cases) {
      // The arguments hold long byte arrays, so the trace shows only their first 60 characters.
      SCOPED_TRACE(std::string(name) + " " + c.args.substr(0, 60));
      const Reply reply = call_text(name, c.args);
      // The refusal's text doubles as the mark of a case that must fail; any other text is looked
      // for inside a successful answer.
      if (c.answer == no_row_refusal) {
        ASSERT_EQ(reply.form(), Reply::Form::error_text);
        EXPECT_EQ(reply.text(), no_row_refusal);
        continue;
      }
      ASSERT_EQ(reply.form(), Reply::Form::json) << reply.text();
      EXPECT_NE(reply.text().find(c.answer), std::string::npos);
    }
  }
  // The policy likewise: a member or the whole argument given twice.
  const std::string policy =
      R"({"schema":"BrightwakeKf2V4WritePolicy/v1","id":"x","compressedCodec":"lz4","startupRawKeys":[],)"
      R"("minimumBlockBytes":0,"minimumSavingsPercent":0,"smallChangeRawBytes":0,"adaptiveDenseChange":true,)"
      R"("decodedCacheBudgetBytes":0})";
  std::string id_y_first = policy;
  // Puts "id":"y" before the policy's own "id":"x", so the report must name x.
  id_y_first.insert(id_y_first.find("\"id\""), "\"id\":\"y\",");
  // A null counts like any other value here. Null and then a policy uses the policy; a policy and
  // then null falls back to the default, whose id is "speed-first".
  const std::pair<std::string, std::string> policies[] = {
      {"\"policy\":" + id_y_first, "\"id\":\"x\""},
      {"\"policy\":null,\"policy\":" + policy, "\"id\":\"x\""},
      {"\"policy\":" + policy + ",\"policy\":null", "\"id\":\"speed-first\""},
  };
  for (const auto& [member, id] : policies) {
    SCOPED_TRACE(member);
    const Reply reply = call_text("encode_kf2_v4_columnar_bytes", "{\"request\":" + request + "," + member + "}");
    ASSERT_EQ(reply.form(), Reply::Form::json) << reply.text();
    EXPECT_NE(reply.text().find(id), std::string::npos);
  }
}

// The report is a JSON value: it, its policy, each source and each block list their keys sorted,
// while the answer's own keys keep the answer's order.
TEST(Kf2EncodeCommands, write_the_report_with_sorted_keys_inside_the_answers_order) {
  struct Group {
    std::string opening;  // where the object starts, up to its first key's quote
    std::vector<std::string> keys;
  };
  // The keys need not be typed in sorted order, since the loop below sorts them. The order is by
  // character code, so blockCount comes before blocks because a capital C sorts before a small s.
  std::vector<Group> groups = {
      {"{\"", {"schema", "formatVersion", "policy", "rowCount", "valueCount", "changeBasedCount", "changeBasedKeys",
                "storageModeByKey", "sourceCount", "blockCount", "rawLogicalBytes", "storedBlockBytes", "fileBytes",
                "paddingBytes", "logicalContentBlake3", "sources", "blocks"}},
      {"\"policy\":{\"", {"schema", "id", "compressedCodec", "startupRawKeys", "minimumBlockBytes",
                          "minimumSavingsPercent", "smallChangeRawBytes", "adaptiveDenseChange", "decodedCacheBudgetBytes"}},
      {"\"blocks\":[{\"", {"blockId", "key", "role", "scalarType", "storageMode", "logicalCount", "offset", "rawBytes",
                           "storedBytes", "codec", "codecVersion", "alignment", "flags", "checksumCrc32c", "reason"}},
      {"\"sources\":[{\"", {"sourceId", "key", "storageMode", "rowCount", "storedCount", "valuesBlockId",
                            "indexesBlockId", "adaptiveConversion"}},
  };
  for (Group& g : groups) std::sort(g.keys.begin(), g.keys.end());
  json::Value request = request_value(3);
  // A value column has to be named alike in three places: schemaColumns, storageModeByKey and the
  // key of its valueColumns entry.
  request.as_object().insert("schemaColumns", json::Value(json::Array{json::Value("sog")}));
  request.as_object().insert("storageModeByKey", json::make_object({{"sog", "dense"}}));
  json::Array bytes;
  // Three rows of eight bytes, all zero, are three float64 zeros, which agrees with the length of
  // 3 and the request's three rows.
  for (int i = 0; i < 3 * 8; ++i) bytes.emplace_back(std::uint64_t{0});
  request.as_object().insert(
      "valueColumns", json::Value(json::Array{json::Value(json::make_object(
                          {{"key", "sog"}, {"type", "float64"}, {"bytes", bytes}, {"length", std::uint64_t{3}}}))}));
  const std::vector<std::pair<std::string, std::string>> answers = {{"encode_kf2_columnar_bytes", "diagnostics"},
                                                                    {"encode_kf2_v4_columnar_bytes", "report"}};
  for (const auto& [name, report_key] : answers) {
    SCOPED_TRACE(name);
    const Reply reply = call_text(name, "{\"request\":" + json::to_compact(request) + "}");
    ASSERT_EQ(reply.form(), Reply::Form::json) << reply.text();
    const std::string& text = reply.text();
    ASSERT_TRUE(text.starts_with("{\"bytes\":[")) << text.substr(0, 40);
    // The closing bracket and comma in the search tie the report's key to the end of an array
    // before it, so the same word elsewhere in the text is not taken for it.
    const std::size_t report_at = text.find("],\"" + report_key + "\":{");
    ASSERT_NE(report_at, std::string::npos);
    // The answer's own keys are not sorted: "diagnostics" and "report" both come before
    // "thumbnail" here because the answer puts them there. rfind takes the last thumbnail in the
    // text.
    EXPECT_LT(report_at, text.rfind("\"thumbnail\":{"));
    for (const Group& g : groups) {
      // The report's own group is written with a bare brace, because the key in front of it
      // differs between the two commands; it is filled in here.
      const std::string opening = g.opening == "{\"" ? "\"" + report_key + "\":{\"" : g.opening;
      // The opening and the first sorted key are searched as one text, so the object must begin
      // with that key. For the policy this is "policy":{"adaptiveDenseChange":.
      std::size_t at = text.find(opening + g.keys.front() + "\":");
      ASSERT_NE(at, std::string::npos) << opening << g.keys.front();
      for (std::size_t k = 1; k < g.keys.size(); ++k) {
        // Each search starts after the key found before it, so a key that stands too early in its
        // object is not seen there.
        const std::size_t next = text.find("\"" + g.keys[k] + "\":", at + 1);
        ASSERT_NE(next, std::string::npos) << g.keys[k];
        EXPECT_LT(at, next) << g.keys[k];
        at = next;
      }
    }
  }
}

// Only a defaulted field may be left off the end of an array form; a nullable one must be there,
// null or not.
TEST(Kf2EncodeCommands, array_forms_leave_out_only_defaulted_fields) {
  auto runtime = make_runtime();
  ASSERT_TRUE(runtime.ok());
  const json::Value object = request_value(2);
  json::Array base;
  // In the array form a field is known only by its position, so this list must follow the order in
  // which the request's fields are read. It holds the first seven of nine.
  for (const char* key : {"rowCount", "schemaColumns", "storageModeByKey", "meta", "coreColumns", "valueColumns",
                          "changeSeries"})
    base.push_back(*object.find(key));
  // Copies the seven base fields and adds the tail, so each case shows only what stands in the
  // eighth place and after it.
  auto with = [&](std::initializer_list<json::Value> tail) {
    json::Array a = base;
    a.insert(a.end(), tail);
    return json::Value(std::move(a));
  };
  const std::string encode = "encode_kf2_columnar_bytes";
  const std::string integrity = "analyze_kf2_log_integrity_native";
  struct Case {
    std::string command;
    json::Value request;
    std::string message;  // empty: read and answered
  };
  // Seven elements are refused because the eighth, though it may be null, has to be there. Eight
  // are enough, since the ninth has a default. The ninth is a record of its own with the same
  // rule: an empty array is refused, while one null element is read and its other three are filled
  // in. The lengths in the messages are the elements given, and the "9" and "4" count all fields,
  // also those that may be left off.
  const Case cases[] = {
      {encode, with({}),
       "invalid args `request` for command `encode_kf2_columnar_bytes`: invalid length 7, expected struct "
       "Kf2EncodeColumnarRequest with 9 elements"},
      {encode, with({json::Value()}), ""},
      {encode, with({json::Value("raw"), json::Value(json::Array{})}),
       "invalid args `request` for command `encode_kf2_columnar_bytes`: invalid length 0, expected struct "
       "LogIntegrityContext with 4 elements"},
      {encode, with({json::Value(), json::Value(json::Array{json::Value()})}), ""},
      // A surplus element is refused by the array's whole length, in the request as in a nested record.
      {encode, with({json::Value(), json::Value(), json::Value(std::uint64_t{1})}),
       "invalid args `request` for command `encode_kf2_columnar_bytes`: invalid length 10, expected fewer elements "
       "in array"},
      {encode, with({json::Value(), json::Value(json::Array{json::Value(), false, 0, 0, 1, 2})}),
       "invalid args `request` for command `encode_kf2_columnar_bytes`: invalid length 6, expected fewer elements "
       "in array"},
      // The integrity request's array may stop after the bytes: these are read, and refused as no saved log.
      {integrity, json::Value(json::Array{json::Value(json::Array{})}), "Unsupported KF2 columnar format."},
      {integrity, json::Value(json::Array{}),
       "invalid args `request` for command `analyze_kf2_log_integrity_native`: invalid length 0, expected struct "
       "AnalyzeKf2IntegrityRequest with 2 elements"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(json::to_compact(c.request).substr(0, 120));
    const json::Object args = json::make_object({{"request", c.request}});
    // The shell knows both commands of the table, while handle registers only the encode ones, so
    // the integrity command is run by this road alone.
    std::vector<Reply> replies = {(*runtime)->shell.call(make_call(c.command, args))};
    // The encode commands also as the front doors hand them over, read straight from the text.
    if (c.command == encode) replies.push_back(call_text(c.command, json::to_compact(json::Value(args))));
    for (const Reply& reply : replies) {
      // An empty message stands for success, where the form of the reply is enough; otherwise the
      // text must match whole, and be the same by both roads.
      if (c.message.empty()) {
        EXPECT_EQ(reply.form(), Reply::Form::json) << reply.text();
      } else {
        EXPECT_EQ(reply.text(), c.message);
      }
    }
  }
}

}  // namespace
}  // namespace bw::app
