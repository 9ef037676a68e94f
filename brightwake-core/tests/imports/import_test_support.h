// Small readers of canonical import records for the import tests.
#pragma once

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/core/imports/canonical_import_record.h"

namespace bw::core::test {

inline std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

inline std::vector<double> f64_column(const Bytes& bytes) {
  std::vector<double> out;
  for (std::size_t i = 0; f64_at(bytes, i); ++i) out.push_back(*f64_at(bytes, i));
  return out;
}

// Values of the named value column; empty when the log has no such column.
inline std::vector<float> value_column(const CanonicalImportRecord& record, std::string_view key) {
  for (const auto& column : record.valueColumns) {
    if (column.key != key) continue;
    std::vector<float> out;
    for (std::size_t i = 0; f32_at(column.bytes, i); ++i) out.push_back(*f32_at(column.bytes, i));
    return out;
  }
  return {};
}

inline bool has_column(const CanonicalImportRecord& record, std::string_view key) {
  for (const auto& column : record.valueColumns) {
    if (column.key == key) return true;
  }
  return false;
}

inline std::filesystem::path testdata_dir() {
  if (const char* env = std::getenv("BW_TESTDATA_DIR")) return env;
  return BW_TESTDATA_DIR;
}

// Read in one piece: the real recordings run to megabytes, and byte by byte that costs seconds
// under the sanitizers. Empty when the file cannot be read.
inline std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  std::vector<std::uint8_t> bytes;
  const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : -1;
  if (size <= 0) return bytes;
  bytes.resize(static_cast<std::size_t>(size));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), size);
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

}  // namespace bw::core::test
