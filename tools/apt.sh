# Sourced by tools/install-deps and tools/i386-support: apt-get for a machine whose package
# mirror may be part way through a sync. Such a mirror fails an index or two for hours (an
# i386 index, say) while the packages of the other indexes install normally, so a failed
# update is only reported, and what counts is whether each package then installs.

# Pause between two tries of apt-get update, in seconds.
apt_retry_pause=20
apt_update_tries=3

# A command as root, through sudo for anyone else.
as_root() {
    if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi
}

apt_get() {
    as_root env DEBIAN_FRONTEND=noninteractive apt-get "$@"
}

# Tries apt-get update a few times; when every try fails, says which indexes failed and goes
# on with the indexes apt has. Never fails itself.
apt_update() {
    local try output
    for ((try = 1; try <= apt_update_tries; try++)); do
        output=$(apt_get update -q 2>&1) && return 0
        [ "$try" = "$apt_update_tries" ] || sleep "$apt_retry_pause"
    done
    echo "apt-get update failed $apt_update_tries times; going on with the package indexes apt has:"
    printf '%s\n' "$output" | grep '^E: ' | sed 's/^/  /'
}

# apt's reason in one line, from the output of apt-get install PACKAGE: the package's own
# unmet dependency, else the first one apt names, else its first error.
apt_reason() {
    local package=$1 output=$2 line
    line=$(printf '%s\n' "$output" | grep -m 1 -F " $package : ") ||
        line=$(printf '%s\n' "$output" | grep -m 1 -E '^ [^ ]+ : ') ||
        line=$(printf '%s\n' "$output" | grep -m 1 '^E: ') ||
        line="apt-get install failed"
    line=$(printf '%s' "$line" | tr -s ' ' | sed -e 's/^ //' -e 's/^E: //')
    printf '%s: %s\n' "$package" "${line#"$package : "}"
}

# Installs the PACKAGES; when together they fail, each on its own, so that every one that can
# be had is installed. Prints a line for each one that cannot, with apt's reason, and sets
# apt_failure to the first of those lines. Fails when any package could not be installed.
# Nothing installed is ever removed for them (an i386 Java runtime of another version would
# take the x86-64 one's place).
apt_install() {
    local package output
    apt_failure=
    [ $# -gt 0 ] || return 0
    apt_get install -y -q --no-install-recommends --no-remove "$@" && return 0
    for package in "$@"; do
        output=$(apt_get install -y -q --no-install-recommends --no-remove "$package" 2>&1) && continue
        output=$(apt_reason "$package" "$output")
        echo "could not install $output"
        [ -n "$apt_failure" ] || apt_failure=$output
    done
    [ -z "$apt_failure" ]
}
