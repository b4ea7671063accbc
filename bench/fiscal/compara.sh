#!/bin/sh
# The product-table annex for 100,000 products against writing the same bytes and signing them
# once: best of five runs of each, then the ratios of time and of peak memory; and the older
# product-table annex and the stock annex over the same products.
set -e
bin=${1:-build/bench/bench_fiscal}
pasta=$(mktemp -d)
trap 'rm -rf "$pasta"' EXIT
"$bin" prepara "$pasta"
melhor() {
  for i in 1 2 3 4 5; do "$bin" "$1" "$pasta"; done | sort -k2 -n | head -1
}
a=$(melhor anexo)
p=$(melhor piso)
echo "$a"
echo "$p"
echo "$a $p" | awk '{ printf "tempo %.2fx, memoria %.2fx\n", $2 / $5, $3 / $6 }'
melhor anexoI
melhor anexoIV
