# Shared by the scripts in this folder: finds the checkout and installs what is missing.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

die() {
  echo "$*" >&2
  exit 1
}

# Whether a package is installed, or provided by one that is (Node.js builds that bundle npm).
is_installed() {
  grep -qxF "$1" <<<"$installed"
}

# Runs apt-get without questions, and without letting a package start its service.
apt_install() {
  local as_root=() policy=/usr/sbin/policy-rc.d status=0
  [[ $EUID == 0 ]] || as_root=(sudo)
  if [[ -e $policy ]]; then
    policy=
  else
    printf '#!/bin/sh\nexit 101\n' | "${as_root[@]}" install -m 755 /dev/stdin "$policy"
  fi
  "${as_root[@]}" apt-get update -qq &&
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -qq -y --no-install-recommends "$@" ||
    status=$?
  [[ -z $policy ]] || "${as_root[@]}" rm -f "$policy"
  return $status
}

# install_packages LIST...: makes sure of the packages in scripts/packages/LIST.txt.
install_packages() {
  local list package installed wanted=() missing=()
  for list in "$@"; do
    mapfile -t -O "${#wanted[@]}" wanted < <(sed -e 's/ *#.*//' -e '/^$/d' "$root/scripts/packages/$list.txt")
  done
  if ! command -v dpkg-query >/dev/null; then
    echo "This is not Debian. Going on, but the equivalents of these packages are needed: ${wanted[*]}" >&2
    return
  fi
  installed=$(dpkg-query -W -f '${db:Status-Status} ${Package},${Provides}\n' |
    sed -n 's/^installed //p' | tr ',' '\n' | awk '{print $1}')
  for package in "${wanted[@]}"; do
    is_installed "$package" || missing+=("$package")
  done
  ((${#missing[@]})) || return 0
  grep -qx 'VERSION_CODENAME=bookworm' /etc/os-release || die "Please install these packages first: ${missing[*]}"
  echo "Installing ${missing[*]}" >&2
  apt_install "${missing[@]}" >&2
}

# install_node_modules FOLDER: runs npm ci there unless its lock file is already installed.
install_node_modules() {
  [[ $1/node_modules/.package-lock.json -nt $1/package-lock.json ]] ||
    (cd "$1" && npm ci --ignore-scripts --no-audit --no-fund >&2)
}
