#!/usr/bin/env python3
"""Checks the frames melt rendered as raw rgb24 (scripts/test-mlt). Each check prints what it
measured and exits 1 when it fails:
  same A B W H MIN            the frames both files have are identical, and each has MIN or more
  lit FILTERED PLAIN W H      the filter adds light to the clip (mean brightness up by 2 or more)
                              and the picture changes from frame to frame (90% of them differ)
  light FILTERED PLAIN W H    prints the mean light the filter added (for comparisons)
  differ A B W H              more than half of the frames differ
  segment A FROM B FROM2 N W H   A[FROM:FROM+N] equals B[FROM2:FROM2+N], frame for frame
"""
import hashlib
import sys


def frames(path, width, height):
    size = width * height * 3
    with open(path, "rb") as f:
        data = f.read()
    return [data[i:i + size] for i in range(0, len(data) - size + 1, size)]


def mean(frame):
    return sum(frame) / len(frame)


def digest(frame):
    return hashlib.md5(frame).hexdigest()


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def same(a, b, width, height, least):
    fa, fb = frames(a, width, height), frames(b, width, height)
    n = min(len(fa), len(fb))
    print(f"{len(fa)} and {len(fb)} frames")
    if n < least:
        fail(f"fewer than {least} frames")
    for i in range(n):
        if fa[i] != fb[i]:
            fail(f"frame {i} differs: {digest(fa[i])} and {digest(fb[i])}")
    print(f"the {n} frames both have are identical")


def light(filtered, plain, width, height):
    ff, fp = frames(filtered, width, height), frames(plain, width, height)
    n = min(len(ff), len(fp))
    if n == 0:
        fail("no frames")
    return sum(mean(ff[i]) - mean(fp[i]) for i in range(n)) / n, ff


def lit(filtered, plain, width, height):
    added, ff = light(filtered, plain, width, height)
    changed = sum(1 for i in range(1, len(ff)) if ff[i] != ff[i - 1])
    print(f"{len(ff)} frames, mean light added {added:.2f}, {changed} changed from the one before")
    if added < 2:
        fail("the filter adds too little light")
    if changed < 0.9 * (len(ff) - 1):
        fail("the picture does not follow the music")


def differ(a, b, width, height):
    fa, fb = frames(a, width, height), frames(b, width, height)
    n = min(len(fa), len(fb))
    different = sum(1 for i in range(n) if fa[i] != fb[i])
    print(f"{different} of {n} frames differ")
    if n == 0 or different <= n / 2:
        fail("the pictures are (mostly) the same")


def segment(a, start_a, b, start_b, count, width, height):
    fa, fb = frames(a, width, height), frames(b, width, height)
    if len(fa) < start_a + count or len(fb) < start_b + count:
        fail(f"too few frames: {len(fa)} and {len(fb)}")
    for i in range(count):
        if fa[start_a + i] != fb[start_b + i]:
            fail(f"frame {start_a + i} differs from frame {start_b + i}")
    print(f"frames {start_a}..{start_a + count - 1} equal {start_b}..{start_b + count - 1}")


def main(argv):
    command, args = argv[1], argv[2:]
    if command == "same":
        same(args[0], args[1], int(args[2]), int(args[3]), int(args[4]))
    elif command == "lit":
        lit(args[0], args[1], int(args[2]), int(args[3]))
    elif command == "light":
        print(f"{light(args[0], args[1], int(args[2]), int(args[3]))[0]:.2f}")
    elif command == "differ":
        differ(args[0], args[1], int(args[2]), int(args[3]))
    elif command == "segment":
        segment(args[0], int(args[1]), args[2], int(args[3]), int(args[4]), int(args[5]),
                int(args[6]))
    else:
        fail("unknown check " + command)


if __name__ == "__main__":
    main(sys.argv)
