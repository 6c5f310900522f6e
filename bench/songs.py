#!/usr/bin/env python3
"""Data files for the benchmarks, all alike: a header of eight entries (Japanese values in code
page 932), then music lines up to the size.

  songs.py FOLDER COUNT [--findings-every N]   COUNT files song00000.lir... of 4 KiB in FOLDER
                                               (every Nth also holds a repeated Title: a finding)
  songs.py --one FILE SIZE                     one file of SIZE bytes
"""
import argparse
import os

MUSIC = [b"A t120 v13 o4 l8 cdefgab>c<bagfedc r4 [cegb]2 \r\n",
         b"B @12 v10 o3 l4 c*2 d e f g a b > c < r2 \r\n",
         b"D o5 l16 ggffeeddc8r8 ggffeeddc8r8 q6 cdecdefg \r\n"]
BLOCK = b"".join(MUSIC[i % 3] for i in range(3000))


def head(n, finding=False):
    text = (b';*Title"\x8b\xc8\x96\xbc %d"\r\n' % n         # 曲名 n
            + b';*Lirndby"\x8e\x52\x93\x63"\r\n'            # 山田
            + b';*Composer"Composer %d"\r\n' % (n % 97)
            + b';*DataDate"2024/01/%02d"\r\n' % (n % 28 + 1)
            + b';*Genre"\x83\x51\x81\x5b\x83\x80\x89\xb9\x8a\x79"\r\n'  # ゲーム音楽
            + b';*HomePage"http://example.org/"\r\n'
            + b';*LirnVersion"1.0"\r\n'
            + b';*Comment"bench"\r\n')
    return text + b';*Title"again"\r\n' if finding else text


def write_song(path, n, size, finding=False):
    """The song n, `size` bytes, written to `path` a megabyte at a time."""
    with open(path, "wb") as f:
        first = head(n, finding)
        f.write(first)
        left = size - len(first)
        while left > 0:
            piece = BLOCK[:left]
            f.write(piece)
            left -= len(piece)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--one", action="store_true")
    parser.add_argument("--findings-every", type=int, default=0)
    parser.add_argument("path")
    parser.add_argument("number", type=int)
    args = parser.parse_args()
    if args.one:
        write_song(args.path, 1, args.number)
        return
    os.makedirs(args.path, exist_ok=True)
    every = args.findings_every
    for n in range(args.number):
        write_song(os.path.join(args.path, "song%05d.lir" % n), n, 4096,
                   every > 0 and n % every == 0)


if __name__ == "__main__":
    main()
