#!/usr/bin/env bash
# Prints how many build jobs to run: the CPUs this process may use (its CPU
# affinity, as nproc counts it, and a cgroup's CPU quota when it is lower),
# capped by MARNOX_JOBS when that is set.
set -euo pipefail
cpus=$(nproc)
if [ -r /sys/fs/cgroup/cpu.max ]; then
  read -r quota period </sys/fs/cgroup/cpu.max || true
  if [ "${quota:-max}" != max ] && [ "${period:-0}" -gt 0 ]; then
    allowed=$(((quota + period - 1) / period))
    [ "$allowed" -lt "$cpus" ] && cpus=$allowed
  fi
fi
if [ -n "${MARNOX_JOBS:-}" ]; then
  case $MARNOX_JOBS in
  '' | *[!0-9]* | 0)
    echo "MARNOX_JOBS must be a whole number of build jobs, 1 or more (it is '$MARNOX_JOBS')" >&2
    exit 2
    ;;
  esac
  [ "$MARNOX_JOBS" -lt "$cpus" ] && cpus=$MARNOX_JOBS
fi
echo "$cpus"
