# Bash completion for lorq: its long options, the fixed words of
# --binary-files, -d/--directories, -D/--devices, --color/--colour and -X,
# the file types of -t/--type/--type-not (from the program's own
# --type-list, so that --type-add in LORQ_OPTIONS counts), and file names
# elsewhere. Installed as share/bash-completion/completions/lorq;
# works on its own, without the bash-completion package's helpers.

# Long options; a trailing "=" marks a required argument.
_lorq_long_options='--after-context= --basic-regexp --before-context= --binary
  --binary-files= --byte-offset --color --colour --column --context= --count
  --devices= --directories= --exclude= --exclude-dir= --exclude-from=
  --exclude-hidden --exclude-ignored
  --extended-regexp --file= --files-with-matches --files-without-match
  --fixed-regexp --fixed-strings --group-separator= --help --ignore-case
  --include= --initial-tab --invert-match --json --label= --line-buffered
  --line-number --line-regexp --max-count= --max-depth= --mmap --no-filename
  --no-group-separator --no-ignore-case --no-messages --null --null-data
  --only-matching --perl-regexp --quickfix --quiet --recursive --regexp=
  --replace= --silent --smart-case --text --threads= --type= --type-add=
  --type-list --type-not= --unix-byte-offsets --version --with-filename
  --word-regexp'

# The words an option's argument can be, or nothing for a free argument.
_lorq_argument_words()
{
    case $1 in
        --binary-files) echo 'binary text without-match' ;;
        -d|--directories) echo 'read recurse skip' ;;
        -D|--devices) echo 'read skip' ;;
        --color|--colour) echo 'always never auto' ;;
        -X) echo 'lorq elorq awk florq perl' ;;
        -t|--type|--type-not)
            "${COMP_WORDS[0]}" --type-list 2>/dev/null | while IFS=: read -r name _; do
                printf '%s\n' "$name"
            done ;;
    esac
}

_lorq()
{
    local cur=${COMP_WORDS[COMP_CWORD]} prev= option= value
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
    COMPREPLY=()

    # An argument after "=": bash splits --devices=sk into --devices, = and
    # sk when "=" is a word break (the default), else it stays one word.
    if [[ $cur == --*=* ]]; then
        option=${cur%%=*} value=${cur#*=}
    elif [[ $cur == = && $prev == --* ]]; then
        option=$prev value=
    elif [[ $prev == = ]] && ((COMP_CWORD > 1)) && [[ ${COMP_WORDS[COMP_CWORD - 2]} == --* ]]; then
        option=${COMP_WORDS[COMP_CWORD - 2]} value=$cur
    fi
    if [[ -n $option ]]; then
        option=$(_lorq_expand_long "$option")
        case $option in
            --file|--exclude-from)
                _lorq_files "$value" ;;
            *)
                COMPREPLY=($(compgen -W "$(_lorq_argument_words "$option")" -- "$value")) ;;
        esac
        return 0
    fi

    # An argument in the word after the option (--color takes none there).
    case $prev in
        -f|--file|--exclude-from)
            _lorq_files "$cur"; return 0 ;;
        -e|--regexp|-m|--max-count|-A|--after-context|-B|--before-context|-C|--context|\
        -j|--threads|--label|--include|--exclude|--exclude-dir|--group-separator|\
        --max-depth|--type-add)
            return 0 ;;
        -d|--directories|-D|--devices|--binary-files|-X|-t|--type|--type-not)
            COMPREPLY=($(compgen -W "$(_lorq_argument_words "$prev")" -- "$cur")); return 0 ;;
    esac

    if [[ $cur == --* ]]; then
        COMPREPLY=($(compgen -W "$_lorq_long_options" -- "$cur"))
        # No blank after an option that still needs its "=argument".
        if [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == *= ]]; then
            compopt -o nospace 2>/dev/null
        fi
        return 0
    fi
    _lorq_files "$cur"
    return 0
}

# The text a word of the command line stands for: quotes and backslashes as
# the shell reads them (my\ f and 'my f' both give "my f").
_lorq_dequote()
{
    local in=$1 out= c quote=
    while [[ -n $in ]]; do
        c=${in:0:1} in=${in:1}
        if [[ $quote == "'" ]]; then
            if [[ $c == "'" ]]; then quote=; else out+=$c; fi
        elif [[ $c == '\' ]]; then
            if [[ $quote == '"' && $in != [\"\\\$\`]* ]]; then
                out+=$c
            else
                out+=${in:0:1} in=${in:1}
            fi
        elif [[ $quote == '"' ]]; then
            if [[ $c == '"' ]]; then quote=; else out+=$c; fi
        elif [[ $c == "'" || $c == '"' ]]; then
            quote=$c
        else
            out+=$c
        fi
    done
    printf '%s' "$out"
}

# File names starting with the word, one reply each however many blanks or
# special characters they hold. Readline quotes them and marks a directory
# itself (-o filenames): its "/" goes after the closing quote of a quoted
# word, so a "/" added here too would make two, and a lone directory gets
# no blank after it, so that the next <TAB> goes on inside it.
_lorq_files()
{
    local name
    COMPREPLY=()
    compopt -o filenames 2>/dev/null
    while IFS= read -r name; do
        COMPREPLY+=("$name")
    done < <(compgen -f -- "$(_lorq_dequote "$1")")
}

# A unique abbreviation of a long option, written out (--dev gives --devices).
_lorq_expand_long()
{
    local word match= count=0
    for word in $_lorq_long_options; do
        word=${word%=}
        if [[ $word == "$1" ]]; then
            echo "$1"
            return
        fi
        if [[ $word == "$1"* ]]; then
            match=$word
            count=$((count + 1))
        fi
    done
    if ((count == 1)); then echo "$match"; else echo "$1"; fi
}

complete -o default -F _lorq lorq
