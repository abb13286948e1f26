# bash completion for tagsmith                             -*- shell-script -*-
#
# Installed as share/bash-completion/completions/tagsmith, where
# bash-completion loads it the first time tagsmith is completed.

# Every option; those that take an argument end in "=".
_tagsmith_options=(
    --preserve-modtime --with-filename --no-filename --no-utf8-convert
    --dont-use-padding --no-cued-seekpoints
    --show-md5sum --show-min-blocksize --show-max-blocksize
    --show-min-framesize --show-max-framesize --show-sample-rate
    --show-channels --show-bps --show-total-samples
    --set-md5sum= --set-min-blocksize= --set-max-blocksize=
    --set-min-framesize= --set-max-framesize= --set-sample-rate=
    --set-channels= --set-bps= --set-total-samples=
    --show-vendor-tag --show-tag= --remove-all-tags --remove-tag=
    --remove-first-tag= --set-tag= --set-tag-from-file=
    --import-tags-from= --export-tags-to=
    --import-cuesheet-from= --export-cuesheet-to=
    --import-picture-from= --export-picture-to=
    --add-seekpoint= --add-replay-gain --scan-replay-gain
    --remove-replay-gain --ebu-r128 --add-padding=
    --help --version
    --list --append --remove --remove-all --merge-padding --sort-padding
    --block-number= --block-type= --except-block-type= --data-format=
    --application-data-format= --from-file=
    --check
    --json
    --replace-tag= --replace-tag-from-file= --keep-only-tags=
    --replace-picture-from= --summarize-data --remove-id3v2-tag
    --skip-tagged --avoid-clipping --clip-limit= --threads=
)

# The option that the word $1 names: itself, or the one option it is an
# abbreviation of, since the program accepts any unambiguous prefix.
_tagsmith_resolve_option()
{
    local word=$1 option match=""
    for option in "${_tagsmith_options[@]}"; do
        option=${option%=}
        [[ $option == "$word" ]] && { printf '%s' "$option"; return; }
        if [[ $option == "$word"* ]]; then
            [[ -n $match ]] && return
            match=$option
        fi
    done
    printf '%s' "$match"
}

# Completes the last item of a comma-separated list in $cur from the words $1.
_tagsmith_complete_list()
{
    local words=$1 head="" last=$cur
    if [[ $cur == *,* ]]; then
        head=${cur%,*},
        last=${cur##*,}
    fi
    COMPREPLY=($(compgen -P "$head" -W "$words" -- "$last"))
    [[ ${#COMPREPLY[@]} -gt 0 ]] && compopt -o nospace
}

_tagsmith()
{
    local cur prev words cword split
    _init_completion -s || return

    local option=""
    if [[ $prev == --?* ]]; then
        option=$(_tagsmith_resolve_option "$prev")
    fi
    # An option that takes an argument completes it, whether the argument
    # follows "=" or stands in a word of its own.
    if [[ -n $option && " ${_tagsmith_options[*]} " == *" $option= "* ]]; then
        case $option in
            --import-tags-from | --export-tags-to | --export-cuesheet-to | \
                --export-picture-to | --from-file)
                _filedir
                ;;
            --import-cuesheet-from)
                _filedir cue
                ;;
            --import-picture-from | --replace-picture-from)
                _filedir '@(png|jp?(e)g|gif)'
                ;;
            --set-tag-from-file | --replace-tag-from-file)
                # NAME=FILE: the file part after the "=".
                if [[ $cur == *=* ]]; then
                    cur=${cur#*=}
                    _filedir
                else
                    COMPREPLY=($(compgen -S = -W "CUESHEET LYRICS" -- "$cur"))
                    compopt -o nospace
                fi
                ;;
            --show-tag | --remove-tag | --remove-first-tag | --set-tag | \
                --replace-tag | --keep-only-tags)
                local names="TITLE VERSION ALBUM TRACKNUMBER TRACKTOTAL
                    DISCNUMBER DISCTOTAL ARTIST ALBUMARTIST PERFORMER
                    COPYRIGHT LICENSE ORGANIZATION DESCRIPTION GENRE DATE
                    LOCATION CONTACT ISRC COMMENT COMPOSER LYRICS
                    REPLAYGAIN_REFERENCE_LOUDNESS REPLAYGAIN_TRACK_GAIN
                    REPLAYGAIN_TRACK_PEAK REPLAYGAIN_ALBUM_GAIN
                    REPLAYGAIN_ALBUM_PEAK"
                if [[ $option == --set-tag || $option == --replace-tag ]]; then
                    [[ $cur == *=* ]] && return
                    COMPREPLY=($(compgen -S = -W "$names" -- "$cur"))
                    compopt -o nospace
                elif [[ $option == --keep-only-tags ]]; then
                    _tagsmith_complete_list "$names"
                else
                    COMPREPLY=($(compgen -W "$names" -- "$cur"))
                fi
                ;;
            --block-type | --except-block-type)
                _tagsmith_complete_list "STREAMINFO PADDING APPLICATION
                    SEEKTABLE VORBIS_COMMENT CUESHEET PICTURE"
                ;;
            --add-seekpoint)
                COMPREPLY=($(compgen -W "X" -- "$cur"))
                ;;
            --data-format)
                COMPREPLY=($(compgen -W "binary text" -- "$cur"))
                ;;
            --application-data-format)
                COMPREPLY=($(compgen -W "hexdump text" -- "$cur"))
                ;;
        esac
        # Numbers and sample counts have nothing to offer.
        return
    fi
    $split && return

    # After "--" every word is a file name.
    local i
    for ((i = 1; i < cword; i++)); do
        if [[ ${words[i]} == -- ]]; then
            _filedir '@(flac|oga|ogg)'
            return
        fi
    done

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "${_tagsmith_options[*]}" -- "$cur"))
        [[ ${COMPREPLY-} == *= ]] && compopt -o nospace
        return
    fi

    _filedir '@(flac|oga|ogg)'
} &&
    complete -F _tagsmith tagsmith

# ex: filetype=sh
