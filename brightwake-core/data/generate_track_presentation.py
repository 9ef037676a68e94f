#!/usr/bin/env python3
"""Writes track_presentation.json, the built-in track presentation document (version 7): ASCII JSON
with two-space indentation and CR LF line ends (non-ASCII characters as \\u escapes), followed by
one CR LF. The reviewer references and the mobile source paths are placeholders of ours."""
import json
import pathlib

DESKTOP = "desktop_webview"


def choices(*pairs):
    return [{"value": v, "label": label} for v, label in pairs]


def numeric(minimum, maximum, step=None):
    entry = {"minimum": minimum, "maximum": maximum}
    if step is not None:
        entry["step"] = step
    return entry


OPTIONS = {
    "boatRotationModes": choices(("cog", "COG"), ("heading", "Heading"), ("both", "COG + Heading")),
    "headingFallback": "cog",
    "teamNameModes": choices(("hidden", "Hidden"), ("abbreviation", "Abbreviation"), ("full", "Full")),
    "boatLabelStyles": choices(("boat_color", "Boat colour"), ("neutral_dot", "Neutral + dot")),
    "distanceLineScopes": choices(("all", "All boats"), ("leader", "Leader")),
    "podiumHaloStyles": choices(("none", "None"), ("subtle", "Subtle"), ("strong", "Strong")),
    "gateBiasModes": choices(("auto", "Auto"), ("show", "Show"), ("hide", "Hide")),
    "maneuverNumberMetricModes": choices(("updist", "Updist"), ("loss", "Loss")),
    "percentilePalettes": choices(("white_black", "White \u2192 black"), ("green_red", "Green \u2192 red")),
    "percentileScopes": choices(("per_boat", "Per boat"), ("fleet", "Fleet")),
    "percentileRankDirections": choices(("higher_better", "Higher is better"), ("lower_better", "Lower is better")),
    "percentileIdentityModes": choices(("outline", "Outline"), ("dots", "Dots"), ("off", "Off")),
    "mapStyles": choices(("normal", "Normal"), ("satellite", "Satellite"), ("land_sea", "Land & Sea")),
    "lineThickness": numeric(0.8, 8, 0.2),
    "zoom": numeric(0.2, 64),
    "overlayTextScale": numeric(0.75, 2, 0.05),
    "segmentWinnersSegmentCount": numeric(2, 30, 1),
    "percentileShades": numeric(3, 20, 1),
    "percentileSmoothing": numeric(0, 100, 5),
    "teamNameAbbreviationMinChars": numeric(1, 24, 1),
    "teamNameAbbreviationMaxChars": numeric(1, 24, 1),
    "teamNameFullMaxChars": numeric(3, 24, 1),
    "valuesAlongTrackDensities": choices(("sparse", "Sparse"), ("balanced", "Balanced"), ("dense", "Dense")),
    "valuesAlongTrackDensityPercent": numeric(0, 100, 1),
}

DEFAULTS = {
    "showBoatShapes": True, "boatRotationMode": "cog", "teamNameMode": "abbreviation",
    "teamNameAbbreviationMinChars": 3, "teamNameAbbreviationMaxChars": 3, "teamNameFullMaxChars": 6,
    "showValues": True, "boatLabelStyle": "boat_color", "showDistanceLines": True, "distanceLineScope": "all",
    "showMap": True, "showManeuverNumbers": True, "showSegmentWinners": False, "segmentWinnersSegmentCount": 10,
    "showLegPodium": False, "showPodiumBadges": True, "podiumHaloStyle": "subtle", "gateBiasMode": "auto",
    "maneuverNumberMetricMode": "updist", "lineThickness": 2, "overlayTextScale": 1,
    "percentileColoringEnabled": False, "percentilePalette": "white_black", "percentileScope": "fleet",
    "percentileRankDirection": "higher_better", "percentileShades": 10, "percentileSmoothing": 40,
    "percentileIdentityMode": "dots", "mapProvider": "openstreetmap", "mapStyle": "land_sea", "zoom": 1,
    "showStartLineDistance": False, "showValuesAlongTrack": False, "valuesAlongTrackMetricKey": "",
    "valuesAlongTrackDensity": "balanced", "valuesAlongTrackDensityPercent": 100,
}

