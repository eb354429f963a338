#!/usr/bin/env bash
# Regenerates the JPEG fixtures with ImageMagick (Debian: imagemagick).
set -euo pipefail
cd "$(dirname "$0")"
# 17 × 9 in four solid parts on block edges: columns 0-7 and 8-16, rows 0-7 and 8.
quadrants=(-size 8x8 xc:'#c02040' -size 9x8 xc:'#20a040' +append
           \( -size 8x1 xc:'#2040c0' -size 9x1 xc:white +append \) -append)
common=(-strip -quality 95)
convert "${quadrants[@]}" "${common[@]}" -sampling-factor 1x1 baseline.jpg
convert "${quadrants[@]}" "${common[@]}" -sampling-factor 1x1 -interlace JPEG progressive.jpg
convert -size 8x8 xc:black -size 8x8 xc:white +append "${common[@]}" -colorspace Gray gray.jpg
convert -size 17x9 xc:'#3070b0' "${common[@]}" -sampling-factor 2x2 subsampled.jpg
convert -size 1x1 xc:'#ff8000' "${common[@]}" -sampling-factor 1x1 one_pixel.jpg
convert -size 8x8 xc:'#c06020' "${common[@]}" -colorspace CMYK cmyk.jpg
