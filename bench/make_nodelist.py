#!/usr/bin/env python3
"""Builds a large nodelist from tests/data/NODELIST.122 for the benchmark.

The list's 2,687 entries are repeated COPIES times, copy k with every zone
number raised by 10*k, so that addresses stay unique; the first line gets
the CRC of the new body, so the list is intact. 15 copies give 40,305
entries, about the whole network at its peak.

    python3 bench/make_nodelist.py --out NODELIST.122 --copies 15

With --nets N --nodes M it makes instead one zone, 2, of N nets with M
nodes each, of made-up names: 100 nets of 50,000 nodes give a list of
5,000,101 entries (346 MB) for --import 2 to take whole.
"""
import argparse
import binascii
import os


def crc16(data):
    crc = 0
    for byte in data:
        crc ^= byte << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x1021) if crc & 0x8000 else crc << 1
            crc &= 0xFFFF
    return crc


def one_zone(out, nets, nodes):
    """Zone 2 alone: |nets| nets of |nodes| nodes each."""
    body = [b"Zone,2,Europe,Brussels,Zone_Sysop,32-1-555-0000,9600,CM\r\n"]
    for n in range(1, nets + 1):
        body.append(b"Host,%d,Net_%d,City_%d,Host_Sysop,7-495-555-%04d,9600,CM\r\n"
                    % (n, n, n, n % 10000))
        for f in range(1, nodes + 1):
            body.append(b",%d,Board_%d_%d,Town_%d,Sysop_%d,7-495-%03d-%04d,9600,CM,IBN\r\n"
                        % (f, n, f, n, f, n % 1000, f % 10000))
    body = b"".join(body)
    # crc_hqx is the nodelist's CRC: polynomial 0x1021, from 0.
    head = (b";A FidoNet Nodelist for Friday, May 2, 2014 -- Day number 122 : %d"
            % binascii.crc_hqx(body, 0))
    with open(out, "wb") as f:
        f.write(head + b"\r\n" + body + b"\x1a")


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", required=True)
    parser.add_argument("--copies", type=int, default=15)
    parser.add_argument(
        "--source", default=os.path.join(here, "..", "tests", "data", "NODELIST.122"))
    parser.add_argument("--nets", type=int, default=0)
    parser.add_argument("--nodes", type=int, default=0)
    args = parser.parse_args()
    if args.nets:
        one_zone(args.out, args.nets, args.nodes)
        return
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
