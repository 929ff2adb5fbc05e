#!/usr/bin/env python3
"""Builds a large nodelist from tests/data/NODELIST.122 for the benchmark.

The list's 2,687 entries are repeated COPIES times, copy k with every zone
number raised by 10*k, so that addresses stay unique; the first line gets
the CRC of the new body, so the list is intact. 15 copies give 40,305
entries, about the whole network at its peak.

    python3 bench/make_nodelist.py --out NODELIST.122 --copies 15
"""
import argparse
import os


def crc16(data):
    crc = 0
    for byte in data:
        crc ^= byte << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x1021) if crc & 0x8000 else crc << 1
            crc &= 0xFFFF
    return crc


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", required=True)
    parser.add_argument("--copies", type=int, default=15)
    parser.add_argument(
        "--source", default=os.path.join(here, "..", "tests", "data", "NODELIST.122"))
    args = parser.parse_args()
    data = open(args.source, "rb").read().rstrip(b"\x1a")
    first, _, rest = data.partition(b"\r\n")
    lines = rest.split(b"\r\n")[:-1]
    body = []
    for k in range(args.copies):
        for line in lines:
            if line.startswith(b"Zone,"):
                fields = line.split(b",")
                fields[1] = str(int(fields[1]) + 10 * k).encode()
                line = b",".join(fields)
            body.append(line + b"\r\n")
    body = b"".join(body)
    head = first[: first.rindex(b":") + 1] + b" " + str(crc16(body)).encode()
    with open(args.out, "wb") as out:
        out.write(head + b"\r\n" + body + b"\x1a")


if __name__ == "__main__":
    main()
