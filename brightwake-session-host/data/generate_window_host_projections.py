#!/usr/bin/env python3
"""Writes the host application's built-in documents: the thirteen window host projections, the
analysis filters host projection, the mobile settings presentation and the value picker
presentation. ASCII JSON with two-space indentation and CR LF line ends, followed by one CR LF.
They hold what the host reads (defaults, option lists and ranges, value keys, picker limits) and
the contract names; layout, rendering, palettes and help texts belong to the page and are left
out. The track projection's defaults and options are those of the core's track presentation document."""
import json
import pathlib

HERE = pathlib.Path(__file__).parent
TRACK_PRESENTATION = HERE.parent.parent / "brightwake-core" / "data" / "track_presentation.json"
TRACK = json.loads(TRACK_PRESENTATION.read_text())
BOAT_GEOMETRY = {"contractName": "BrightwakeBoatSceneGeometry", "contractVersion": 1}


def label_of(value):
    return value.replace("_", " ").capitalize()


def choices(*values, labels=None):
    labels = labels or {}
    return [{"value": v, "label": labels.get(v, label_of(v))} for v in values]


def numeric(minimum, maximum, step=None):
    entry = {"minimum": minimum, "maximum": maximum}
    if step is not None:
        entry["step"] = step
    return entry


SORT_DIRECTIONS = choices("asc", "desc", labels={"asc": "Ascending", "desc": "Descending"})
TEXT_COLOR_MODES = choices("boat", "monochrome", labels={"boat": "Boat colour"})


def projection(name, version, payload, payload_version, defaults, options, extra=None, first=None, sources=None):
    doc = {}
    if first:
        doc.update(first)
    doc["contractName"] = name
    doc["contractVersion"] = version
    doc["sourcePayloadContractName"] = payload
    doc["sourcePayloadContractVersion"] = payload_version
    doc.update(sources or {})
    doc["defaults"] = defaults
    doc["options"] = options
    doc.update(extra or {})
    return doc


DOCUMENTS = {}

DOCUMENTS["table_window_host_projection"] = projection(
    "BrightwakeTableWindowHostProjection", 3, "BrightwakeTableWindowPayload", 2,
    {"aggregateMode": "avg", "modeBucketSize": None, "colorBestWorst": True, "showFleetRank": True,
     "portStarboardSplit": False, "fontSizePx": 14, "numberWeight": 520, "textColorMode": "boat", "autoFit": True,
     "surfaceAutoFit": {"race": True, "maneuvers-list": True, "maneuvers-summary": True, "segments": True,
                        "values": False, "lines": False, "xy": False}},
    {"aggregateModes": choices("avg", "median", "mode", "stdev", labels={"avg": "Average"}),
     "textColorModes": TEXT_COLOR_MODES},
    {"defaultValueKeys": ["!Time", "!StartRank", "!NetRank", "!Dist", "!Progress", "!Mans", "sog", "vmg", "atw",
                          "heel", "heeltravel", "pitch", "pitchtravel"],
     "specialValueKeys": ["!Time", "!StartRank", "!NetRank", "!EndRank", "!Dist", "!Progress", "!Mans"]},
    sources={"sourcePresentationContractName": "BrightwakeTablePresentationContract",
             "sourcePresentationContractVersion": 3})

DOCUMENTS["graph_window_host_projection"] = projection(
    "BrightwakeGraphWindowHostProjection", 4, "BrightwakeGraphWindowPayload", 1,
    {"smoothingSeconds": 0, "lineThickness": 1, "hoverDisplayMode": "time_data", "showLegChangeLines": True,
     "showManeuverLines": True, "showManeuverNumbers": True, "maneuverNumberMetricMode": "updist"},
    {"hoverDisplayModes": choices("time_data", "data", "time", labels={"time_data": "Time and data"}),
     "maneuverNumberMetricModes": choices("updist", "time")},
    {"defaultMetricKeys": ["sog"]})

