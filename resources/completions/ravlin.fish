# fish completion for ravlin: commands, their options, and the names of the
# catalogs in the catalog directory (-C DIR, else $RAVLIN_DIR, else
# $XDG_DATA_HOME/ravlin, else ~/.local/share/ravlin).

# The catalog directory of the command line being completed.
function __ravlin_catalog_dir
    set -l words (commandline -opc)
    set -e words[1]
    set -l dir
    while set -q words[1]
        if test "$words[1]" = -C
            set dir $words[2]
            break
        else if string match -q -- '-C?*' $words[1]
            set dir (string sub -s 3 -- $words[1])
            break
        else if not string match -q -- '-*' $words[1]
            break
        end
        set -e words[1]
    end
    if test -n "$dir"
        string replace -r '^~(?=/|$)' -- $HOME $dir
    else if set -q RAVLIN_DIR; and test -n "$RAVLIN_DIR"
        echo $RAVLIN_DIR
    else if string match -q -- '/*' "$XDG_DATA_HOME"
        echo $XDG_DATA_HOME/ravlin
    else
        echo $HOME/.local/share/ravlin
    end
end

# The catalog names (file names without .rvc, any letter case).
function __ravlin_catalogs
    set -l dir (__ravlin_catalog_dir)
    test -d "$dir"; or return 0
    for file in $dir/*
        set -l name (string replace -r '.*/' '' -- $file)
        string match -q -- '.*' $name; and continue
        test -f $file; or continue
        string match -qi -- '*.rvc' $name; or continue
        string sub -e -4 -- $name
    end
end

# The command given so far, or nothing.
function __ravlin_command
    set -l words (commandline -opc)
    set -e words[1]
    while set -q words[1]
        switch $words[1]
            case -C
                set -e words[1]
            case '-*'
            case '*'
                echo $words[1]
                return 0
        end
        set -e words[1]
    end
    return 1
end

function __ravlin_needs_command
    not __ravlin_command >/dev/null
end

function __ravlin_using
    set -l command (__ravlin_command)
    test "$command" = "$argv[1]"
end

# Whether the word being completed looks like a path (a catalog file).
function __ravlin_path_word
    string match -q -r -- '/|^\.|^~' (commandline -ct)
end

# The number of arguments (not options) after the command.
function __ravlin_argument_count
    set -l words (commandline -opc)
    set -e words[1]
    set -l seen_command 0
    set -l count 0
    set -l skip 0
    for word in $words
        if test $skip = 1
            set skip 0
            continue
        end
        if test $seen_command = 0
            if test "$word" = -C
                set skip 1
            else if not string match -q -- '-*' $word
                set seen_command 1
            end
            continue
        end
        switch $word
            case --threads --between --and --at-least --at-most --only --sort --format -o --output --regex --type
                set skip 1
            case '-*'
            case '*'
                set count (math $count + 1)
        end
    end
    echo $count
end

function __ravlin_catalog_argument
    __ravlin_using $argv[1]; and test "$(__ravlin_argument_count)" = 0
end

complete -c ravlin -f

# Before the command.
complete -c ravlin -n __ravlin_needs_command -s C -r -a '(__fish_complete_directories)' -d 'Keep the catalogs in DIR'
complete -c ravlin -n __ravlin_needs_command -s h -l help -d 'Show the help and exit'
complete -c ravlin -n __ravlin_needs_command -l version -d 'Show the version'
complete -c ravlin -n __ravlin_needs_command -l find -d 'Open the window with Find'
complete -c ravlin -n __ravlin_needs_command -a scan -d 'Scan a directory tree into NAME.rvc'
complete -c ravlin -n __ravlin_needs_command -a rescan -d 'Scan the root recorded in NAME.rvc again'
complete -c ravlin -n __ravlin_needs_command -a import -d 'Read a tree that ncdu exported into NAME.rvc'
complete -c ravlin -n __ravlin_needs_command -a list -d 'List the catalogs'
complete -c ravlin -n __ravlin_needs_command -a ls -d 'List one directory of a catalog'
complete -c ravlin -n __ravlin_needs_command -a find -d 'Find files and directories in all catalogs'
complete -c ravlin -n __ravlin_needs_command -a dupes -d 'List files stored more than once'
complete -c ravlin -n __ravlin_needs_command -a diff -d 'Show what changed between two catalogs'
complete -c ravlin -n __ravlin_needs_command -a export -d 'Write a catalog as text, CSV, JSON Lines or for ncdu'
complete -c ravlin -n __ravlin_needs_command -a info -d 'Show the volume facts of a catalog'
complete -c ravlin -n __ravlin_needs_command -a remove -d 'Delete a catalog'
complete -c ravlin -n __ravlin_needs_command -a mount -d 'Show the catalogs as a read-only file system'
complete -c ravlin -n __ravlin_needs_command -a umount -d 'End a file system of ravlin mount'
complete -c ravlin -n __ravlin_needs_command -a help -d 'Show the help of a command'
complete -c ravlin -n '__ravlin_needs_command; and __ravlin_path_word' -a '(__fish_complete_suffix .rvc)' -d 'Open the catalog in the window'

