#!/usr/bin/env python3
"""Writes a seeded benchmark tree: files of sizes spread logarithmically from
0 B to 4 MiB (about 150 MB in all), two thirds text-like and one third
random, three directory levels, and some symbolic links."""
import argparse
import math
import os
import random

WORDS = ("install container stream table option backup module version block "
         "archive library program file path system data value entry header "
         "offset length record index string mask select space list tree").split()


def sizes(rng, count, total, largest):
    """Log-spread sizes whose sum is close to total: u ** p shapes the
    exponent, p found by bisection."""
    draws = [rng.random() for _ in range(count)]
    top = math.log(largest + 1)

    def sum_for(p):
        return sum(math.exp(top * u ** p) - 1 for u in draws)

    low, high = 1.0, 64.0
    for _ in range(50):
        mid = (low + high) / 2
        if sum_for(mid) > total:
            low = mid
        else:
            high = mid
    return [int(math.exp(top * u ** high) - 1) for u in draws]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("--files", type=int, default=5000)
    parser.add_argument("--megabytes", type=int, default=150)
    parser.add_argument("--seed", type=int, default=20)
    args = parser.parse_args()
    rng = random.Random(args.seed)
    pool = " ".join(rng.choice(WORDS) for _ in range(400000)).encode()
    made = []
    for n, size in enumerate(sizes(rng, args.files, args.megabytes << 20, 4 << 20)):
        folder = os.path.join(args.out, "d%02d" % (n % 17), "e%02d" % (n % 7), "f%d" % (n % 3))
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, "file%05d%s" % (n, ".txt" if n % 3 else ".bin"))
        with open(path, "wb") as f:
            if n % 3:
                while size > 0:
                    start = rng.randrange(len(pool) - 65536)
                    piece = pool[start:start + min(size, 65536)]
                    f.write(piece)
                    size -= len(piece)
            else:
                f.write(rng.randbytes(size))
        made.append(path)
        if n % 50 == 49:
            os.symlink(os.path.basename(path), path + ".link")
    print("%s: %d files" % (args.out, len(made)))


if __name__ == "__main__":
    main()
