#!/bin/sh
# Checks that the setup library needs nothing but the C library and exports
# nothing but ODBCINSTGetProperties.
# Usage: check_setup_library.sh <path to libcorrimarS.so>
# With CORRIMAR_SANITIZED=1 the sanitizer runtimes, and the libraries the
# compiler links in with them, are accepted as dependencies; the library must
# still not use any C++ runtime symbol itself.
set -eu

lib=${1:?usage: check_setup_library.sh LIBRARY}
status=0

needed=$(readelf -d "$lib" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
echo "needed: $(echo "$needed" | tr '\n' ' ')"
for dep in $needed; do
    case $dep in
        libc.so.*) ;;
        libasan.so.*|libubsan.so.*|libstdc++.so.*|libm.so.*|libgcc_s.so.*)
            if [ "${CORRIMAR_SANITIZED:-0}" != 1 ]; then
                echo "unexpected dependency: $dep"; status=1
            fi ;;
        *) echo "unexpected dependency: $dep"; status=1 ;;
    esac
done
echo "$needed" | grep -q '^libc\.so\.' || { echo "libc is not among the dependencies"; status=1; }

# Symbols of libstdc++ carry its version tags; mangled names are C++ as well.
cxx_symbols=$(nm -D --undefined-only "$lib" | awk '{ print $NF }' | grep -E '@(GLIBCXX|CXXABI)_|^_Z' || true)
if [ -n "$cxx_symbols" ]; then
    echo "uses the C++ runtime: $(echo "$cxx_symbols" | tr '\n' ' ')"
    status=1
fi

exported=$(nm -D --defined-only "$lib" | awk 'NF == 3 && $2 ~ /^[TtWwDdBbRrVviu]$/ { print $3 }')
echo "exported: $(echo "$exported" | tr '\n' ' ')"
if [ "$exported" != "ODBCINSTGetProperties" ]; then
    echo "the library must export ODBCINSTGetProperties and nothing else"
    status=1
fi

exit $status