SECTIONS = [
    ("appearance", "Appearance", ["lineThickness", "overlayTextScale"]),
    ("values-along-track", "Values along track",
     ["showValuesAlongTrack", "valuesAlongTrackMetricKey", "valuesAlongTrackDensityPercent"]),
    ("boat-shapes-labels", "Boat Shapes & Labels",
     ["showBoatShapes", "boatRotationMode", "teamNameMode", "teamNameAbbreviationMinChars",
      "teamNameAbbreviationMaxChars", "teamNameFullMaxChars", "showValues", "boatLabelStyle", "boatLabelValueKey"]),
    ("race-overlays", "Race Overlays",
     ["showDistanceLines", "distanceLineScope", "showManeuverNumbers", "maneuverNumberMetricMode",
      "showSegmentWinners", "segmentWinnersSegmentCount", "showLegPodium", "showPodiumBadges", "podiumHaloStyle",
      "gateBiasMode", "showStartLineDistance"]),
    ("percentile-coloring", "Percentile Coloring",
     ["percentileColoringEnabled", "trackColorValueKey", "percentilePalette", "percentileScope",
      "percentileRankDirection", "percentileShades", "percentileSmoothing", "percentileIdentityMode"]),
    ("map", "Map", ["showMap", "mapStyle"]),
]

