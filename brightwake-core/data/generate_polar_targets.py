#!/usr/bin/env python3
"""Writes polar_targets.json, the built-in catalog of F50 performance polar target tables: one
compact JSON line and CR LF. "tables" maps a table id to its text (comma-separated, CR LF lines,
true wind angle rows by true wind speed columns, all speeds in km/h); "entries" lists the catalog's
file names in stored order, each with the id of its table (several names share one table).

The numbers are AUTHORED, not measured: no published F50 polar was available to us. Only the 40
degree row of the reference configuration (APW wing, LAB2 boards, HSRW2 rudders) is the product's
own figure; the rest of the surface is drawn from it:
- every other angle scales the 40 degree row by a reaching factor (ANGLE_FACTOR, largest on a broad
  reach), softly limited towards the class's reported top speed of about 52 knots;
- each equipment set shifts that surface by a few percent: large-area wings and light-air boards and
  rudders are quicker in light wind and slower in strong wind, the high-wind and high-speed parts the
  other way round (EQUIPMENT_SHIFT);
- the newest release carries one more wind speed column (30 knots); the others end at 28 knots.
So the targets show the shape of a foiling catamaran's polar, not a design office's figures."""
import json
import pathlib
import re

KMH_PER_KNOT = 1.852
REFERENCE_ROW_40 = [2.94, 6.15, 9.33, 11.13, 18.93, 25.90, 34.27, 40.06, 46.25, 50.35, 51.39, 51.88, 52.31, 52.37,
                    52.46]
WIND_KNOTS = list(range(2, 31, 2))  # the reference row's 15 columns: 2 to 30 knots
ANGLES = list(range(40, 181, 5))
ANGLE_FACTOR = {40: 1.00, 45: 1.10, 50: 1.20, 60: 1.38, 70: 1.52, 80: 1.62, 90: 1.70, 100: 1.75, 110: 1.78,
                120: 1.80, 130: 1.78, 140: 1.72, 150: 1.60, 160: 1.45, 170: 1.30, 180: 1.20}
SOFT_LIMIT_START_KMH = 70.0  # speeds above this approach the top speed slowly
TOP_SPEED_MARGIN_KMH = 26.0  # 70 + 26 = 96 km/h, about 52 knots
LIGHT_KNOTS, STRONG_KNOTS = 12, 20
# Fractional change in light wind (<= 12 kn) and in strong wind (>= 20 kn), blended linearly between.
EQUIPMENT_SHIFT = {
    "APW": (0.0, 0.0), "LAW": (0.06, -0.04), "LAW2": (0.07, -0.03), "HAW": (-0.06, 0.03),
    "LAB": (0.04, -0.03), "LAB2": (0.05, -0.02), "HSB": (-0.03, 0.04), "HSB2": (-0.02, 0.05),
    "LARW": (0.01, -0.01), "LARW2": (0.015, -0.005), "HSRW": (-0.01, 0.01), "HSRW2": (-0.005, 0.015),
}
REFERENCE_EQUIPMENT = ("APW", "LAB2", "HSRW2")
NEWEST_ENTRY = "2608_m23_APW_LAB2_HSRW2_v2.kph.csv"

CATALOG = [
    "2411 m10_APW_HSB2_LARW.kph.csv", "2411 m11_LAW_LAB2_LARW.kph.csv", "2411 m12_APW_LAB2_LARW.kph.csv",
    "2411 m13_APW_LAB2_HSRW.kph.csv", "2411 m1_LAW_LAB_LARW.kph.csv", "2411 m1_LAW_LAB_LARW_archi.kph.csv",
    "2411 m2_APW_LAB_LARW.kph.csv", "2411 m3_APW_HSB_LARW.kph.csv", "2411 m4_HAW_HSB_LARW.kph.csv",
    "2411 m5_APW_HSB_HSRW.kph.csv", "2411 m6_HAW_HSB_HSRW.kph.csv", "2411 m7_APW_LAB_HSRW.kph.csv",
    "2411 m9_HAW_HSB2_HSRW.kph.csv", "2502 m8_APW_HSB2_HSRW.kph.csv", "2505_m10_APW_HSB2_LARW_kph.csv",
    "2505_m8_APW_HSB2_HSRW_kph.csv", "2508_m10_APW_HSB2_LARW.kph.csv", "2508_m16_APW_LAB2_LARW2.kph.csv",
    "2508_m8_APW_HSB2_HSRW.kph.csv", "2509_m14_APW_HSB2_HSRW2.kph.csv", "2509_m15_HAW_HSB2_HSRW2.kph.csv",
    "2509_m17_APW_HSB2_LARW2.kph.csv", "2509_m18_LAW_LAB2_LARW2.kph.csv", "2509_m19_APW_LAB_LARW2.kph.csv",
    "2509_m20_APW_LAB_HSRW2.kph.csv", "2509_m21_LAW_LAB_LARW2.kph.csv", "2509_m22_LAW_HSB2_LARW.kph.csv",
    "2509_m23_APW_LAB2_HSRW2.kph.csv", "2509_m9_HAW_HSB2_HSRW.kph.csv", "2510_m14_APW_HSB2_HSRW2.kph.csv",
    "2510_m16_APW_LAB2_LARW2.kph.csv", "2510_m17_APW_HSB2_LARW2.kph.csv", "2510_m21_LAW2_LAB2_LARW2.kph.csv",
    "2510_m22_LAW2_LAB2_HSRW2.kph.csv", "2510_m23_APW_LAB2_HSRW2.kph.csv", "2511_m16_APW_LAB2_LARW2.kph.csv",
    "2511_m21_LAW2_LAB2_LARW2.kph.csv", "2511_m22_LAW2_LAB2_HSRW2.kph.csv", "2511_m23_APW_LAB2_HSRW2.kph.csv",
    NEWEST_ENTRY,
]


