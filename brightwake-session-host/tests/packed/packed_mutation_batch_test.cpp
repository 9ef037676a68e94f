// The packed atomic mutation batch envelope: every refusal of the header, the directory and the
// descriptors, and arrays restored into the request's typed members.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "brightwake/core/portable_binary/portable_binary.h"
#include "brightwake/foundation/byte_io.h"
#include "brightwake/host/packed/packed_mutation_batch.h"
#include "brightwake/json/reader.h"

namespace bw::host {
namespace {

using core::PackedAtomicMutationField;

// The smallest request the cases start from: one mutation, no inline arrays, and a multiscaleLevel
// object that the multiscale fields can attach to. Its single mutation makes index 0 the one valid
// owner.
constexpr std::string_view kBatch =
    R"({"contractName":"BrightwakeCoreSessionAtomicMutationBatchRequest","contractVersion":1,"transactionId":"t",)"
    R"("expectedModelRevision":0,"mutations":[{"contractName":"BrightwakeCoreSessionMutationRequest",)"
    R"("contractVersion":1,"command":"setSubsetSeries","logHandle":1,"key":"k",)"
    R"("multiscaleLevel":{"stride":1,"length":0,"source":"s","createdAtMs":1}}]})";

// Builds a descriptor owned by mutation 0, with no validity bytes and a byte length that agrees
// with its count: 9 f32 values give 36 bytes, 2 f64 values give 16. Cases that need an
// inconsistent descriptor change a member afterwards. The size is worked out first because scalar
// is moved from in the return.
PackedAtomicMutationField descriptor(std::string field, std::string scalar, std::uint64_t count, std::uint64_t offset) {
  const std::uint64_t size = scalar == "f64" ? 8 : 4;
  return PackedAtomicMutationField{0, std::move(field), std::move(scalar), count, offset, count * size, std::nullopt, 0, 8};
}

// Holds the parts of an envelope in editable form and serializes them on demand. The default
// request is parsed anew for each instance, so an edit in one case cannot leak into the next.
struct Envelope {
  json::Value request = json::parse(kBatch).value();
  std::vector<PackedAtomicMutationField> fields;
  Bytes data;
  std::string contract = "BrightwakePackedAtomicMutationBatch";
  std::uint8_t padding = 0;

  // Copies the values into the data section at a byte offset counted from the start of that
  // section, not of the envelope. The section only grows, so calls may come in any order. Callers
  // name T explicitly because a braced list of integers would otherwise not become floats or
  // bytes.
  template <class T>
  void put(std::uint64_t offset, std::vector<T> values) {
    if (data.size() < offset + values.size() * sizeof(T)) data.resize(offset + values.size() * sizeof(T));
    std::memcpy(data.data() + offset, values.data(), values.size() * sizeof(T));
  }

