# The Debian packages the build, the tests and the demo need.  Sourced by
# scripts/test and scripts/demo.
KORVADEX_PACKAGES=(
  build-essential cmake pkg-config
  libgtest-dev libgmock-dev
  libsnmp-dev snmpd snmp python3 python3-pysnmp4
  apache2 apache2-utils
  opensp w3c-sgml-lib
  curl chromium
  debhelper lintian
  # the load test's HTTP load generator
  wrk
  # the package test's clean Debian root
  mmdebstrap
  # the state store's engines (SQLite, and Redis for several web servers)
  libsqlite3-dev libhiredis-dev
  # a viewer whose clock runs ahead, for stored answers after the clock
  # was set back
  libfaketime
)
# Web servers the tests start themselves on loopback ports.  Debian starts
# and enables their services on port 80 when it installs them, where they
# would clash with Apache and with each other: they are installed with
# their start refused (a policy-rc.d for the time of the installation, when
# the machine has none) and their services disabled afterwards, so that a
# reboot does not start them either.
# Nagios (the check's test runs its own on a private configuration) and
# Redis (the tests start their own redis-server on a free loopback port)
# are kept from starting their system services the same way.
KORVADEX_QUIET_SERVERS=(lighttpd nginx fcgiwrap nagios4-core redis-server)
# The services of those that listen on a port of their own (80, Redis's
# 6379), and Nagios's, each as package:service.
KORVADEX_QUIET_SERVICES=(lighttpd:lighttpd nginx:nginx nagios4-core:nagios4 redis-server:redis-server)

# True when Debian package $1 is installed.
package_installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}

# Installs the missing ones of KORVADEX_QUIET_SERVERS without starting them,
# and disables the services of those it installed.
ensure_quiet_servers() {
  local missing=() p policy=/usr/sbin/policy-rc.d made_policy=0
  for p in "${KORVADEX_QUIET_SERVERS[@]}"; do
    package_installed "$p" || missing+=("$p")
  done
  [ ${#missing[@]} -gt 0 ] || return 0
  echo "Installing (not started): ${missing[*]}"
  if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\n# KORVADEX scripts/test: no service starts while it installs.\nexit 101\n' >"$policy"
    chmod 0755 "$policy"
    made_policy=1
  fi
  local status=0
  # The policy goes with the install, however it ends (Ctrl-C included).
  (
    trap '[ "$made_policy" = 0 ] || rm -f "$policy"' EXIT
    trap 'exit 130' INT TERM
    apt-get update -qq &&
      DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
        "${missing[@]}" >/dev/null
  ) || status=$?
  local entry service
  for entry in "${KORVADEX_QUIET_SERVICES[@]}"; do
    p=${entry%%:*}
    service=${entry#*:}
    # Also after a failed install: what did get installed stays quiet.
    if [[ " ${missing[*]} " == *" $p "* ]] && package_installed "$p"; then
      # systemctl disables the unit and the init script alike, also where
      # systemd is not running.
      if command -v systemctl >/dev/null; then
        systemctl disable --quiet "$service" >/dev/null 2>&1 || true
      else
        update-rc.d "$service" disable >/dev/null 2>&1 || true
      fi
    fi
  done
  return "$status"
}

# Installs whatever of KORVADEX_PACKAGES (and any extra names given) is
# missing; needs root when something is missing.
ensure_packages() {
  local missing=()
  local p
  for p in "${KORVADEX_PACKAGES[@]}" "$@"; do
    package_installed "$p" || missing+=("$p")
  done
  # Node.js may come from Debian or from elsewhere; only its commands count.
  if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
    missing+=(nodejs npm)
  fi
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  fi
  ensure_quiet_servers
}
