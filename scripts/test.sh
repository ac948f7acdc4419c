#!/usr/bin/env bash
# Installs what is missing, builds and runs every test: once as built for use, then once more
# built with AddressSanitizer and UndefinedBehaviorSanitizer (leak checking on). The sanitizer
# build runs while the first pass's tests do, which hold on a busy machine. Set SANITIZE=0 to
# skip the second pass while working; arguments go to ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
build_dir=${BUILD_DIR:-build}
sanitize_dir=${SANITIZE_BUILD_DIR:-build-sanitize}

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

sanitize_build_pid=""
stop_sanitize_build() {
  if [ -n "$sanitize_build_pid" ]; then
    kill -- "-$sanitize_build_pid" 2>/dev/null || true
    wait "$sanitize_build_pid" 2>/dev/null || true
  fi
  stop_sound_server
}
if [ "${SANITIZE:-1}" != 0 ]; then
  mkdir -p "$sanitize_dir"
  # In a process group of its own, so that an early exit stops the compilers too.
  BUILD_DIR="$sanitize_dir" CMAKE_ARGS="-DKORVANI_SANITIZE=address,undefined ${CMAKE_ARGS:-}" setsid scripts/build.sh \
    >"$sanitize_dir/build.log" 2>&1 &
  sanitize_build_pid=$!
  trap stop_sanitize_build EXIT
fi

# Half the processors while the sanitizer build shares them, all of them afterwards.
ctest --test-dir "$build_dir" --output-on-failure --parallel "$(( $(nproc) / 2 ))" "$@"

if [ "${SANITIZE:-1}" != 0 ]; then
  echo "Sanitizer pass: AddressSanitizer, UndefinedBehaviorSanitizer, LeakSanitizer"
  if ! wait "$sanitize_build_pid"; then
    sanitize_build_pid=""
    cat "$sanitize_dir/build.log"
    exit 1
  fi
  sanitize_build_pid=""
  echo "Sanitizer build done"
  suppressions="$PWD/tests/sanitizer"
  export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:halt_on_error=1:detect_stack_use_after_return=0"
  export LSAN_OPTIONS="suppressions=$suppressions/lsan.supp:print_suppressions=0"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$suppressions/ubsan.supp"
  ctest --test-dir "$sanitize_dir" --output-on-failure --parallel "$(nproc)" "$@"
fi
