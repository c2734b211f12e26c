#!/usr/bin/env bash
# Every C++ file of the tree in the style of .clang-format; names each file that is not.
set -uo pipefail
cd "$(dirname "$0")/../.."
passed=0 failed=0
while IFS= read -r f; do
  if clang-format --dry-run -Werror "$f" > /dev/null 2>&1; then
    passed=$((passed + 1))
  else
    echo "FAIL: $f is not formatted (clang-format -i $f)"
    failed=$((failed + 1))
  fi
done < <(git ls-files '*.cpp' '*.h')
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
