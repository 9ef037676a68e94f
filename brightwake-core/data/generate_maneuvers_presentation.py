#!/usr/bin/env python3
"""Writes maneuvers_presentation.json, the built-in maneuvers presentation document (version 2):
UTF-8 JSON with two-space indentation and CR LF line ends, followed by one CR LF. Its only raw
non-ASCII character is the ellipsis of the loading text; apostrophes are written as \\u2019."""
import json
import pathlib

SIDE_CHANGE_COLUMNS = ["time", "boat", "dir", "tws_sgp_km_h_1", "invertTimeSec", "updistm", "lossm", "benchmarkvmg",
                       "maneuvervmg", "prevmg", "postvmg", "entrySpeed", "minSpeed"]
TRANSITION_COLUMNS = ["time", "boat", "sog", "tws_sgp_km_h_1", "twa_sgp_deg"]
ROUNDING_COLUMNS = ["time", "boat", "updistm", "preupdistm", "postupdistm"]
GRAPH_VALUES = ["sog", "vmg", "heel", "pitch"]


def window(start, end, focus_start, focus_end):
    return {"start": start, "end": end, "focusStart": focus_start, "focusEnd": focus_end}


def maneuver_type(type_id, family, label, short, cross, win, columns, mirror, effect):
    return {"type": type_id, "effect": effect, "family": family, "label": label, "shortLabel": short,
            "crossLabel": cross, "defaultGraphValues": GRAPH_VALUES, "defaultWindowSec": win,
            "listColumnOrder": columns, "supportsTypicalTrack": True, "supportsSameSideMirror": mirror}


def transition_effect(label):
    return (f"Select detected {label} SailGP transitions for maneuver comparison. Same side mirroring is "
            "unavailable for this transition type.")


SIDE = window(-15, 25, -5, 15)
TRANSITION = window(-5, 5, -5, 5)
ROUNDING = window(-10, 10, -10, 10)
TYPES = [
    maneuver_type("tack", "side_change", "Tacks", "Tack", "HTW", SIDE, SIDE_CHANGE_COLUMNS, True,
                  "Select detected tacks through head to wind (HTW) for maneuver comparison."),
    maneuver_type("gybe", "side_change", "Gybes", "Gybe", "DDW", SIDE, SIDE_CHANGE_COLUMNS, True,
                  "Select detected gybes through dead downwind (DDW) for maneuver comparison."),
    maneuver_type("h2h1", "sailgp_transition", "H2->H1", "H2->H1", "", TRANSITION, TRANSITION_COLUMNS, False,
                  transition_effect("H2->H1")),
    maneuver_type("h1f", "sailgp_transition", "H1->F", "H1->F", "", TRANSITION, TRANSITION_COLUMNS, False,
                  transition_effect("H1->F")),
    maneuver_type("h2f", "sailgp_transition", "H2->F", "H2->F", "", TRANSITION, TRANSITION_COLUMNS, False,
                  transition_effect("H2->F")),
    maneuver_type("roundup", "rounding", "Round ups", "Round up", "", ROUNDING, ROUNDING_COLUMNS, False,
                  transition_effect("Round ups")),
    maneuver_type("bearaway", "rounding", "Bear aways", "Bear away", "", ROUNDING, ROUNDING_COLUMNS, False,
                  transition_effect("Bear aways")),
    maneuver_type("reachtodw", "rounding", "Reach to downwind", "Reach to downwind", "", ROUNDING, ROUNDING_COLUMNS,
                  False, transition_effect("Reach to downwind")),
]


def column(key, label, kind, alignment, metric=None, units=None, digits=None, visible_when_present=None):
    entry = {"key": key, "label": label, "kind": kind}
    if metric is not None:
        entry["metricKey"] = metric
    if units is not None:
        entry["units"] = units
    if digits is not None:
        entry["digits"] = digits
    entry["alignment"] = alignment
    entry["sortable"] = True
    if visible_when_present is not None:
        entry["visibleWhenPresent"] = visible_when_present
    return entry


