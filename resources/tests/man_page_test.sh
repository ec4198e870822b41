#!/usr/bin/env bash
# The manual page renders without a warning from groff and names every
# command and every option that the program's help lists, the catalog
# directory's environment variables and the files Ravlin reads and writes.
#   man_page_test.sh PAGE RAVLIN
set -euo pipefail
page=$1
ravlin=$2
source "$(dirname "$0")/help_options.sh"
export RAVLIN_DIR=/nonexistent-ravlin-test-dir LC_ALL=C.UTF-8

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

warnings=$(groff -ww -z -man "$page" 2>&1) || fail "groff failed on $page"
[[ -z $warnings ]] || fail "groff warns about $page:"$'\n'"$warnings"

# The page as text, with the hyphens groff writes as \- read back as -.
text=$(sed 's/\\-/-/g; s/\\(ti/~/g' "$page")
mentions() { grep -qF -- "$1" <<<"$text"; }

for command in $(help_commands); do
    mentions ".BI \"$command " || mentions ".B $command" || fail "the page has no entry for '$command'"
    for option in $(help_options "$command"); do
        mentions "$option" || fail "the page does not name '$option' of $command"
    done
done
for option in $(help_options); do
    mentions "$option" || fail "the page does not name the option '$option'"
done
for word in RAVLIN_DIR XDG_DATA_HOME XDG_CONFIG_HOME ravlin.dat .rvc ravlin.ini \
    "EXIT STATUS" "CATALOG DIRECTORY" catalog_hex "application/x-ravlin-catalog"; do
    mentions "$word" || fail "the page does not mention $word"
done

if ((failures > 0)); then
    echo "$failures failures" >&2
    exit 1
fi
echo "man page: every command and option named, no groff warnings"
