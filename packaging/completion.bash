# Bash completion for vxview, vxrender, vxs-convert and netcask-get: their
# options, the values of options that take a fixed set, and file names of
# the right kind. Installed once per program name, so bash-completion loads
# it for whichever of the four is completed first. Plain compgen only, so it
# works without the bash-completion helpers too.

_korvex_files() {  # $1: the extension such as vxs, or '' for any file
  local IFS=$'\n'
  if [[ -n $1 ]]; then
    COMPREPLY+=($(compgen -f -X "!*.$1" -- "$cur") $(compgen -d -- "$cur"))
  else
    COMPREPLY+=($(compgen -f -- "$cur"))
  fi
}

_korvex_vxview() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  COMPREPLY=()
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W '--help -h --version --' -- "$cur"))
  else
    _korvex_files vxs
  fi
}

_korvex_vxrender() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
  COMPREPLY=()
  case $prev in
    -o) _korvex_files png; return ;;
    --view) COMPREPLY=($(compgen -W 'top bottom front back right left iso riso' -- "$cur")); return ;;
    --lens) COMPREPLY=($(compgen -W '20 28 35 50 85 135 1000 off' -- "$cur")); return ;;
    --size) COMPREPLY=($(compgen -W '392x329 640x480 800x600 1024x768 1920x1080' -- "$cur")); return ;;
    --thumbnail) COMPREPLY=($(compgen -W '128 256 512 1024' -- "$cur")); return ;;
    --shading) COMPREPLY=($(compgen -W 'smooth flat' -- "$cur")); return ;;
    --script) _korvex_files vxa; return ;;
    --frames) COMPREPLY=($(compgen -d -- "$cur")); return ;;
    --aa) COMPREPLY=($(compgen -W '16 1' -- "$cur")); return ;;
    --saved|--background|--levels) return ;;
  esac
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W '-o --view --saved --fit --lens --size --thumbnail --background --levels
                             --edges --shading --aa --script --frames --help -h --version' -- "$cur"))
  else
    _korvex_files vxs
  fi
}

_korvex_vxs_convert() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
  COMPREPLY=()
  case $prev in
    --up) COMPREPLY=($(compgen -W 'z y' -- "$cur")); return ;;
    --levels) COMPREPLY=($(compgen -W 'mesh material node' -- "$cur")); return ;;
    --views) COMPREPLY=($(compgen -W 'standard' -- "$cur")); return ;;
    --camera) COMPREPLY=($(compgen -W 'top bottom front back right left isometric right-isometric' -- "$cur")); return ;;
    --info) _korvex_files vxs; return ;;
    --depth) COMPREPLY=($(compgen -W '8 16 24' -- "$cur")); return ;;
    --level|--view|--title|--comment|--reference) return ;;
  esac
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W '--up --levels --level --views --view --camera --title --comment --reference
                             --depth --device-dependent --progress --no-progress --verbose -v --info
                             --help -h --version' -- "$cur"))
  else
    _korvex_files ''
  fi
}

_korvex_netcask_get() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
  COMPREPLY=()
  case $prev in
    --put|-o|--output) _korvex_files ''; return ;;
    --retention) COMPREPLY=($(compgen -W '0 1 2' -- "$cur")); return ;;
    --option) COMPREPLY=($(compgen -W '0 1 2 3 12' -- "$cur")); return ;;
    --password-env) COMPREPLY=($(compgen -v -- "$cur")); return ;;
    --user|--timeout) return ;;
  esac
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W '--head --put --output -o --user --password-env --if-newer --retention
                             --option --timeout --list --quiet -q --help -h --version' -- "$cur"))
  fi
}

complete -F _korvex_vxview -o filenames vxview
complete -F _korvex_vxrender -o filenames vxrender
complete -F _korvex_vxs_convert -o filenames vxs-convert
complete -F _korvex_netcask_get -o default netcask-get
