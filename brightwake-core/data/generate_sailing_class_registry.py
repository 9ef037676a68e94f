#!/usr/bin/env python3
"""Writes sailing_class_registry.json, the built-in sailing class registry (one line of JSON and CR LF).

The class table (lengths, beams, shapes, GPS positions, heel policies, aliases) is the product's.
The outlines are authored here: smooth plan-view hulls drawn from each class's length, beam and
GPS position with the required number of points, not measured from drawings of the boats.
Frame: x across (starboard positive), y along (bow positive), origin at the default GPS device
position, so the bow lies at f * length and the stern at -(1 - f) * length.
"""
import json
import math
import pathlib

# id, order, length, beam, maxWidthPosition, family, topViewShapeId, gps y, class gps, hull points,
# appendage points, heel policy
CLASSES = [
    ("420", 4.2, 1.63, 1, "monohull", "420_outline", 0.5, False, [98], [], "unknown"),
    ("470", 4.7, 1.68, 1, "monohull", "470_outline", 0.5, False, [98], [], "unknown"),
    ("505", 5.05, 1.88, 1, "monohull", "505_outline", 0.3301, True, [19], [], "unknown"),
    ("49er", 4.99, 1.77, 1, "skiff", "49er_outline", 0.5, False, [225], [], "unknown"),
    ("29er", 4.45, 1.7, 1, "skiff", "generic_skiff", 0.5, False, [26, 7], [], "unknown"),
    ("AC40", 11.3, 3.38, 1, "monohull", "ac40_outline", 0.5, False, [15], [], "unknown"),
    ("Cape31", 9.5, 3.2, 1, "monohull", "cape31_outline", 0.5, True, [98], [34], "leeward"),
    ("Club Swan 28", 8.53, 2.7, 1.3, "monohull", "club_swan_28_outline", 0.5, False, [98], [34], "leeward"),
    ("Club Swan 36", 11, 3.6, 1, "monohull", "club_swan_36_outline", 0.5, False, [98], [34], "leeward"),
    ("E1", 7, 3, 1, "monohull", "e1_racebird_outline", 0.5, False, [53], [], "unknown"),
    ("Etchells", 9.3, 2.2, 1, "monohull", "etchells_outline", 0.5, False, [98], [], "leeward"),
    ("F50", 15.24, 8.8, 1, "catamaran", "f50_outline", 0.5, False, [16, 16, 4, 4], [], "unknown"),
    ("Farr 55", 16.8, 4.8, 1.3, "monohull", "generic_monohull", 0.5, False, [26], [], "leeward"),
    ("FX", 4.99, 1.77, 1, "skiff", "49er_outline", 0.5, False, [225], [], "unknown"),
    ("HPE25", 7.62, 2.58, 1, "monohull", "hpe25_outline", 0.4285, True, [98], [34], "leeward"),
    ("IC37", 11.3, 3.68, 1, "monohull", "ic37_outline", 0.4133, True, [98], [34], "leeward"),
    ("ILCA", 4.2, 1.4, 1, "monohull", "ilca_outline", 0.5, False, [109], [], "unknown"),
    ("IQ Foil", 2.2, 0.95, 1, "monohull", "iqfoil_95_outline", 0.5, False, [181], [], "unknown"),
    ("J70", 6.93, 2.24, 1, "monohull", "j70_outline", 0.3823953823953824, True, [52], [], "leeward"),
    ("KiteFoil", 1.55, 0.5, 1, "monohull", "kitefoil_board_outline", 0.5, False, [98], [], "windward"),
    ("Knarr", 9.24, 2.12, 1, "monohull", "generic_monohull", 0.5, False, [26], [], "leeward"),
    ("Melges 20", 6.1, 2.1, 1.3, "monohull", "generic_monohull", 0.5, False, [26], [], "leeward"),
    ("Melges24", 7.32, 2.59, 1, "monohull", "melges24_outline", 0.38524590163934425, True, [145], [4], "leeward"),
    ("M32", 9.68, 5.54, 1, "catamaran", "m32_outline", 0.5, False, [16, 16, 4, 4], [22, 22], "unknown"),
    ("Nacra17", 5.25, 2.59, 1, "catamaran", "generic_catamaran", 0.5, False, [26, 26, 4], [], "unknown"),
    ("Optimist", 2.36, 1.13, 1, "optimist", "optimist_outline", 0.5, False, [98], [], "unknown"),
    ("RC44", 13.44, 3.7, 1.3, "monohull", "generic_monohull", 0.5, False, [26], [], "leeward"),
    ("RS21", 6.34, 2.2, 1, "monohull", "rs21_outline", 0.3785488958990536, True, [98], [34], "leeward"),
    ("Mark", 4, 4, 1, "circle", "generic_circle", 0.5, False, [24], [], "unknown"),
    ("Racesense Mark", 4, 4, 1, "circle", "generic_circle", 0.5, False, [24], [], "unknown"),
    ("Star", 6.92, 1.73, 1, "monohull", "generic_monohull", 0.5, False, [26], [], "leeward"),
    ("Club Swan 50", 15.24, 4.2, 1.3, "monohull", "club_swan_50_outline", 0.5, False, [98], [34], "leeward"),
    ("TF35", 10.85, 5.7, 1, "catamaran", "tf35_outline", 0.5, False, [16, 16, 4, 4], [58, 58], "unknown"),
    ("VxOne", 5.79, 2.19, 1, "monohull", "vx_one_outline", 0.5, False, [37], [], "leeward"),
    ("Other", 10, 2.7, 1, "monohull", "generic_monohull", 0.5, False, [26], [], "unknown"),
    ("unknown", 7, 2.1, 1, "monohull", "generic_monohull", 0.5, False, [26], [], "unknown"),
]

