# The Debian package: building it from a build tree, installing it as a user would, and the
# check that it registers and unregisters the driver. Source after common.sh.

CORRIMAR_PACKAGE=odbc-corrimar

# package_build <build dir>: the package of the libraries built there (the tree must be
# configured with -DCMAKE_INSTALL_PREFIX=/usr). Prints the path of the .deb.
package_build() {
    local dir=$1
    cmake_compile "$dir" corrimar corrimarS >&2
    rm -f "$dir"/${CORRIMAR_PACKAGE}_*.deb
    (cd "$dir" && cpack -G DEB >/dev/null) || die "cpack could not build the package"
    local deb
    deb=$(ls "$dir"/${CORRIMAR_PACKAGE}_*.deb 2>/dev/null | head -n 1)
    [ -n "$deb" ] || die "cpack made no package in $dir"
    printf '%s\n' "$deb"
}

# package_install <deb>: installs the package and whatever it depends on.
package_install() {
    [ "$(id -u)" -eq 0 ] || die "installing the package needs root"
    log "installing $(basename "$1")"
    # The package registers the driver in the system's odbcinst.ini, not in one a caller's
    # ODBCSYSINI names.
    # dpkg installs the file even when the same version is installed already (a rebuilt
    # package); apt-get then fetches whatever it depends on that is missing.
    local deb
    deb=$(readlink -f "$1")
    if ! env -u ODBCSYSINI -u ODBCINI DEBIAN_FRONTEND=noninteractive dpkg -i "$deb" >/dev/null 2>&1; then
        env -u ODBCSYSINI -u ODBCINI DEBIAN_FRONTEND=noninteractive apt-get install -f -y --no-install-recommends \
            >/dev/null || die "the package did not install"
    fi
    package_installed "$CORRIMAR_PACKAGE" || die "the package did not install"
}

# The system's registration, whatever ODBCSYSINI the caller has set.
system_odbcinst() { env -u ODBCSYSINI -u ODBCINI odbcinst "$@"; }

# package_check <deb>: installs the package on this machine, checks that the driver is
# registered and answers through a DSN that names it, removes the package and checks that the
# registration is gone. A package that was installed before is installed again afterwards.
# Needs the fixture's environment. Returns non-zero on the first failure.
package_check() {
    local deb=$1 was_installed=0 libdir dir status=0
    package_installed "$CORRIMAR_PACKAGE" && was_installed=1
    package_install "$deb"
    libdir=/usr/lib/$(gcc -print-multiarch)/odbc
    dir=$(mktemp -d)
    (
        set -e
        system_odbcinst -q -d | grep -qxF "[$CORRIMAR_DRIVER_NAME]" \
            || { echo "odbcinst -q -d does not list $CORRIMAR_DRIVER_NAME"; exit 1; }
        readelf -d "$libdir/libcorrimar.so" | grep -q 'SONAME.*libcorrimar\.so\.[0-9]' \
            || { echo "libcorrimar.so has no versioned SONAME"; exit 1; }
        [ -e "$libdir/libcorrimarS.so" ] || { echo "the setup library is missing"; exit 1; }
        odbc_dsn_write "$dir/odbc.ini" corrimar_package
        out=$(echo "SELECT 'installed ' || 'driver' AS answer" | env -u ODBCSYSINI ODBCINI="$dir/odbc.ini" isql -b corrimar_package 2>&1) \
            || { echo "isql through the installed driver failed: $out"; exit 1; }
        grep -q 'installed driver' <<<"$out" || { echo "unexpected isql output: $out"; exit 1; }
    ) || status=1
    rm -rf "$dir"
    log "removing $CORRIMAR_PACKAGE"
    env -u ODBCSYSINI -u ODBCINI DEBIAN_FRONTEND=noninteractive apt-get remove -y "$CORRIMAR_PACKAGE" >/dev/null \
        || status=1
    if system_odbcinst -q -d 2>/dev/null | grep -qxF "[$CORRIMAR_DRIVER_NAME]"; then
        echo "the driver is still registered after the package was removed"
        status=1
    fi
    if [ -e "$libdir/libcorrimar.so" ]; then
        echo "the driver's library is still installed after the package was removed"
        status=1
    fi
    [ "$was_installed" -eq 1 ] && package_install "$deb"
    return "$status"
}
