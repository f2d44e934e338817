#!/usr/bin/env bash
# Style checks the test command runs before building: includes run only
# downwards through the layers of src/, and every C++ file is formatted as
# .clang-format says (run scripts/format.sh to format them).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
python3 scripts/check-layers.py
mapfile -t files < <(git ls-files '*.cpp' '*.hpp' '*.h' '*.cc')
if ! clang-format-14 --dry-run --Werror "${files[@]}" 2>/tmp/tarnvik-format.$$; then
  grep -E '^[^ ].*: (error|warning):' /tmp/tarnvik-format.$$ | cut -d: -f1 | sort -u | sed 's/^/not formatted: /'
  rm -f /tmp/tarnvik-format.$$
  echo "C++ format: run scripts/format.sh"
  exit 1
fi
rm -f /tmp/tarnvik-format.$$
echo "C++ format: ${#files[@]} files formatted"
