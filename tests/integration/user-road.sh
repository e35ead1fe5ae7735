#!/usr/bin/env bash
# A new user's road through scripts/run, repeated on a throwaway machine root: back-to-back updates
# of a running installation, two runs at once from this checkout (each on a root of its own),
# values that could only show black or a card, every movie kind README lists (H.264 in a transport
# stream among them), a picture no source reads, CMYK and YCCK photos as camera and background, a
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

echo "== two runs at once from this checkout, each on a root of its own"
pids=()
for i in 1 2; do
  VEK_MACHINE_ROOT="$work/root-$i" "$here/scripts/run" --frames 5 --size 320x240 >"$work/both-$i.log" 2>&1 &
  pids+=($!)
done
for i in 1 2; do
  if wait "${pids[$((i - 1))]}"; then
    echo "ok    run $i of two at once"
  else
    failures=$((failures + 1))
    echo "FAIL  run $i of two at once"
    tail -n 15 "$work/both-$i.log" | sed 's/^/        /'
  fi
done

echo "== values that could only show black or a card are refused (exit code 1)"
printf 'my notes, not a movie' >"$work/notes.mp4"
expect 1 "--camera gen://nosuchcolour" --camera gen://nosuchcolour
expect 1 "--replace gen://nosuchcolour" --replace gen://nosuchcolour
expect 1 "--replace with a text file named .mp4" --replace "$work/notes.mp4"
expect 1 "--camera of a folder" --camera "$work"
expect 1 "--camera with a text file named .mp4" --camera "$work/notes.mp4"
expect 1 "--camera of a file that does not exist" --camera "$work/missing.mp4"
expect 1 "--size that is not offered" --size 1000x1000

echo "== a picture no source reads is named as such, with what is played"
printf 'GIF89a' >"$work/spin.gif"
expect 3 "--camera of a .gif" --camera "$work/spin.gif" --frames 5 --size 320x240
if grep -q 'and .gif is not among them' "$work/run.log" && ! grep -q 'not pictures' "$work/run.log"; then
  echo "ok    the run says that .gif is not among what is played"
else
  failures=$((failures + 1))
  echo "FAIL  the run does not say that .gif is not among what is played"
  grep -E '^  (source|why):' "$work/run.log" | sed 's/^/        /'
fi

echo "== CMYK and YCCK photos (Adobe JPEGs, as print and phone tools write them) as camera and background"
# A small writer of such JPEGs over libjpeg (the build's packages install it): 320x240 of a flat
# green, cyan and yellow ink with a little black, stored inverted (255 is no ink) as Adobe's are.
cat >"$work/ink-jpeg.c" <<'SOURCE'
#include <stdio.h>
#include <string.h>
#include <jpeglib.h>
int main(int argc, char** argv) {
  if (argc != 3) return 2;
  FILE* out = fopen(argv[1], "wb");
  if (!out) return 1;
  struct jpeg_compress_struct c;
  struct jpeg_error_mgr e;
  c.err = jpeg_std_error(&e);
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, out);
  c.image_width = 320;
  c.image_height = 240;
  c.input_components = 4;
  c.in_color_space = JCS_CMYK;
  jpeg_set_defaults(&c);
  if (strcmp(argv[2], "ycck") == 0) jpeg_set_colorspace(&c, JCS_YCCK);
  c.write_Adobe_marker = TRUE;
  jpeg_start_compress(&c, TRUE);
  JSAMPLE row[320 * 4];
  for (int x = 0; x < 320; ++x) {
    row[4 * x] = 55;
    row[4 * x + 1] = 255;
    row[4 * x + 2] = 55;
    row[4 * x + 3] = 235;
  }
  JSAMPROW rows[1] = {row};
  while (c.next_scanline < c.image_height) jpeg_write_scanlines(&c, rows, 1);
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  return fclose(out) == 0 ? 0 : 1;
}
SOURCE
build="${VEK_BUILD_DIR:-$here/build}"
# On a root of their own, with the depth camera they need. A later plain run on a root whose last
# background was one of these shows no black: a background is opened only while it is shown.
photos="$work/root-photos"
if cc -o "$work/ink-jpeg" "$work/ink-jpeg.c" -ljpeg 2>"$work/cc.log"; then
  # The depth camera finds the person by being near: the replaced background shows without a face.
  VEK_MACHINE_ROOT=$photos "$build/tools/vistaro-setup/vistaro-setup" test-depth-camera "Road Depth" >"$work/setup.log" 2>&1
  for kind in cmyk ycck; do
    "$work/ink-jpeg" "$work/$kind.jpg" "$kind"
    VEK_MACHINE_ROOT=$photos expect 0 "--camera of a $kind JPEG" --camera "$work/$kind.jpg" --frames 5 --size 320x240
    VEK_MACHINE_ROOT=$photos expect 0 "--replace with a $kind JPEG" --camera "IntelPXC://Road Depth" \
      --replace "$work/$kind.jpg" --frames 30 --size 320x240
    grep -q '^  background:    not loaded' "$work/run.log" && {
      failures=$((failures + 1))
      echo "FAIL  the $kind background was not loaded"
      grep '^  background:' "$work/run.log" | sed 's/^/        /'
    }
  done
  VEK_MACHINE_ROOT=$photos expect 0 "a plain run after a JPEG background" --frames 5 --size 320x240
else
  echo "skip  no C compiler with libjpeg to write the photos: $(head -n 1 "$work/cc.log")"
fi

echo "== a camera whose every frame is black ends with exit code 4"
expect 4 "--camera gen://black" --camera gen://black --frames 5 --size 320x240

echo "== a second client joining with a larger size costs the first no black frame"
# The run's client (320x240, 20 s) counts from its first picture; a few seconds after the run has
# started it, a second client with a larger size (the camera opens again for it) takes its frames
# and ends. A camera device takes longest to open again: the test camera of colour bars.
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
  for kind in "avi:-c:v mjpeg" "mp4:-c:v libx264 -pix_fmt yuv420p" "mp4:-c:v libx265 -pix_fmt yuv420p" \
      "m4v:-c:v mpeg4" "mov:-c:v mpeg4" "mkv:-c:v mpeg4" "mkv:-c:v libx264 -pix_fmt yuv420p" \
      "mkv:-c:v libx265 -pix_fmt yuv420p" "webm:-c:v libaom-av1 -cpu-used 8 -pix_fmt yuv420p" \
      "webm:-c:v libvpx-vp9 -pix_fmt yuv420p" "mpg:-c:v mpeg2video" \
      "ts:-c:v mpeg2video -f mpegts" "ts:-c:v libx264 -pix_fmt yuv420p -f mpegts" "wmv:-c:v wmv2"; do
    extension=${kind%%:*}
    codec=${kind#*-c:v }
    codec=${codec%% *}
    # shellcheck disable=SC2086
    if ffmpeg -loglevel error -y -f lavfi -i testsrc=size=320x240:rate=30 -t 1 ${kind#*:} "$work/clip.$extension"; then
      pushd "$work" >/dev/null || exit 1
      expect 0 ".$extension of $codec (a relative path)" --camera "clip.$extension" --frames 20 --size 320x240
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
