#!/usr/bin/env python3
"""Reference digest of a buildprobe scan report, from the digest rules alone.

Prints the digest line over the bytes from the start marker line to the end
marker line, both included.
"""
import sys

START = b"--- begin of installation report ---\n"
END = b"--- end of installation report ---\n"
LABEL = "Report digest: "
MASK = 0xFFFFFFFF


def digest(data):
    w = [0x243F6A88, 0x85A308D3, 0x13198A2E, 0x03707344, 0xA4093822]
    for b in data:
        w[0] = (w[0] + b) & MASK
        w[1] = (((w[1] << 5) | (w[1] >> 27)) & MASK) ^ b
        pair = (w[2] << 32) | w[3]
        pair = ((pair << 13) | (pair >> 51)) & 0xFFFFFFFFFFFFFFFF
        w[2] = pair >> 32
        w[3] = (pair & MASK) ^ b
        w[4] = (w[4] + (0x10000 if b == 10 else 1)) & MASK
    return LABEL + ".".join("%08x" % x for x in w)


def main():
    with open(sys.argv[1], "rb") as f:
        lines = f.read().splitlines(keepends=True)
    first = lines.index(START)
    last = lines.index(END, first + 1)
    print(digest(b"".join(lines[first:last + 1])))


if __name__ == "__main__":
    main()
