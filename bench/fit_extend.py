#!/usr/bin/env python3
"""A FIT file of at least SIZE bytes from a sample, to see how the import grows with the file:
the sample, then as many of its copies as needed, each a chained FIT file of its own whose last copy
ends at the first message boundary past SIZE (header, data size and CRCs written anew).
    python3 bench/fit_extend.py IN.fit OUT.fit SIZE
"""
import struct
import sys

CRC_TABLE = [0x0000, 0xCC01, 0xD801, 0x1400, 0xF001, 0x3C00, 0x2800, 0xE401,
             0xA001, 0x6C00, 0x7800, 0xB401, 0x5000, 0x9C01, 0x8801, 0x4400]


def fit_crc(data, crc=0):
    for byte in data:
        for nibble in (byte & 0xF, byte >> 4):
            tmp = CRC_TABLE[crc & 0xF]
            crc = ((crc >> 4) & 0x0FFF) ^ tmp ^ CRC_TABLE[nibble]
    return crc


def messages(data):
    """(start, end) of each message of a FIT file's data section."""
    sizes = {}
    pos = 0
    while pos < len(data):
        start = pos
        header = data[pos]
        pos += 1
        if header & 0x80:  # compressed timestamp header: a data message
            pos += sizes[(header >> 5) & 0x3]
        elif header & 0x40:  # definition
            count = data[pos + 4]
            fields = data[pos + 5:pos + 5 + 3 * count]
            pos += 5 + 3 * count
            size = sum(fields[i + 1] for i in range(0, len(fields), 3))
            if header & 0x20:
                dev_count = data[pos]
                dev = data[pos + 1:pos + 1 + 3 * dev_count]
                pos += 1 + 3 * dev_count
                size += sum(dev[i + 1] for i in range(0, len(dev), 3))
            sizes[header & 0xF] = size
        else:
            pos += sizes[header & 0xF]
        yield start, pos


def fit_file(header, data):
    header = bytearray(header)
    header[4:8] = struct.pack("<I", len(data))
    if len(header) >= 14:
        header[12:14] = struct.pack("<H", fit_crc(header[:12]))
    body = bytes(header) + data
    return body + struct.pack("<H", fit_crc(body))


def main():
    source, target, size = sys.argv[1], sys.argv[2], int(sys.argv[3])
    raw = open(source, "rb").read()
    header_size = raw[0]
    data_size = struct.unpack_from("<I", raw, 4)[0]
    header, data = raw[:header_size], raw[header_size:header_size + data_size]
    out = bytearray(fit_file(header, data))
    while len(out) < size:
        room = size - len(out) - header_size - 2
        end = next((e for _, e in messages(data) if e >= room), len(data))
        out += fit_file(header, data[:end])
    open(target, "wb").write(out)
    print(f"{target}: {len(out)} bytes")


if __name__ == "__main__":
    main()
