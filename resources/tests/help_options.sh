# Reads the commands and their options from the program's own help, so that
# the manual page and the completions are checked against what the program
# takes. Sourced by the tests; needs $ravlin.

# The command names of `ravlin --help`, one a line.
help_commands() {
    "$ravlin" --help | sed -n '/^Commands:/,/^$/p' | awk 'NR > 1 && NF { print $1 }'
}

# The options of `ravlin COMMAND --help` (or of `ravlin --help` without a
# command), short and long, one a line.
help_options() {
    local help
    if [[ $# -eq 0 ]]; then
        help=$("$ravlin" --help | sed -n '/^Options:/,/^$/p')
    else
        help=$("$ravlin" "$1" --help | sed -n '/^Options:/,$p')
    fi
    printf '%s\n' "$help" | grep -E '^  +-' | sed -E 's/^ +//; s/  .*//' |
        tr ',' '\n' | awk '{ print $1 }' | grep -E '^-'
}
