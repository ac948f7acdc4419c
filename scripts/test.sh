#!/usr/bin/env bash
# Installs what is missing, builds and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
build_dir=${BUILD_DIR:-build}

# A private sound server whose null sink gives the player tests a real audio device, and a
# source that hears what it played (Qt lists no monitors). Rewinds are off: the null sink
# otherwise stalls new streams for up to a second.
sound_dir=""
sound_pid=""
stop_sound_server() {
  if [ -n "$sound_pid" ]; then
    kill "$sound_pid" 2>/dev/null || true
    wait "$sound_pid" 2>/dev/null || true
  fi
  if [ -n "$sound_dir" ]; then
    rm -rf "$sound_dir"
  fi
}
trap stop_sound_server EXIT
if command -v pulseaudio >/dev/null; then
  sound_dir=$(mktemp -d -t korvani-sound-XXXXXX)
  chmod 700 "$sound_dir"
  XDG_RUNTIME_DIR="$sound_dir" pulseaudio -n --daemonize=no --exit-idle-time=-1 \
    --load="module-null-sink sink_name=null norewinds=1" \
    --load="module-remap-source source_name=heard master=null.monitor" --load=module-native-protocol-unix \
    >"$sound_dir/pulseaudio.log" 2>&1 &
  sound_pid=$!
  for _ in $(seq 50); do
    [ -S "$sound_dir/pulse/native" ] && break
    sleep 0.1
  done
  if [ -S "$sound_dir/pulse/native" ]; then
    export XDG_RUNTIME_DIR="$sound_dir"
  else
    echo "No sound server: the player tests play silently." >&2
  fi
fi

ctest --test-dir "$build_dir" --output-on-failure --parallel "$(( $(nproc) / 2 ))" "$@"