F, P = "featureSettings", "pickerState"
# id, label, kind, owner, optionsKey, visibleWhen (key, equals), updateMode, commitPolicy
CONTROLS = [
    ("showBoatShapes", "Show boat shapes", "toggle", F, None, None, "painter", "immediate"),
    ("boatRotationMode", "Boat orientation", "choice", F, "boatRotationModes", None, "painter", "immediate"),
    ("teamNameMode", "Team names", "choice", F, "teamNameModes", None, "core", "immediate"),
    ("teamNameAbbreviationMinChars", "Abbreviation min", "integer", F, "teamNameAbbreviationMinChars",
     ("teamNameMode", "abbreviation"), "core", "immediate"),
    ("teamNameAbbreviationMaxChars", "Abbreviation max", "integer", F, "teamNameAbbreviationMaxChars",
     ("teamNameMode", "abbreviation"), "core", "immediate"),
    ("teamNameFullMaxChars", "Full name max", "integer", F, "teamNameFullMaxChars", ("teamNameMode", "full"), "core",
     "immediate"),
    ("showValues", "Show value numbers", "toggle", F, None, None, "core", "immediate"),
    ("boatLabelStyle", "Boat label style", "choice", F, "boatLabelStyles", None, "painter", "immediate"),
    ("boatLabelValueKey", "Value metric", "metricPicker", P, None, ("showValues", True), "core", "pickerApply"),
    ("showStartLineDistance", "Distance to Start Line", "toggle", F, None, None, "core", "immediate"),
    ("showDistanceLines", "Progress Lines", "toggle", F, None, None, "core", "immediate"),
    ("distanceLineScope", "Progress Line scope", "choice", F, "distanceLineScopes", ("showDistanceLines", True), "core",
     "immediate"),
    ("showManeuverNumbers", "Maneuver numbers", "toggle", F, None, None, "core", "immediate"),
    ("maneuverNumberMetricMode", "Maneuver value", "choice", F, "maneuverNumberMetricModes",
     ("showManeuverNumbers", True), "core", "immediate"),
    ("showSegmentWinners", "Segment winners", "toggle", F, None, None, "painter", "immediate"),
    ("segmentWinnersSegmentCount", "Segments", "integer", F, "segmentWinnersSegmentCount",
     ("showSegmentWinners", True), "core", "immediate"),
    ("showLegPodium", "Leg ranks", "toggle", F, None, None, "painter", "immediate"),
    ("showPodiumBadges", "Rank badges", "toggle", F, None, ("showLegPodium", True), "painter", "immediate"),
    ("podiumHaloStyle", "Halo", "choice", F, "podiumHaloStyles", ("showLegPodium", True), "painter", "immediate"),
    ("gateBiasMode", "Gate bias", "choice", F, "gateBiasModes", None, "core", "immediate"),
    ("percentileColoringEnabled", "Percentile-colored tracks", "toggle", F, None, None, "painter", "immediate"),
    ("trackColorValueKey", "Value metric", "metricPicker", P, None, ("percentileColoringEnabled", True), "core",
     "pickerApply"),
    ("percentilePalette", "Palette", "choice", F, "percentilePalettes", ("percentileColoringEnabled", True), "core",
     "immediate"),
    ("percentileScope", "Scope", "choice", F, "percentileScopes", ("percentileColoringEnabled", True), "core",
     "immediate"),
    ("percentileRankDirection", "Ranking", "choice", F, "percentileRankDirections",
     ("percentileColoringEnabled", True), "core", "immediate"),
    ("percentileShades", "Shades", "integer", F, "percentileShades", ("percentileColoringEnabled", True), "core",
     "immediate"),
    ("percentileSmoothing", "Smoothing", "integer", F, "percentileSmoothing", ("percentileColoringEnabled", True),
     "core", "immediate"),
    ("percentileIdentityMode", "Boat identity", "choice", F, "percentileIdentityModes",
     ("percentileColoringEnabled", True), "painter", "immediate"),
    ("lineThickness", "Line thickness", "range", F, "lineThickness", None, "painter", "immediate"),
    ("overlayTextScale", "Font size", "range", F, "overlayTextScale", None, "painter", "immediate"),
    ("showMap", "Show map", "toggle", F, None, None, "core", "immediate"),
    ("mapStyle", "Style", "choice", F, "mapStyles", None, "core", "immediate"),
    ("showValuesAlongTrack", "Values along track", "toggle", F, None, None, "core", "immediate"),
    ("valuesAlongTrackMetricKey", "Value", "metricPicker", F, None, ("showValuesAlongTrack", True), "core",
     "pickerApply"),
    ("valuesAlongTrackDensityPercent", "Density", "range", F, "valuesAlongTrackDensityPercent",
     ("showValuesAlongTrack", True), "core", "immediate"),
]


def control(cid, label, kind, owner, options_key, visible, update, commit):
    entry = {"id": cid, "label": label, "kind": kind, "owner": owner}
    if options_key:
        entry["optionsKey"] = options_key
    if visible:
        entry["visibleWhen"] = {"key": visible[0], "equals": visible[1]}
    entry["updateMode"] = update
    entry["commitPolicy"] = commit
    return entry


