#!/usr/bin/env bash
# Fails when a C++ file changed by the commits under test, or changed and not
# yet committed, is not as clang-format would write it. Only changed files are
# checked, so a file is formatted when it is next touched and history stays
# readable.
set -euo pipefail
cd "$(dirname "$0")/.."

if ! git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  echo "format-check: not a git work tree, nothing to compare; skipped"
  exit 0
fi
cd "$(git rev-parse --show-toplevel)"
if ! command -v clang-format >/dev/null; then
  echo "format-check: clang-format is missing (scripts/setup.sh installs it)" >&2
  exit 1
fi

# The commits under test: those of a branch since it left origin/main, or the
# last commit alone (all a merge brought, for a merge) when there is no
# origin/main or HEAD is already on it.
base=""
if git rev-parse -q --verify origin/main >/dev/null; then
  base=$(git merge-base HEAD origin/main || true)
fi
if [[ -z $base || $base == $(git rev-parse HEAD) ]]; then
  base=$(git rev-parse -q --verify 'HEAD^1' || true)
fi

changed=()
if [[ -n $base ]]; then
  while IFS= read -r -d '' f; do changed+=("$f"); done \
    < <(git diff -z --name-only --no-renames "$base" HEAD -- '*.cpp' '*.h')
else
  echo "format-check: HEAD has no parent here (a shallow clone?); checking uncommitted changes only"
fi
while IFS= read -r -d '' f; do changed+=("$f"); done \
  < <(git diff -z --name-only --no-renames HEAD -- '*.cpp' '*.h'
      git ls-files -z --others --exclude-standard -- '*.cpp' '*.h')

offending=()
declare -A seen=()
for f in "${changed[@]}"; do
  [[ -f $f && -z ${seen[$f]:-} ]] || continue  # deleted since, or listed twice
  seen[$f]=1
  clang-format --dry-run -Werror "$f" >/dev/null 2>&1 || offending+=("$f")
done

if ((${#offending[@]})); then
  echo "format-check: not clang-formatted (clang-format -i FILE fixes it):" >&2
  printf '  %s\n' "${offending[@]}" >&2
  exit 1
fi
echo "format-check: ${#seen[@]} changed C++ file(s) formatted"