COLUMNS = [
    column("time", "Time", "timestamp", "left"),
    column("boat", "Boat", "text", "left"),
    column("count", "Count", "integer", "right"),
    column("dir", "Dir", "direction", "left"),
    column("transition", "Transition", "text", "left"),
    column("tws_sgp_km_h_1", "TWS", "speed", "right", metric="tws_sgp_km_h_1"),
    column("twa_sgp_deg", "TWA", "angle", "right", metric="twa_sgp_deg"),
    column("sog", "SOG", "speed", "right", metric="sog"),
    column("invertTimeSec", "Invert Time", "signed_duration_seconds", "right", visible_when_present=True),
    column("updistm", "Up", "number", "right", units="m", digits=2),
    column("preupdistm", "UpMetersPre", "number", "right", units="m", digits=2),
    column("postupdistm", "UpMetersPost", "number", "right", units="m", digits=2),
    column("lossm", "Loss", "number", "right", units="m", digits=2),
    column("benchmarkvmg", "Bmk VMG", "meters_per_second_speed", "right"),
    column("maneuvervmg", "Mnv VMG", "meters_per_second_speed", "right"),
    column("prevmg", "Pre VMG", "meters_per_second_speed", "right"),
    column("postvmg", "Post VMG", "meters_per_second_speed", "right"),
    column("entrySpeed", "Entry Spd", "speed", "right", metric="sog"),
    column("minSpeed", "Min Spd", "speed", "right", metric="sog"),
    column("modeFrom", "From", "sailgp_mode", "left"),
    column("modeTo", "To", "sailgp_mode", "left"),
    column("legFrom", "From leg", "text", "left"),
    column("legTo", "To leg", "text", "left"),
]


def action(action_id, label, effect, family=None):
    entry = {"id": action_id, "label": label}
    if family:
        entry["family"] = family
    entry["effect"] = effect
    return entry


TOOLBAR = [
    action("select_all", "All", "Check every currently listed maneuver for comparison. This does not delete or select "
           "Library logs."),
    action("select_none", "None", "Clear the checked maneuver set without deleting detected events or saved logs."),
    action("select_invert", "Invert", "Check currently listed unchecked maneuvers and uncheck the checked ones."),
]
ROW = [
    action("toggle_selected", "Toggle selected", "Toggle the target maneuver in the checked comparison set."),
    action("toggle_alternate_color", "Alternate colour", "Toggle an alternate colour for this maneuver path without "
           "changing its boat colour or measurements."),
    action("select_above", "Select above", "Check the target row and every row above it in the current maneuver "
           "ordering."),
    action("deselect_above", "Deselect above", "Uncheck the target row and every row above it in the current maneuver "
           "ordering."),
    action("select_below", "Select below", "Check the target row and every row below it in the current maneuver "
           "ordering."),
    action("deselect_below", "Deselect below", "Uncheck the target row and every row below it in the current maneuver "
           "ordering."),
    action("select_log", "Select this log", "Check currently listed maneuvers from the target row\u2019s log. Other "
           "logs\u2019 checked maneuvers stay as they are."),
    action("deselect_log", "Deselect this log", "Uncheck currently listed maneuvers from the target row\u2019s log. "
           "Other logs\u2019 checked maneuvers stay as they are."),
]
HEADER = [
    action("options", "Options", "Open the maneuver window\u2019s display settings."),
    action("font_smaller", "A-", "Reduce maneuver table text size within the declared text-size limits."),
    action("font_larger", "A+", "Increase maneuver table text size within the declared text-size limits."),
    action("export_html", "HTML", "Export the maneuver table as an HTML document."),
    action("share_screenshot", "Screenshot", "Create a screenshot of the maneuver result for saving or sharing."),
    action("share_private_sailgp", "Private SailGP", "Open private SailGP sharing when that private feature is "
           "available.", family="sailgp_transition"),
    action("close", "Close", "Hide the maneuver window without deleting its detected events or saved logs."),
]