PERCENTILE = "Track Settings \u2192 Percentile Coloring"
SETTING_EFFECTS = [
    ("showBoatShapes", "Show boat shapes draws the boat silhouettes on Track."),
    ("boatRotationMode", "Boat rotation chooses COG, Heading or COG + Heading. COG shows travel direction; Heading "
     "shows where the boat points when available, with COG fallback when heading is missing."),
    ("teamNameMode", "Team names can be hidden, abbreviated or full. This changes the labels in Track without "
     "renaming the saved boats."),
    ("teamNameAbbreviationMinChars", "Minimum abbreviated-name length controls the short team labels in Track."),
    ("teamNameAbbreviationMaxChars", "Maximum abbreviated-name length limits Track team labels when abbreviation is "
     "selected."),
    ("teamNameFullMaxChars", "Maximum full-name length bounds Track labels in full-name mode."),
    ("showValues", "Show value numbers displays the selected metric beside boats. Choose the boat-label value "
     "separately."),
    ("boatLabelStyle", "Boat label style chooses boat-coloured numbers or neutral labels with a boat-identity dot."),
    ("showDistanceLines", "Progress lines show relative boat progress on Track. They are different from the "
     "distance-to-start-line overlay."),
    ("distanceLineScope", "Progress-line scope chooses all boats or the leader. Hiding boats changes display roles, "
     "not full-fleet calculations."),
    ("showMap", "Show map adds or removes the geographic background. It does not change boat telemetry."),
    ("showManeuverNumbers", "Maneuver numbers display the chosen Updist or Loss measurement near detected "
     "maneuvers."),
    ("showSegmentWinners", "Segment winners adds winner overlays for subdivisions of the sailing leg."),
    ("segmentWinnersSegmentCount", "Segment count sets how many subdivisions are used for the segment-winner "
     "overlay."),
    ("showLegPodium", "Leg ranks adds the leg-ranking overlay to Track."),
    ("showPodiumBadges", "Rank badges controls the visible badges used with the ranking overlay."),
    ("podiumHaloStyle", "Halo style chooses no halo, a subtle halo or a stronger halo for the rank overlay."),
    ("gateBiasMode", "Gate bias chooses Auto, Show or Hide for the gate-bias overlay."),
    ("maneuverNumberMetricMode", "Maneuver numbers can show Updist or Loss. Check the chosen measurement before "
     "comparing labels."),
    ("lineThickness", "Line thickness changes Track route stroke width."),
    ("overlayTextScale", "Font size scales Track overlay text for readability."),
    ("percentileColoringEnabled", "Percentile colouring colours tracks by a metric instead of relying only on a boat "
     "colour."),
    ("percentilePalette", "The percentile palette chooses the colour progression used to encode metric rank."),
    ("percentileScope", f"Scope under {PERCENTILE} chooses Per boat or Fleet. Per boat ranks each boat against its own "
     "selected values; matching shades on two boats need not mean matching speed. Fleet uses one distribution across "
     "eligible visible tracks. Hidden boats can change that colour distribution while remaining in full-fleet "
     "calculations. This is a colour comparison, not a change to telemetry."),
    ("percentileRankDirection", "Ranking direction states whether higher or lower metric values should receive the "
     "better-ranked colour."),
    ("percentileShades", "Shades sets the number of colour levels in percentile colouring."),
    ("percentileSmoothing", f"Smoothing under {PERCENTILE} is a percentage, initially 40%. It smooths the "
     "route-colour display; it is separate from Graph smoothing measured in seconds and from maneuver-path "
     "smoothing. It does not replace the recorded metric."),
    ("percentileIdentityMode", "Boat-identity outlines or dots help identify boats while their route colour "
     "represents a metric."),
    ("mapProvider", None),
    ("mapStyle", "To change the map background, open Track Settings. Under Map, turn on Show map and choose Style. "
     "This changes only the geographic background, not tracks, wind, filters or recorded data. The change appears "
     "immediately and is remembered; Close dismisses settings without undoing it. Map tiles need a working network "
     "connection; check Show map if no background appears."),
    ("zoom", None),
    ("showStartLineDistance", "Distance to start line adds the Track start-line-distance overlay. Set valid start "
     "information first."),
    ("showValuesAlongTrack", "Values along track prints metric labels along routes. These are separate from the "
     "current boat-label value."),
    ("valuesAlongTrackMetricKey", "Values-along-track metric chooses the measurement printed along routes."),
    ("valuesAlongTrackDensity", None),
    ("valuesAlongTrackDensityPercent", "Values-along-track density adjusts how many labels are printed. Reduce it "
     "when labels overlap."),
    ("boatLabelValueKey", "Value metric in Track Settings chooses the measurement beside each boat when Show value "
     "numbers is on. It is separate from Value under Values along track and Value metric under Percentile Coloring. "
     "Confirm the changed metric in its picker; Cancel preserves the previous choice."),
    ("trackColorValueKey", f"Value metric under {PERCENTILE} chooses the measurement used to colour routes. Enable "
     "Percentile-colored tracks to see it. It is separate from the number beside a boat and Values along track. "
     "Confirm the changed metric in its picker; Cancel preserves the previous choice."),
]
INTERNAL = {
    "mapProvider": "The renderer provider is internal routing; users choose Map Style.",
    "zoom": "Track camera state is changed by pan/zoom and Auto/Fixed Zoom, rather than a Settings field.",
    "valuesAlongTrackDensity": "Compatibility preset retained for old snapshots; the visible density control uses "
                               "valuesAlongTrackDensityPercent.",
}


