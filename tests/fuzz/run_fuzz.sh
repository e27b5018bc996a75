#!/bin/sh
# Builds the settings fuzz target with clang's libFuzzer (the fuzz_settings
# target of a clang build tree configured with MOSAIC_FUZZ) and runs it for a
# bounded time: run_fuzz.sh [seconds, default 60]. Work files, the build tree
# among them, go to $FUZZ_OUT (default /tmp/mosaic-fuzz-settings); a crash
# leaves its input there.
set -eu

seconds=${1:-60}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
out=${FUZZ_OUT:-/tmp/mosaic-fuzz-settings}
mkdir -p "$out/corpus" "$out/seeds"

# Assertions on and little optimisation, so that a fault shows where it is.
CC=clang CXX=clang++ cmake -S "$root" -B "$out/build" -DMOSAIC_FUZZ=ON -DMOSAIC_TESTS=OFF -DMOSAIC_BENCH=OFF \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG="-g -O1" -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" \
  >"$out/configure.log" 2>&1 || { cat "$out/configure.log"; exit 1; }
cmake --build "$out/build" --target fuzz_settings -j"$(nproc)" >"$out/build.log" 2>&1 || { cat "$out/build.log"; exit 1; }

seed() { printf '%s' "$2" > "$out/seeds/$1"; }
seed settings '<settings><movieFolder>movies</movieFolder><columns>8</columns><rows>1</rows></settings>'
seed controls '<controls><SliderFloat_brightness><name>brightness</name><value>0.500000</value></SliderFloat_brightness><SliderFloat_contrast><name>contrast</name><value>1.7</value></SliderFloat_contrast></controls>'
seed both '<settings><columns>4</columns></settings><controls><SliderFloat_brightness><value>-3</value></SliderFloat_brightness></controls>'
seed numbers '<controls><SliderFloat_brightness><value>nan</value></SliderFloat_brightness><SliderFloat_contrast><value>1e999</value></SliderFloat_contrast><x>0x1p3</x><y>-inf</y></controls>'
seed duplicates '<controls><SliderFloat_brightness><value>0.1</value></SliderFloat_brightness><SliderFloat_brightness><value>0.9</value></SliderFloat_brightness></controls>'
seed types '<settings><columns><x>8</x></columns><rows>1<x/></rows></settings>'
seed kinds '<?xml version="1.0" encoding="UTF-8"?><!DOCTYPE s><s a="1" b='"'"'2'"'"'><!-- c --><![CDATA[</s>]]><?pi x?>&amp;&#x41;&#66;</s>'
seed truncated '<settings><columns>8</col'
seed junk '<settings/>junk'
seed strayline '<settings/>
~
'
seed unquoted '<controls v=2><SliderFloat_brightness><value>0.5</value></SliderFloat_brightness></controls>'
seed hiddenends '<r><a>&#x</a>x;<a b="&#x"></a>x;"></a></a></r>'
printf '<settings/>\0\0\0\0' > "$out/seeds/nulpadding"
seed empty ''
printf '\357\273\277<settings><rows>3</rows></settings>' > "$out/seeds/bom"
printf '<a>\303</a>' > "$out/seeds/badutf8"
printf '<?xml \357\273\277version="x><!--"?><a><a>--><r/>' > "$out/seeds/zwnbsp"
head -c 512 /dev/urandom > "$out/seeds/binary"
awk 'BEGIN { for (i = 0; i < 3000; i++) printf "<a>"; for (i = 0; i < 3000; i++) printf "</a>" }' > "$out/seeds/deep"
awk 'BEGIN { for (i = 0; i < 3000; i++) printf "<a><!-- </a> -->" }' > "$out/seeds/deephidden"
awk 'BEGIN { printf "<r>"; for (i = 0; i < 3000; i++) printf "<a>&#x</a>x;"; printf "</r>" }' > "$out/seeds/deepreferences"
awk 'BEGIN { printf "<s n=\""; for (i = 0; i < 20000; i++) printf "x"; printf "\"/>" }' > "$out/seeds/hugeattribute"

# A small stack makes any recursion the gate let through overflow within
# the inputs' size limit, where ASan reports it.
cd "$out"
ulimit -s 1024
"$out/build/tests/fuzz/fuzz_settings" -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 corpus seeds
