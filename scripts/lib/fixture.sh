# A throwaway PostgreSQL 15 server for the tests and the demo.
# Source after common.sh. Usage:
#   trap fixture_stop EXIT
#   fixture_start /tmp          # sets CORRIMAR_FIXTURE_DIR
#   . "$CORRIMAR_FIXTURE_DIR/fixture.env"
#
# The server listens on 127.0.0.1 only, on a free port, with TLS (a CA made for
# this run), and has one login role per authentication method:
#   corrimar_trust      trust
#   corrimar_password   password (cleartext)
#   corrimar_md5        md5 (the stored password is an MD5 hash)
#   corrimar_scram      scram-sha-256
#   corrimar_scram_tls  scram-sha-256, over TLS only
# Every other TCP connection is rejected. Over the Unix-domain socket in
# $CORRIMAR_TEST_SOCKET_DIR the password roles log in by the same methods,
# corrimar_scram_tls is rejected (no TLS there), and every other role is trusted.

CORRIMAR_PG_BIN=/usr/lib/postgresql/15/bin
CORRIMAR_PG_OS_USER=corrimar-pg
CORRIMAR_PG_ADMIN=corrimar_admin
CORRIMAR_FIXTURE_DIR=${CORRIMAR_FIXTURE_DIR:-}

# Runs a command as the operating-system user that owns the cluster.
as_pg() {
    if [ "$(id -u)" -eq 0 ]; then
        runuser -u "$CORRIMAR_PG_OS_USER" -- "$@"
    else
        "$@"
    fi
}

fixture_os_user() {
    if [ "$(id -u)" -ne 0 ]; then
        CORRIMAR_PG_OS_USER=$(id -un)
        return
    fi
    if ! id -u "$CORRIMAR_PG_OS_USER" >/dev/null 2>&1; then
        useradd --system --no-create-home --home-dir /nonexistent \
            --shell /usr/sbin/nologin "$CORRIMAR_PG_OS_USER" \
            || die "could not create the system user $CORRIMAR_PG_OS_USER"
    fi
}

fixture_free_port() {
    python3 -c 'import socket
s = socket.socket()
s.bind(("127.0.0.1", 0))
print(s.getsockname()[1])'
}

# fixture_tls <dir> <pg user>: a CA and a server certificate signed by it.
fixture_tls() {
    local dir=$1 owner=$2
    mkdir -p "$dir"
    (
        cd "$dir" || exit 1
        openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 7 \
            -subj "/CN=Corrimar test CA" \
            -addext "basicConstraints=critical,CA:TRUE" \
            -addext "keyUsage=critical,keyCertSign,cRLSign" \
            -keyout ca.key -out ca.crt 2>/dev/null || exit 1
        openssl req -new -newkey rsa:2048 -nodes -sha256 -subj "/CN=localhost" \
            -keyout server.key -out server.csr 2>/dev/null || exit 1
        printf '%s\n' "subjectAltName=DNS:localhost,IP:127.0.0.1" \
            "basicConstraints=CA:FALSE" "keyUsage=digitalSignature,keyEncipherment" \
            "extendedKeyUsage=serverAuth" > server.ext
        openssl x509 -req -sha256 -days 7 -in server.csr -CA ca.crt -CAkey ca.key \
            -CAcreateserial -extfile server.ext -out server.crt 2>/dev/null || exit 1
        openssl verify -CAfile ca.crt server.crt >/dev/null || exit 1
        rm -f server.csr server.ext ca.srl
        chmod 600 ca.key server.key
        chmod 644 ca.crt server.crt
    ) || die "could not create the TLS certificates"
    chown "$owner" "$dir/server.key" "$dir/server.crt"
}

# fixture_psql_admin [psql args...]: psql as the cluster's superuser over the
# unix socket.
fixture_psql_admin() {
    as_pg "$CORRIMAR_PG_BIN/psql" -X -q -At -v ON_ERROR_STOP=1 \
        -h "$CORRIMAR_TEST_SOCKET_DIR" -p "$CORRIMAR_TEST_PORT" -U "$CORRIMAR_PG_ADMIN" "$@"
}

# fixture_psql <role> <password> <extra conninfo> [psql args...]: psql over TCP
# to the test database, e.g.
#   fixture_psql "$CORRIMAR_TEST_USER_MD5" "$CORRIMAR_TEST_PWD_MD5" sslmode=disable -c 'SELECT 1'
fixture_psql() {
    local role=$1 password=$2 extra=$3; shift 3
    PGPASSWORD=$password PGCONNECT_TIMEOUT=10 "$CORRIMAR_PG_BIN/psql" -X -q -At -w -v ON_ERROR_STOP=1 \
        "host=$CORRIMAR_TEST_HOST port=$CORRIMAR_TEST_PORT dbname=$CORRIMAR_TEST_DB user=$role $extra" "$@"
}

