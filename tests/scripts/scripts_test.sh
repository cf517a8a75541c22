#!/usr/bin/env bash
# The scripts a newcomer runs first, against stand-ins for the build and package tools put first
# on the PATH: nothing is built or installed. Usage: scripts_test.sh CASE; exit status 0 is a pass.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
tools=$(mktemp -d)
trap 'rm -rf "$tools"' EXIT
export PATH="$tools:$PATH"

fail() {
  echo "FAILED: $*" >&2
  echo "--- standard output" >&2
  cat "$tools/out" >&2
  echo "--- standard error" >&2
  cat "$tools/err" >&2
  exit 1
}

tool() {  # tool NAME BODY: a stand-in for NAME, a bash script
  printf '#!/usr/bin/env bash\n%s\n' "$2" >"$tools/$1"
  chmod +x "$tools/$1"
}

# dpkg-query answering for every package: "installed" or "missing".
packages_are() {
  if [ "$1" = installed ]; then
    tool dpkg-query 'printf "install ok installed"'
  else
    tool dpkg-query 'exit 1'
  fi
}

# As a user that is not root, whose sudo starts commands with a bare environment.
not_root() {
  tool id '[ "$1" = -u ] && echo 1000 || exec /usr/bin/id "$@"'
  tool sudo 'exec env -i PATH="$PATH" "$@"'
}

case "${1:-}" in
  RunShowsTheCompilersErrorsAndBuildsOnlyTheApp)
    # A compiler error, which ninja prints on standard output, must reach the person; standard
    # output stays the app's.
    packages_are installed
    tool cmake 'echo "$*" >>"'"$tools"'/cmake-calls"
if [ "$1" = --build ]; then
  echo "AppDelegate.cpp:28:14: error: expected ; before }"
  echo "ninja: build stopped: subcommand failed."
  exit 1
fi'
    status=0
    "$source_dir/scripts/run" </dev/null >"$tools/out" 2>"$tools/err" || status=$?
    [ "$status" -ne 0 ] || fail "run went on after a failed build"
    [ ! -s "$tools/out" ] || fail "the build wrote on the app's standard output"
    grep -q "AppDelegate.cpp:28:14: error: expected ; before }" "$tools/err" ||
      fail "the compiler's error was not shown"
    grep -qx -- "--build build --target BrindlemartV3" "$tools/cmake-calls" ||
      fail "run did not build the app alone: $(cat "$tools/cmake-calls")"
    ;;

  SetupIsQuietWhenAptGetSucceeds)
    packages_are missing
    not_root
    # A package's configuration would ask its question unless told there is nobody to answer.
    tool apt-get 'echo "Reading package lists... Setting up $*"
echo "debconf: delaying package configuration, since apt-utils is not installed" >&2
[ "${DEBIAN_FRONTEND:-}" = noninteractive ] || { echo "a question waits for an answer" >&2; exit 1; }'
    status=0
    "$source_dir/scripts/setup" </dev/null >"$tools/out" 2>"$tools/err" || status=$?
    [ "$status" -eq 0 ] || fail "setup failed"
    [ ! -s "$tools/out" ] || fail "setup wrote on standard output"
    [ "$(wc -l <"$tools/err")" -eq 2 ] && grep -q "^setup: installing .*cmake" "$tools/err" ||
      fail "setup said more (or other) than what it installs and that it is done"
    ;;

  SetupShowsAptGetsOutputWhenItFails)
    packages_are missing
    not_root
    tool apt-get '[ "$1" = update ] && exit 0
echo "E: Unable to locate package libjavascriptcoregtk-4.1-dev" >&2
exit 100'
    status=0
    "$source_dir/scripts/setup" </dev/null >"$tools/out" 2>"$tools/err" || status=$?
    [ "$status" -ne 0 ] || fail "setup succeeded though apt-get failed"
    grep -q "E: Unable to locate package libjavascriptcoregtk-4.1-dev" "$tools/err" ||
      fail "apt-get's error was not shown"
    ;;

  *)
    echo "usage: $0 CASE" >&2
    exit 2
    ;;
esac
