# Sourced by the scripts that run Windows programs: a private Wine prefix for
# this run under the Chinese locale, its wineserver ended when the script ends.
# Callers may set WINEPREFIX to keep a prefix between runs.
export LANG=zh_CN.UTF-8
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64

# Every Wine program is started through "setarch --addr-no-randomize", by the
# "wine" of scripts/wine-bin, first on PATH from here on. Debian's Wine has
# no preloader: the loader's C heap is already there when Wine maps the page
# that every Windows process has at 0x7FFE0000, and the kernel starts that
# heap anywhere in the gigabyte above the loader. One start in several
# thousand found the page taken: the program ended after a few milliseconds
# with exit code 1 and, as WINEDEBUG=-all hides "failed to map the shared
# user data: c0000018", without a word. Without randomisation the heap starts
# right after the loader, far below that page, in every start; programs that
# Wine starts from there inherit the setting.
PATH="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/wine-bin:$PATH"

# A Windows process caught between its creation and its wineserver's end can
# hang on without a server: every process of this prefix is ended as well.
varne_end_prefix_processes() {
  local environ pid
  for environ in /proc/[0-9]*/environ; do
    if grep -qzxF "WINEPREFIX=$WINEPREFIX" "$environ" 2>/dev/null; then
      pid=${environ#/proc/}
      kill -9 "${pid%/environ}" 2>/dev/null || true
    fi
  done
}

varne_wine_end() {
  timeout 30 wineserver -k >/dev/null 2>&1 || true
  if [ -n "${VARNE_OWN_PREFIX:-}" ]; then
    varne_end_prefix_processes
    rm -rf "$WINEPREFIX"
  fi
}

if [ -z "${WINEPREFIX:-}" ]; then
  WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/varne-wine.XXXXXX")
  export WINEPREFIX VARNE_OWN_PREFIX=1
fi
trap varne_wine_end EXIT
"$(dirname "${BASH_SOURCE[0]}")/boot-prefix"
# Keep one wineserver for the whole run instead of one per program: a server
# that ends when idle can end just as the next program connects to it, which
# then dies with "wine client error". A running server is not made persistent
# by "wineserver -p": wait for the boot's server to end, then start one.
timeout 60 wineserver -w >/dev/null 2>&1 || true
timeout 30 wineserver -p >/dev/null 2>&1 || true
# The prefix's system processes end when no other program runs, and the next
# program starts them again, handing them its output pipes, on which a caller
# that reads to the end (ctest) would then wait. A command interpreter that
# waits on its input keeps them up until the script ends.
exec {varne_keeper}> >(exec wine cmd.exe /k >/dev/null 2>&1)

# Every GBK text is silently wrong under any other code page: stop here.
varne_check_code_page() {
  local acp
  acp=$(timeout 60 wine "$1" | tr -d '\r\n')
  if [ "$acp" != 936 ]; then
    echo "Wine's ANSI code page is '$acp', not 936: is the zh_CN.UTF-8 locale generated?" >&2
    return 1
  fi
}
