# Sourced by test scripts: runs_emulated FILE succeeds when FILE is a 32-bit x86
# program that this machine runs through qemu (registered in binfmt_misc, which
# takes precedence over the kernel's own loader) rather than natively.
runs_emulated() {
    local class entry
    class=$(od -An -tx1 -j4 -N1 "$1" 2> /dev/null | tr -d ' ')
    [ "$class" = 01 ] || return 1
    for entry in /proc/sys/fs/binfmt_misc/*; do
        [ -f "$entry" ] && [ "$(head -n 1 "$entry" 2> /dev/null)" = enabled ] || continue
        grep -q '^interpreter .*qemu-i386' "$entry" 2> /dev/null && return 0
    done
    return 1
}
