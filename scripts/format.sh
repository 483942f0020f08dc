#!/usr/bin/env bash
# Formats every .h/.cpp under src sim tools tests bench fuzz with clang-format-14 and
# the root .clang-format.
#
#   scripts/format.sh            rewrites the files in place
#   scripts/format.sh --check    changes nothing; lists the files that would change and
#                                exits 1 if there are any
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

# The same version everywhere: another one formats some constructs differently.
CLANG_FORMAT=${CLANG_FORMAT:-clang-format-14}
mode=format
case "${1:-}" in
  "") ;;
  --check) mode=check ;;
  *)
    echo "usage: scripts/format.sh [--check]" >&2
    exit 2
    ;;
esac
if ! command -v "$CLANG_FORMAT" >/dev/null; then
  echo "format: $CLANG_FORMAT not found (scripts/deps.sh installs it)" >&2
  exit 2
fi

mapfile -d '' files < <(find src sim tools tests bench fuzz -type f \( -name '*.h' -o -name '*.cpp' \) -print0 | sort -z)
if [ "$mode" = format ]; then
  printf '%s\0' "${files[@]}" | xargs -0 -r "$CLANG_FORMAT" -i --style=file
  exit 0
fi

# One warning a file is enough to name it.
mapfile -t differ < <(printf '%s\0' "${files[@]}" |
  xargs -0 -r "$CLANG_FORMAT" --style=file --dry-run --ferror-limit=1 2>&1 |
  sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: warning: code should be clang-formatted.*/\1/p' | sort -u)
if ((${#differ[@]})); then
  echo "format: ${#differ[@]} file(s) not formatted (run scripts/format.sh):"
  printf '  %s\n' "${differ[@]}"
  exit 1
fi
echo "format: all ${#files[@]} files formatted"
