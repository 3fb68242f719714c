#!/usr/bin/env bash
# ThreadSanitizer: only the threads test (eight threads canonicalizing at
# once), to keep the stage short.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j"$(nproc)"
ctest --preset tsan
