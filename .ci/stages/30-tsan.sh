#!/usr/bin/env bash
# ThreadSanitizer: only the threads tests (eight threads canonicalizing at
# once; eight verifying with one key set, and ordelsig's batch with eight
# workers), to keep the stage short.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j"$(nproc)"
ctest --preset tsan