fixture_write_config() {
    local fix=$1 port=$2
    cat >> "$fix/data/postgresql.conf" <<CONF

# Corrimar test server
listen_addresses = '127.0.0.1'
port = $port
unix_socket_directories = '$fix/socket'
max_connections = 60
ssl = on
ssl_cert_file = '$fix/tls/server.crt'
ssl_key_file = '$fix/tls/server.key'
password_encryption = 'scram-sha-256'
log_connections = on
fsync = off
synchronous_commit = off
full_page_writes = off
# long enough for the benchmarks to read a catalog query's whole text back
track_activity_query_size = 16384
CONF
    cat > "$fix/data/pg_hba.conf" <<HBA
# TYPE     DATABASE USER                ADDRESS        METHOD
local      all      corrimar_password                  password
local      all      corrimar_md5                       md5
local      all      corrimar_scram                     scram-sha-256
local      all      corrimar_scram_tls                 reject
local      all      all                                trust
host       all      corrimar_trust      127.0.0.1/32   trust
host       all      corrimar_password   127.0.0.1/32   password
host       all      corrimar_md5        127.0.0.1/32   md5
host       all      corrimar_scram      127.0.0.1/32   scram-sha-256
hostssl    all      corrimar_scram_tls  127.0.0.1/32   scram-sha-256
hostnossl  all      corrimar_scram_tls  127.0.0.1/32   reject
host       all      all                 0.0.0.0/0      reject
host       all      all                 ::/0           reject
HBA
}

fixture_create_roles() {
    fixture_psql_admin -d postgres <<SQL || die "could not create the test roles and database"
CREATE ROLE corrimar_trust LOGIN;
CREATE ROLE corrimar_password LOGIN PASSWORD '$CORRIMAR_TEST_PWD_PASSWORD';
SET password_encryption = 'md5';
CREATE ROLE corrimar_md5 LOGIN PASSWORD '$CORRIMAR_TEST_PWD_MD5';
RESET password_encryption;
CREATE ROLE corrimar_scram LOGIN PASSWORD '$CORRIMAR_TEST_PWD_SCRAM';
CREATE ROLE corrimar_scram_tls LOGIN PASSWORD '$CORRIMAR_TEST_PWD_SCRAM_TLS';
CREATE DATABASE $CORRIMAR_TEST_DB;
GRANT ALL ON DATABASE $CORRIMAR_TEST_DB
  TO corrimar_trust, corrimar_password, corrimar_md5, corrimar_scram, corrimar_scram_tls;
SQL
    fixture_psql_admin -d "$CORRIMAR_TEST_DB" <<SQL || die "could not grant the test roles access to schema public"
GRANT ALL ON SCHEMA public
  TO corrimar_trust, corrimar_password, corrimar_md5, corrimar_scram, corrimar_scram_tls;
SQL
}

fixture_write_env() {
    local file=$1 name
    : > "$file"
    chmod 600 "$file"
    for name in CORRIMAR_TEST_HOST CORRIMAR_TEST_PORT CORRIMAR_TEST_DB CORRIMAR_TEST_CA \
        CORRIMAR_TEST_USER_TRUST \
        CORRIMAR_TEST_USER_PASSWORD CORRIMAR_TEST_PWD_PASSWORD \
        CORRIMAR_TEST_USER_MD5 CORRIMAR_TEST_PWD_MD5 \
        CORRIMAR_TEST_USER_SCRAM CORRIMAR_TEST_PWD_SCRAM \
        CORRIMAR_TEST_USER_SCRAM_TLS CORRIMAR_TEST_PWD_SCRAM_TLS \
        CORRIMAR_TEST_PGDATA CORRIMAR_TEST_SOCKET_DIR; do
        printf 'export %s=%q\n' "$name" "${!name}" >> "$file"
    done
}

