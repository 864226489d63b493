#!/usr/bin/env bash
# cmake --install of the host tree into a temporary prefix: the installed
# set is Debian's layout, the installed tarvex-sfx works with no --stub (see
# lib.sh), and its manual page is clean and names every command and option
# the tool's own help lists.
# usage: prefix.sh SOURCE_DIR HOST_BUILD_DIR BIN_DIR
set -euo pipefail
SRC=$1 HOST=$2 BIN=$3
source "$SRC/tests/install/lib.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/tarvex-install-XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"

cmake --install "$HOST" --prefix "$prefix" >/dev/null
installed=$(cd "$prefix" && find . -type f | sort)
[ "$installed" = "./bin/tarvex-sfx
./share/doc/tarvex-sfx/README.md
./share/doc/tarvex-sfx/copyright
./share/man/man1/tarvex-sfx.1.gz
./share/tarvex/tarvex-stub.exe" ] || fail "installed: $installed"

# The manual page: no formatter warnings, and every command of --help and
# every option of each command's --help in the page.
page=$(zcat "$prefix/share/man/man1/tarvex-sfx.1.gz" | groff -man -Tascii -P-cbu -ww 2>"$work/warnings")
[ ! -s "$work/warnings" ] || fail "the manual page has warnings: $(cat "$work/warnings")"
tool="$prefix/bin/tarvex-sfx"
commands=$("$tool" --help | sed -n '/^Commands:/,/^$/s/^  \([a-z][a-z-]*\) .*/\1/p')
[ -n "$commands" ] || fail "no commands in tarvex-sfx --help"
for command in $commands; do
  grep -q "^       $command " <<<"$page" || fail "the manual page does not describe the command $command"
  for option in $("$tool" "$command" --help | sed -n 's/^  *\(-[-a-z]*\).*/\1/p' | sort -u); do
    grep -q -- "$option\b" <<<"$page" || fail "the manual page does not name $command's option $option"
  done
done

check_copyright "$prefix/share/doc/tarvex-sfx/copyright"
check_installed_tool "$prefix" "$work"
echo "installed into a prefix: ok"
