#!/usr/bin/env bash
# A new user's road through scripts/run, repeated on a throwaway machine root: back-to-back updates
# of a running installation, values that could only show black, every movie kind README lists, a
# camera that is all black, a second client joining a running one, and the removal. Each scenario
# says what it expected and what it got; the script ends with the number of failures as its exit
# code (0: none).
#
#   tests/integration/user-road.sh [UPDATES]     (UPDATES: back-to-back updates, 50 by default)
#
# The programs are those of the build folder ($VEK_BUILD_DIR, else build/), built by a first
# scripts/run; every run takes some 10 to 20 s, so the whole road takes 15 to 25 minutes.
set -uo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
updates=${1:-50}
[[ "$updates" =~ ^[0-9]+$ ]] || { echo "user-road: UPDATES is a whole number, not \"$updates\"" >&2; exit 1; }
work=$(mktemp -d /tmp/user-road.XXXXXX)
export VEK_MACHINE_ROOT="$work/root"
trap 'rm -rf "$work"' EXIT
failures=0

# expect CODE WHAT ARGUMENTS...: one run of scripts/run, which must end with CODE.
expect() {
  local code=$1 what=$2 got
  shift 2
  "$here/scripts/run" "$@" >"$work/run.log" 2>&1
  got=$?
  if [ "$got" = "$code" ]; then
    echo "ok    $what"
  else
    failures=$((failures + 1))
    echo "FAIL  $what: exit code $got, not $code"
    sed 's/^/        /' "$work/run.log" | tail -n 15
  fi
}

echo "== $updates back-to-back updates of a running installation"
update_failures=0
for i in $(seq "$updates"); do
  if ! "$here/scripts/run" --frames 5 --size 320x240 >"$work/run.log" 2>&1; then
    update_failures=$((update_failures + 1))
    echo "FAIL  update $i"
    grep -E '^run:|failed' "$work/run.log" | sed 's/^/        /'
  fi
done
echo "      $update_failures of $updates updates failed"
failures=$((failures + update_failures))

echo "== values that could only show black are refused (exit code 1)"
printf 'my notes, not a movie' >"$work/notes.mp4"
expect 1 "--camera gen://nosuchcolour" --camera gen://nosuchcolour
expect 1 "--replace gen://nosuchcolour" --replace gen://nosuchcolour
expect 1 "--replace with a text file named .mp4" --replace "$work/notes.mp4"
expect 1 "--camera of a folder" --camera "$work"
expect 1 "--size that is not offered" --size 1000x1000

echo "== a camera whose every frame is black ends with exit code 4"
expect 4 "--camera gen://black" --camera gen://black --frames 5 --size 320x240

echo "== a second client joining with a larger size costs the first no black frame"
# The run's client (320x240, 20 s) counts from its first picture; a few seconds after the run has
# started it, a second client with a larger size (the camera opens again for it) takes its frames
# and ends. A camera device takes longest to open again: the test camera of colour bars.
build="${VEK_BUILD_DIR:-$here/build}"
viewer="$build/tools/vistaro-view/vistaro-view"
"$build/tools/vistaro-setup/vistaro-setup" test-camera "Road Cam" >"$work/setup.log" 2>&1
"$here/scripts/run" --camera "capture://Road Cam" --frames 600 --size 320x240 >"$work/run.log" 2>&1 &
run_pid=$!
for _ in $(seq 1200); do
  grep -q '^== vistaro-view: ' "$work/run.log" && break
  kill -0 "$run_pid" 2>/dev/null || break
  sleep 0.1
done
sleep 4
"$viewer" --format bgr24 --size 640x360 --frames 60 --quiet --timeout 10000 --wait-picture 15000 \
  --output "$work/second" >"$work/second.log" 2>&1
second=$?
wait "$run_pid"
got=$?
black=$(sed -n 's/^black frames: \([0-9]*\).*/\1/p' "$VEK_MACHINE_ROOT/logs/vistaro-view.log" | head -n 1)
if [ "$got" = 0 ] && [ "$second" = 0 ] && [ "$black" = 0 ]; then
  echo "ok    the first client counted 0 black frames"
else
  failures=$((failures + 1))
  echo "FAIL  run exit code $got, second client exit code $second, the first client's black frames: ${black:-none}"
  sed 's/^/        /' "$work/run.log" "$work/second.log" | tail -n 20
fi

echo "== every movie kind README lists plays as the camera"
if command -v ffmpeg >/dev/null 2>&1; then
  for kind in "avi:-c:v mjpeg" "mp4:-c:v libx264 -pix_fmt yuv420p" "m4v:-c:v mpeg4" "mov:-c:v mpeg4" \
      "mkv:-c:v mpeg4" "webm:-c:v libaom-av1 -cpu-used 8 -pix_fmt yuv420p" "mpg:-c:v mpeg2video" \
      "ts:-c:v mpeg2video -f mpegts" "wmv:-c:v wmv2"; do
    extension=${kind%%:*}
    # shellcheck disable=SC2086
    if ffmpeg -loglevel error -y -f lavfi -i testsrc=size=320x240:rate=30 -t 1 ${kind#*:} "$work/clip.$extension"; then
      pushd "$work" >/dev/null || exit 1
      expect 0 ".$extension (a relative path)" --camera "clip.$extension" --frames 20 --size 320x240
      popd >/dev/null || exit 1
    else
      echo "skip  .$extension: ffmpeg cannot make one here"
    fi
  done
else
  echo "skip  no ffmpeg program to make the clips"
fi

echo "== the removal leaves nothing of the installation"
expect 0 "--uninstall" --uninstall --frames 5 --size 320x240

echo "== $failures failures"
exit "$((failures > 125 ? 125 : failures))"
