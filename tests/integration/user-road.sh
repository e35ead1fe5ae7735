#!/usr/bin/env bash
# A new user's road through scripts/run, repeated on a throwaway machine root: back-to-back updates
# of a running installation, two runs at once from this checkout (each on a root of its own),
# values that could only show black or a card (a picture no source reads and damaged photos among
# them, refused before anything starts), runs whose camera or background fails at once (each ends
# as soon as the service says so), every movie kind README lists (H.264 in a transport stream among
# them), CMYK and YCCK photos as camera and background, a camera that is all black, a second client
# joining a running one, and the removal. Each scenario says what it expected and what it got; the
# script ends with the number of failures as its exit code (0: none).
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

# expect CODE WHAT ARGUMENTS...: one run of scripts/run, which must end with CODE (its time is said).
expect() {
  local code=$1 what=$2 got started
  shift 2
  started=$SECONDS
  "$here/scripts/run" "$@" >"$work/run.log" 2>&1
  got=$?
  if [ "$got" = "$code" ]; then
    echo "ok    $what ($((SECONDS - started)) s)"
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

# said TEXT WHAT: the last run's output holds TEXT.
said() {
  if grep -qF -- "$1" "$work/run.log"; then
    echo "ok    $2"
  else
    failures=$((failures + 1))
    echo "FAIL  $2: the run did not say \"$1\""
    tail -n 15 "$work/run.log" | sed 's/^/        /'
  fi
}

echo "== a picture no source reads is refused before anything starts, with what is played"
printf 'GIF89a' >"$work/spin.gif"
expect 1 "--camera of a .gif" --camera "$work/spin.gif" --frames 5 --size 320x240
said 'and .gif is not among them' "the run says that .gif is not among what is played"

echo "== runs whose camera or background fails at once end as soon as the service says so"
# Each counts one frame, the card (or the black frame) that shows the failure, not all it asked for.
ended='(of 90: the run ended once the service said that no picture would come)'
expect 3 "no camera: the 401 card" --camera "" --frames 90 --size 320x240
said "$ended" "the run without a camera ended at its card"
expect 3 "shared memory nothing writes: the 402 card" --camera shm://nothing --frames 90 --size 320x240
said "$ended" "the run of shm://nothing ended at its card"
expect 3 "a picture with cells of no width: the 403 card" --camera "gen://red?cw=0" --frames 90 --size 320x240
said "$ended" "the run of gen://red?cw=0 ended at its card"
# Nothing listens on port 9 (discard) of this machine: the address cannot be reached.
expect 3 "an address that cannot be reached: the 403 card" --camera http://127.0.0.1:9/clip.mp4 --frames 90 \
  --size 320x240
said "$ended" "the run of an unreachable address ended at its card"
said "(status 0x4037043" "the run names the unreachable address's code"
printf '\x89PNG\r\n\x1a\nnothing more' >"$work/headless.png"
expect 4 "a background that cannot be loaded" --replace "$work/headless.png" --frames 90 --size 320x240
said "$ended" "the run of an unloadable background ended at its first black frame"
said "background:    not loaded: " "the run names the background as the cause"

# A small writer of photos over libjpeg and libpng (the build's packages install them), 320x240:
# "rgb" and "png" a gradient; "cmyk" and "ycck" (Adobe JPEGs, as print and phone tools write them) a
# flat green, cyan and yellow ink with a little black, stored inverted (255 is no ink) as Adobe's are.
cat >"$work/photo-writer.c" <<'SOURCE'
#include <stdio.h>
#include <string.h>
#include <jpeglib.h>
#include <png.h>
static int write_png(FILE* out) {
  png_structp p = png_create_write_struct(PNG_LIBPNG_VER_STRING, NULL, NULL, NULL);
  png_infop i = png_create_info_struct(p);
  if (!p || !i || setjmp(png_jmpbuf(p))) return 1;
  png_init_io(p, out);
  png_set_IHDR(p, i, 320, 240, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(p, i);
  png_byte row[320 * 3];
  for (int y = 0; y < 240; ++y) {
    for (int x = 0; x < 320; ++x) {
      row[3 * x] = (png_byte)x;
      row[3 * x + 1] = (png_byte)y;
      row[3 * x + 2] = (png_byte)(x ^ y);
    }
    png_write_row(p, row);
  }
  png_write_end(p, NULL);
  png_destroy_write_struct(&p, &i);
  return fclose(out) == 0 ? 0 : 1;
}
int main(int argc, char** argv) {
  if (argc != 3) return 2;
  FILE* out = fopen(argv[1], "wb");
  if (!out) return 1;
  if (strcmp(argv[2], "png") == 0) return write_png(out);
  const int rgb = strcmp(argv[2], "rgb") == 0;
  struct jpeg_compress_struct c;
  struct jpeg_error_mgr e;
  c.err = jpeg_std_error(&e);
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, out);
  c.image_width = 320;
  c.image_height = 240;
  c.input_components = rgb ? 3 : 4;
  c.in_color_space = rgb ? JCS_RGB : JCS_CMYK;
  jpeg_set_defaults(&c);
  if (strcmp(argv[2], "ycck") == 0) jpeg_set_colorspace(&c, JCS_YCCK);
  c.write_Adobe_marker = !rgb;
  jpeg_start_compress(&c, TRUE);
  JSAMPLE row[320 * 4];
  JSAMPROW rows[1] = {row};
  while (c.next_scanline < c.image_height) {
    for (int x = 0; x < 320; ++x) {
      if (rgb) {
        row[3 * x] = (JSAMPLE)x;
        row[3 * x + 1] = (JSAMPLE)c.next_scanline;
        row[3 * x + 2] = (JSAMPLE)(x ^ c.next_scanline);
      } else {
        row[4 * x] = 55;
        row[4 * x + 1] = 255;
        row[4 * x + 2] = 55;
        row[4 * x + 3] = 235;
      }
    }
    jpeg_write_scanlines(&c, rows, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  return fclose(out) == 0 ? 0 : 1;
}
SOURCE
build="${VEK_BUILD_DIR:-$here/build}"
if cc -o "$work/photo-writer" "$work/photo-writer.c" -ljpeg -lpng 2>"$work/cc.log"; then
  echo "== damaged photos (cut inside their picture data) are refused before anything starts"
  for kind in rgb png; do
    extension=jpg
    [ "$kind" = rgb ] || extension=png
    "$work/photo-writer" "$work/whole.$extension" "$kind"
    head -c "$(($(stat -c %s "$work/whole.$extension") * 6 / 10))" "$work/whole.$extension" >"$work/cut.$extension"
    expect 1 "--camera of a cut .$extension" --camera "$work/cut.$extension" --frames 5 --size 320x240
    said "cut.$extension: the photo is damaged" "the run says that the camera's photo is damaged"
    expect 1 "--replace with a cut .$extension" --replace "$work/cut.$extension" --frames 5 --size 320x240
    said "cut.$extension: the photo is damaged" "the run says that the background's photo is damaged"
  done
  # Only its end marker missing, every pixel there: shown.
  head -c "$(($(stat -c %s "$work/whole.jpg") - 2))" "$work/whole.jpg" >"$work/no-end.jpg"
  expect 0 "--camera of a JPEG without its end marker" --camera "$work/no-end.jpg" --frames 5 --size 320x240
else
  echo "skip  no C compiler with libjpeg and libpng to write the photos: $(head -n 1 "$work/cc.log")"
fi

echo "== CMYK and YCCK photos (Adobe JPEGs, as print and phone tools write them) as camera and background"
# On a root of their own, with the depth camera they need. A later plain run on a root whose last
# background was one of these shows no black: a background is opened only while it is shown.
photos="$work/root-photos"
if [ -x "$work/photo-writer" ]; then
  # The depth camera finds the person by being near: the replaced background shows without a face.
  VEK_MACHINE_ROOT=$photos "$build/tools/vistaro-setup/vistaro-setup" test-depth-camera "Road Depth" >"$work/setup.log" 2>&1
  for kind in cmyk ycck; do
    "$work/photo-writer" "$work/$kind.jpg" "$kind"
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
  echo "skip  no C compiler with libjpeg and libpng to write the photos"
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
