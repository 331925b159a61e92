#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The shell completions made from data/completions/options, run by each shell:
#   bash  `complete -p` after sourcing; after "-" exactly the options --help lists (a later option
#         without its line in the list fails here), the machines --help lists, files by type for
#         --record, --module and the module word, directories for --out, nothing after "--";
#   fish  the same options and machines, and the module files;
#   zsh   loads through compinit and, in a pseudo-terminal, completes an option and the machines.
# Usage: completion_test.sh bash|fish|zsh MAZEPART COMPLETIONS_DIR     (77: the shell is missing)
set -eu
shell=$1 mazepart=$2 dir=$(cd "$3" && pwd)
bash_completion=/usr/share/bash-completion/bash_completion
command -v "$shell" >/dev/null || { echo "$shell is not installed: skipped"; exit 77; }
if [ "$shell" = bash ] && [ ! -f "$bash_completion" ]; then
  echo "bash-completion is not installed: skipped"; exit 77
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
status=0
fail() { echo "$shell: $*"; status=1; }

# What --help offers: every option (-h and --help apart), and the machines under --machine.
"$mazepart" --help >"$tmp/help"
sed -n 's/^  \(-h,\)\{0,1\}\(--[a-z][a-z-]*\).*/\1\2/p' "$tmp/help" | tr ',' '\n' | grep . |
  sort >"$tmp/options"
awk '/^  --machine / { inside = 1; next }
     inside && /^   / { sub(/^ +/, ""); sub(/:.*/, ""); print; next }
     { inside = 0 }' "$tmp/help" | sort >"$tmp/machines"
[ "$(wc -l <"$tmp/options")" -gt 10 ] || { echo "too few options found in --help"; exit 1; }
[ -s "$tmp/machines" ] || { echo "no machines found in --help"; exit 1; }

# A folder to complete file names in.
cd "$tmp" && mkdir sub && touch song.xm TUNE.MOD notes.txt run.y4m clip.MP4

# complete WORD... : the shell's completions of the last word, sorted, one a line.
complete_bash() {
  bash -c 'completion=$1 && shift && source "$0" && source "$completion" || exit 1
    registered=$(complete -p mazepart) || exit 1
    function=${registered#*-F }; function=${function%% *}
    COMP_WORDS=(mazepart "$@"); COMP_CWORD=$#
    COMP_LINE="${COMP_WORDS[*]}"; COMP_POINT=${#COMP_LINE}
    "$function" mazepart "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf "%s\n" "${COMPREPLY[@]}"' "$bash_completion" "$dir/mazepart" "$@" | grep . | sort
}
complete_fish() {
  fish --no-config -c 'source $argv[1]; complete -C"mazepart $argv[2]"' "$dir/mazepart.fish" "$*" |
    cut -f1 | sort
}

# expect WORDS EXPECTED...: the completions of the line "mazepart WORDS" are EXPECTED.
expect() {
  local line=$1; shift
  local got
  # shellcheck disable=SC2086  # the words of the line
  if [ "$shell" = bash ]; then got=$(complete_bash $line ""); else got=$(complete_fish "$line "); fi
  [ "$got" = "$(printf '%s\n' "$@" | grep . | sort)" ] ||
    fail "mazepart $line<Tab> gives '$(echo $got)', not '$*'"
}

case $shell in
bash | fish)
  if [ "$shell" = bash ]; then
    bash -c 'source "$0" && source "$1" && complete -p mazepart' "$bash_completion" \
      "$dir/mazepart" >/dev/null 2>"$tmp/err" || fail "complete -p mazepart: $(cat "$tmp/err")"
    complete_bash - >"$tmp/offered"
  else
    complete_fish - | grep '^-' >"$tmp/offered"
  fi
  diff "$tmp/options" "$tmp/offered" >"$tmp/diff" ||
    fail "the options offered differ from --help's (< --help only, > offered only):
$(grep '^[<>]' "$tmp/diff")"
  # bash adds a directory's slash as it shows it; fish gives it.
  if [ "$shell" = bash ]; then sub=sub; else sub=sub/; fi
  # shellcheck disable=SC2046
  expect "--machine" $(cat "$tmp/machines")
  expect "--clock" real virtual
  expect "--module" song.xm TUNE.MOD $sub
  expect "" song.xm TUNE.MOD $sub
  expect "--record" run.y4m clip.MP4 $sub
  expect "--out" $sub
  expect "--seed" ""
  expect "-- 25" ""
  if [ "$shell" = bash ]; then
    got=$(complete_bash --machine=pe)
    [ "$got" = pentium-90 ] || fail "--machine=pe<Tab> gives '$got'"
  fi
  ;;
zsh)
  # compinit reads the completion from fpath; zle runs only in an interactive shell on a
  # terminal, so the keys go through a pseudo-terminal and the screen comes back as text.
  zsh -f -c '
    zmodload zsh/zpty
    ask() {  # LINE PATTERN: type LINE and a Tab, wait up to 5 s for PATTERN on the screen
      zpty -b z zsh -f -i
      zpty -w z "PS1= ; fpath=($1 \$fpath); autoload -U compinit; compinit -u -D; print READY"
      zpty -r z out "*READY*"; zpty -r z out "*READY*"
      zpty -w -n z "$2"$'"'"'\t'"'"'
      local screen= chunk i
      for i in {1..50}; do
        while zpty -r -t z chunk; do screen+=$chunk; done
        [[ $screen == *$~3* ]] && break
        sleep 0.1
      done
      zpty -d z
      [[ $screen == *$~3* ]] || { print -r -- "zsh: \"$2<Tab>\" shows no $3"; return 1 }
      [[ $screen != *_mazepart:* && $screen != *"command not found"* ]] ||
        { print -r -- "zsh: the completion failed: $screen"; return 1 }
    }
    ask "$0" "mazepart --mach" "--machine" && ask "$0" "mazepart --machine " "pentium-90"
  ' "$dir" || status=1
  ;;
*)
  echo "usage: completion_test.sh bash|fish|zsh MAZEPART COMPLETIONS_DIR"; exit 2 ;;
esac
exit $status
