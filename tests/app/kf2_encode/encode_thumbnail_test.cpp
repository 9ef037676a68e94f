// The encode commands answer the log's track thumbnail as a contract object of its own.
#include <gtest/gtest.h>

#include <cstring>

#include "app/lib/startup.h"
#include "brightwake/json/reader.h"

namespace bw::app {
namespace {

json::Array f64_array(const std::vector<double>& values) {
  json::Array out;
  for (const double v : values) {
    std::uint8_t b[8];
    std::memcpy(b, &v, 8);
    for (const std::uint8_t byte : b) out.emplace_back(std::uint64_t{byte});
  }
  return out;
}

TEST(Kf2EncodeThumbnail, draws_the_track_of_the_request) {
  auto runtime = make_runtime();
  ASSERT_TRUE(runtime.ok());
  const json::Value request = json::make_object(
      {{"rowCount", 2u},
       {"schemaColumns", json::Array{}},
       {"storageModeByKey", json::Object{}},
       {"meta", json::Object{}},
       {"coreColumns", json::make_object({{"ts", f64_array({0, 1000})},
                                          {"lat", f64_array({10, 10.001})},
                                          {"lon", f64_array({20, 20.001})}})},
       {"valueColumns", json::Array{}},
       {"changeSeries", json::Array{}}});
  for (const char* name : {"encode_kf2_columnar_bytes", "encode_kf2_v4_columnar_bytes"}) {
    const Reply reply = (*runtime)->shell.call(make_call(name, json::make_object({{"request", request}})));
    ASSERT_EQ(reply.form(), Reply::Form::json) << reply.text();
    EXPECT_TRUE(reply.text().ends_with(
        R"("thumbnail":{"contractName":"BrightwakeLibraryThumbnailPayload","contractVersion":1,"schemaVersion":1,)"
        R"("algorithm":"movement_lod_v1","maxPoints":200,"pointCount":2,"viewBoxWidth":100.0,"viewBoxHeight":60.0,)"
        R"("points":"4.0,56.0 55.5,4.0","source":"rebuilt"}})"))
        << name;
  }
}

}  // namespace
}  // namespace bw::app
