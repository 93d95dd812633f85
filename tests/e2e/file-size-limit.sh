# Sourced by bash (BASH_ENV) before the end-to-end tests start: files written
# by the test process may not grow beyond 4 MB, which makes a large CLIP: save
# fail like a full disk. Writes past the limit then fail instead of raising
# SIGXFSZ. The Wine prefix's registry (under 2 MB) stays well inside the limit.
trap '' XFSZ
ulimit -f 4096 2>/dev/null && export VANTORLE_FILE_SIZE_LIMIT=4194304
