#!/usr/bin/env bash
# Installs what the menu movie's build and tests need: Haxe, the DejaVu fonts,
# Chromium, Node with npm, Python, and the pinned npm packages of tests/movie.
# Idempotent: installs only what is missing. Source it or run it as root.

_movie_setup() (
  set -euo pipefail
  root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"

  # What must be there, and the Debian package that brings it. Node and npm
  # are looked for as commands: a machine may carry them from another build
  # of nodejs, which Debian's npm package would conflict with.
  local -a need=(
    "command haxe haxe"
    "file /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf fonts-dejavu-core"
    "file /usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf fonts-dejavu-core"
    "file /usr/bin/chromium chromium"
    "command node nodejs"
    "command npm npm"
    "command python3 python3"
  )
  local -a missing=()
  local kind what pkg
  for entry in "${need[@]}"; do
    read -r kind what pkg <<<"$entry"
    case $kind in
      command) command -v "$what" >/dev/null 2>&1 && continue ;;
      file) [[ -e $what ]] && continue ;;
    esac
    [[ " ${missing[*]} " == *" $pkg "* ]] || missing+=("$pkg")
  done
  if ((${#missing[@]})); then
    echo "movie setup: installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  fi

  cd "$root/tests/movie"
  if ! node lock_check.mjs; then
    echo "movie setup: npm ci in tests/movie"
    npm ci --no-audit --no-fund --loglevel=error
  fi
)

_movie_setup
_movie_status=$?
unset -f _movie_setup
if [[ ${BASH_SOURCE[0]} != "$0" ]]; then
  return "$_movie_status"
fi
exit "$_movie_status"