# Checks that every role logs in by its own method and by no other.
fixture_self_check() {
    local fix=$CORRIMAR_FIXTURE_DIR failures=0 got role method pwd
    check() { # description, expected output, command...
        local what=$1 want=$2; shift 2
        got=$("$@" 2>&1) || true
        if [ "$got" = "$want" ]; then
            printf '  ok    %s\n' "$what" >&2
        else
            printf '  FAIL  %s\n        expected: %s\n        got: %s\n' "$what" "$want" "$got" >&2
            failures=$((failures + 1))
        fi
    }
    refused() { # description, command...
        local what=$1; shift
        if got=$("$@" 2>&1); then
            printf '  FAIL  %s: was accepted (%s)\n' "$what" "$got" >&2
            failures=$((failures + 1))
        else
            printf '  ok    %s (%s)\n' "$what" "$(printf '%s' "$got" | grep -o 'FATAL: .*' | head -n 1)" >&2
        fi
    }

    log "self-check of the test server on 127.0.0.1:$CORRIMAR_TEST_PORT"
    check "trust: corrimar_trust logs in without a password" "corrimar_trust|f" \
        fixture_psql "$CORRIMAR_TEST_USER_TRUST" "" sslmode=disable \
        -c "SELECT current_user, ssl FROM pg_stat_ssl WHERE pid = pg_backend_pid()"

    for role in password md5 scram; do
        local user_var=CORRIMAR_TEST_USER_${role^^} pwd_var=CORRIMAR_TEST_PWD_${role^^}
        check "$role: ${!user_var} logs in with its password" "${!user_var}|f" \
            fixture_psql "${!user_var}" "${!pwd_var}" sslmode=disable \
            -c "SELECT current_user, ssl FROM pg_stat_ssl WHERE pid = pg_backend_pid()"
        refused "$role: ${!user_var} is refused with a wrong password" \
            fixture_psql "${!user_var}" "wrong-${!pwd_var}" sslmode=disable -c "SELECT 1"
    done

    check "Unix socket: corrimar_scram logs in with its password" "corrimar_scram" \
        env PGPASSWORD="$CORRIMAR_TEST_PWD_SCRAM" "$CORRIMAR_PG_BIN/psql" -X -q -At -w \
        -h "$CORRIMAR_TEST_SOCKET_DIR" -p "$CORRIMAR_TEST_PORT" -U corrimar_scram -d "$CORRIMAR_TEST_DB" \
        -c "SELECT current_user"
    refused "Unix socket: corrimar_scram is refused without its password" \
        env PGPASSWORD= "$CORRIMAR_PG_BIN/psql" -X -q -At -w \
        -h "$CORRIMAR_TEST_SOCKET_DIR" -p "$CORRIMAR_TEST_PORT" -U corrimar_scram -d "$CORRIMAR_TEST_DB" \
        -c "SELECT 1"

    check "md5: the stored password of corrimar_md5 is an MD5 hash" "t" \
        fixture_psql_admin -d postgres -c "SELECT rolpassword LIKE 'md5%' FROM pg_authid WHERE rolname = 'corrimar_md5'"

    check "scram over TLS: corrimar_scram_tls logs in with verify-full against the CA (IP SAN)" \
        "corrimar_scram_tls|t" \
        fixture_psql "$CORRIMAR_TEST_USER_SCRAM_TLS" "$CORRIMAR_TEST_PWD_SCRAM_TLS" \
        "sslmode=verify-full sslrootcert=$CORRIMAR_TEST_CA" \
        -c "SELECT current_user, ssl FROM pg_stat_ssl WHERE pid = pg_backend_pid()"
    check "scram over TLS: verify-full by host name localhost (DNS SAN)" "t" \
        fixture_psql "$CORRIMAR_TEST_USER_SCRAM_TLS" "$CORRIMAR_TEST_PWD_SCRAM_TLS" \
        "host=localhost hostaddr=127.0.0.1 sslmode=verify-full sslrootcert=$CORRIMAR_TEST_CA" \
        -c "SELECT ssl FROM pg_stat_ssl WHERE pid = pg_backend_pid()"
    refused "scram over TLS: corrimar_scram_tls is refused without TLS" \
        fixture_psql "$CORRIMAR_TEST_USER_SCRAM_TLS" "$CORRIMAR_TEST_PWD_SCRAM_TLS" sslmode=disable -c "SELECT 1"
    refused "the superuser is refused over TCP" \
        fixture_psql "$CORRIMAR_PG_ADMIN" "" sslmode=disable -c "SELECT 1"

    # The server logs the method by which each password role was authenticated.
    for role in password:password md5:md5 scram:scram-sha-256 scram_tls:scram-sha-256; do
        local name=corrimar_${role%%:*}; method=${role#*:}
        check "server log: $name authenticated by method $method" "yes" \
            sh -c "grep -q 'connection authenticated: identity=\"$name\" method=$method ' '$fix/server.log' && echo yes || echo no"
    done

    check "every role may create tables in schema public of $CORRIMAR_TEST_DB" "t" \
        fixture_psql_admin -d "$CORRIMAR_TEST_DB" -c "SELECT bool_and(has_schema_privilege(r, 'public', 'CREATE'))
            FROM unnest(ARRAY['corrimar_trust', 'corrimar_password', 'corrimar_md5', 'corrimar_scram', 'corrimar_scram_tls']) r"
    check "corrimar_scram creates and drops a table" "" \
        fixture_psql "$CORRIMAR_TEST_USER_SCRAM" "$CORRIMAR_TEST_PWD_SCRAM" sslmode=disable \
        -c "CREATE TABLE fixture_check (id int); DROP TABLE fixture_check"

    unset -f check refused
    [ "$failures" -eq 0 ] || die "the test server's self-check failed ($failures problems); log: $fix/server.log"
    log "self-check passed"
}

# fixture_start <parent dir>: creates and starts a fresh server in a new
# directory under <parent dir>, checks it, and writes <fixture>/fixture.env.
fixture_start() {
    local parent=${1:-/tmp} fix port attempt
    [ -x "$CORRIMAR_PG_BIN/initdb" ] || die "PostgreSQL 15 is not installed ($CORRIMAR_PG_BIN/initdb)"
    fixture_os_user
    unset CORRIMAR_TEST_PORT

    fix=$(mktemp -d "$parent/corrimar-fixture-XXXXXX") || die "could not create a directory under $parent"
    chmod 755 "$fix"
    CORRIMAR_FIXTURE_DIR=$fix
    as_pg test -x "$fix" || die "$CORRIMAR_PG_OS_USER cannot reach $fix: make its parent directories traversable"

    mkdir "$fix/data" "$fix/socket"
    chmod 700 "$fix/data"
    chown "$CORRIMAR_PG_OS_USER" "$fix/data" "$fix/socket"
    touch "$fix/server.log"
    chown "$CORRIMAR_PG_OS_USER" "$fix/server.log"

    export CORRIMAR_TEST_HOST=127.0.0.1
    export CORRIMAR_TEST_DB=corrimar_test
    export CORRIMAR_TEST_CA=$fix/tls/ca.crt
    export CORRIMAR_TEST_PGDATA=$fix/data
    export CORRIMAR_TEST_SOCKET_DIR=$fix/socket
    export CORRIMAR_TEST_USER_TRUST=corrimar_trust
    export CORRIMAR_TEST_USER_PASSWORD=corrimar_password
    export CORRIMAR_TEST_USER_MD5=corrimar_md5
    export CORRIMAR_TEST_USER_SCRAM=corrimar_scram
    export CORRIMAR_TEST_USER_SCRAM_TLS=corrimar_scram_tls
    export CORRIMAR_TEST_PWD_PASSWORD=pw-$(openssl rand -hex 8)
    export CORRIMAR_TEST_PWD_MD5=md5-$(openssl rand -hex 8)
    export CORRIMAR_TEST_PWD_SCRAM=scram-$(openssl rand -hex 8)
    export CORRIMAR_TEST_PWD_SCRAM_TLS=tls-$(openssl rand -hex 8)

    log "creating a PostgreSQL 15 cluster in $fix"
    fixture_tls "$fix/tls" "$CORRIMAR_PG_OS_USER"
    as_pg "$CORRIMAR_PG_BIN/initdb" -D "$fix/data" -U "$CORRIMAR_PG_ADMIN" -A trust \
        -E UTF8 --no-locale --no-sync --no-instructions >"$fix/initdb.log" 2>&1 \
        || { cat "$fix/initdb.log" >&2; die "initdb failed"; }
    cp "$fix/data/postgresql.conf" "$fix/postgresql.conf.orig"

    # Another process may take the port between picking and binding it: retry.
    for attempt in 1 2 3; do
        port=$(fixture_free_port) || die "could not find a free port"
        cp "$fix/postgresql.conf.orig" "$fix/data/postgresql.conf"
        fixture_write_config "$fix" "$port"
        if as_pg "$CORRIMAR_PG_BIN/pg_ctl" -D "$fix/data" -l "$fix/server.log" -w -t 60 start >/dev/null; then
            export CORRIMAR_TEST_PORT=$port
            break
        fi
        grep -q 'could not bind' "$fix/server.log" || { tail -n 20 "$fix/server.log" >&2; die "the test server did not start"; }
        log "port $port was taken, trying another"
    done
    [ -n "${CORRIMAR_TEST_PORT:-}" ] || die "the test server did not start"
    log "server running on 127.0.0.1:$CORRIMAR_TEST_PORT"

    fixture_create_roles
    fixture_write_env "$fix/fixture.env"
    fixture_self_check
}

# Stops the server and removes its directory. Safe to call more than once.
fixture_stop() {
    local fix=$CORRIMAR_FIXTURE_DIR
    [ -n "$fix" ] || return 0
    if [ -f "$fix/data/postmaster.pid" ]; then
        as_pg "$CORRIMAR_PG_BIN/pg_ctl" -D "$fix/data" -m fast -w -t 60 stop >/dev/null 2>&1 \
            || as_pg "$CORRIMAR_PG_BIN/pg_ctl" -D "$fix/data" -m immediate -w -t 30 stop >/dev/null 2>&1 \
            || log "warning: could not stop the test server in $fix"
    fi
    rm -rf "$fix"
    CORRIMAR_FIXTURE_DIR=
}
