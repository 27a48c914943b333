# Shared shell functions for the scripts in scripts/. Source this file from bash.

# Packages the build, the tests and the demo need on Debian 12.
CORRIMAR_PACKAGES=(
    build-essential cmake g++ pkg-config libgtest-dev libssl-dev openssl
    unixodbc unixodbc-dev odbcinst
    postgresql-15 postgresql-client-15 libpq-dev
    python3-pyodbc
    libqt5sql5-odbc python3-pyqt5.qtsql
    libdbd-odbc-perl
    php-cli php-odbc
    iodbc libiodbc2
)

# The driver's section name in odbcinst.ini.
CORRIMAR_DRIVER_NAME="Tarnwell Corrimar"

log() { printf '==> %s\n' "$*" >&2; }
die() { printf 'error: %s\n' "$*" >&2; exit 1; }

# The repository root, found from the location of this file.
repo_root() { (cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd); }

build_jobs() { nproc 2>/dev/null || echo 2; }

package_installed() {
    [ "$(dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null)" = installed ]
}

# Installs whichever of CORRIMAR_PACKAGES is missing. The package lists are
# refreshed only when an install fails.
ensure_packages() {
    local missing=() pkg
    for pkg in "${CORRIMAR_PACKAGES[@]}"; do
        package_installed "$pkg" || missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    [ "$(id -u)" -eq 0 ] || die "missing packages (install them as root): ${missing[*]}"

    # The test server is a private cluster; keep the PostgreSQL package from
    # creating and starting a system-wide one on first install.
    if ! package_installed postgresql-15 && [ ! -e /etc/postgresql-common/createcluster.d/corrimar.conf ]; then
        mkdir -p /etc/postgresql-common/createcluster.d
        echo 'create_main_cluster = false' > /etc/postgresql-common/createcluster.d/corrimar.conf
    fi

    log "installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    if ! apt-get install -y --no-install-recommends "${missing[@]}"; then
        log "install failed; refreshing the package lists and retrying"
        apt-get update
        apt-get install -y --no-install-recommends "${missing[@]}"
    fi
}

# cmake_configure <build dir> [cmake options...]
cmake_configure() {
    local dir=$1; shift
    log "configuring $dir $*"
    cmake -S "$(repo_root)" -B "$dir" "$@" >/dev/null
}

# cmake_compile <build dir> [targets...]: builds the given targets, or all.
cmake_compile() {
    local dir=$1; shift
    local targets=()
    [ $# -gt 0 ] && targets=(--target "$@")
    log "building $dir ${*:-(all targets)}"
    cmake --build "$dir" -j"$(build_jobs)" "${targets[@]}"
}

# odbc_dsn_write <file> <dsn>: defines <dsn> in <file> (an odbc.ini) for the TLS-only SCRAM
# role of the running test server, naming the driver by its registered name. Needs the
# variables of the fixture's environment file.
odbc_dsn_write() {
    local file=$1 dsn=$2
    cat > "$file" <<INI
[$dsn]
Description=Corrimar test server, SCRAM-SHA-256 over TLS
Driver=$CORRIMAR_DRIVER_NAME
Server=$CORRIMAR_TEST_HOST
Port=$CORRIMAR_TEST_PORT
Database=$CORRIMAR_TEST_DB
User=$CORRIMAR_TEST_USER_SCRAM_TLS
Password=$CORRIMAR_TEST_PWD_SCRAM_TLS
Encrypt=1
CertificateRoot=$CORRIMAR_TEST_CA
INI
}

# odbc_config_write <dir> <driver library> <setup library> <dsn>
# Registers the driver in <dir>/odbcinst.ini with odbcinst from a template,
# defines <dsn> in <dir>/odbc.ini (odbc_dsn_write), and exports ODBCSYSINI and
# ODBCINI so that the driver manager reads these files.
odbc_config_write() {
    local dir=$1 driver=$2 setup=$3 dsn=$4
    mkdir -p "$dir"
    rm -f "$dir/odbcinst.ini" "$dir/odbc.ini"
    export ODBCSYSINI=$dir
    export ODBCINI=$dir/odbc.ini

    cat > "$dir/driver-template.ini" <<INI
[$CORRIMAR_DRIVER_NAME]
Description=Corrimar ODBC driver for PostgreSQL
Driver=$driver
Setup=$setup
INI
    odbcinst -i -d -f "$dir/driver-template.ini" >/dev/null \
        || die "odbcinst could not register the driver"
    odbc_dsn_write "$dir/odbc.ini" "$dsn"
}

# soak_run <build dir> <seconds> <threads>: the soak program of that build against the running
# fixture server, with that build's driver. AddressSanitizer keeps freed memory aside for a
# while (its quarantine); a small quarantine lets the peak-memory check see the driver's own
# use.
# ThreadSanitizer's own memory grows through a run, so its build checks rows and races only.
soak_run() {
    local dir=$1 seconds=$2 threads=$3 memory=--check-memory
    log "soak: $threads threads for $seconds s with $(basename "$dir")"
    case "$dir" in *tsan*) memory=--no-memory-check ;; esac
    CORRIMAR_ASAN_DRIVER="$dir/libcorrimar.so" ASAN_OPTIONS=detect_leaks=1:quarantine_size_mb=8 \
        TSAN_OPTIONS="halt_on_error=1 suppressions=$(repo_root)/tests/soak/tsan.supp" \
        "$dir/tests/corrimar_soak" "$seconds" "$threads" "$memory"
}
