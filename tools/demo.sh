#!/usr/bin/env bash
# The demonstration behind "./build.sh demo": creates a sample store under sample/ and updates it
# twice with the real updater in automatic mode, then shows what changed. On a desktop the update
# window shows each run; elsewhere the terminal front end does, and nothing waits for a key. Run
# after the build (build.sh does it).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
repo=$(pwd)
build=${BUILD_DIR:-$repo/build}
sample=$repo/sample
versao=$build/apps/versao/versao
amostra=$build/tools/keldora_amostra
for tool in "$versao" "$amostra"; do
  [ -x "$tool" ] || { echo "falta $tool: rode ./build.sh build" >&2; exit 1; }
done

# A password for the sample's packages only, made here and kept in the sample's settings file.
senha=$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n' | head -c 9)

rm -rf "$sample"
mkdir -p "$sample"
"$amostra" "$sample"
umask 077
cat > "$sample/keldora.ini" <<INI
[unidades]
C = $sample/C
[versao]
senhaPacote = $senha
pastaWindows = C:\\WINDOWS\\
pastaProjeto = C:\\KeldoraProjeto\\
INI
umask 022
export KELDORA_CONFIG=$sample/keldora.ini
loja=$sample/C/LOJA
dados=$sample/C/DADOS

pack() {  # pack FOLDER ZIP BUILT: the package, encrypted with the package password, of files built at BUILT
  rm -f "$2"
  touch -d "$3" "$1"/*
  (cd "$1" && zip -q -P "$senha" "$2" ./*)
}

title() { printf '\n== %s ==\n' "$1"; }

title "Instalação de exemplo em $sample/C"
(cd "$sample/C" && find . -type f | sort)

title "1. versao em modo automático (pacote V_Escritorio.zip com a versão 2026.2)"
pack "$sample/pacote1" "$loja/V_Escritorio.zip" "2 hours ago"
(cd "$loja" && "$versao" X 'C:\LOJA\' </dev/null) || true
started() {  # the restarted program runs on its own: give it a moment to note that it started
  for _ in 1 2 3 4 5 6 7 8 9 10; do grep -q "$1" "$loja/iniciados.txt" 2>/dev/null && break; sleep 0.2; done
  grep "$1" "$loja/iniciados.txt" 2>/dev/null | sed 's/^/-- reiniciado: /' || echo "-- o programa não foi reiniciado"
}
started 2026.2

title "2. versaotmp em modo automático e de atualização (versão 2026.3, com cópia de segurança)"
pack "$sample/pacote2" "$loja/V_Escritorio.zip" "1 hour ago"
echo "-- a entrada reduzida não carrega as classes do framework: por isso avisa que falta o leitor de XML"
(cd "$loja" && "$build/apps/versao/versaotmp" X 'C:\LOJA\' A </dev/null) || true
started 2026.3

title "O que mudou"
show() { [ -f "$1" ] && cat "$1" || echo "(não existe: $1)"; }
echo "-- ATUALIZACAO.TXT (uma linha por executável substituído):"
show "$dados/ATUALIZACAO.TXT"; echo
echo "-- executáveis e cópias .OLD:"
for f in "$loja"/Escritorio.exe "$loja"/Escritorio.OLD; do
  printf '   %s: %s\n' "$(basename "$f")" "$(grep -o 'Escritorio [0-9.]*' "$f" 2>/dev/null || echo '(não existe)')"
done
echo "-- cópia de segurança dos dados na pasta do Windows:"
found=0
for b in "$sample"/C/WINDOWS/V*.WMF; do
  [ -e "$b" ] || continue
  found=1; echo "   $(basename "$b")"; unzip -Z1 "$b" | sort | sed 's/^/      /'
done
[ $found -eq 1 ] || echo "   (nenhuma)"
echo "-- relatório personalizado mantido na pasta de dados, o do pacote em RELATORIO, o anterior em RelatorioAnterior:"
for f in RELVENDAS.FRX RELATORIO/RELVENDAS.FRX RelatorioAnterior/RELVENDAS.FRX; do
  printf '   %-33s %s\n' "$f:" "$(show "$dados/$f")"
done
echo "-- tabelas do pacote em OUTROS, nunca sobre as tabelas em uso:"
ls "$dados/OUTROS" 2>/dev/null | sed 's/^/   /' || true
echo "-- pacote usado removido:"
ls "$loja"/V_*.zip 2>/dev/null || echo "   nenhum pacote na pasta de instalação"

title "3. versao restaurar: a versão anterior de volta (executável e relatórios, lidos de ATUALIZACAO.LOG)"
(cd "$loja" && "$versao" restaurar 'C:\LOJA\' </dev/null) || true
printf '   Escritorio.exe: %s\n' "$(grep -o 'Escritorio [0-9.]*' "$loja/Escritorio.exe" 2>/dev/null || echo '(não existe)')"
echo "-- ATUALIZACAO.LOG (o diário de cada atualização e da restauração):"
iconv -f WINDOWS-1252 -t UTF-8 "$dados/ATUALIZACAO.LOG" 2>/dev/null | sed 's/^/   /' || true
