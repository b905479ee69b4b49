# Sourced by tools/run: turns the addresses a Linux user types into the ones the program takes
# under Wine, which shows the Linux file system as drive Z:. A Linux path (absolute, or relative
# when it names something that exists or starts with "./" or "../") and a "file:" address of a
# Linux path become "file:///Z:/..."; the picture's file of /SCREENSHOT ("/SCREENSHOT FILE" or
# "/SCREENSHOT:FILE"), a Linux path absolute or relative to the current folder, becomes Wine's path
# "Z:\..." (a Windows path, with a drive or a leading "\", stays as typed); the program's other
# options, their values, response files ("@...") and every other address are passed on as typed.
# Nothing here is ever evaluated as shell code.

# The options of Veskarind.exe (`Veskarind.exe /?`) that take their value as the next argument.
wine_addresses_valued_options=" SIZE SCREENSHOT MAXREQUESTS MAXTABREQUESTS MAXSITEREQUESTS "
# And the ones that take none.
wine_addresses_flags=" PRIVATE STDOUT ? "

# Whether $1 is one of the program's options, as "/NAME", "/NAME:value" or "/NAME-" (any case).
# Prints "picture" for /SCREENSHOT with its picture's file, the next argument or after the ":";
# "value" for another option whose value is the next argument; "plain" for any other option.
wine_addresses_option_kind() {
  local name=${1#/}
  [ "$name" != "$1" ] || return 1
  local inline= off=
  case $name in
    *:*) name=${name%%:*}; inline=1 ;;
    ?*-) name=${name%-}; off=1 ;;
  esac
  name=${name^^}
  if [ "$name" = SCREENSHOT ] && [ -z "$off" ]; then
    printf 'picture'
    return 0
  fi
  if [[ $wine_addresses_valued_options == *" $name "* ]]; then
    if [ -n "$inline" ]; then printf 'plain'; else printf 'value'; fi
    return 0
  fi
  if [[ $wine_addresses_flags == *" $name "* ]]; then
    printf 'plain'
    return 0
  fi
  return 1
}

# The bytes of $1 percent-encoded for the path of a "file:" address: letters, digits, "/" and the
# characters a path may hold as they are stay; everything else (spaces, "%", "#", "?", bytes of
# other scripts) becomes %XX.
wine_addresses_encode_path() {
  local LC_ALL=C
  local text=$1 out= c i code
  for ((i = 0; i < ${#text}; i++)); do
    c=${text:i:1}
    case $c in
      [A-Za-z0-9/._~!\$\&\'\(\)*+,\;=:@-]) out+=$c ;;
      *)
        printf -v code '%d' "'$c"
        printf -v c '%%%02X' $((code & 255))
        out+=$c
        ;;
    esac
  done
  printf '%s' "$out"
}

# A Linux path as a "file:///Z:/..." address.
wine_addresses_path_address() {
  local absolute
  absolute=$(realpath -ms -- "$1") || return 1
  # A folder keeps its final "/", so that what it holds resolves inside it.
  if [ -d "$absolute" ] && [ "$absolute" != / ]; then
    absolute+=/
  fi
  printf 'file:///Z:%s' "$(wine_addresses_encode_path "$absolute")"
}

# A picture's file as Wine's path: a Linux path, absolute or from the current folder, becomes
# "Z:\..."; a Windows path (a drive first, or "\") and an empty value stay as typed.
wine_addresses_windows_path() {
  local absolute
  case $1 in
    [A-Za-z]:*|\\*|'') printf '%s' "$1"; return ;;
  esac
  absolute=$(realpath -ms -- "$1") || { printf '%s' "$1"; return; }
  printf 'Z:%s' "${absolute//\//\\}"
}

# One argument that is not an option or an option's value, turned as described above.
wine_addresses_convert() {
  local text=$1 lower=${1,,}
  case $lower in
    file:*)
      local rest=${text:5}
      # file:///path, file://localhost/path and file:/path name the local file system.
      case ${rest,,} in
        //localhost/*) rest=${rest:11} ;;
        ///*) rest=${rest:2} ;;
        //*) printf '%s' "$text"; return ;;
      esac
      # A Windows drive ("/C:/" or "/C|/") is already what the program takes.
      if [[ $rest =~ ^/[A-Za-z][:|](/|$) ]] || [[ $rest != /* ]]; then
        printf '%s' "$text"
        return
      fi
      printf 'file:///Z:%s' "$rest"
      return
      ;;
  esac
  case $text in
    /*|./*|../*|.|..) wine_addresses_path_address "$text" || printf '%s' "$text"; return ;;
    @*|'') printf '%s' "$text"; return ;;
  esac
  if [ -e "$text" ]; then
    wine_addresses_path_address "$text" || printf '%s' "$text"
    return
  fi
  printf '%s' "$text"
}

# Fills the array wine_addresses_result with the arguments turned one by one, and
# wine_addresses_screenshot with the last picture's file typed (as typed; empty for none), so that
# tools/run writes the picture the user asked for rather than one of its own.
wine_addresses_all() {
  wine_addresses_result=()
  wine_addresses_screenshot=
  local expect_value= argument kind option
  for argument in "$@"; do
    if [ -n "$expect_value" ]; then
      if [ "$expect_value" = picture ]; then
        wine_addresses_screenshot=$argument
        argument=$(wine_addresses_windows_path "$argument")
      fi
      wine_addresses_result+=("$argument")
      expect_value=
      continue
    fi
    if kind=$(wine_addresses_option_kind "$argument"); then
      if [ "$kind" = picture ] && [[ $argument == *:* ]]; then
        option=${argument%%:*}
        wine_addresses_screenshot=${argument#*:}
        argument="$option:$(wine_addresses_windows_path "$wine_addresses_screenshot")"
      elif [ "$kind" = picture ]; then
        expect_value=picture
      elif [ "$kind" = value ]; then
        expect_value=1
      fi
      wine_addresses_result+=("$argument")
      continue
    fi
    wine_addresses_result+=("$(wine_addresses_convert "$argument")")
  done
}

# After wine_addresses_all, for a run without a display that must write a picture: sets
# wine_addresses_picture_file to the picture's file the user typed, or else to $1, and
# wine_addresses_picture_arguments to the arguments that ask for $1 (none when the user asked for
# a picture: the program takes the option once).
wine_addresses_picture() {
  wine_addresses_picture_arguments=()
  if [ -n "$wine_addresses_screenshot" ]; then
    wine_addresses_picture_file=$wine_addresses_screenshot
  else
    wine_addresses_picture_file=$1
    wine_addresses_picture_arguments=(/SCREENSHOT "$(wine_addresses_windows_path "$1")")
  fi
}
