# Bash completion of marnox and marnox-create, installed under both names.

# Preview files, and folders to find them in.
_marnox_previews()
{
    local cur=$1
    compopt -o filenames 2>/dev/null
    COMPREPLY=($(compgen -d -- "$cur") $(compgen -f -X '!*.[tT][rR][vV]' -- "$cur"))
}

_marnox()
{
    local cur=${COMP_WORDS[COMP_CWORD]}
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '--create-preview --help --version' -- "$cur"))
        return
    fi
    _marnox_previews "$cur"
}

_marnox_create()
{
    local cur=${COMP_WORDS[COMP_CWORD]} option=${COMP_WORDS[COMP_CWORD-1]}
    # "--engine=" is split at the '=' by bash.
    if [[ $cur == = ]]; then
        cur=
    elif [[ $option == = && $COMP_CWORD -ge 2 ]]; then
        option=${COMP_WORDS[COMP_CWORD-2]}
    fi
    case $option in
    -o | --output)
        compopt -o filenames 2>/dev/null
        COMPREPLY=($(compgen -f -- "$cur"))
        return
        ;;
    --engine)
        COMPREPLY=($(compgen -W 'direct channel-files' -- "$cur"))
        return
        ;;
    --threads | --count | --width | --seconds | --fps | --grid | --holopixel | --room-size | --frames | --every | --start | --end | --crop | --shift | --views | --key)
        COMPREPLY=()  # a number, a time, a size or a geometry
        return
        ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '-o --output -f --force -q --quiet --reverse --dry-run --engine --threads
            --report --depth --export-depth --info --export-view --export-sweep --all-views --views
            --export-page --export-video --export-sheet --count --width --seconds --fps --grid --holopixel
            --export-room --room-size --no-overlay
            --frames --every --start --end --crop --shift --key --align
            -h --help --version' -- "$cur"))
        return
    fi
    # With --info and the exports the operands are a preview file (and the
    # export's output); otherwise image folders and videos.
    local word previews=0 preview_named=0 i
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        case $word in
        --info | --export-view | --export-view=* | --export-sweep) previews=1 ;;
        --export-page | --export-video | --export-sheet | --export-room) previews=1 ;;
        *.[tT][rR][vV]) preview_named=1 ;;
        esac
    done
    if ((previews)); then
        if ((preview_named)); then
            compopt -o filenames 2>/dev/null
            COMPREPLY=($(compgen -f -- "$cur"))
        else
            _marnox_previews "$cur"
        fi
        return
    fi
    compopt -o filenames 2>/dev/null
    local extglob_was
    extglob_was=$(shopt -p extglob)
    shopt -s extglob
    COMPREPLY=($(compgen -d -- "$cur") $(compgen -f -X '!*.@([mM][pP]4|[mM]4[vV]|[mM][oO][vV]|[mM][kK][vV]|[wW][eE][bB][mM]|[aA][vV][iI]|[mM][pP][gG]|[mM][pP][eE][gG]|[tT][sS]|[mM][tT][sS]|[mM]2[tT][sS]|[wW][mM][vV]|[fF][lL][vV]|[oO][gG][vV]|3[gG][pP]|[nN][uU][tT])' -- "$cur"))
    eval "$extglob_was"
}

complete -F _marnox marnox
complete -F _marnox_create marnox-create
