# The Debian packages the build, the tests and the demo need.  Sourced by
# scripts/test and scripts/demo.
KORVADEX_PACKAGES=(
  build-essential cmake pkg-config
  libgtest-dev libgmock-dev
  libsnmp-dev snmpd snmp
  apache2 apache2-utils
  opensp w3c-sgml-lib
  curl chromium
)

# Installs whatever of KORVADEX_PACKAGES (and any extra names given) is
# missing; needs root when something is missing.
ensure_packages() {
  local missing=()
  local p
  for p in "${KORVADEX_PACKAGES[@]}" "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" ||
      missing+=("$p")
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
}
