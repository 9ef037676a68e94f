#!/usr/bin/env python3
"""Writes boat_color_policy.json and boat_window_policy.json, the built-in boat colour and boat window
policies: JSON with two-space indentation and CR LF line ends, followed by one CR LF."""
import json
import pathlib

COLOR_POLICY = {
    "contractName": "BrightwakeBoatColorPolicy",
    "contractVersion": 1,
    "palette": ["#FF2222", "#0000FF", "#22AA22", "#202020", "#FFA500", "#00BFFF", "#DD00DD", "#8B4513", "#808080",
                "#6200EE", "#808000", "#008080", "#6A5ACD", "#FF69B4", "#DC143C", "#32CD32", "#C0C000", "#00A0A0",
                "#FF4500", "#000080"],
    "neutralSlot": 4,
    "neutralDark": "#202020",
    "neutralLight": "#F5FBFF",
    "seaBackground": "#9fd4e1",
    "backgrounds": {"light": "#F4F8FD", "dark": "#0F1720", "trackSea": "#9fd4e1"},
    "textTriggerRatio": 2.2,
    "lineTriggerRatio": 1.6,
    "outlineWidth": 0.8,
    "outlineOpacity": 0.65,
}

WINDOW_POLICY = {
    "viewport": {
        "minimumZoom": 0.25, "maximumZoom": 16, "fitPaddingFraction": 0.1,
        "initialZoom": {"pitch": 4, "heel": 4, "vmg": 1},
        "persistence": "view-local", "interaction": "pinch-wheel-zoom-drag-pan", "manualFit": "freeze-until-reset",
    },
    "rendering": {
        "pitch": {"boatDistance": 0.78, "hullHalfWidth": 0.12, "hullHalfHeight": 0.06, "guideDistance": 0.98,
                  "hullSizeFactor": 0.025, "minimumHullSizePx": 5, "guideOvershootFactor": 0.06,
                  "minimumRangeDeg": 2, "cameraPaddingDeg": 0.5},
        "heel": {"hullBound": 0.35, "hullMastRatio": 6.48, "windwardLimitDeg": -5, "leewardLimitDeg": 30,
                 "normalMastFactor": 1, "focusMastFactor": 1.25, "innerGuideStartFactor": 1.02,
                 "innerGuideEndFactor": 1.07, "innerLabelFactor": 1.1, "outerGuideStartFactor": 1.27,
                 "outerGuideEndFactor": 1.32, "outerLabelFactor": 1.35, "guideStepDeg": 5},
        "vmg": {"meetingSpanFloorKn": 0.5, "relativeSpanFloor": 0.05, "cameraPaddingFloorKn": 0.25,
                "cameraPaddingFraction": 0.2, "angularGuideDegrees": [30, 45, 60], "angularGuideTickCount": 5,
                "angularGuideMinimumSpanDeg": 4, "circleLabelSampleStepDeg": 0.25, "gridTickCount": 6},
    },
}


def write(name, document):
    out = pathlib.Path(__file__).with_name(name)
    text = json.dumps(document, indent=2).replace("\n", "\r\n")
    out.write_bytes((text + "\r\n").encode("ascii"))
    print(f"{out}: {out.stat().st_size - 2} bytes and CR LF")


def main():
    write("boat_color_policy.json", COLOR_POLICY)
    write("boat_window_policy.json", WINDOW_POLICY)


if __name__ == "__main__":
    main()
