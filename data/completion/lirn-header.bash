# bash completion for lirn-header. The verbs, their options and the field names stand in the
# tables below, once each: change them there when the tool changes.

_lirn_header_verbs="read compose write profile catalog apply check restore help"

_lirn_header_options() {
    case $1 in
        read) echo "--all --fields --format --json -r --recursive --ext" ;;
        compose) echo "--set --clear --defaults --utf8 --cp932" ;;
        write) echo "--set --clear --set-if-empty --defaults --dry-run --backup --preserve-mtime --stack --replace --force --create -r --recursive --ext --quiet" ;;
        profile) echo "--json --set" ;;
        catalog) echo "--json --fields -r --recursive --ext --encoding --quiet" ;;
        apply) echo "--dry-run --stack --replace --force --backup --preserve-mtime --keep-going --quiet --encoding" ;;
        check) echo "--json --files-with-findings -l -r --recursive --ext --quiet" ;;
        restore) echo "--dry-run --recursive -r --ext --quiet" ;;
        *) echo "--settings --help --version" ;;
    esac
}

_lirn_header_fields="Title Lirndby Composer Arranger Lyricist DataDate Artist ComposedYear Genre
HomePage E-Mail LirnVersion DataVersion Comment MidiDevice Impression"

_lirn_header_profile_keys="Name Homepage mail generator path"

_lirn_header_encodings="utf8 cp932"

_lirn_header() {
    local cur prev words cword
    _init_completion -n = || return

    # The verb: the first word that is neither an option nor the value of --settings.
    local verb="" i
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
            --settings) ((i++)) ;;
            -*) ;;
            *) verb=${words[i]}; break ;;
        esac
    done

    case $prev in
        --settings)
            _filedir
            return
            ;;
        --clear)
            COMPREPLY=($(compgen -W "$_lirn_header_fields" -- "$cur"))
            return
            ;;
        --set | --set-if-empty)
            # FIELD=VALUE (profile: KEY=VALUE): the name, then the value is the user's own.
            compopt -o nospace
            if [[ $verb == profile ]]; then
                COMPREPLY=($(compgen -W "$_lirn_header_profile_keys" -S = -- "$cur"))
            else
                COMPREPLY=($(compgen -W "$_lirn_header_fields" -S = -- "$cur"))
            fi
            return
            ;;
        --encoding)
            COMPREPLY=($(compgen -W "$_lirn_header_encodings" -- "$cur"))
            return
            ;;
    esac

    if [[ -z $verb ]]; then
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W "$(_lirn_header_options "")" -- "$cur"))
        else
            COMPREPLY=($(compgen -W "$_lirn_header_verbs" -- "$cur"))
        fi
        return
    fi
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$(_lirn_header_options "$verb")" -- "$cur"))
        return
    fi
    case $verb in
        profile | compose) ;;
        catalog) _filedir ;;
        apply) _filedir '@(csv|json|jsonl)' ;;
        *) _filedir '@(lir|txt|LIR|TXT)' ;;
    esac
} &&
    complete -F _lirn_header lirn-header
