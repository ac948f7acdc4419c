#!/usr/bin/env python3
"""Picture after sound in a capture of two players side by side (side_by_side.sh): the left one
W pixels wide, the other 20 pixels to its right, both H high. For each, every flash's onset in
the middle of its picture against the beep onset nearest it, when only one beep lies that near
and the offset is within 100 ms of the others.

    avsync.py CAPTURE W H
"""
import statistics
import struct
import subprocess
import sys


def probe(arguments):
    return subprocess.run(["ffprobe", "-v", "error"] + arguments, capture_output=True, text=True, check=True).stdout


def flash_onsets(capture, x, width, height):
    # A band across the middle: a landscape clip is shown letterboxed.
    rows = []
    for line in probe(["-f", "lavfi", "-i", f"movie={capture},crop={width - 20}:100:{x + 10}:{(height - 100) // 2},"
                       "signalstats", "-show_entries", "frame=pts_time:frame_tags=lavfi.signalstats.YAVG",
                       "-of", "csv=p=0"]).split():
        at, value = line.split(",")[:2]
        rows.append((float(at), float(value)))
    return [rows[i][0] for i in range(1, len(rows)) if rows[i][1] > 128 >= rows[i - 1][1]]


def beep_onsets(capture, rate=48000):
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", capture, "-map", "0:a", "-ac", "1", "-ar", str(rate),
                          "-f", "s16le", "-"], capture_output=True, check=True).stdout
    samples = struct.unpack("<%dh" % (len(raw) // 2), raw)
    runs, last = [], None  # [first, last] loud sample of each beep
    for i, sample in enumerate(samples):
        if abs(sample) < 24000:  # the beeps are at full scale, the speech of both players below
            continue
        if last is None or i - last > rate // 20:
            runs.append([i, i])
        runs[-1][1] = i
        last = i
    # A beep lasts 0.1 s; a longer one is both players' beeps overlapping, whose second onset is hidden.
    return [first / rate for first, end in runs if end - first < 0.12 * rate]


def start_time(capture, stream):
    return float(probe(["-select_streams", stream, "-show_entries", "stream=start_time", "-of", "csv=p=0",
                        capture]).strip())


def main():
    capture, width, height = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    beeps = [start_time(capture, "a") + b for b in beep_onsets(capture)]
    video = start_time(capture, "v")
    medians = {}
    for name, x in (("preview", 0), ("control", width + 20)):
        offsets = []
        for flash in flash_onsets(capture, x, width, height):
            near = [b for b in beeps if abs(video + flash - b) < 0.3]
            if len(near) == 1:
                offsets.append(video + flash - near[0])
        if not offsets:
            print(f"{name}: no flash matched a beep")
            continue
        # A beep of one player that the other's hides gives its flash the wrong beep: far off the rest.
        offsets = [o for o in offsets if abs(o - statistics.median(offsets)) < 0.1]
        medians[name] = statistics.median(offsets)
        print(f"{name}: picture after sound, median {medians[name] * 1000:+.1f} ms, worst {max(offsets) * 1000:+.1f} ms"
              f" ({len(offsets)} flashes)")
    if len(medians) == 2:
        print(f"the preview less the control: {(medians['preview'] - medians['control']) * 1000:+.1f} ms")


if __name__ == "__main__":
    main()
