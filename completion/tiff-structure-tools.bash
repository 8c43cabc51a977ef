# Completion of ifdprobe's and ifdflip's options, of --to's orders and of
# file names, for bash. Installed once under each program's name, so that
# bash-completion loads it for either.

_ifd_complete() {
  local options=$1
  local cur=${COMP_WORDS[COMP_CWORD]}
  local prev=
  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
  local i
  # After "--" every word is a file name.
  for ((i = 1; i < COMP_CWORD; i++)); do
    if [[ ${COMP_WORDS[i]} == -- ]]; then
      COMPREPLY=($(compgen -f -- "$cur"))
      return
    fi
  done
  case $prev in
    --to)
      COMPREPLY=($(compgen -W 'big little' -- "$cur"))
      return
      ;;
  esac
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
  else
    COMPREPLY=($(compgen -f -- "$cur"))
  fi
}

_ifdprobe() { _ifd_complete '--full --json --validate --map --quiet --help --version --'; }
_ifdflip() { _ifd_complete '--full --to --check --output --quiet --help --version --'; }

complete -o filenames -F _ifdprobe ifdprobe
complete -o filenames -F _ifdflip ifdflip
