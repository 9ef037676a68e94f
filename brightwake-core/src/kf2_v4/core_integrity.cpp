// Integrity of a version 4 file's core series: the blocks' bytes go to the packed kernel entry.
#include "brightwake/core/kf2_v4/core_integrity.h"

#include "brightwake/core/kf2_v4/blocks.h"
#include "brightwake/core/kf2_v4/file_source_flags.h"

namespace bw::core {

namespace {

// A dense source of exactly this key, or none (change-stored speed and course are not used).
Result<std::optional<Kf2V4SourceView>> dense_source(const Kf2V4File& file, std::string_view key) {
  const Kf2V4SourceDescriptor* source = file.find_source(key);
  // An absent or change-stored source is a success without a view, so only a failed read stops the
  // caller.
  if (!source || source->storageMode != Kf2V4StorageMode::dense) return std::optional<Kf2V4SourceView>();
  auto view = read_kf2_v4_value_block(file, key);
  if (!view) return std::move(view).failure();
  return std::optional<Kf2V4SourceView>(std::move(view).value());
}

}  // namespace

// The three core series are required, while speed and course may be missing. Reads run in a fixed
// order with the metadata last, and the first failure is returned.
Result<LogIntegrityResult> check_kf2_v4_core_integrity(const Kf2V4File& file, LogIntegrityContext& context) {
  auto ts = read_kf2_v4_value_block(file, "timestamp");
  if (!ts) return std::move(ts).failure();
  auto lat = read_kf2_v4_value_block(file, "latitude");
  if (!lat) return std::move(lat).failure();
  auto lon = read_kf2_v4_value_block(file, "longitude");
  if (!lon) return std::move(lon).failure();
  auto sog = dense_source(file, "sog");
  if (!sog) return std::move(sog).failure();
  auto cog = dense_source(file, "cog");
  if (!cog) return std::move(cog).failure();
  auto meta = decode_kf2_v4_metadata(file);
  if (!meta) return std::move(meta).failure();
  // The flag is only switched on here, so a value of true set by the caller stays. It has to be
  // set before the analysis receives the context.
  if (read_kf2_file_source_flags(*meta)) context.ignoreLargeTimeGaps = true;

  // The spans refer to blocks held by the local views, so they are meant to be used only while
  // those views are in scope.
  auto values_of = [](const std::optional<Kf2V4SourceView>& view) -> std::optional<ByteSpan> {
    if (!view) return std::nullopt;
    return kf2_v4_block_bytes(view->values);
  };
  // An empty optional tells the analysis that the series is absent, which differs from a present
  // series of no bytes.
  return analyze_packed_log_integrity(file.rowCount, kf2_v4_block_bytes(ts->values), kf2_v4_block_bytes(lat->values),
                                      kf2_v4_block_bytes(lon->values), values_of(*sog), values_of(*cog), context);
}

}  // namespace bw::core