DOCUMENTS["race_window_host_projection"] = projection(
    "BrightwakeRaceWindowHostProjection", 3, "BrightwakeRaceWindowPayload", 2,
    {"metricKeys": ["sog", "vmg", "atw"], "fontSize": 14, "numberWeight": 520, "textColorMode": "boat",
     "sectionsExpanded": True},
    {"textColorModes": TEXT_COLOR_MODES})

DOCUMENTS["maneuvers_list_window_host_projection"] = projection(
    "BrightwakeManeuversListWindowHostProjection", 2, "BrightwakeManeuversWindowPayload", 1,
    {"activeType": "tack", "viewMode": "detail", "aggregateMode": "median", "sortKey": "time", "sortDirection": "asc",
     "selectedDrawMode": "emphasize", "fontSizePx": 12,
     "track": {"showThinTracks": True, "showTypicalTrack": True, "showPerBoatTypical": True, "showFleetTypical": True,
               "showCheckedTypical": True, "sameSide": False, "thinSmoothingSeconds": 0, "typicalSmoothingSeconds": 2,
               "thinOpacity": 0.45, "lineThicknessPx": 1},
     "graph": {"showThinTracks": True, "showTypicalTrack": True, "clipTravelSpan": False, "thinSmoothingSeconds": 0,
               "typicalSmoothingSeconds": 2, "thinOpacity": 0.45, "lineThicknessPx": 1}},
    {"viewModes": choices("detail", "overall"),
     "aggregateModes": choices("median", "average"),
     "selectedDrawModes": choices("emphasize", "selected_only"),
     "sortDirections": SORT_DIRECTIONS},
    {"surfaceRole": "list",
     "allowedTypeIds": ["tack", "gybe", "roundup", "bearaway", "reachtodw"],
     "allowedDynamicTypePrefixes": ["moment:"]},
    sources={"sourcePresentationContractName": "BrightwakeManeuversPresentationContract",
             "sourcePresentationContractVersion": 2,
             "sourceSettingsContractName": "BrightwakeManeuversWindowFeatureSettings",
             "sourceSettingsContractVersion": 2,
             "sourceSelectionStateContractName": "BrightwakeManeuverSelectionState",
             "sourceSelectionStateContractVersion": 1})

DOCUMENTS["boxplot_window_host_projection"] = projection(
    "BrightwakeBoxplotWindowHostProjection", 4, "BrightwakeBoxplotWindowPayload", 2,
    {"valueKeys": ["sog", "vmg", "atw", "heel"], "gridColumns": 2, "boatLayoutMode": "fit", "boxLowPct": 12.5,
     "boxHighPct": 87.5, "whiskerLowPct": 5, "whiskerHighPct": 95, "medianPct": 50, "zoomMode": "whiskers",
     "sortEnabled": True, "sortMode": "each_section", "sortValueKey": "vmg", "sortStatistic": "median",
     "sortDirection": "desc"},
    {"zoomModes": choices("box", "whiskers", "full"),
     "sortModes": choices("each_section", "selected_metric"),
     "sortStatistics": choices("median", "average", "box_size"),
     "boatLayoutModes": choices("fit", "scroll"),
     "sortDirections": SORT_DIRECTIONS,
     "gridColumns": numeric(1, 6, 1)})

DOCUMENTS["segments_window_host_projection"] = projection(
    "BrightwakeSegmentsWindowHostProjection", 4, "BrightwakeSegmentsWindowPayload", 1,
    {"valueKey": "sog", "mode": "max", "textColorMode": "boat", "durationSeconds": [0, 5, 10, 20, 30, 60],
     "sort": {"kind": "duration", "durationMs": 0, "direction": "desc"}},
    {"modes": choices("min", "max"), "textColorModes": TEXT_COLOR_MODES})

DOCUMENTS["distribution_window_host_projection"] = projection(
    "BrightwakeDistributionWindowHostProjection", 3, "BrightwakeDistributionWindowPayload", 3,
    {"cropLowPct": 1, "cropHighPct": 99, "bandwidthMultiplier": 1, "resolutionMode": "auto", "manualGridPoints": 200},
    {"resolutionModes": choices("auto", "manual"),
     "bandwidthMultiplier": numeric(0.2, 5, 0.1),
     "manualGridPoints": numeric(50, 500, 10)})

