#!/usr/bin/env bash
# Captures the preview and another player playing CONTROL beside it, on one screen grab and one
# recording of the sound device's monitor, so that the capture's own latency is the same for both,
# then prints each one's picture after sound (avsync.py) and their difference. Starts its own X
# display and sound server. Make the clip and the cut with `bench_preview_window --keep FOLDER`.
#   bench/side_by_side.sh CONTROL CAPTURE.nut [BUILD_DIR]
set -euo pipefail
control=$(realpath "$1")
capture=$2
build_dir=${3:-build}
cd "$(dirname "$0")/.."

work=$(mktemp -d -t korvani-side-XXXXXX)
chmod 700 "$work"
pids=()
cleanup() {
  # The players first, while their display and sound server are still there to let them go.
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null || true
    for _ in $(seq 20); do
      kill -0 "${pids[i]}" 2>/dev/null || break
      sleep 0.1
    done
    kill -9 "${pids[i]}" 2>/dev/null || true
  done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

export XDG_RUNTIME_DIR=$work
pulseaudio -n --daemonize=no --exit-idle-time=-1 \
  --load="module-null-sink sink_name=null norewinds=1" \
  --load="module-remap-source source_name=heard master=null.monitor" --load=module-native-protocol-unix \
  >"$work/pulseaudio.log" 2>&1 &
pids+=($!)
display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1600x900x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
sleep 1
export DISPLAY=$display

"$build_dir/bench/bench_preview_window" --play 60 >"$work/play.log" 2>&1 &
pids+=($!)
for _ in $(seq 1200); do
  grep -q "preview at" "$work/play.log" && break
  sleep 0.1
done
read -r x y w h < <(sed -nE 's/preview at ([0-9]+),([0-9]+) ([0-9]+) × ([0-9]+).*/\1 \2 \3 \4/p' "$work/play.log")
# The other player's beeps land about a second from the preview's, so that each flash has one
# beep near it.
sleep 0.7
ffplay -loglevel quiet -loop 0 -noborder -x "$w" -y "$h" -left $((x + w + 20)) -top "$y" "$control" &
pids+=($!)
sleep 3
ffmpeg -loglevel error -y -f x11grab -framerate 60 -video_size $((2 * w + 20))x"$h" -i "$display+$x,$y" \
  -f pulse -i heard -t 25 -c:v ffv1 -c:a pcm_s16le "$capture"
python3 bench/avsync.py "$capture" "$w" "$h"