ALL_ROLES = ["list", "summary", "track", "graph"]
STAGED = ("Apply confirms the changed staged choice; Cancel preserves the previous selection.")


def control(cid, section, label, kind, roles, option=None, path=None, picker=None, commit=None, payload=None,
            capability=None, family=None, doc=None, effect=None):
    entry = {"id": cid, "section": section, "label": label, "kind": kind, "surfaceRoles": roles}
    for key, value in (("optionSource", option), ("settingsPath", path), ("pickerStateKey", picker),
                       ("commitBehavior", commit), ("payloadAffecting", payload), ("capability", capability),
                       ("family", family), ("documentationRef", doc), ("effect", effect)):
        if value is not None:
            entry[key] = value
    return entry


THIN = "Show individual maneuver traces so variation between maneuvers remains visible."
TYPICAL = "Show the typical maneuver trace using the selected typical calculation and eligible maneuver set."
THIN_SMOOTH = "Smooth individual maneuver traces over the selected seconds. Zero disables smoothing."
TYPICAL_SMOOTH = "Smooth typical maneuver traces over the selected seconds. Zero disables smoothing."
OPACITY = "Set individual trace opacity from transparent to opaque. This changes appearance, not recorded values."
THICKNESS = "Set the plotted line thickness in pixels."
CONTROLS = [
    control("active_type", "selection", "Maneuver type", "type_picker", ALL_ROLES, commit="live",
            doc="help.settings.activeType"),
    control("selected_draw_mode", "selection", "Selected maneuvers", "choice", ALL_ROLES, option="selectedDrawModes",
            commit="live", doc="help.settings.selectedDrawMode"),
    control("view_mode", "selection", "Rows", "choice", ["list"], option="viewModes", commit="live",
            doc="help.settings.viewMode"),
    control("aggregate_mode", "selection", "Typical calculation", "choice", ["list", "summary"],
            option="aggregateModes", commit="live", doc="help.settings.aggregateMode"),
    control("font_size", "appearance", "Text size", "range", ["list", "summary"], option="fontSizePx", commit="live",
            doc="help.settings.fontSizePx"),
    control("track_boat", "selection", "Boat", "staged_single_picker", ["track"], picker="maneuverTrackBoat",
            commit="apply_cancel", effect="Choose the boat or comparison set. " + STAGED),
    control("graph_boat", "selection", "Boat", "staged_single_picker", ["graph"], picker="maneuverGraphBoat",
            commit="apply_cancel", effect="Choose the boat or comparison set. " + STAGED),
    control("graph_values", "selection", "Values", "staged_multi_picker", ["graph"], picker="maneuverValues",
            commit="apply_cancel", effect="Choose the metrics and their order in Maneuver Graph. " + STAGED),
    control("track_show_thin", "series", "Show thin tracks", "toggle", ["track"], path="track.showThinTracks",
            payload=True, effect=THIN),
    control("graph_show_thin", "series", "Show thin tracks", "toggle", ["graph"], path="graph.showThinTracks",
            payload=True, effect=THIN),
    control("track_show_typical", "typicals", "Show typical track", "toggle", ["track"], path="track.showTypicalTrack",
            capability="supportsTypicalTrack", effect=TYPICAL),
    control("track_show_per_boat_typical", "typicals", "Per-boat typical", "toggle", ["track"],
            path="track.showPerBoatTypical", payload=True, capability="supportsTypicalTrack",
            effect="Show a separate typical maneuver for each boat."),
    control("track_show_fleet_typical", "typicals", "Fleet typical", "toggle", ["track"],
            path="track.showFleetTypical", payload=True, capability="supportsTypicalTrack",
            effect="Show one typical maneuver for the eligible fleet."),
    control("track_show_checked_typical", "typicals", "Checked-row typical", "toggle", ["track"],
            path="track.showCheckedTypical", payload=True, capability="checkedTypicalAvailable",
            effect="Show a typical maneuver built from rows checked for comparison in Maneuvers List."),
    control("graph_show_typical", "typicals", "Show typical", "toggle", ["graph"], path="graph.showTypicalTrack",
            payload=True, capability="supportsTypicalTrack", effect=TYPICAL),
    control("track_same_side", "typicals", "Mirror to same side", "toggle", ["track"], path="track.sameSide",
            payload=True, capability="supportsSameSideMirror",
            effect="Mirror opposite-side maneuvers onto the same side for shape comparison, preserving recorded "
                   "tracks."),
    control("graph_clip_travel_span", "series", "Clip to transition travel", "toggle", ["graph"],
            path="graph.clipTravelSpan", payload=True, family="sailgp_transition",
            effect="Limit the plotted transition to its travel interval when the specialized transition family "
                   "provides that capability."),
    control("track_thin_smoothing", "series", "Thin smoothing", "range", ["track"], option="smoothingSeconds",
            path="track.thinSmoothingSeconds", payload=True, effect=THIN_SMOOTH),
    control("track_typical_smoothing", "typicals", "Typical smoothing", "range", ["track"], option="smoothingSeconds",
            path="track.typicalSmoothingSeconds", payload=True, effect=TYPICAL_SMOOTH),
    control("graph_thin_smoothing", "series", "Thin smoothing", "range", ["graph"], option="smoothingSeconds",
            path="graph.thinSmoothingSeconds", payload=True, effect=THIN_SMOOTH),
    control("graph_typical_smoothing", "typicals", "Typical smoothing", "range", ["graph"], option="smoothingSeconds",
            path="graph.typicalSmoothingSeconds", payload=True, effect=TYPICAL_SMOOTH),
    control("track_thin_opacity", "appearance", "Thin opacity", "range", ["track"], option="thinOpacity",
            path="track.thinOpacity", payload=False, effect=OPACITY),
    control("graph_thin_opacity", "appearance", "Thin opacity", "range", ["graph"], option="thinOpacity",
            path="graph.thinOpacity", payload=False, effect=OPACITY),
    control("track_line_thickness", "appearance", "Line thickness", "range", ["track"], option="lineThicknessPx",
            path="track.lineThicknessPx", payload=False, effect=THICKNESS),
    control("graph_line_thickness", "appearance", "Line thickness", "range", ["graph"], option="lineThicknessPx",
            path="graph.lineThicknessPx", payload=False, effect=THICKNESS),
]


