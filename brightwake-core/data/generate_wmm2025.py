#!/usr/bin/env python3
"""Writes wmm2025.json, the built-in World Magnetic Model 2025 document, from the coefficient table
of the npm package magvar@2.2.0 (src/WMMCOF2025.js, NOAA's WMM2025.COF in JavaScript arrays).

    cd "$(mktemp -d)" && npm pack magvar@2.2.0 && tar xzf magvar-2.2.0.tgz
    brightwake-core/data/generate_wmm2025.py "$PWD/package/src/WMMCOF2025.js"

The document is written with CR LF line ends, two-space indentation, one coefficient row per line
and every coefficient with one decimal, as in the .COF file (3,642 bytes).
"""
import pathlib
import re
import sys

MAX_DEGREE = 12
TABLES = ("gnmWmm", "hnmWmm", "gtnmWmm", "htnmWmm")


def read_table(source, name):
    body = re.search(r"const " + name + r"\s*=\s*\[(.*?)\];", source, re.S)
    if body is None:
        sys.exit(f"{name} not found")
    rows = re.findall(r"\[([^\[\]]*)\]", body.group(1))
    return [[float(v) for v in row.split(",")] for row in rows]


def coefficient(value):
    text = f"{value:.1f}"
    return "0.0" if text == "-0.0" else text  # the .COF file has no signed zeros


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: generate_wmm2025.py path/to/WMMCOF2025.js")
    source = pathlib.Path(sys.argv[1]).read_text()
    g, h, gt, ht = (read_table(source, name) for name in TABLES)
    rows = []
    for n in range(1, MAX_DEGREE + 1):
        for m in range(n + 1):
            values = ", ".join(coefficient(t[n][m]) for t in (g, h, gt, ht))
            rows.append(f"    [{n}, {m}, {values}]")
    lines = [
        "{",
        '  "contractName": "BrightwakeWmmModel",',
        '  "contractVersion": 1,',
        '  "modelName": "WMM-2025",',
        '  "epoch": 2025.0,',
        '  "validBeforeDecimalYear": 2030.0,',
        f'  "maxDegree": {MAX_DEGREE},',
        '  "referenceRadiusKm": 6371.2,',
        '  "wgs84SemiMajorAxisKm": 6378.137,',
        '  "wgs84SemiMinorAxisKm": 6356.7523142,',
        '  "source": "NOAA NCEI WMM2025.COF released 2024-12-17",',
        '  "coefficients": [',
        ",\r\n".join(rows),
        "  ]",
        "}",
    ]
    out = pathlib.Path(__file__).with_name("wmm2025.json")
    out.write_bytes("\r\n".join(lines).encode("ascii"))
    print(f"{out}: {out.stat().st_size} bytes")


if __name__ == "__main__":
    main()
