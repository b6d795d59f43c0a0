#!/bin/sh
# Writes the starting corpus of VerifyFuzzer into the folder given: small files
# from the real encoders and a RAF header, each behind the byte that selects
# its format (0 JPEG, 1 TIFF, 2 ISO media, 3 RAF).
set -eu
out=$1
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

picture="-size 24x16 gradient:red-blue"

add() { # add NAME SELECTOR FILE
    { printf "\\$2"; cat "$3"; } >"$out/$1"
}

/usr/bin/convert $picture -strip -quality 60 "jpeg:$work/a"
add jpeg 000 "$work/a"
/usr/bin/convert $picture -depth 8 -compress none -define tiff:rows-per-strip=4 "tiff:$work/b"
add tiff-strips-little-endian 001 "$work/b"
/usr/bin/convert $picture -depth 8 -compress lzw -endian MSB -define tiff:rows-per-strip=8 "tiff:$work/c"
add tiff-strips-big-endian 001 "$work/c"
/usr/bin/convert $picture -depth 8 -compress none -define tiff:tile-geometry=16x16 "tiff:$work/d"
add tiff-tiles 001 "$work/d"
/usr/bin/convert $picture -size 24x16 gradient:green-yellow -depth 8 -compress none "tiff:$work/e"
add tiff-two-pages 001 "$work/e"
/usr/bin/convert $picture "png:$work/f.png"
heif-enc -q 30 -o "$work/g.heic" "$work/f.png" >/dev/null
add heic 002 "$work/g.heic"

# RAF: "FUJIFILM", then at 84, 92 and 100 the (offset, length) pairs of the
# preview, the CFA header and the CFA data, each pair inside 128 bytes.
{
    printf 'FUJIFILMCCD-RAW 0201FF383501'
    head -c 56 /dev/zero
    printf '\000\000\000\154\000\000\000\010'
    printf '\000\000\000\164\000\000\000\004'
    printf '\000\000\000\170\000\000\000\010'
    head -c 20 /dev/zero
} >"$work/h"
add raf 003 "$work/h"