def setting_help(name, effect):
    if effect is None:
        return {"internal": True, "reason": INTERNAL[name]}
    entry = {"topicId": "track"}
    if name == "mapStyle":
        entry["label"] = "Map \u2192 Style"
        entry["aliases"] = ["map type", "map style", "map background", "satellite map", "land and sea", "Style"]
    entry["effect"] = effect
    return entry


OPTION_EFFECTS = {
    "boatRotationModes": {
        "cog": "Orient boat symbols by Course Over Ground.",
        "heading": "Orient boat symbols by recorded Heading, using the declared fallback when Heading is unavailable.",
        "both": "Show both Course Over Ground and Heading orientations."},
    "teamNameModes": {
        "hidden": "Hide team-name text beside the boats.",
        "abbreviation": "Use abbreviated team names within the abbreviation length limits.",
        "full": "Use full team names up to the full-name character limit."},
    "boatLabelStyles": {
        "boat_color": "Color boat labels with the assigned boat color.",
        "neutral_dot": "Use neutral labels with a boat-colored identity dot."},
    "distanceLineScopes": {
        "all": "Show progress comparison lines for all eligible boats.",
        "leader": "Show the leader\u2019s progress line."},
    "podiumHaloStyles": {
        "none": "Do not draw the podium halo.", "subtle": "Use a low-intensity podium halo.",
        "strong": "Use a stronger podium halo."},
    "gateBiasModes": {
        "auto": "Show gate-bias information when the automatic visibility policy qualifies it.",
        "show": "Keep the available gate-bias information visible.", "hide": "Hide gate-bias information."},
    "maneuverNumberMetricModes": {
        "updist": "Label maneuvers with their progress-based Updist measurement.",
        "loss": "Label maneuvers with their reference-based loss measurement."},
    "percentilePalettes": {
        "white_black": "Map ranked values through the white-to-black palette.",
        "green_red": "Map ranked values through the green-to-red palette. The selected Ranking determines the order."},
    "percentileScopes": {
        "per_boat": "Rank each boat against its own eligible values. Equal colors on different boats do not establish "
                    "equal numeric values.",
        "fleet": "Rank eligible visible tracks against a shared fleet distribution."},
    "percentileRankDirections": {
        "higher_better": "Treat higher values as the better end of the color ranking.",
        "lower_better": "Treat lower values as the better end of the color ranking."},
    "percentileIdentityModes": {
        "outline": "Keep boat-colored outlines along value-colored tracks.",
        "dots": "Keep boat-colored identity dots along value-colored tracks.",
        "off": "Do not add the boat-identity outline or dots to the value-colored tracks."},
    "mapStyles": {
        "normal": "Show the normal geographic map background.", "satellite": "Show satellite imagery behind the tracks.",
        "land_sea": "Show the simplified Land & Sea background."},
    "valuesAlongTrackDensities": {
        "sparse": "Compatibility density preset with fewer route labels.",
        "balanced": "Compatibility balanced route-label density preset.",
        "dense": "Compatibility density preset with more route labels."},
}


def halo(added, multiplier, alpha):
    return {"addedWidth": added, "widthMultiplier": multiplier, "alpha": alpha}