def equipment_of(name):
    parts = [p for p in re.split(r"[_\s]+", re.sub(r"(_kph|\.kph)?\.csv$", "", name)) if p]
    return tuple(parts[2:5])


def shift(code, knots):
    light, strong = EQUIPMENT_SHIFT[code]
    if knots <= LIGHT_KNOTS:
        return light
    if knots >= STRONG_KNOTS:
        return strong
    t = (knots - LIGHT_KNOTS) / (STRONG_KNOTS - LIGHT_KNOTS)
    return light + t * (strong - light)


def equipment_factor(equipment, knots):
    factor = 1.0
    for code, reference in zip(equipment, REFERENCE_EQUIPMENT):
        factor *= (1 + shift(code, knots)) / (1 + shift(reference, knots))
    return factor


def angle_factor(angle):
    if angle in ANGLE_FACTOR:
        return ANGLE_FACTOR[angle]
    lower = max(a for a in ANGLE_FACTOR if a < angle)
    upper = min(a for a in ANGLE_FACTOR if a > angle)
    t = (angle - lower) / (upper - lower)
    return ANGLE_FACTOR[lower] + t * (ANGLE_FACTOR[upper] - ANGLE_FACTOR[lower])


def soft_limit(kmh):
    import math
    if kmh <= SOFT_LIMIT_START_KMH:
        return kmh
    return SOFT_LIMIT_START_KMH + TOP_SPEED_MARGIN_KMH * math.tanh((kmh - SOFT_LIMIT_START_KMH) / TOP_SPEED_MARGIN_KMH)


def table_text(equipment, columns, label):
    winds = WIND_KNOTS[:columns]
    lines = [",".join([label] + [f"{w * KMH_PER_KNOT:.3f}" for w in winds])]
    for angle in ANGLES:
        cells = []
        for i, knots in enumerate(winds):
            if angle == 40 and equipment == REFERENCE_EQUIPMENT:
                cells.append(f"{REFERENCE_ROW_40[i]:.2f}")  # the product's own row, kept exact
                continue
            speed = REFERENCE_ROW_40[i] * equipment_factor(equipment, knots)
            if angle != 40:
                speed = soft_limit(speed * angle_factor(angle))
            cells.append(f"{speed:.2f}")
        lines.append(",".join([str(angle)] + cells))
    return "".join(line + "\r\n" for line in lines)


def main():
    tables = {}
    entries = []
    for name in CATALOG:
        equipment = equipment_of(name)
        columns = 15 if name == NEWEST_ENTRY else 14
        label = "TWA/TWS" if name.startswith(("2411", "2502")) else "TWA/TWS (kph)"
        table_id = "_".join(equipment) + f"_{columns}" + ("" if label == "TWA/TWS" else "_kph")
        tables.setdefault(table_id, table_text(equipment, columns, label))
        entries.append({"fileName": name, "table": table_id})
    document = {"contractName": "BrightwakePolarTargetCatalog", "contractVersion": 1, "tables": tables,
                "entries": entries}
    text = json.dumps(document, separators=(",", ":"), ensure_ascii=False) + "\r\n"
    pathlib.Path(__file__).with_name("polar_targets.json").write_bytes(text.encode("utf-8"))


if __name__ == "__main__":
    main()
