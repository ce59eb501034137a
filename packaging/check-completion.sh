#!/usr/bin/env bash
# check-completion.sh PROGRAM COMPLETION...: fails when an option that
# PROGRAM --help names is missing from one of the completion files, or when
# a file is not valid for its shell.
set -euo pipefail
program=$1
shift
help=$("$program" --help)
longs=$(grep -oE -- '--[a-z][a-z-]*[a-z]' <<<"$help" | sort -u || true)
shorts=$(grep -oE -- '^ +-[a-zA-Z],' <<<"$help" | tr -d ' ,-' | sort -u || true)
[ -n "$longs" ] || { echo "$program --help names no option"; exit 1; }
status=0
for file in "$@"; do
  case $file in
  *.fish) long_form='-l %s' short_form='-s %s' shell=fish ;;
  */_*) long_form='--%s' short_form='-%s' shell=zsh ;;
  *) long_form='--%s' short_form='-%s' shell=bash ;;
  esac
  for name in ${longs//--/} ; do
    # shellcheck disable=SC2059
    word=$(printf -- "$long_form" "$name")
    grep -qE -- "(^|[^a-z-])${word}([^a-z-]|$)" "$file" || { echo "$file: $word is missing"; status=1; }
  done
  for name in $shorts; do
    # shellcheck disable=SC2059
    word=$(printf -- "$short_form" "$name")
    grep -qE -- "(^|[^a-z-])${word}([^a-z-]|$)" "$file" || { echo "$file: $word is missing"; status=1; }
  done
  if command -v "$shell" >/dev/null; then
    "$shell" -n "$file" || { echo "$file: not valid $shell"; status=1; }
  fi
done
exit $status