RENDERING = {
    "seaBackground": "#9fd4e1",
    "fitScale": 0.94,
    "gridColor": "#386682", "gridOpacity": 0.32, "gridLineWidth": 0.95, "hudTextColor": "#54606c",
    "hudTextOpacity": 0.92, "windIndicatorColor": "#d22626",
    "fleetRoleLineWidthMultipliers": {"normal": 1, "watch": 1.25, "focus": 1.75},
    "lineEndHull": {"classId": "Melges24", "targetLength": 18, "maximumPointCount": 18},
    "markerRadius": 6, "markerOutline": "#ffffff",
    "boatLabel": {"neutralTextColor": "#18222C", "fontFamily": "IBM Plex Sans, sans-serif", "nameFontWeight": 600,
                  "nameFontSize": 12, "valueFontWeight": 500, "valueFontSize": 11, "lineHeight": 13, "lineGap": 2,
                  "dotRadius": 3, "dotGap": 4,
                  "valuePrecision": {"wholeNumberThreshold": 100, "belowThresholdDigits": 1,
                                     "atOrAboveThresholdDigits": 0}},
    "podium": {"colors": ["#FFD700", "#B8C5CE", "#E4933F"], "rankColor": "#AAB6BF", "badgeRadius": 8.5,
               "topRankOuterStroke": "#FFFFFF", "topRankOuterStrokeWidth": 4.8, "topRankInnerStroke": "#18222C",
               "topRankInnerStrokeWidth": 1.8, "otherRankOuterStroke": "#D7E0E6", "otherRankOuterStrokeWidth": 2.4,
               "otherRankInnerStroke": "#4D5B66", "otherRankInnerStrokeWidth": 1.1, "rankText": "#18222C",
               "rankFontSize": 9.5, "maxBadgesPerRank": 3, "minimumScreenSpacingPx": 40, "minimumRepeatSpacingPx": 96,
               "haloLayers": {"subtle": [halo(5, 2.4, 0.16), halo(2.5, 1.65, 0.34)],
                              "strong": [halo(9.6, 4.2, 0.22), halo(6.4, 3.1, 0.4), halo(3.2, 2.1, 0.68)]}},
    "segmentWinner": {"edge": "trailing", "lineWidth": 3, "lineCap": "butt", "labelInset": 7},
    "landSeaMap": {"landColor": "#adb9bf", "coastColor": "#526b78", "coastWidthPx": 0.8, "tileSizePx": 256,
                   "styleRevision": "land-sea-v4", "tileGutterPx": 4},
    "valuesAlongTrack": {"sparseSpacingPx": 120, "crowdedSpacingPx": 2,
                         "spacingPx": {"sparse": 100, "balanced": 40, "dense": 12}, "sharingCellPx": 96,
                         "minimumGap": 0.5, "fontWeight": 600, "haloWidth": 3},
    "progressGaps": {"allBoatsMaximum": 3, "color": "#404040", "lineWidth": 1.25, "fontSize": 12,
                     "columnStartFraction": 0.1, "columnStepFraction": 0.1, "columnEndFraction": 0.85, "tickWidth": 6,
                     "haloWidth": 3},
}

