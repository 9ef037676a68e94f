// Wire names of the version 4 enumerations.
#include "brightwake/core/kf2_v4/format.h"

namespace bw::core {

// Maps enumeration values to fixed lower-case names and, except for block roles, back again.
// Writing falls back to a default name for an unlisted value, while reading yields nullopt for an
// unlisted name, so a spelling must change in both directions together.
std::string_view codec_name(Kf2V4Codec c) { return c == Kf2V4Codec::lz4 ? "lz4" : "raw"; }

std::string_view storage_mode_name(Kf2V4StorageMode m) {
  return m == Kf2V4StorageMode::change ? "change" : "dense";
}

std::string_view scalar_type_name(Kf2V4ScalarType t) {
  switch (t) {
    case Kf2V4ScalarType::f64_le: return "f64_le";
    case Kf2V4ScalarType::f32_le: return "f32_le";
    case Kf2V4ScalarType::i32_le: return "i32_le";
  }
  // Reached only when t holds none of the three enumerators, for instance after an integer cast.
  return "f32_le";
}

std::string_view block_role_name(Kf2V4BlockRole r) { return r == Kf2V4BlockRole::indexes ? "indexes" : "values"; }

std::optional<Kf2V4Codec> codec_from_name(std::string_view name) {
  if (name == "raw") return Kf2V4Codec::raw;
  if (name == "lz4") return Kf2V4Codec::lz4;
  return std::nullopt;
}

std::optional<Kf2V4StorageMode> storage_mode_from_name(std::string_view name) {
  if (name == "dense") return Kf2V4StorageMode::dense;
  if (name == "change") return Kf2V4StorageMode::change;
  return std::nullopt;
}

// The match is exact and case-sensitive: "F32_LE", "f32" or an empty name gives nullopt, not the
// f32_le fallback of scalar_type_name.
std::optional<Kf2V4ScalarType> scalar_type_from_name(std::string_view name) {
  if (name == "f64_le") return Kf2V4ScalarType::f64_le;
  if (name == "f32_le") return Kf2V4ScalarType::f32_le;
  if (name == "i32_le") return Kf2V4ScalarType::i32_le;
  return std::nullopt;
}

}  // namespace bw::core
