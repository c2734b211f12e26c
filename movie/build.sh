#!/usr/bin/env bash
# Builds the menu movie: OUTDIR/menu.swf (uncompressed SWF, for the player
# tests) and OUTDIR/menu.gfx (what the library embeds). Run from anywhere;
# OUTDIR defaults to build/movie under the repository root.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="${1:-$root/build/movie}"
case "$out" in /*) ;; *) out="$PWD/$out" ;; esac
cd "$root"

regular=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
bold=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
for f in "$regular" "$bold"; do
  [[ -f $f ]] || { echo "movie: $f missing (apt-get install fonts-dejavu-core)" >&2; exit 1; }
done
command -v haxe >/dev/null || { echo "movie: haxe missing (apt-get install haxe)" >&2; exit 1; }

gen="$out/gen"
mkdir -p "$gen"
shopt -s nullglob
catalogues=(framework/plinx/catalog/*.txt mod/catalog/*.txt)
shopt -u nullglob
# Rewrites the file only when the glyph set changed.
python3 movie/fonts.py "$gen/MenuFonts.hx" "$regular" "$bold" "${catalogues[@]}"

swf="$out/menu.swf" gfx="$out/menu.gfx"
if [[ -f $swf && -f $gfx ]] &&
   [[ -z $(find movie tools/swf2gfx.py "$gen/MenuFonts.hx" -newer "$gfx" -type f -print -quit) ]]; then
  exit 0
fi

# Private temporaries, so two builds into the same folder can't mix halves.
raw="$gen/menu.raw.$$.swf"
trap 'rm -f "$raw" "$swf.$$" "$gfx.$$"' EXIT
haxe movie/menu.hxml -cp "$gen" -swf "$raw"
python3 tools/swf2gfx.py "$raw" "$gfx.$$" "$swf.$$"
mv "$swf.$$" "$swf"
mv "$gfx.$$" "$gfx"
echo "movie: built $swf and $gfx ($(stat -c %s "$gfx") bytes)"
