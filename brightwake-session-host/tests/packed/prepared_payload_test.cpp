// Packed payload envelope: header fields, metadata padding to the payload alignment, length limits.
#include "brightwake/host/packed/prepared_payload.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brightwake/json/reader.h"

namespace bw::host {
namespace {

// Reads four bytes with the lowest first, so 10 00 00 00 in hex gives 16. Each byte is widened
// before the shift, because shifting a promoted int of 0x80 or more by 24 would reach the sign
// bit. The caller must make sure that at + 3 is inside the buffer.
std::uint32_t u32_at(const Bytes& bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
         static_cast<std::uint32_t>(bytes[at + 2]) << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

// The fixed characters take 8 bytes, so 13 gives five x's and 8 gives an empty string. A smaller n
// would wrap round in the unsigned subtraction and ask for an impossible string length.
std::string json_of_length(std::size_t n) {
  // {"k":"xxx"} grows with the string.
  return "{\"k\":\"" + std::string(n - 8, 'x') + "\"}";
}

TEST(PackedEnvelope, pads_metadata_to_the_payload_alignment) {
  struct Case {
    std::size_t json_bytes;
    std::size_t alignment;
    std::uint32_t metadata_length;
  };
  // The expected length is the smallest one not below the JSON size that brings 16 plus the
  // metadata to a multiple of the alignment. With alignment 8, 13 grows to 16, 16 stays, and 17
  // grows to 24. Alignment 1 adds nothing.
  const std::vector<Case> cases = {
      {13, 8, 16}, {16, 8, 16}, {17, 8, 24}, {24, 8, 24},
      {13, 1, 13}, {17, 1, 17}, {8, 1, 8},
  };
  // Five bytes are not a multiple of 8, which shows that the payload gets no padding of its own:
  // the 17/8 case totals 16 + 24 + 5 = 45 bytes.
  const Bytes payload = {1, 2, 3, 4, 5};
  for (const auto& c : cases) {
    std::string metadata = json_of_length(c.json_bytes);
    ASSERT_EQ(metadata.size(), c.json_bytes);
    auto envelope = pack_prepared_payload("prepareTrackWindowPayload", kTrackWindowMagic, metadata, payload,
                                          c.alignment);
    ASSERT_TRUE(envelope.ok());
    const Bytes& e = *envelope;
    const std::string ctx = std::to_string(c.json_bytes) + "/" + std::to_string(c.alignment);
    EXPECT_EQ(std::string(e.begin(), e.begin() + 8), "BWTRW002") << ctx;
    EXPECT_EQ(u32_at(e, 8), c.metadata_length) << ctx;
    EXPECT_EQ(u32_at(e, 12), payload.size()) << ctx;
    // This must stop the test on failure, since the slices below rely on the envelope having
    // exactly this size.
    ASSERT_EQ(e.size(), 16 + c.metadata_length + payload.size()) << ctx;
    EXPECT_EQ((16 + c.metadata_length) % c.alignment, 0u) << ctx;
    const std::string section(e.begin() + 16, e.begin() + 16 + c.metadata_length);
    // The fill is made of spaces, which JSON allows after a value; zero bytes would break the
    // parse that follows.
    EXPECT_EQ(section, metadata + std::string(c.metadata_length - c.json_bytes, ' ')) << ctx;
    // The padded section parses as the record without trimming.
    EXPECT_TRUE(json::parse(section).ok()) << ctx;
    EXPECT_EQ(Bytes(e.begin() + 16 + c.metadata_length, e.end()), payload) << ctx;
  }
}

// The 7 bytes of metadata are not a multiple of 8, so any padding to 8 would show up as a length
// of 8. The expected size is 16 + 7 + 0 = 23.
TEST(PackedEnvelope, window_wrappers_write_their_magic_unpadded) {
  using Packer = HostResult<Bytes> (*)(PreparedPayload);
  struct Case {
    Packer pack;
    std::string_view magic;
  };
  // Pairs each wrapper with its magic, so a wrapper that passes on the wrong constant fails on its
  // own row.
  const std::vector<Case> cases = {
      {pack_xy_window_payload, "BWXYW002"},
      {pack_graph_window_payload, "BWGRW001"},
      {pack_polar_window_payload, "BWPOL001"},
      {pack_start_window_payload, "BWSTA001"},
      {pack_maneuver_graph_window_payload, "BWMGW001"},
      {pack_maneuver_track_window_payload, "BWMTW001"},
  };
  for (const auto& c : cases) {
    // An empty payload section is valid: the envelope ends after the metadata.
    auto envelope = c.pack(PreparedPayload{"{\"a\":1}", {}});
    ASSERT_TRUE(envelope.ok());
    const Bytes expected_head(c.magic.begin(), c.magic.end());
    EXPECT_EQ(Bytes(envelope->begin(), envelope->begin() + 8), expected_head);
    EXPECT_EQ(u32_at(*envelope, 8), 7u);
    EXPECT_EQ(u32_at(*envelope, 12), 0u);
    EXPECT_EQ(envelope->size(), 23u);
  }
}

// The check takes plain lengths instead of buffers, which lets the test cover sections of 4 GiB
// without allocating them. The limit is inclusive: 0xFFFFFFFF still fits the u32 field, and one
// more is refused.
TEST(PackedEnvelope, refuses_sections_beyond_the_u32_lengths) {
  struct Case {
    std::uint64_t metadata;
    std::uint64_t payload;
    const char* detail;  // nullptr when accepted
  };
  const std::vector<Case> cases = {
      {10, 0xFFFF'FFFFull, nullptr},
      {0xFFFF'FFFFull, 10, nullptr},
      {10, 0x1'0000'0000ull, "Prepared payload bytes exceed the binary envelope limit"},
      {0x1'0000'0000ull, 10, "Prepared payload metadata exceeds the binary envelope limit"},
      // Both over: the metadata sentence comes first.
      {0x1'0000'0000ull, 0x1'0000'0000ull, "Prepared payload metadata exceeds the binary envelope limit"},
  };
  for (const auto& c : cases) {
    auto checked = check_packed_lengths("prepareXyWindowPayload", c.metadata, c.payload);
    if (c.detail == nullptr) {
      EXPECT_TRUE(checked.ok());
      continue;
    }
    ASSERT_FALSE(checked.ok());
    // The refusal carries the operation name that was passed in, so the whole error is compared
    // and not just its sentence.
    EXPECT_EQ(checked.error(), host_error("prepareXyWindowPayload", "session_unavailable", c.detail));
  }
}

}  // namespace
}  // namespace bw::host
