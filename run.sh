#!/usr/bin/env bash
# Builds the suite and starts one of its tools: ./run.sh lexmara|pixvane|vistrel
set -euo pipefail
cd "$(dirname "$0")"
source tools/setup.sh

tool="${1:-}"
case "$tool" in
    lexmara|pixvane|vistrel) ;;
    *) echo "usage: ./run.sh lexmara|pixvane|vistrel" >&2; exit 2 ;;
esac

suite_install_packages
cmake -S . -B build/run -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSUITE_TESTS=OFF >/dev/null
cmake --build build/run --target "${tool}_app"
exec "build/run/$tool/$tool" "${@:2}"