ALIASES = {
    "49erfx": "49er", "49fx": "49er", "swan28": "Club Swan 28", "clubswan28": "Club Swan 28",
    "clubswan36": "Club Swan 36", "swan50": "Club Swan 50", "clubswan50": "Club Swan 50", "j70": "J70",
    "starboat": "Star", "vxone": "VxOne",
}

BOWSPRIT_LENGTH_M = 2.5
CATAMARAN_HULL_WIDTH_FRACTION = 0.11  # of the overall beam, per hull


def pt(x, y):
    x = round(x, 4) + 0.0
    y = round(y, 4) + 0.0
    return {"x": x if x != int(x) else int(x), "y": y if y != int(y) else int(y)}


def symmetric_outline(n, front, back, half_width, xc=0.0):
    """n points around a shape symmetric about x = xc: the front tip, one side from front to back,
    the back centre when n is even, the other side back to front. half_width(s) for s in 0..1."""
    k = (n - 1) // 2
    side = []
    for i in range(1, k + 1):
        s = i / k if n % 2 == 1 else i / (k + 0.5)
        s = min(s, 1.0)
        side.append((half_width(s), front + (back - front) * s))
    points = [pt(xc, front)]
    points += [pt(xc + w, y) for w, y in side]
    if n % 2 == 0:
        points.append(pt(xc, back))
    points += [pt(xc - w, y) for w, y in reversed(side)]
    assert len(points) == n
    return points


def hull_profile(beam, family):
    half = beam / 2
    widest, transom, bow = {"skiff": (0.45, 0.92, 0.0), "optimist": (0.5, 0.85, 0.6)}.get(family, (0.55, 0.72, 0.0))

    def w(s):
        if s <= widest:
            u = s / widest
            return half * (bow + (1 - bow) * math.sin(u * math.pi / 2) ** 0.75)
        u = (s - widest) / (1 - widest)
        return half * (1 - (1 - transom) * u * u)

    return w


def monohull(n, length, beam, f, family):
    return symmetric_outline(n, f * length, -(1 - f) * length, hull_profile(beam, family))


