// Enumerations and fixed numbers of the version 4 saved-log layout, shared by its reader and writer.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace bw::core {

inline constexpr std::string_view kKf2Magic = "BWLV2LE!";
inline constexpr std::string_view kKf2V4Seal = "BW4SEAL!";

inline constexpr std::uint64_t kKf2V4HeaderSize = 256;
inline constexpr std::uint64_t kKf2V4EntrySize = 96;
inline constexpr std::uint64_t kKf2V4FooterSize = 128;
// Smallest file: header plus footer.
inline constexpr std::uint64_t kKf2V4MinimumFileSize = kKf2V4HeaderSize + kKf2V4FooterSize;
inline constexpr std::uint32_t kKf2V4EndianMarker = 0x01020304;
inline constexpr std::uint32_t kKf2V4MinSections = 7;
inline constexpr std::uint32_t kKf2V4MaxSections = 1024;
// Where a conforming writer starts the source directory: header plus seven section entries.
inline constexpr std::uint64_t kKf2V4FirstSectionOffset = kKf2V4HeaderSize + 7 * kKf2V4EntrySize;
inline constexpr std::uint64_t kKf2V4DataAlignment = 4096;
inline constexpr std::uint32_t kKf2V4BlockAlignment = 64;
// Largest decoded block; bounds every allocation made for decoding.
inline constexpr std::uint64_t kKf2V4MaxBlockRawBytes = 536'870'912;
inline constexpr std::uint64_t kKf2V4MaxRowCount = 2'147'483'647;
inline constexpr std::uint32_t kKf2V4NoBlock = 0xFFFFFFFF;

// Feature flag bits of the header.
inline constexpr std::uint64_t kKf2V4FeatureRequired = 5;  // bits 0 and 2
inline constexpr std::uint64_t kKf2V4FeatureLz4 = 2;
inline constexpr std::uint64_t kKf2V4FeatureTypedAdditional = 8;

// Prefix of additional sources that may hold a scalar type other than f32.
inline constexpr std::string_view kKf2V4ReportBufferPrefix = "report.buffer.";

// Decoded-block cache budgets chosen by callers.
inline constexpr std::uint64_t kKf2V4CheckOnlyBudget = 0;
inline constexpr std::uint64_t kKf2V4DecodeAllBudget = 134'217'728;

enum class Kf2V4SectionKind : std::uint32_t {
  source_directory = 1,
  block_directory = 2,
  strings = 3,
  metadata = 4,
  provenance = 5,
  data = 6,
  footer = 7,
};

// In-memory codes; the file stores storage mode, scalar type and role as code + 1 and the codec as its code.
enum class Kf2V4Codec : std::uint8_t { raw = 0, lz4 = 1 };
enum class Kf2V4StorageMode : std::uint8_t { dense = 0, change = 1 };
enum class Kf2V4ScalarType : std::uint8_t { f64_le = 0, f32_le = 1, i32_le = 2 };
enum class Kf2V4BlockRole : std::uint8_t { values = 0, indexes = 1 };
enum class Kf2V4SourceClass : std::uint8_t { core = 1, additional = 2 };

constexpr auto json_names(Kf2V4Codec) { return std::to_array<std::string_view>({"raw", "lz4"}); }
constexpr auto json_names(Kf2V4StorageMode) { return std::to_array<std::string_view>({"dense", "change"}); }
constexpr auto json_names(Kf2V4ScalarType) { return std::to_array<std::string_view>({"f64_le", "f32_le", "i32_le"}); }

constexpr std::uint64_t scalar_width(Kf2V4ScalarType t) { return t == Kf2V4ScalarType::f64_le ? 8 : 4; }

std::string_view codec_name(Kf2V4Codec c);
std::string_view storage_mode_name(Kf2V4StorageMode m);
std::string_view scalar_type_name(Kf2V4ScalarType t);
std::string_view block_role_name(Kf2V4BlockRole r);

std::optional<Kf2V4Codec> codec_from_name(std::string_view name);
std::optional<Kf2V4StorageMode> storage_mode_from_name(std::string_view name);
std::optional<Kf2V4ScalarType> scalar_type_from_name(std::string_view name);

}  // namespace bw::core