DOCUMENTS["values_window_host_projection"] = projection(
    "BrightwakeValuesWindowHostProjection", 3, "BrightwakeValuesWindowPayload", 3,
    {"query": "", "logId": "all", "storage": "all", "derived": "all", "definedOnly": False, "sortKey": "key",
     "sortDirection": "asc"},
    {"sortDirections": SORT_DIRECTIONS})

DOCUMENTS["xy_window_host_projection"] = projection(
    "BrightwakeXyWindowHostProjection", 3, "BrightwakeXyWindowPayload", 2,
    {"displayMode": "dots", "dotSizePx": 4, "dotAlpha": 0.4, "trendThicknessPx": 1.8, "showBoatTrendLines": True,
     "showOverallTrendLine": True, "showBoatCorrelation": True, "showOverallCorrelation": True},
    {"displayModes": choices("dots", "heatmap")})

DOCUMENTS["polar_window_host_projection"] = projection(
    "BrightwakePolarWindowHostProjection", 5, "BrightwakePolarWindowPayload", 2,
    {"displayMode": "dots", "dotSizePx": 3.2, "dotAlpha": 0.32, "lowSpeedCutoffPercent": 5, "targetDotsEnabled": False,
     "circleRadiusKn": 1.5},
    {"displayModes": choices("dots", "heatmap", "boat_heatmap")})

DOCUMENTS["boat_window_host_projection"] = projection(
    "BrightwakeBoatWindowHostProjection", 3, "BrightwakeBoatWindowPayload", 1,
    {"showHeel": True, "showPitch": True, "showVmg": True}, {})

DOCUMENTS["start_window_host_projection"] = projection(
    "BrightwakeStartWindowHostProjection", 1, "BrightwakeStartWindowPayload", 1,
    {"showTeamNames": True, "showValues": True, "fitTableToArea": False, "fontSizePx": 14, "showDistanceLines": False,
     "showHeadingHull": False, "valueMetricKey": "sog", "autoFit": True, "zoom": 1, "panX": 0, "panY": 0,
     "sortKey": "dtlAt30sTimeSec", "sortDirection": "asc"},
    {"sortDirections": SORT_DIRECTIONS, "fontSizePx": numeric(11, 24, 1)},
    first={"boatGeometryExtension": BOAT_GEOMETRY},
    sources={"sourceSettingsContractName": "BrightwakeStartWindowFeatureSettings", "sourceSettingsContractVersion": 1,
             "sourceViewStateContractName": "BrightwakeStartWindowViewState", "sourceViewStateContractVersion": 1})

DOCUMENTS["track_window_host_projection"] = projection(
    "BrightwakeTrackWindowHostProjection", 8, "BrightwakeTrackWindowPayload", 3,
    TRACK["defaults"],
    TRACK["options"],
    {"sourceFrame": "rotated_absolute_v1", "visibleGeometry": "selected_intervals_only"},
    first={"boatGeometryExtension": BOAT_GEOMETRY},
    sources={"sourcePresentationContractName": "BrightwakeTrackPresentationContract",
             "sourcePresentationContractVersion": 7,
             "sourceSettingsContractName": "BrightwakeTrackWindowFeatureSettings", "sourceSettingsContractVersion": 5,
             "sourceViewStateContractName": "BrightwakeTrackViewState", "sourceViewStateContractVersion": 1})

