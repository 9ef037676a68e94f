// Camera, grid, level choice and map tiles of the track window.
#include "brightwake/core/windows/track/request/track_view_frame.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "brightwake/core/numeric/numbers.h"
#include "brightwake/core/text/ascii.h"
#include "brightwake/core/track/presentation/track_presentation.h"
#include "brightwake/core/windows/track/request/track_labels.h"
#include "brightwake/core/windows/track/geometry/track_levels.h"
#include "brightwake/foundation/text.h"

namespace bw::core {

namespace {

// Scales below this (pixels per metre) count as this.
constexpr double kViewMinimumPixelsPerMeter = 1e-9;
// Web Mercator limits and the equatorial radius of its sphere.
constexpr double kMercatorLatitudeLimit = 85.05112878;
// Applied only to the centre latitude in the zoom formula, where it keeps the cosine clear of zero
// near the poles.
constexpr double kZoomLatitudeLimit = 85;
constexpr double kEarthRadiusM = 6378137;
constexpr double kTilePixels = 256;
// More tiles than this lower the tile zoom.
constexpr std::uint64_t kMaxTiles = 36;
// A tile is drawn as this many horizontal strips of 32 pixels.
constexpr int kTilePatches = 8;
// Eight strips of 32 pixels make up the 256 of a tile, and the strip loop also divides by 8, so
// these numbers must change together.
constexpr double kPatchPixels = 32;
constexpr double kScaleEpsilon = 1e-12;

double fit_scale() { return ensure_track_presentation_contract().rendering.fit_scale; }

std::pair<double, double> zoom_range() {
  const TrackPresentationNumericOption& zoom = ensure_track_presentation_contract().options.zoom;
  return {zoom.minimum, zoom.maximum};
}

// An absent centre and a NaN or infinite one both yield the fallback.
double centre_or(const std::optional<double>& given, double fallback) {
  return given && std::isfinite(*given) ? *given : fallback;
}

struct LatLon {
  double lat = 0;
  double lon = 0;
};

// The inverse of geo_to_local. It divides by both scales, so build_track_map_underlay rules out
// scales near zero before calling it. Without rotation, a reference latitude of 50, 111000 metres
// per degree and y = 1110 give 50.01.
LatLon local_to_geo(const TrackLocalProjection& p, double x, double y) {
  // Undo the wind rotation, then scale back to degrees.
  const TrackWindPoint r = rotate_track_point(x, y, -p.rotation_deg);
  return {p.reference_lat + r.y / p.meters_per_lat, p.reference_lon + r.x / p.meters_per_lon};
}

// Degrees are scaled to metres before rotating, because the two axes have different scales and the
// steps cannot be swapped.
TrackPoint geo_to_local(const TrackLocalProjection& p, double lat, double lon) {
  const TrackWindPoint r = rotate_track_point((lon - p.reference_lon) * p.meters_per_lon,
                                                   (lat - p.reference_lat) * p.meters_per_lat, p.rotation_deg);
  return {r.x, r.y};
}

// Fractional tile row of a latitude on a grid n tiles high, counted from the north: the equator on
// a grid of 4 gives 2. The value runs off to infinity at the poles, so latitudes must be clamped
// first.
double mercator_row(double lat, double n) {
  const double phi = lat * M_PI / 180;
  return (1 - std::log(std::tan(phi) + 1 / std::cos(phi)) / M_PI) / 2 * n;
}

// The inverse of mercator_row: row 0 gives about 85.05 degrees and row n / 2 gives the equator.
double mercator_latitude(double row, double n) {
  return std::atan(std::sinh(M_PI * (1 - 2 * row / n))) * 180 / M_PI;
}

struct TileSpan {
  std::int64_t col_min = 0, col_max = 0, row_min = 0, row_max = 0;
  // Both ends are inclusive, hence the + 1: columns 3 to 5 and rows 2 to 3 make 6 tiles.
  std::uint64_t count() const {
    return static_cast<std::uint64_t>(col_max - col_min + 1) * static_cast<std::uint64_t>(row_max - row_min + 1);
  }
};

// Covers the area plus a margin of one tile on each side. Columns may leave the grid and are
// wrapped by the caller: at zoom 2, longitudes -170 to -100 give columns -1 to 1.
TileSpan tile_span(int z, double lat_min, double lat_max, double lon_min, double lon_max) {
  const double n = std::ldexp(1.0, z);
  TileSpan s;
  s.col_min = static_cast<std::int64_t>(std::floor((lon_min + 180) / 360 * n)) - 1;
  s.col_max = static_cast<std::int64_t>(std::floor((lon_max + 180) / 360 * n)) + 1;
  // Rows grow southwards, so the northern latitude sets the smallest row. Unlike columns, rows do
  // not wrap and are cut to the grid.
  s.row_min = std::max<std::int64_t>(static_cast<std::int64_t>(std::floor(mercator_row(lat_max, n))) - 1, 0);
  s.row_max = std::min<std::int64_t>(static_cast<std::int64_t>(std::floor(mercator_row(lat_min, n))) + 1,
                                     static_cast<std::int64_t>(n) - 1);
  return s;
}

// The search resumes behind the inserted text, so a replacement that contains the pattern is not
// expanded again. The pattern must not be empty, as it would match without end.
std::string replace_all(std::string text, std::string_view from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

}  // namespace

TrackViewportSize track_viewport_size(const TrackWindowViewport& viewport) {
  // Zero or negative sizes count as one pixel, so the fit scale derived from them stays above
  // zero.
  return {std::max(viewport.width_px, 1.0), std::max(viewport.height_px, 1.0)};
}

TrackWindowBounds finish_content_bounds(std::optional<TrackWindowBounds> content, double padding_meters) {
  // Without content the window shows a square of 2 metres around the local origin, so there is
  // always an area to frame.
  TrackWindowBounds b = content.value_or(TrackWindowBounds{-1, 1, -1, 1});
  const double p = std::isfinite(padding_meters) ? std::max(padding_meters, 0.0) : 0.0;
  if (p > 0) b = {b.min_x - p, b.max_x + p, b.min_y - p, b.max_y + p};
  return b;
}

// Fits the content, applies the zoom, then lets manual mode override centre and scale. For content
// of 200 by 100 metres in 800 by 600 pixels the fit is 4 pixels per metre, the smaller of 4 and 6,
// times the fit scale.
TrackWindowCamera frame_track_camera(const TrackWindowBounds& content, const TrackWindowViewport& viewport,
                                     const TrackWindowViewState& view_state) {
  const TrackViewportSize size = track_viewport_size(viewport);
  // A single point or a straight line along an axis has no extent; the floor of one metre prevents
  // a division by zero.
  const double ex = std::max(content.max_x - content.min_x, 1.0);
  const double ey = std::max(content.max_y - content.min_y, 1.0);
  TrackWindowCamera camera;
  camera.fit_pixels_per_meter = fit_scale() * std::min(size.width / ex, size.height / ey);
  const auto [zoom_min, zoom_max] = zoom_range();
  camera.zoom = std::clamp(std::isfinite(view_state.zoom) ? view_state.zoom : 1.0, zoom_min, zoom_max);
  const double cx = (content.min_x + content.max_x) / 2, cy = (content.min_y + content.max_y) / 2;
  camera.center_x_m = cx;
  camera.center_y_m = cy;
  camera.pixels_per_meter = camera.fit_pixels_per_meter * camera.zoom;
  if (ascii_iequals(view_state.mode, "manual")) {
    camera.mode = "manual";
    // Each override stands alone: a missing or unusable value keeps the fitted one, even if the
    // others are taken over.
    camera.center_x_m = centre_or(view_state.center_x_m, cx);
    camera.center_y_m = centre_or(view_state.center_y_m, cy);
    if (view_state.pixels_per_meter && std::isfinite(*view_state.pixels_per_meter) && *view_state.pixels_per_meter > 0) {
      camera.pixels_per_meter = *view_state.pixels_per_meter;
    }
  }
  camera.content_bounds = content;
  // The floor serves only the visible bounds; the camera keeps its own scale. At 4 pixels per
  // metre, 800 pixels show 100 metres either side of the centre.
  const double p = std::max(camera.pixels_per_meter, kViewMinimumPixelsPerMeter);
  const double hw = size.width / p / 2, hh = size.height / p / 2;
  camera.visible_bounds = TrackWindowBounds{camera.center_x_m - hw, camera.center_x_m + hw, camera.center_y_m - hh,
                                            camera.center_y_m + hh};
  return camera;
}

std::uint32_t recommended_track_lod(double pixels_per_meter, std::uint64_t point_budget,
                                    const std::array<std::uint64_t, 5>& level_point_counts) {
  const double p = std::max(pixels_per_meter, kViewMinimumPixelsPerMeter);
  // Levels are tried from the highest down, and the first one wins whose tolerance, converted to
  // pixels, is within the error target and whose points fit the budget. Stopping at 1 keeps the
  // unsigned counter from wrapping.
  for (std::uint32_t level = kTrackLevelCount - 1; level >= 1; --level) {
    if (track_level_tolerance(level) * p <= kTrackPixelErrorTarget && level_point_counts[level] <= point_budget) {
      return level;
    }
  }
  // Level 0 is the fallback and is returned without checking the budget.
  return 0;
}

// The style is tested before the provider, so "satellite" wins even if the provider contains
// "carto". Anything unrecognised gets OpenStreetMap.
TrackMapTileSource track_tile_source(std::string_view style, std::string_view provider) {
  const std::string s = ascii_lower(trim(style));
  const std::string p = ascii_lower(trim(provider));
  if (s == "land_sea") {
    // build_track_map_underlay compares this label to pick the revision in the cache key, so the
    // text must stay the same in both places.
    return {"Land & Sea", "https://tiles.openfreemap.org/planet/latest/{z}/{x}/{y}.pbf",
            "OpenFreeMap \u00B7 \u00A9 OpenMapTiles \u00B7 \u00A9 OpenStreetMap contributors", 14, 256, 1.0};
  }
  if (s == "satellite") {
    return {"Esri Satellite",
            "https://server.arcgisonline.com/ArcGIS/rest/services/World_Imagery/MapServer/tile/{z}/{y}/{x}",
            "Tiles \u00A9 Esri", 20, 256, 1.0};
  }
  if (p.find("carto") != std::string::npos) {
    return {"Carto Light", "https://basemaps.cartocdn.com/light_all/{z}/{x}/{y}.png",
            "\u00A9 OpenStreetMap contributors \u00A9 CARTO", 20, 256, 1.0};
  }
  return {"OpenStreetMap", "https://tile.openstreetmap.org/{z}/{x}/{y}.png", "\u00A9 OpenStreetMap contributors", 20,
          256, 1.0};
}

TrackMapUnderlay build_track_map_underlay(const TrackWindowFeatureSettings& resolved,
                                          const std::optional<TrackLocalProjection>& projection,
                                          const TrackWindowCamera& camera) {
  TrackMapUnderlay map;
  map.enabled = resolved.show_map;
  map.provider = resolved.map_provider;
  map.style = resolved.map_style;
  map.local_projection = projection;
  // A disabled map still reports its settings and projection, but has neither source nor tiles.
  if (!map.enabled) return map;
  map.source = track_tile_source(resolved.map_style, resolved.map_provider);
  // Written as a negated "greater than" so that a NaN scale is refused as well. The map returned
  // here has its source but no tiles.
  if (!projection || !camera.visible_bounds || !(std::fabs(projection->meters_per_lat) > kScaleEpsilon) ||
      !(std::fabs(projection->meters_per_lon) > kScaleEpsilon) || !std::isfinite(projection->reference_lat) ||
      !std::isfinite(projection->reference_lon)) {
    return map;
  }
  const TrackWindowBounds& v = *camera.visible_bounds;
  const LatLon centre = local_to_geo(*projection, camera.center_x_m, camera.center_y_m);
  double lat_min = kInf, lat_max = -kInf, lon_min = kInf, lon_max = -kInf;
  // With a rotated projection any corner can hold an extreme latitude or longitude, so all four
  // are converted.
  for (const auto& [x, y] : {std::pair{v.min_x, v.min_y}, {v.max_x, v.min_y}, {v.min_x, v.max_y}, {v.max_x, v.max_y}}) {
    LatLon g = local_to_geo(*projection, x, y);
    // The longitude is folded into -180 to 180, then shifted to the turn nearest the centre. With
    // the centre at 179.9, a corner folded to -179.9 becomes 180.1; otherwise the range would span
    // almost the whole globe.
    double lon = std::fmod(g.lon + 180, 360);
    if (lon < 0) lon += 360;
    lon -= 180;
    while (lon - centre.lon > 180) lon -= 360;
    while (lon - centre.lon < -180) lon += 360;
    const double lat = std::clamp(g.lat, -kMercatorLatitudeLimit, kMercatorLatitudeLimit);
    lat_min = std::min(lat_min, lat), lat_max = std::max(lat_max, lat);
    lon_min = std::min(lon_min, lon), lon_max = std::max(lon_max, lon);
  }
  // Corners that are NaN never replace the infinite starting values, so a range without any usable
  // corner is caught here.
  if (!std::isfinite(lat_min + lat_max + lon_min + lon_max)) return map;
  const double phi = std::clamp(centre.lat, -kZoomLatitudeLimit, kZoomLatitudeLimit) * M_PI / 180;
  // The length of the parallel in pixels, divided by the tile size, is the number of tiles around
  // the globe, and its log2 is the zoom. At the equator with 0.01 pixels per metre that is about
  // 1565 tiles, log2 10.6, so zoom 11.
  const double raw = std::round(std::log2(std::cos(phi) * 2 * M_PI * kEarthRadiusM * camera.pixels_per_meter / kTilePixels));
  // A scale of zero makes the logarithm infinite and selects zoom 0. Clamping happens before the
  // cast, so the value fits an int.
  int z = std::isfinite(raw) ? static_cast<int>(std::clamp(raw, 0.0, static_cast<double>(map.source->maximum_zoom))) : 0;
  // A span of 9 by 5 tiles exceeds 36 and is computed again one zoom lower, until it fits or zoom
  // 0 is reached.
  TileSpan span = tile_span(z, lat_min, lat_max, lon_min, lon_max);
  while (span.count() > kMaxTiles && z > 0) span = tile_span(--z, lat_min, lat_max, lon_min, lon_max);
  map.zoom = static_cast<std::uint32_t>(z);
  const std::int64_t n = std::int64_t{1} << z;
  const std::string key = map.source->label == "Land & Sea"
                              ? ensure_track_presentation_contract().rendering.land_sea_map.style_revision
                              : std::string("raster-v1");
  for (std::int64_t row = span.row_min; row <= span.row_max; ++row) {
    for (std::int64_t col = span.col_min; col <= span.col_max; ++col) {
      // The remainder keeps the sign in C++, so n is added before the second one: column -1 of 4
      // becomes 3.
      const std::int64_t wrapped = ((col % n) + n) % n;
      TrackMapTile tile;
      tile.zoom = static_cast<std::uint32_t>(z);
      tile.x = static_cast<std::uint32_t>(wrapped);
      tile.y = static_cast<std::uint32_t>(row);
      // Placeholders are filled by name, so a template may put y before x.
      std::string url = replace_all(map.source->url_template, "{z}", std::to_string(z));
      url = replace_all(std::move(url), "{x}", std::to_string(wrapped));
      tile.url = replace_all(std::move(url), "{y}", std::to_string(row));
      tile.cache_key = map.source->label + "|" + key + "|" + std::to_string(z) + "|" + std::to_string(wrapped) + "|" +
                       std::to_string(row);
      const double nd = static_cast<double>(n);
      const double left = static_cast<double>(wrapped) / nd * 360 - 180;
      const double right = static_cast<double>(wrapped + 1) / nd * 360 - 180;
      for (int k = 0; k < kTilePatches; ++k) {
        // Latitude is not linear in the tile row, so each strip gets its own edges. For row 3 and
        // strip 2 they are rows 3.25 and 3.375, and the next strip starts where this one ends.
        const double top = mercator_latitude(static_cast<double>(row) + k / 8.0, nd);
        const double bottom = mercator_latitude(static_cast<double>(row) + (k + 1) / 8.0, nd);
        // Top left, top right and bottom left are enough to fix the strip's affine placement,
        // rotation included; the fourth corner follows from them.
        tile.patches.push_back({kPatchPixels * k, kPatchPixels, geo_to_local(*projection, top, left),
                                geo_to_local(*projection, top, right), geo_to_local(*projection, bottom, left)});
      }
      map.tiles.push_back(std::move(tile));
    }
  }
  return map;
}

}  // namespace bw::core
