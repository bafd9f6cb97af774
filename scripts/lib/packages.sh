# shellcheck shell=bash
# Installing Debian packages, and doing as root what only root may do.
# Sourced, not run.
#
#   as_root COMMAND [ARGUMENTS...]
#       Runs the command as root: directly when this script already is
#       root, through sudo otherwise.
#
#   packages_install PACKAGE...
#       Installs those of the packages that are not installed yet, quietly,
#       and without recommended packages.  Says which on standard error;
#       says and does nothing when every one is there, so that a second run
#       stays quick and silent.

as_root() {
  if [ "$(id -u)" -eq 0 ]; then
    "$@"
  else
    sudo "$@"
  fi
}

packages_install() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}" >&2
  as_root apt-get update -qq
  # Through env: sudo would drop a variable set in front of it.
  as_root env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}