# The commands' options.
for command in scan rescan import list ls find dupes diff export info remove mount umount
    complete -c ravlin -n "__ravlin_using $command" -s h -l help -d 'Show the help and exit'
end
for command in scan rescan
    complete -c ravlin -n "__ravlin_using $command" -l cross-mounts -d 'Descend into mounted file systems'
    complete -c ravlin -n "__ravlin_using $command" -l threads -x -d 'List directories with N threads'
    complete -c ravlin -n "__ravlin_using $command" -l force -d 'Replace the catalog even after a scan of nothing'
    complete -c ravlin -n "__ravlin_using $command" -l strict -d 'Exit with status 2 when something could not be read'
    complete -c ravlin -n "__ravlin_using $command" -l verbose -d 'Name everything that could not be read'
end
for command in list ls info find dupes diff
    complete -c ravlin -n "__ravlin_using $command" -l json -d 'Print JSON Lines'
end
complete -c ravlin -n '__ravlin_using ls' -l sort -x -a 'name size date' -d 'Order the files by'
complete -c ravlin -n '__ravlin_using ls' -l reverse -d 'Reverse the order of the files'
complete -c ravlin -n '__ravlin_using find' -l regex -x -d 'Match names against a regular expression'
complete -c ravlin -n '__ravlin_using find' -l path -d 'Match the pattern against the whole path'
complete -c ravlin -n '__ravlin_using find' -l case-sensitive -d 'Respect letter case'
complete -c ravlin -n '__ravlin_using find' -l type -x -a 'f\tfiles d\tdirectories' -d 'Only files or only directories'
complete -c ravlin -n '__ravlin_using find' -l between -x -d 'Modified on or after DATE'
complete -c ravlin -n '__ravlin_using find' -l and -x -d 'Modified on or before DATE'
complete -c ravlin -n '__ravlin_using find' -l at-least -x -d 'At least SIZE'
complete -c ravlin -n '__ravlin_using find' -l at-most -x -d 'At most SIZE'
complete -c ravlin -n '__ravlin_using find' -l only -x -a '(__ravlin_catalogs)' -d 'Search only this catalog'
complete -c ravlin -n '__ravlin_using find' -s c -l count -d 'Print only the number of hits'
complete -c ravlin -n '__ravlin_using find' -s 0 -l print0 -d 'Print the paths, each ended by NUL'
complete -c ravlin -n '__ravlin_using find' -l prev -d 'In the order of Find Prev'
complete -c ravlin -n '__ravlin_using rescan' -l diff -d 'Print what changed since the last scan'
complete -c ravlin -n '__ravlin_using dupes' -l only -x -a '(__ravlin_catalogs)' -d 'Look only in this catalog'
complete -c ravlin -n '__ravlin_using dupes' -l at-least -x -d 'Only copies of at least SIZE'
complete -c ravlin -n '__ravlin_using dupes' -l by -x -a 'name+size+date name+size size' -d 'What the copies must share'
complete -c ravlin -n '__ravlin_using export' -l format -x -a 'text csv jsonl ncdu' -d 'The listing format'
complete -c ravlin -n '__ravlin_using export' -s o -l output -r -F -d 'Write the listing to FILE'
complete -c ravlin -n '__ravlin_using export' -l force -d 'Write FILE even when it holds a catalog'
complete -c ravlin -n '__ravlin_using remove' -s y -l yes -d 'Do not ask'
complete -c ravlin -n '__ravlin_using import' -l force -d 'Replace an existing catalog'
complete -c ravlin -n '__ravlin_using mount' -l only -x -a '(__ravlin_catalogs)' -d 'Mount only this catalog'
complete -c ravlin -n '__ravlin_using mount' -s f -l foreground -d 'Stay in the foreground'
complete -c ravlin -n '__ravlin_using mount' -l allow-other -d 'Let other users see the mount'

# The catalog argument, and scan's root.
for command in scan rescan import ls diff export info remove
    complete -c ravlin -n "__ravlin_catalog_argument $command" -a '(__ravlin_catalogs)' -d Catalog
    complete -c ravlin -n "__ravlin_catalog_argument $command; and __ravlin_path_word" -a '(__fish_complete_suffix .rvc)'
end
complete -c ravlin -n '__ravlin_using scan; and test "$(__ravlin_argument_count)" = 1' -a '(__fish_complete_directories)'
complete -c ravlin -n '__ravlin_using import; and test "$(__ravlin_argument_count)" = 1' -F
complete -c ravlin -n '__ravlin_using mount; and test "$(__ravlin_argument_count)" = 0' -a '(__fish_complete_directories)'
complete -c ravlin -n '__ravlin_using umount; and test "$(__ravlin_argument_count)" = 0' -a '(__fish_complete_directories)'
complete -c ravlin -n '__ravlin_using help' -a 'scan rescan import list ls find dupes diff export info remove mount umount'