def choices(*pairs):
    return [{"value": v, "label": label} for v, label in pairs]


def setting_help(label, effect):
    entry = {"topicId": "maneuvers-list"}
    if label:
        entry["label"] = label
    entry["effect"] = effect
    return entry


DOCUMENT = {
    "contractName": "BrightwakeManeuversPresentationContract",
    "contractVersion": 2,
    "sourcePayloadContractName": "BrightwakeManeuversWindowPayload",
    "sourcePayloadContractVersion": 1,
    "sourceSettingsContractName": "BrightwakeManeuversWindowFeatureSettings",
    "sourceSettingsContractVersion": 2,
    "trackPayloadContractName": "BrightwakeManeuverTrackWindowPayload",
    "trackPayloadContractVersion": 1,
    "graphPayloadContractName": "BrightwakeManeuverGraphWindowPayload",
    "graphPayloadContractVersion": 1,
    "sourceSelectionStateContractName": "BrightwakeManeuverSelectionState",
    "sourceSelectionStateContractVersion": 1,
    "defaults": {
        "activeType": "tack", "viewMode": "detail", "aggregateMode": "median", "sortKey": "time",
        "sortDirection": "asc", "selectedDrawMode": "emphasize", "fontSizePx": 12,
        "track": {"showThinTracks": True, "showTypicalTrack": True, "showPerBoatTypical": True,
                  "showFleetTypical": True, "showCheckedTypical": True, "sameSide": False, "thinSmoothingSeconds": 0,
                  "typicalSmoothingSeconds": 2, "thinOpacity": 0.45, "lineThicknessPx": 1},
        "graph": {"showThinTracks": True, "showTypicalTrack": True, "clipTravelSpan": False, "thinSmoothingSeconds": 0,
                  "typicalSmoothingSeconds": 2, "thinOpacity": 0.45, "lineThicknessPx": 1},
    },
    "options": {
        "viewModes": choices(("detail", "Detail"), ("overall", "Overall")),
        "aggregateModes": choices(("median", "Median"), ("average", "Average")),
        "sortDirections": choices(("asc", "Ascending"), ("desc", "Descending")),
        "selectedDrawModes": choices(("emphasize", "Emphasize selected"), ("selected_only", "Selected only")),
        "fontSizePx": {"minimum": 10, "maximum": 22, "step": 1},
        "smoothingSeconds": {"minimum": 0, "maximum": 30, "step": 1},
        "thinOpacity": {"minimum": 0.05, "maximum": 1, "step": 0.05},
        "lineThicknessPx": {"minimum": 0.5, "maximum": 4, "step": 0.1},
    },
    "types": TYPES,
    "dynamicTypeDefaults": {
        "prefix": "moment:", "family": "special_moment", "label": "Special Moment", "shortLabel": "Moment",
        "crossLabel": "", "defaultGraphValues": ["sog"], "defaultWindowSec": window(-5, 15, -5, 15),
        "listColumnOrder": ["time", "boat", "transition", "sog"], "supportsTypicalTrack": True,
        "supportsSameSideMirror": False,
    },
    "columns": COLUMNS,
    "hiddenEventValueKeys": ["crossingAngleBeforeDeg", "crossingAngleAfterDeg", "travelStartValue", "travelEndValue",
                             "sailgpmode", "ca2", "ca3", "ca4", "angle_ca2_deg", "angle_ca3_deg", "angle_ca4_deg"],
    "toolbarActions": TOOLBAR,
    "rowActions": ROW,
    "headerActions": HEADER,
    "settingsSections": [
        {"id": "selection", "label": "Selection", "surfaceRoles": ALL_ROLES},
        {"id": "series", "label": "Series", "surfaceRoles": ["track", "graph"]},
        {"id": "typicals", "label": "Typicals", "surfaceRoles": ["track", "graph"]},
        {"id": "appearance", "label": "Appearance", "surfaceRoles": ALL_ROLES},
    ],
    "controls": CONTROLS,
    "capabilityPredicates": {
        "supportsTypicalTrack": "activeType.supportsTypicalTrack",
        "supportsSameSideMirror": "activeType.supportsSameSideMirror",
        "checkedTypicalAvailable": "activeType.supportsTypicalTrack && selectedDrawMode != selected_only",
    },
    "paneLayoutPolicy": {"graph": "vertically_scrollable_equal_height_panes", "minimumPaneHeightPx": 180,
                         "dividerHeightPx": 24, "relativeTimeOnly": True, "inheritsNormalGraphInspection": False},
    "visualTokens": {"focusBandFillDark": "rgba(61,146,255,0.08)", "focusBandFillLight": "rgba(36,106,184,0.10)",
                     "gridDark": "rgba(180,210,230,0.14)", "gridLight": "rgba(35,65,90,0.16)",
                     "typicalFleetColor": "#F4D35E", "checkedTypicalColor": "#F7F7FF", "alternateColor": "#FF8C42"},
    "export": {"format": "png", "mimeType": "image/png", "layout": "complete-fitted-content-without-controls",
               "nominalScale": 2, "maximumLongEdgePx": 12000, "maximumPixelCount": 48000000,
               "trackFilePrefix": "brightwake-maneuver-track", "graphFilePrefix": "brightwake-maneuver-graph",
               "nativeShareSheet": True, "includeTransientInspection": False},
    "hostProfiles": {
        "desktop_webview": {"hiddenTypeFamilies": [], "hiddenTypeIds": [], "hiddenActionIds": [],
                            "hiddenControlIds": []},
        "mobile": {"hiddenTypeFamilies": ["sailgp_transition"], "hiddenTypeIds": [],
                   "hiddenActionIds": ["share_private_sailgp"], "hiddenControlIds": ["graph_clip_travel_span"]},
    },
    "rendering": {"fontFamily": "IBM Plex Sans, sans-serif", "tableTextColor": "#cfe5f3",
                  "secondaryTextColor": "#9fb4c2", "emptyTextColor": "#b9d1e0", "selectedFontWeight": 700,
                  "normalFontWeight": 400, "focusedBoatFontWeight": 700, "rowPaddingScaleY": 0.34,
                  "rowPaddingScaleX": 0.5, "minimumPaddingY": 3, "minimumPaddingX": 5},
    "copy": {"noManeuvers": "No maneuvers in current selection.",
             "noCheckedManeuvers": "No checked maneuvers in current selection.",
             "loading": "Preparing maneuvers\u2026", "error": "Maneuvers are unavailable."},
    "help": {
        "schema": "BrightwakeSettingDocumentation/v1",
        "runtimeControls": {"data-maneuver-type=": {"selector": "[data-maneuver-type]", "topicId": "maneuvers-list",
                                                    "label": "Maneuver type",
                                                    "documentationRef": "help.settings.activeType"}},
        "settings": {
            "activeType": setting_help("Maneuver type", "Choose the maneuver type before comparing the detected "
                                       "events."),
            "viewMode": setting_help("Mode", "Mode Detail shows individual maneuvers; Overall shows aggregated "
                                     "comparisons."),
            "aggregateMode": setting_help("Overall Values", "Overall Values chooses Median or Average for the "
                                          "maneuver comparison."),
            "sortKey": setting_help(None, "Select a Maneuvers List column heading to sort by its measurement."),
            "sortDirection": setting_help(None, "Choose ascending or descending order for the maneuver list sort."),
            "selectedDrawMode": setting_help("Checked Rows", "Checked rows can be emphasised among other events or "
                                             "shown alone in the maneuver views."),
            "fontSizePx": setting_help("Text size", "Text-size controls adjust readability of maneuver tables."),
            "track": setting_help(None, "Maneuver Track settings control typical and individual paths, smoothing, "
                                  "opacity, thickness and mirroring to the same side. These are display choices; "
                                  "choose events in Maneuvers List."),
            "graph": setting_help(None, "Maneuver Graph settings control typical and individual traces, their "
                                  "separate smoothing and thin opacity. Check the event alignment and interval above "
                                  "the graphs."),
        },
        "optionEffects": {
            "viewModes": {"detail": "Show individual maneuvers as detail rows.",
                          "overall": "Show the overall maneuver summaries instead of individual detail rows."},
            "aggregateModes": {"median": "The middle value of the eligible distribution.",
                               "average": "Arithmetic average of eligible maneuver values or traces."},
            "sortDirections": {"asc": "Order from smaller to larger values.",
                               "desc": "Order from larger to smaller values."},
            "selectedDrawModes": {"emphasize": "Emphasize selected maneuvers while retaining other eligible traces.",
                                  "selected_only": "Draw only maneuvers selected for comparison."},
        },
    },
}


def main():
    text = json.dumps(DOCUMENT, indent=2, ensure_ascii=False).replace("\u2019", "\\u2019")
    out = pathlib.Path(__file__).with_name("maneuvers_presentation.json")
    out.write_bytes((text.replace("\n", "\r\n") + "\r\n").encode("utf-8"))
    print(f"{out}: {out.stat().st_size} bytes")


if __name__ == "__main__":
    main()