def circle(n, diameter):
    r = diameter / 2
    return [pt(r * math.sin(2 * math.pi * i / n), r * math.cos(2 * math.pi * i / n)) for i in range(n)]


def strip(n, xc, half, front, back):
    return symmetric_outline(n, front, back, lambda s: half * max(0.35, math.sin(math.pi * min(s, 0.999))) ** 0.5, xc)


def rect(x0, x1, y0, y1):
    return [pt(x0, y0), pt(x1, y0), pt(x1, y1), pt(x0, y1)]


def outlines(cid, length, beam, f, family, hull_points, appendage_points):
    bow, stern = f * length, -(1 - f) * length
    hulls, appendages = [], []
    if family == "circle":
        hulls.append(circle(hull_points[0], length))
    elif family == "catamaran":
        hull_w = beam * CATAMARAN_HULL_WIDTH_FRACTION
        centre = beam / 2 - hull_w / 2
        for side in (1, -1):
            hull = symmetric_outline(hull_points[0], bow, stern, hull_profile(hull_w, "skiff"), side * centre)
            hulls.append(hull)
        inner = centre - hull_w / 2
        beams = [(0.12, 0.2), (-0.3, -0.38)][: len(hull_points) - 2]
        for a, b in beams:
            hulls.append(rect(-inner, inner, a * length, b * length))
        for side in (1, -1)[: len(appendage_points)]:
            appendages.append(strip(appendage_points[0], side * (beam / 2 + 0.12), 0.1, 0.08 * length, stern + 0.1))
    else:
        hulls.append(monohull(hull_points[0], length, beam, f, family))
        if len(hull_points) > 1:  # the 29er's racks, within the beam as every outline is
            h = beam / 2
            hulls.append([pt(0, 0.35), pt(h, 0.15), pt(h, -0.55), pt(0.6, -0.7), pt(-0.6, -0.7),
                          pt(-h, -0.55), pt(-h, 0.15)])
        for count in appendage_points:
            if count == 4:
                appendages.append(rect(-0.05, 0.05, bow - 0.2, bow + BOWSPRIT_LENGTH_M))
            else:
                appendages.append(strip(count, 0.0, 0.06, bow + BOWSPRIT_LENGTH_M, bow - 0.3))
    return hulls, appendages


def number(v):
    return int(v) if float(v) == int(v) else v


def main():
    classes = []
    for order, (cid, length, beam, mwp, family, shape, gps_y, class_gps, hp, ap, heel) in enumerate(CLASSES):
        hulls, appendages = outlines(cid, length, beam, gps_y, family, hp, ap)
        catamaran = family == "catamaran"
        classes.append({
            "id": cid,
            "displayName": "Unknown" if cid == "unknown" else cid,
            "displayOrder": order,
            "lengthM": number(length),
            "beamM": number(beam),
            "maxWidthPosition": number(mwp),
            "hullFamily": family,
            "topViewShapeId": shape,
            "sideViewProfileId": "catamaran_side" if catamaran else "monohull_side",
            "sternViewProfileId": "catamaran_stern" if catamaran else "monohull_stern",
            "defaultGpsDeviceLocation": {"x": 0.5, "y": number(gps_y)},
            "hasClassGpsDeviceLocation": class_gps,
            "maneuverReferenceLengthM": number(length),
            "hullPolygonsMeters": hulls,
            "appendagePolygonsMeters": appendages,
            "swdHeelPolicy": heel,
        })
    registry = {
        "contractName": "BrightwakeSailingClassRegistry",
        "contractVersion": 1,
        "unknownClassId": "unknown",
        "aliases": ALIASES,
        "classes": classes,
    }
    out = pathlib.Path(__file__).with_name("sailing_class_registry.json")
    out.write_bytes((json.dumps(registry, separators=(",", ":"), ensure_ascii=True) + "\r\n").encode("ascii"))
    print(f"{out}: {out.stat().st_size} bytes")


if __name__ == "__main__":
    main()
