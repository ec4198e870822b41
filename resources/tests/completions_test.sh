#!/usr/bin/env bash
# The completions for bash, zsh and fish load, offer every command and every
# option of the program's help, and offer the catalogs of the catalog
# directory that -C, $RAVLIN_DIR, $XDG_DATA_HOME or ~/.local/share name.
#   completions_test.sh COMPLETIONS_DIR RAVLIN
set -euo pipefail
completions=$(cd "$1" && pwd)
ravlin=$2
source "$(dirname "$0")/help_options.sh"
export LC_ALL=C.UTF-8

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
expect() { # expect WHAT GOT WANTED
    [[ $2 == "$3" ]] || fail "$1: got '$2', wanted '$3'"
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/cats" "$work/other" "$work/home/.local/share/ravlin" "$work/xdg/ravlin" \
    "$work/cats/folder.rvc"
# Catalog files in any letter case; hidden files, directories and other
# files are not catalogs.
touch "$work/cats/alpha.rvc" "$work/cats/BETA.RVC" "$work/cats/.hidden.rvc" \
    "$work/cats/notes.txt" "$work/other/gamma.rvc" "$work/home/.local/share/ravlin/home.rvc" \
    "$work/xdg/ravlin/data.rvc"

# Every option of every command is spelled out in each completion file.
commands=$(help_commands)
for file in ravlin.bash _ravlin ravlin.fish; do
    for command in $commands; do
        grep -qw -- "$command" "$completions/$file" || fail "$file does not offer '$command'"
        for option in $(help_options "$command"); do
            long=${option#--}
            short=${option#-}
            case $file in
                ravlin.fish)
                    if [[ $option == --* ]]; then
                        grep -qE -- "-l $long( |$)" "$completions/$file"
                    else
                        grep -qE -- "-s $short( |$)" "$completions/$file"
                    fi ;;
                *) grep -qF -- "$option" "$completions/$file" ;;
            esac || fail "$file does not offer '$option' of $command"
        done
    done
done

# bash: the function is called as bash calls it, with COMP_WORDS set.
bash_complete() { # bash_complete ENVIRONMENT... -- WORDS...
    local -a environment=()
    while [[ $1 != -- ]]; do environment+=("$1"); shift; done
    shift
    (cd "$work" && env -i PATH="$PATH" HOME="$work/home" "${environment[@]}" bash -c '
        source "$1"; shift
        COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); COMPREPLY=()
        _ravlin
        ((${#COMPREPLY[@]})) && printf "%s\n" "${COMPREPLY[@]}" | sort | tr "\n" " "' bash "$completions/ravlin.bash" "$@")
}
expect "bash: commands" "$(bash_complete -- ravlin "")" \
    "diff dupes export find help import info list ls mount remove rescan scan umount "
expect "bash: RAVLIN_DIR" "$(bash_complete RAVLIN_DIR="$work/cats" -- ravlin ls "")" "BETA alpha "
expect "bash: -C DIR" "$(bash_complete RAVLIN_DIR="$work/cats" -- ravlin -C "$work/other" info "")" \
    "gamma "
expect "bash: -CDIR" "$(bash_complete -- ravlin "-C$work/other" export "")" "gamma "
expect "bash: -C relative" "$(bash_complete -- ravlin -C other remove "")" "gamma "
expect "bash: XDG_DATA_HOME" "$(bash_complete XDG_DATA_HOME="$work/xdg" -- ravlin rescan "")" "data "
expect "bash: ~/.local/share" "$(bash_complete -- ravlin ls "")" "home "
expect "bash: --only" "$(bash_complete RAVLIN_DIR="$work/cats" -- ravlin find x --only a)" "alpha "
expect "bash: a prefix" "$(bash_complete RAVLIN_DIR="$work/cats" -- ravlin ls B)" "BETA "
expect "bash: catalog files" "$(bash_complete -- ravlin info other/)" "other/gamma.rvc "
expect "bash: ls --sort" "$(bash_complete -- ravlin ls alpha --sort "")" "date name size "
expect "bash: export --format" "$(bash_complete -- ravlin export alpha --format "")" "csv jsonl ncdu text "
expect "bash: find --type" "$(bash_complete -- ravlin find --type "")" "d f "
expect "bash: dupes --by" "$(bash_complete -- ravlin dupes --by "")" "name+size name+size+date size "
expect "bash: options" "$(bash_complete -- ravlin remove --)" "--help --yes "
expect "bash: mount options" "$(bash_complete -- ravlin mount --)" "--allow-other --foreground --help --only "
expect "bash: help" "$(bash_complete -- ravlin help l)" "list ls "
expect "bash: no second argument to ls" "$(bash_complete RAVLIN_DIR="$work/cats" -- ravlin ls alpha "")" ""

# zsh: the file parses and is a completion function for ravlin.
zsh -n "$completions/_ravlin" || fail "_ravlin does not parse"
[[ $(head -n 1 "$completions/_ravlin") == "#compdef ravlin" ]] || fail "_ravlin lacks #compdef"

# fish: `complete -C` completes a command line without a terminal.
fish_complete() { # fish_complete ENVIRONMENT... -- LINE
    local -a environment=()
    while [[ $1 != -- ]]; do environment+=("$1"); shift; done
    (cd "$work" && env -i PATH="$PATH" HOME="$work/home" "${environment[@]}" \
        fish --no-config -c "source $completions/ravlin.fish; complete -C '$2'" 2>&1 |
        cut -f1 | sort | tr "\n" " ")
}
expect "fish: commands" "$(fish_complete -- "ravlin ")" \
    "diff dupes export find help import info list ls mount remove rescan scan umount "
expect "fish: RAVLIN_DIR" "$(fish_complete RAVLIN_DIR="$work/cats" -- "ravlin ls ")" "BETA alpha "
expect "fish: -C DIR" "$(fish_complete RAVLIN_DIR="$work/cats" -- "ravlin -C $work/other info ")" \
    "gamma "
expect "fish: XDG_DATA_HOME" "$(fish_complete XDG_DATA_HOME="$work/xdg" -- "ravlin rescan ")" "data "
expect "fish: ~/.local/share" "$(fish_complete -- "ravlin ls ")" "home "
expect "fish: --only" "$(fish_complete RAVLIN_DIR="$work/cats" -- "ravlin find x --only ")" \
    "BETA alpha "
expect "fish: catalog files" "$(fish_complete -- "ravlin info other/")" "other/gamma.rvc "
expect "fish: ls --sort" "$(fish_complete -- "ravlin ls alpha --sort ")" "date name size "
expect "fish: options" "$(fish_complete -- "ravlin remove --")" "--help --yes "

if ((failures > 0)); then
    echo "$failures failures" >&2
    exit 1
fi
echo "completions: bash, zsh and fish offer the commands, options and catalogs"