DOCUMENTS["analysis_filters_host_projection"] = {
    "contractName": "BrightwakeAnalysisFiltersHostProjection",
    "contractVersion": 3,
    "sourceContractName": "BrightwakeSelectionFilters",
    "sourceContractVersion": 1,
    "featureSettingsContractName": "BrightwakeAnalysisFiltersFeatureSettings",
    "featureSettingsContractVersion": 2,
    "applyBehavior": "live",
    "continuousDebounceMs": 150,
    "nativeOwnership": "presentation-only",
    "featureSettingsDefaults": {
        "polar": {"filters": []},
        "commonPolar": {"enabled": False, "mode": "top_percentage", "grouping": "boat", "sliderPct": 25},
        "commonPolarDefaults": {"mode": "top_percentage", "grouping": "boat"},
    },
    "commonPolar": {"slider": numeric(0, 100, 1) | {"default": 25}},
    "clearPolicy": {"interactivePolarFilters": "clear", "commonPolarEnabled": False,
                    "commonPolarModeGrouping": "retain-committed-selection", "commonPolarSliderPct": 25},
    "options": {
        "modes": choices("cluster_radius", "density_threshold", "top_percentage"),
        "groupings": choices("global", "boat"),
        "sliderPct": numeric(0, 100, 1),
    },
    "panelActions": ["close", "cancel", "reset"],
}

DOCUMENTS["mobile_settings_presentation"] = {
    "contractName": "BrightwakeMobileSettingsPresentation",
    "contractVersion": 1,
    "nativeOwnership": "presentation-only",
    "entryLabel": "Settings",
    "title": "Settings",
    "applyBehavior": {"display": "immediate", "raceSetup": "staged-save-cancel", "maneuvers": "staged-save-cancel"},
    "sections": ["display", "analysis_defaults", "race_setup", "maneuvers", "about"],
    "display": {
        "contractName": "BrightwakeDisplayPreferences",
        "contractVersion": 1,
        "defaults": {"speedUnit": "kn", "bearingReference": "true", "appLightMode": False,
                     "screenshotLightMode": False, "screenshotImageFormat": "png", "includeExportDataContext": True},
        "speedUnits": choices("kn", "kmh", "ms", labels={"kn": "Knots", "kmh": "km/h", "ms": "m/s"}),
        "bearingReferences": choices("true", "magnetic", labels={"true": "True"}),
    },
    "raceSetup": {
        "contractName": "BrightwakeRaceCalculationSettings",
        "contractVersion": 1,
        "defaults": {"windAngleSource": "atw", "minLegDistM": 200, "minLegChangeMs": 12000, "offsetLegMode": "auto",
                     "markSearchWindowMs": 120000, "minOffsetLengthBL": 3, "minLoopReachLengthM": 100},
        "offsetLegModes": choices("auto", "offset", "single", "gate"),
        "ranges": {"minLegDistM": numeric(20, 10000, 10), "markSearchWindowSec": numeric(15, 3600, 5),
                   "minOffsetLengthBL": {"minimum": 0, "step": 0.1}, "minLoopReachLengthM": {"minimum": 0, "step": 10}},
    },
    "maneuvers": {
        "contractName": "BrightwakeManeuverDetectionSettings",
        "contractVersion": 1,
        "defaults": {
            "minTimeBetweenTacksSec": 5, "minTimeBetweenGybesSec": 5, "gybeEnabled": True,
            "tack": {"minAngleDeg": 45, "minLateralDistBL": 1, "preSec": 5, "postSec": 15, "sailBeforeSec": 20,
                     "sailAfterSec": 20},
            "gybe": {"minAngleDeg": 20, "minLateralDistBL": 1, "preSec": 5, "postSec": 15, "sailBeforeSec": 20,
                     "sailAfterSec": 20},
            "roundingPreSec": 10, "roundingPostSec": 10, "sailGpTransitionsEnabled": True,
            "sailGpTransitionPreSec": 5, "sailGpTransitionPostSec": 5, "sailGpTransitionPreStableSec": 5,
            "sailGpTransitionPreHiccupMaxSec": 3, "specialMoments": []},
        "ranges": {"angleDeg": numeric(5, 90, 1), "lateralDistBL": numeric(0, 20, 0.1),
                   "seconds": numeric(0, 60, 0.5), "gapSeconds": numeric(1, 60, 1)},
    },
}


def picker(id_, title, kind, maximum, namespace, source, **other):
    entry = {"id": id_, "title": title, "kind": kind, "ordered": kind == "multi", "maximumSelectionCount": maximum,
             "presetNamespace": namespace, "defaultSource": source}
    entry.update(other)
    return entry


