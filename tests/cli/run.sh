#!/usr/bin/env bash
# plinx-sim's command line: tests/cli/run.sh [PLINX_SIM]   (default build/native/bin/plinx-sim)
set -euo pipefail
cd "$(dirname "$0")/../.."
exec python3 tests/cli/cli_test.py "$@"
