#!/usr/bin/env bash
# inflate: one raw DEFLATE stream of at least 100 MB of this machine's files
# (/usr/include text, /usr/bin programs and /usr/lib libraries, about 300 MB
# of files), decoded in process by
# inflate_raw, zlib and libdeflate. Target: ratio <= 1.0 against zlib.
set -euo pipefail
build=$1
"$build/bench/inflate/bench_inflate" 300