  // Writes header, directory, padding and data in that order. The directory must be encoded first,
  // since the header states its length and the data offset derived from it. Nothing here checks
  // the descriptors, which lets inconsistent ones reach the decoder.
  Bytes build() const {
    core::PackedAtomicMutationDirectory directory{contract, 1, request, fields};
    const Bytes dir = core::encode_portable_binary(json::contract_to_value(directory)).value();
    // Rounds the end of the directory up to a multiple of 8. A directory of 41 bytes ends at 73,
    // so data starts at 80 after 7 padding bytes; one ending exactly at 72 gets no padding.
    const std::uint64_t offset = (32 + dir.size() + 7) / 8 * 8;
    Bytes out;
    ByteWriter w(out);
    // The fields land at fixed offsets that the header cases overwrite: magic at 0, version at 8,
    // header size at 10, directory length at 12, data offset at 16 and total length at 24, which
    // makes 32 bytes.
    w.text("BWAMB001");
    w.u16(1);
    w.u16(32);
    w.u32(static_cast<std::uint32_t>(dir.size()));
    w.u64(offset);
    w.u64(offset + data.size());
    out.insert(out.end(), dir.begin(), dir.end());
    out.resize(offset, padding);
    out.insert(out.end(), data.begin(), data.end());
    return out;
  }
};

// Turns the result into one comparable string, so a case that is wrongly accepted fails with
// "accepted" against the expected message rather than by reading an error that does not exist.
std::string refusal(const Bytes& bytes) {
  auto decoded = decode_packed_atomic_mutation_batch(bytes);
  return decoded ? std::string("accepted") : decoded.error();
}

// Overwrites eight bytes in place, in the byte order of the machine running the test. The buffer
// must already reach at + 8.
void set_u64(Bytes& bytes, std::size_t at, std::uint64_t v) { std::memcpy(bytes.data() + at, &v, 8); }

TEST(PackedMutationBatch, refuses_broken_headers) {
  const Bytes good = Envelope{}.build();
  struct Case {
    std::string name;
    std::function<void(Bytes&)> edit;
    std::string message;
  };
  // Each edit breaks one thing in an otherwise valid envelope. Offset 36 is refused because it is
  // not a multiple of 8. Offset 32 is aligned, but the directory itself starts there, so it fails
  // the later range check instead. The 31-byte case is one byte short of a full header.
  const std::vector<Case> cases = {
      {"31 bytes", [](Bytes& b) { b.resize(31); }, "Packed mutation envelope is truncated"},
      {"magic", [](Bytes& b) { b[7] = '2'; }, "Packed mutation magic is invalid"},
      {"version", [](Bytes& b) { b[8] = 2; }, "Packed mutation version or header size is unsupported"},
      {"total length", [](Bytes& b) { set_u64(b, 24, b.size() + 1); },
       "Packed mutation total length or data alignment is invalid"},
      {"data offset alignment", [](Bytes& b) { set_u64(b, 16, 36); },
       "Packed mutation total length or data alignment is invalid"},
      {"data offset inside directory", [](Bytes& b) { set_u64(b, 16, 32); }, "Packed mutation directory range is invalid"},
  };
  for (const Case& c : cases) {
    Bytes bytes = good;
    c.edit(bytes);
    EXPECT_EQ(refusal(bytes), c.message) << c.name;
  }
  // A header that agrees with itself, with a directory length of 0 and both data offset and total
  // length at 32. It gets past the header checks and fails when the empty directory is decoded.
  // Only the prefix is compared, because the rest of the message carries the cause.
  Bytes empty_directory;
  ByteWriter w(empty_directory);
  w.text("BWAMB001");
  w.u16(1);
  w.u16(32);
  w.u32(0);
  w.u64(32);
  w.u64(32);
  EXPECT_EQ(refusal(empty_directory).rfind("Packed mutation directory is invalid: ", 0), 0u) << refusal(empty_directory);
}

TEST(PackedMutationBatch, refuses_broken_directories_and_descriptors) {
  struct Case {
    std::string name;
    std::function<void(Envelope&)> edit;
    std::string message;
  };
  // Many rows use a count of 0, so that no data is needed and the range check cannot fire before
  // the check under test. The out of bounds row does the reverse: 2 floats need 8 bytes and the
  // data section is empty.
  const std::vector<Case> cases = {
      {"contract", [](Envelope& e) { e.contract = "Other"; }, "Packed mutation directory contract is unsupported"},
      {"no mutations", [](Envelope& e) { e.request.as_object().erase("mutations"); },
       "Packed mutation request mutations are missing"},
      {"alignment", [](Envelope& e) { e.fields = {descriptor("values", "f32", 0, 4)}; },
       "Packed mutation field alignment is invalid"},
      {"owner index", [](Envelope& e) { e.fields = {descriptor("values", "f32", 0, 0)}; e.fields[0].mutation_index = 1; },
       "Packed mutation field owner is out of bounds"},
      {"owner not an object",
       [](Envelope& e) {
         // The index is in range here, but the element is a string and cannot take a field. It
         // gives the same message as an index past the end.
         e.request.as_object().find("mutations")->as_array()[0] = json::Value("x");
         e.fields = {descriptor("values", "f32", 0, 0)};
       },
       "Packed mutation field owner is out of bounds"},
      {"duplicate owner", [](Envelope& e) { e.fields = {descriptor("values", "f32", 0, 0), descriptor("values", "f32", 0, 8)}; },
       "Packed mutation field owner is duplicated"},
      {"out of bounds", [](Envelope& e) { e.fields = {descriptor("values", "f32", 2, 0)}; },
       "Packed mutation field range is out of bounds"},
      {"overflow",
       [](Envelope& e) {
         // Offset 8 plus the largest 64-bit length wraps round to 7. The sum has to be tested for
         // overflow before it is compared with the data size, or a small wrapped end could pass as
         // a valid range.
         e.fields = {descriptor("values", "f32", 2, 8)};
         e.fields[0].byte_length = std::numeric_limits<std::uint64_t>::max();
       },
       "Packed mutation field range overflows"},
      {"unknown", [](Envelope& e) { e.fields = {descriptor("speeds", "f32", 0, 0)}; },
       "Packed mutation field speeds is unknown"},
      {"multiscale owner",
       [](Envelope& e) {
         // With the level object gone, a multiscale field has nowhere to be restored, even though
         // mutation 0 itself exists.
         e.request.as_object().find("mutations")->as_array()[0].as_object().erase("multiscaleLevel");
         e.fields = {descriptor("multiscaleValues", "f32", 0, 0)};
       },
       "Packed multiscale field owner is missing"},
      {"f64 scalar", [](Envelope& e) { e.fields = {descriptor("timestamps", "f32", 0, 0)}; },
       "Packed mutation f64 descriptor is inconsistent"},
      {"i32 validity",
       [](Envelope& e) {
         // Offset 0 is a real validity offset, distinct from an absent one, so setting it is
         // enough to make the i32 field carry validity.
         e.fields = {descriptor("indexes", "i32", 0, 0)};
         e.fields[0].validity_offset = 0;
       },
       "Packed mutation i32 fields cannot have validity bytes"},
      {"validity length",
       [](Envelope& e) {
         // Nine values need nine validity bits, hence 2 bytes, while the descriptor states 1. The
         // 48 bytes of data keep both the 36 value bytes and the validity byte at 40 within
         // bounds, so neither range is the reason for the refusal.
         e.put<std::uint8_t>(0, std::vector<std::uint8_t>(48, 0));
         e.fields = {descriptor("values", "f32", 9, 0)};
         e.fields[0].validity_offset = 40;
         e.fields[0].validity_length = 1;
       },
       "Packed mutation validity length is inconsistent"},
      {"validity offset",
       [](Envelope& e) {
         // A validity length without an offset is refused rather than read as "no validity bytes".
         e.put<float>(0, {1});
         e.fields = {descriptor("values", "f32", 1, 0)};
         e.fields[0].validity_length = 1;
       },
       "Packed mutation validity offset is missing"},
      {"inline value",
       [](Envelope& e) {
         // Even an empty inline array counts as a value already given, so the packed field of the
         // same name is a duplicate.
         e.request.as_object().find("mutations")->as_array()[0].as_object().insert("values", json::Array{});
         e.fields = {descriptor("values", "f32", 0, 0)};
       },
       "Packed mutation field values duplicates an inline value"},
      {"overlap",
       [](Envelope& e) {
         // The timestamps cover bytes 8 to 24 and the indexes 0 to 16, so they share 8 to 16. The
         // descriptors are listed against their offset order, which shows that the check does not
         // depend on a sorted directory.
         e.put<double>(0, {1, 2, 3});
         e.fields = {descriptor("timestamps", "f64", 2, 8), descriptor("indexes", "i32", 4, 0)};
       },
       "Packed mutation fields overlap"},
      {"zero length after its neighbour",
       [](Envelope& e) {
         // The empty field covers no bytes, yet it is refused because it starts at 0 after a field
         // that already runs from 0 to 16. Listed before a neighbour at the same offset, an empty
         // field is accepted, as the restore test shows with both at 48.
         e.put<double>(0, {1, 2});
         e.fields = {descriptor("timestamps", "f64", 2, 0), descriptor("indexes", "i32", 0, 0)};
       },
       "Packed mutation fields overlap"},
      {"NaN timestamp",
       [](Envelope& e) {
         // The bad value comes second, so a check of the first element alone would miss it. This
         // row covers the timestamps of the multiscale level, the next one those of the mutation.
         e.put<double>(0, {1, NAN});
         e.fields = {descriptor("multiscaleTimestamps", "f64", 2, 0)};
       },
       "Packed mutation timestamp must be finite"},
      {"infinite timestamp after a finite one",
       [](Envelope& e) {
         e.put<double>(0, {1.5, INFINITY});
         e.fields = {descriptor("timestamps", "f64", 2, 0)};
       },
       "Packed mutation timestamp must be finite"},
  };
  for (const Case& c : cases) {
    Envelope envelope;
    c.edit(envelope);
    EXPECT_EQ(refusal(envelope.build()), c.message) << c.name;
  }
}

TEST(PackedMutationBatch, restores_arrays_into_typed_members) {
  Envelope envelope;
  // A reference into the envelope's own request, so the inserts below change what build() will
  // encode.
  json::Object& level = envelope.request.as_object().find("mutations")->as_array()[0].as_object().find("multiscaleLevel")->as_object();
  // Inline arrays on the level stand beside a packed multiscaleRowIndexes. Mixing the two forms in
  // one level is allowed as long as no single member is given twice.
  level.insert("timestamps", json::Array{1.0, 2.0, 3.0});
  level.insert("values", json::Array{nullptr, 1.5, nullptr});
  envelope.padding = 0xAB;  // padding is never read
  // The data layout leaves gaps that no field covers: values take 0 to 36, validity 40 to 42, the
  // integers 48 to 60 and the doubles 64 to 88.
  envelope.put<float>(0, {0, 1, 2, 3, 4, 5, NAN, 7, 8});
  // Nine values use two validity bytes. The first sets the bits for indexes 0 to 7, and the second
  // clears the bit for index 8, so the stored 8 must come back as absent.
  envelope.put<std::uint8_t>(40, {0xFF, 0x00});
  envelope.put<std::int32_t>(48, {0, 4, 9});
  envelope.put<double>(64, {10, 20, 30});
  // The empty indexes field and the three row indexes both start at 48. The empty one has to stay
  // first in this list, since the other order is refused as an overlap.
  envelope.fields = {descriptor("indexes", "i32", 0, 48), descriptor("values", "f32", 9, 0),
                     descriptor("multiscaleRowIndexes", "i32", 3, 48), descriptor("timestamps", "f64", 3, 64)};
  envelope.fields[1].validity_offset = 40;
  envelope.fields[1].validity_length = 2;
  auto decoded = decode_packed_atomic_mutation_batch(envelope.build());
  ASSERT_TRUE(decoded.ok()) << decoded.error();
  const core::CoreSessionMutationRequest& m = decoded->mutations.at(0);
  // The size is asserted before the elements are read, because operator[] does not check its
  // index.
  ASSERT_TRUE(m.values && m.values->size() == 9);
  EXPECT_EQ((*m.values)[5], 5.0f);
  EXPECT_FALSE((*m.values)[6]);  // NaN with its bit set
  EXPECT_FALSE((*m.values)[8]);  // bit cleared
  // A packed field with a count of 0 restores an empty array.
  EXPECT_EQ(m.indexes, std::vector<std::int32_t>{});
  EXPECT_EQ(m.timestamps, (std::vector<double>{10, 20, 30}));
  EXPECT_EQ(m.multiscale_level->row_indexes, (std::vector<std::int32_t>{0, 4, 9}));

  // An envelope without descriptors or data still decodes, ending at its data offset. The empty
  // arrays go into the level, so the mutation's own values member must remain unset.
  Envelope plain;
  json::Object& inline_level =
      plain.request.as_object().find("mutations")->as_array()[0].as_object().find("multiscaleLevel")->as_object();
  for (const char* key : {"timestamps", "values", "rowIndexes"}) inline_level.insert(key, json::Array{});
  auto unchanged = decode_packed_atomic_mutation_batch(plain.build());
  ASSERT_TRUE(unchanged.ok()) << unchanged.error();
  EXPECT_FALSE(unchanged->mutations.at(0).values);
}

}  // namespace
}  // namespace bw::host
