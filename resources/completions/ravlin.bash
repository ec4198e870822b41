# bash completion for ravlin: commands, their options, and the names of the
# catalogs in the catalog directory (-C DIR, else $RAVLIN_DIR, else
# $XDG_DATA_HOME/ravlin, else ~/.local/share/ravlin).

# The catalog directory of the command line being completed.
_ravlin_catalog_dir() {
    local i word dir=
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        if [[ $word == -C ]]; then
            dir=${COMP_WORDS[i + 1]}
            break
        elif [[ $word == -C?* ]]; then
            dir=${word#-C}
            break
        elif [[ $word != -* ]]; then
            break
        fi
    done
    if [[ -n $dir ]]; then
        [[ $dir == "~" || $dir == "~/"* ]] && dir=$HOME${dir#\~}
    elif [[ -n ${RAVLIN_DIR-} ]]; then
        dir=$RAVLIN_DIR
    elif [[ ${XDG_DATA_HOME-} == /* ]]; then
        dir=$XDG_DATA_HOME/ravlin
    else
        dir=$HOME/.local/share/ravlin
    fi
    printf '%s\n' "$dir"
}

# The catalog names (file names without .rvc, any letter case) of the
# catalog directory, one a line.
_ravlin_catalogs() {
    local dir file name
    dir=$(_ravlin_catalog_dir)
    [[ -d $dir ]] || return 0
    for file in "$dir"/*.[rR][vV][cC]; do
        [[ -f $file ]] || continue
        name=${file##*/}
        [[ $name == .* ]] && continue
        printf '%s\n' "${name%????}"
    done
}

# Adds catalog files and directories when the current word looks like a
# path: a NAME ending in .rvc is the path of a catalog file.
_ravlin_complete_catalog_file() {
    local cur=$1
    [[ $cur == */* || $cur == .* || $cur == "~"* ]] || return 0
    local IFS=$'\n'
    COMPREPLY+=($(compgen -f -X '!*.[rR][vV][cC]' -- "$cur") $(compgen -d -S / -- "$cur"))
    compopt -o nospace -o filenames 2>/dev/null
    return 0
}

# Adds the catalog names that start with the current word, and catalog
# files when the word looks like a path.
_ravlin_complete_catalog() {
    local cur=$1 name
    local IFS=$'\n'
    for name in $(_ravlin_catalogs); do
        [[ $name == "$cur"* ]] && COMPREPLY+=("$name")
    done
    _ravlin_complete_catalog_file "$cur"
}

_ravlin() {
    local cur prev
    COMPREPLY=()
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD - 1]}
    local commands="scan rescan import list ls find dupes diff export info remove mount umount help"

    # The command and the position of the current word among its arguments.
    local i command= position=0 word
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        if [[ -z $command ]]; then
            if [[ $word == -C ]]; then
                ((i++))
            elif [[ $word != -* ]]; then
                command=$word
            fi
            continue
        fi
        case $word in
            --threads | --between | --and | --at-least | --at-most | --only | --sort | \
                --format | -o | --output | --regex | --type | --by)
                ((i++))
                ;;
            -*) ;;
            *) ((position++)) ;;
        esac
    done

    if [[ -z $command ]]; then
        if [[ $prev == -C ]]; then
            COMPREPLY=($(compgen -d -- "$cur"))
            return
        fi
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W "-C --help --version --find" -- "$cur"))
        else
            COMPREPLY=($(compgen -W "$commands" -- "$cur"))
            # A catalog file alone opens the window on it.
            _ravlin_complete_catalog_file "$cur"
        fi
        return
    fi

    local options
    case $command in
        scan) options="--cross-mounts --threads --force --strict --verbose -h --help" ;;
        rescan) options="--cross-mounts --threads --force --strict --verbose --diff -h --help" ;;
        import) options="--force -h --help" ;;
        list) options="--json -h --help" ;;
        ls) options="--sort --reverse --json -h --help" ;;
        find)
            options="--regex --path --case-sensitive --type --between --and --at-least \
--at-most --only -c --count --json -0 --print0 --prev -h --help"
            ;;
        dupes) options="--only --at-least --by --json -h --help" ;;
        diff) options="--json -h --help" ;;
        export) options="--format -o --output --force -h --help" ;;
        info) options="--json -h --help" ;;
        remove) options="-y --yes -h --help" ;;
        mount) options="--only -f --foreground --allow-other -h --help" ;;
        umount) options="-h --help" ;;
        help)
            ((position == 0)) && COMPREPLY=($(compgen -W "$commands" -- "$cur"))
            return
            ;;
        *) return ;;
    esac

    case $prev in
        --only)
            _ravlin_complete_catalog "$cur"
            return
            ;;
        --sort)
            COMPREPLY=($(compgen -W "name size date" -- "$cur"))
            return
            ;;
        --type)
            COMPREPLY=($(compgen -W "f d" -- "$cur"))
            return
            ;;
        --by)
            COMPREPLY=($(compgen -W "name+size+date name+size size" -- "$cur"))
            return
            ;;
        --format)
            COMPREPLY=($(compgen -W "text csv jsonl ncdu" -- "$cur"))
            return
            ;;
        -o | --output)
            COMPREPLY=($(compgen -f -- "$cur"))
            return
            ;;
        --threads | --between | --and | --at-least | --at-most | --regex)
            return
            ;;
    esac

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        return
    fi
    case $command in
        scan)
            if ((position == 0)); then
                _ravlin_complete_catalog "$cur"
            elif ((position == 1)); then
                COMPREPLY=($(compgen -d -- "$cur"))
                compopt -o filenames 2>/dev/null
            fi
            ;;
        import)
            if ((position == 0)); then
                _ravlin_complete_catalog "$cur"
            elif ((position == 1)); then
                COMPREPLY=($(compgen -f -- "$cur"))
                compopt -o filenames 2>/dev/null
            fi
            ;;
        rescan | ls | export | info | remove)
            ((position == 0)) && _ravlin_complete_catalog "$cur"
            ;;
        diff)
            ((position < 2)) && _ravlin_complete_catalog "$cur"
            ;;
        mount | umount)
            if ((position == 0)); then
                COMPREPLY=($(compgen -d -- "$cur"))
                compopt -o filenames 2>/dev/null
            fi
            ;;
    esac
}

complete -F _ravlin ravlin
