#!/usr/bin/env bash
# The Windows downloads are the same bytes wherever and whenever they are
# built: builds them a second time from a second copy of this tree, at
# another path of another depth, under another user's umask, time zone and
# locale, and compares the two byte for byte.  Fails naming each file that
# differs (and, for the zip, the entries inside it that differ).
#
#   tests/reproducible/windows.sh      after scripts/windows.sh has built build/windows/dist/
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
first="$root/build/windows/dist"
if [ ! -f "$first/SHA256SUMS" ]; then
  echo "reproducible: no downloads in $first; run scripts/windows.sh first" >&2
  exit 1
fi

work="$(mktemp -d /tmp/numvella-again.XXXXXX)"
trap 'rm -rf "$work"' EXIT
second="$work/另一个/folder/numvella"
mkdir -p "$(dirname "$second")"
git clone -q --no-hardlinks "$root" "$second"
# The first tree's uncommitted changes come along, so that both builds start
# from the same source; the commit, and so the time the build records, is
# the same.
(cd "$root" && git diff HEAD --binary) >"$work/changes.diff"
if [ -s "$work/changes.diff" ]; then
  git -C "$second" apply --whitespace=nowarn "$work/changes.diff"
fi

echo "Building the Windows downloads again in $second"
(
  cd "$second"
  umask 077
  unset SOURCE_DATE_EPOCH
  TZ=America/St_Johns LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8 nice scripts/windows.sh >"$work/build.log" 2>&1
) || { tail -30 "$work/build.log" >&2; echo "reproducible: the second build failed" >&2; exit 1; }

again="$second/build/windows/dist"
status=0
for path in "$first"/* "$again"/*; do
  name="$(basename "$path")"
  if [ ! -f "$first/$name" ] || [ ! -f "$again/$name" ]; then
    echo "DIFFERS: $name is in one build and not the other" >&2
    status=1
  fi
done
for path in "$first"/*; do
  name="$(basename "$path")"
  [ -f "$again/$name" ] || continue
  if ! cmp -s "$path" "$again/$name"; then
    echo "DIFFERS: $name ($(cmp -l "$path" "$again/$name" 2>/dev/null | wc -l) bytes)" >&2
    status=1
    if [[ "$name" == *.zip ]]; then
      mkdir -p "$work/one" "$work/two"
      (cd "$work/one" && unzip -qo "$path")
      (cd "$work/two" && unzip -qo "$again/$name")
      diff -rq "$work/one" "$work/two" | sed 's/^/  inside: /' >&2 || true
      rm -rf "$work/one" "$work/two"
    fi
  fi
done
if [ "$status" -ne 0 ]; then
  echo "reproducible: the two builds differ" >&2
  exit 1
fi
echo "Reproducible: both builds gave the same bytes"
sed 's/^/  /' "$first/SHA256SUMS"
