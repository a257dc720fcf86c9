# bash completion for vandaro
_vandaro() {
  local cur prev command words
  cur=${COMP_WORDS[COMP_CWORD]}
  prev=${COMP_WORDS[COMP_CWORD-1]}
  command=
  for w in "${COMP_WORDS[@]:1:COMP_CWORD-1}"; do
    case $w in publish|check|plugins|quarantine|convert|filter) command=$w; break ;; esac
  done
  local host="--debug --quarantine= --plugin-folder --help"
  case $prev in
    --config|--file|--plugin-folder|--remove) COMPREPLY=($(compgen -f -- "$cur")); return ;;
    -o|--output) COMPREPLY=($(compgen -d -- "$cur")); return ;;
    --rotate) COMPREPLY=($(compgen -W "0 90 180 270" -- "$cur")); return ;;
    --mode) COMPREPLY=($(compgen -W "0 1 2 3" -- "$cur")); return ;;
  esac
  case $cur in
    --quarantine=*) COMPREPLY=($(compgen -W "ask yes no" -- "${cur#--quarantine=}")); return ;;
  esac
  case $command in
    "") words="publish check plugins quarantine convert filter --config --version --help" ;;
    publish) words="--service --port --login-path --timeout --upload-timeout --retries --bwlimit -j --jobs --title
      --comment --style --user-id-type --user-id --from-email --from-name --to-email --to-name
      --subject --message --rotate --levels --scaling --box --quality --describe --file --dry-run -q --quiet
      --json $host" ;;
    check) words="$host" ;;
    plugins) words="--json $host" ;;
    quarantine) words="--remove --clear $host" ;;
    convert) words="--box --quality --rotate --levels --scaling -j --jobs -q --quiet -o --output $host" ;;
    filter) words="--list --mode --size --quality $host" ;;
  esac
  if [[ $cur == -* || -z $command ]]; then
    COMPREPLY=($(compgen -W "$words" -- "$cur"))
    [[ ${COMPREPLY[0]} == *= ]] && compopt -o nospace
  else
    COMPREPLY=($(compgen -f -- "$cur"))
  fi
}
complete -o filenames -F _vandaro vandaro
