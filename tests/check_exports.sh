#!/usr/bin/env bash
# check_exports.sh BINARY NAME...: each NAME is defined in BINARY's dynamic
# symbol table, undecorated.
set -euo pipefail
binary=$1
shift
symbols=$(nm -D --defined-only "$binary" | awk '{print $3}')
status=0
for name in "$@"; do
    if ! grep -qx "$name" <<<"$symbols"; then
        echo "$binary does not export $name" >&2
        status=1
    fi
done
exit $status
