#!/usr/bin/env bash
# Layer rules that the include scopes cannot see, read from the product's
# sources: usage: layer_rules.sh SOURCE_DIR [RULE]. Every offending line is
# printed as file:line under its rule; tests/, tools/ and bench/ are exempt.
set -uo pipefail
cd "${1:?usage: layer_rules.sh SOURCE_DIR [RULE]}" || exit 2
only=${2:-}
failed=0
known=0

# rule NAME WHY PATTERN FOLDER...: fails naming each line of the folders' C++
# files that matches the extended regular expression, comment lines aside.
rule() {
  local name=$1 why=$2 pattern=$3
  shift 3
  [[ -z $only || $only == "$name" ]] || return 0
  known=1
  local found
  found=$(grep -rnsE --include='*.cpp' --include='*.h' -- "$pattern" "$@" | grep -vE '^[^:]*:[0-9]+:[[:space:]]*//')
  if [[ -n $found ]]; then
    printf '%s: %s\n%s\n' "$name" "$why" "$found"
    failed=1
  fi
}

rule CurlStaysInNet \
  "libcurl is net/'s business: above it a transfer is a bool, a body and a status, never a curl handle or code" \
  '#[[:space:]]*include[[:space:]]*[<"]curl/|\bCURL[A-Za-z0-9_]*\b|\bcurl_[A-Za-z0-9_]+' \
  platform core assets update account ui app

rule ExitOnlyInAppAndPlatform \
  "only app/ decides that the process ends (platform/ carries it out), so no layer below skips its owners' clean-up" \
  '(^|[^A-Za-z0-9_.>])(std::|::)?(_exit|_Exit|exit|quick_exit)[[:space:]]*\(' \
  core assets net update account ui

rule PosixHeadersOnlyInPlatform \
  "files, descriptors and processes go through platform/, the one layer that knows it runs on Linux" \
  '#[[:space:]]*include[[:space:]]*[<"](sys/stat|fcntl|unistd)\.h[>"]' \
  core assets net update account ui app

if ((!known)); then
  echo "layer_rules.sh: no rule named '$only'" >&2
  exit 2
fi
exit "$failed"
