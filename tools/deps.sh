#!/bin/sh
# deps.sh GROUP... — install the Debian packages of the named groups (tools/packages.txt)
# that are missing. As root this runs apt-get; otherwise it prints the apt-get line and fails.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
missing=
for group in "$@"; do
  for pkg in $(awk -v g="$group" '$1 == g { print $2 }' "$here/packages.txt"); do
    dpkg-query -W -f='${Status}\n' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing="$missing $pkg"
  done
done
[ -z "$missing" ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
  echo "deps: missing packages; run: sudo apt-get install -y$missing" >&2
  exit 1
fi
echo "deps: installing$missing"
export DEBIAN_FRONTEND=noninteractive
apt-get -o DPkg::Lock::Timeout=600 update -qq
apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends $missing >/dev/null