DOCUMENT = {
    "contractName": "BrightwakeTrackPresentationContract",
    "contractVersion": 7,
    "sourcePayloadContractName": "BrightwakeTrackWindowPayload",
    "sourcePayloadContractVersion": 3,
    "sourceSettingsContractName": "BrightwakeTrackWindowFeatureSettings",
    "sourceSettingsContractVersion": 5,
    "sourceViewStateContractName": "BrightwakeTrackViewState",
    "sourceViewStateContractVersion": 1,
    "defaults": DEFAULTS,
    "options": OPTIONS,
    "settingsSections": [{"id": i, "label": label, "controlIds": ids} for i, label, ids in SECTIONS],
    "controls": [control(*c) for c in CONTROLS],
    "rendering": RENDERING,
    "responsive": {"wideMinimumWidth": 680, "inspectorPreferredWidth": 340, "inspectorMinimumWidth": 320,
                   "inspectorMaximumWidth": 360, "minimumCanvasWidth": 320, "minimumCanvasHeight": 240,
                   "compactLandscapeMinimumWidth": 648, "dividerWidth": 8, "compactSplitRatio": 0.5,
                   "landscapeInspectorPlacement": "workspace-trailing-or-overlap", "landscapeInspectorGap": 8,
                   "preserveTrackFrame": True},
    "toolbarCapabilities": {
        "common": ["settings", "capture-share", "zoom-out", "auto-fit", "zoom-in"],
        DESKTOP: ["camera-mode-status", "line-thickness-down", "line-thickness-up", "telegram", "window-close",
                  "window-top"],
        "nativeOnly": ["workspace-navigation", "touch-gestures", "platform-share-sheet"],
    },
    "migration": {
        "removedFields": ["showBoatsAtStartTime"],
        "fieldAliases": {"showBoats": "showBoatShapes"},
        "valueAliases": {
            "gateBiasMode": {"on": "show"},
            "percentileIdentityMode": {"circles": "dots"},
            "podiumHaloStyle": {"strong_halo": "strong", "subtle_halo": "subtle"},
        },
        "podiumStyle": {
            "subtle_halo": {"showPodiumBadges": True, "podiumHaloStyle": "subtle"},
            "strong_halo": {"showPodiumBadges": True, "podiumHaloStyle": "strong"},
            "rank_badges": {"showPodiumBadges": True, "podiumHaloStyle": "none"},
        },
    },
    "export": {"format": "png", "mimeType": "image/png", "filePrefix": "brightwake-track",
               "layout": "current-viewport-without-controls", "nominalScale": 2.6, "maximumLongEdgePx": 8192,
               "maximumPixelCount": 16000000, "appearance": "shared-screenshot-appearance-preference"},
    "help": {
        "schema": "BrightwakeSettingDocumentation/v1",
        "settings": {name: setting_help(name, effect) for name, effect in SETTING_EFFECTS},
        "optionEffects": OPTION_EFFECTS,
        "native": {
            "platforms": ["iphone", "ipad", "android-phone", "android-tablet"],
            "surfaceId": "track",
            "path": ["Library", "Views", "Track", "Settings"],
            "commit": "Changes apply immediately and are remembered. Close dismisses settings without undoing changes. "
                      "A nested value picker requires its own confirmed selection; cancelling that picker preserves "
                      "its saved value.",
            "evidence": ["mobile-apps/ios/Brightwake/Track/TrackWorkspaceView.swift",
                         "mobile-apps/android/app/src/main/java/app/brightwake/track/FleetTrackView.kt",
                         "mobile-apps/shared/workspace-host-projection-v7.json"],
            "qualification": "Export only controls with individually reviewed native target pictures for the "
                             "requesting platform. Source-owned choices are knowledge; a picture of the field does not "
                             "certify every choice screenshot.",
        },
    },
    "hostProfiles": {
        "mobileStore": {
            "reason": "Native store packages offer only Normal and Land & Sea under the existing mobile-store-maps "
                      "provider policy. Satellite imagery remains unavailable until provider rights, authentication "
                      "and attribution are verified.",
            "behaviorSource": "brightwake-core/src/track/presentation/track_presentation.cpp",
            "reviewContract": "docs/planning/mobile-store-maps.md#track-map-styles-for-native-store-apps",
            "unavailableOptions": {"mapStyles": ["satellite"]},
        },
    },
}


def main():
    text = json.dumps(DOCUMENT, indent=2, ensure_ascii=True)
    out = pathlib.Path(__file__).with_name("track_presentation.json")
    out.write_bytes((text.replace("\n", "\r\n") + "\r\n").encode("ascii"))
    print(f"{out}: {out.stat().st_size} bytes")


if __name__ == "__main__":
    main()