DOCUMENTS["value_picker_presentation"] = {
    "contractName": "BrightwakeValuePickerPresentation",
    "contractVersion": 1,
    "behavior": {"stagedEdits": True, "cancelRestoresCommittedSelection": True, "search": True,
                 "orderedMultiSelection": True, "dragToReorder": True, "defaultStagesCanonicalValues": True,
                 "presets": True, "presetSelectionIsDraftOnly": True},
    "limits": {"maximumPresetCount": 50, "maximumPresetNameCharacters": 80, "maximumPresetValueCount": 200,
               "maximumPresetValueCharacters": 120, "maximumPresetStorageCharacters": 64000,
               "maximumPresetStorageReadCharacters": 128000},
    "presetStore": {"contractName": "BrightwakeValuePickerPresets", "contractVersion": 1,
                    "mobileStorageKey": "bwl:valuePickerPresets:v1",
                    "selectionOwnership": "preset_only_never_picker_state"},
    "pickers": [
        picker("tableValues", "Table Values", "multi", 200, "table_value_presets",
               "BrightwakeTableWindowHostProjection.defaultValueKeys"),
        picker("graphValues", "Graph Values", "multi", 16, "graph_value_presets",
               "BrightwakeGraphWindowHostProjection.defaultMetricKeys"),
        picker("raceValues", "Race Values", "multi", 24, "race_value_presets",
               "BrightwakeRaceWindowHostProjection.defaults.metricKeys"),
        picker("maneuverValues", "Maneuver Values", "multi", 200, "maneuvers_value_presets", "picker default constants"),
        picker("maneuverTrackBoat", "Maneuver Track Boat", "single", 1, None, "picker state default",
               defaultValue="__all"),
        picker("maneuverGraphBoat", "Maneuver Graph Boat", "single", 1, None, "picker state default",
               defaultValue="__all"),
        picker("boxplotValues", "Boxplot Values", "multi", 24, "boxplot_value_presets",
               "BrightwakeBoxplotWindowHostProjection.defaults.valueKeys"),
        picker("sailGpDefaultOpenValues", "SailGP Default Values", "multi", 200, "sailgp_default_value_presets",
               "picker default constants"),
        picker("xyXValueKey", "X Value", "single", 1, None, "picker state default"),
        picker("xyYValueKey", "Y Value", "single", 1, None, "picker state default"),
        picker("boxplotSortValueKey", "Boxplot Sort Value", "single", 1, None, "Boxplot selected values"),
        picker("distributionValueKey", "Density Value", "single", 1, None, "picker state default"),
        picker("segmentsValueKey", "Segments Value", "single", 1, None,
               "BrightwakeSegmentsWindowHostProjection.defaults.valueKey"),
        picker("valuesAlongTrackMetricKey", "Values along track", "single", 1, None,
               "Track feature settings, initially boat label metric", selectionOwner="feature_settings.track"),
        picker("boatLabelValueKey", "Boat Label Value", "single", 1, None, "picker state default", defaultValue="sog"),
        picker("trackColorValueKey", "Colored Track Value", "single", 1, None, "picker state default",
               defaultValue="vmg"),
        picker("polarAngleSource", "Polar Angle", "single", 1, None, "picker state default"),
        picker("startValueMetricKey", "Start Value Metric", "single", 1, None,
               "BrightwakeStartWindowHostProjection.defaults.valueMetricKey", defaultValue="sog"),
        picker("analysisFilterValueKey", "Filter Value", "single", 1, None, "analysis filter draft current value",
               selectionOwner="analysis_filter_draft"),
    ],
    "nativePresentationOnly": True,
}


def main():
    out_dir = HERE / "host_projections"
    out_dir.mkdir(exist_ok=True)
    for name, doc in DOCUMENTS.items():
        text = json.dumps(doc, indent=2, ensure_ascii=True)
        out = out_dir / f"{name}.json"
        out.write_bytes((text.replace("\n", "\r\n") + "\r\n").encode("ascii"))
        print(f"{out}: {out.stat().st_size} bytes")


if __name__ == "__main__":
    main()
