#!/usr/bin/env bash
set -euo pipefail
: "${CORVALE_RENDER:?}"
echo "cli tests: none yet"
