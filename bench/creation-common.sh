# Shared by the creation benches (sourced): the arguments BUILD_DIR, WORK_DIR
# and RUNS, the tools they need, and the image sets of 93 JPEG images.
#
#   bench_setup NAME [BUILD_DIR] [WORK_DIR] [RUNS] -- EXTRA_TOOL...
# sets build, work, runs, create and make_set, and exits with 2 (naming the
# bench) when a tool is missing.
bench_setup() {
  local name=$1
  shift
  build=$(realpath "${1:-build/release}")
  work=${2:-${TMPDIR:-/tmp}/marnox-bench}
  runs=${3:-3}
  create="$build/cli/marnox-create"
  make_set="$build/bench/make-image-set"
  while [ $# -gt 0 ] && [ "$1" != -- ]; do shift; done
  [ $# -gt 0 ] && shift
  for tool in "$create" "$make_set" "$@"; do
    [ -x "$tool" ] || { echo "$name: $tool is missing" >&2; exit 2; }
  done
}

# The set of 93 JPEG images of WIDTH x HEIGHT in DIR, made once and kept.
ensure_image_set() {
  local set_dir=$1 w=$2 h=$3
  if [ ! -f "$set_dir/.complete" ]; then
    echo "== making the image set in $set_dir"
    rm -rf "$set_dir"
    "$make_set" "$set_dir" 93 "$w" "$h" jpg
    touch "$set_dir/.complete"
  fi
}
