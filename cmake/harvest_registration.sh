#!/bin/sh
# The installer's registry rows, harvested from what registration itself writes: each
# build of rynapi.dll registered by its own regsvr32 in a fresh Wine prefix, the keys it
# added under HKEY_LOCAL_MACHINE\Software\Classes read back, and each value written as a
# WiX RegistryValue row in an include file for the package (installer/rynapi.wxs):
#   harvest_registration.sh <wine-run.sh> <work folder> <x64 rynapi.dll> <x86 rynapi.dll>
#                           <output folder> [keep-template]
# writes
#   <output folder>/registry64.wxi  what the 64-bit build writes, in the 64-bit view: its
#                                   class, its interface and the type library, whose keys
#                                   both views share
#   <output folder>/registry32.wxi  what the x86 build writes in the 32-bit view (below
#                                   Wow6432Node, which the row's component stands for):
#                                   its class and its interface; its type library keys
#                                   are the shared ones the 64-bit rows hold
# Rows are relative to $(var.RegistryRoot), so that the per-machine and the per-user
# package take the same ones (HKLM or HKCU, then Software\Classes). A value that names the
# registered file becomes a reference to the installed one ([#Server$(var.Suffix)File] or
# [#Server32File]), one that names its folder the folder's ([Folder$(var.Suffix)] or
# [Folder32]); any other path, a change to a key that was there before, and a kind of
# value that rows cannot carry stop the harvest. A key of no values of its own gets a row
# named "*", so that the package creates it and removes it again.
#
# The prefix is a copy of the tree's template (wine-run.sh --make-prefix, which makes the
# template when it is missing); it goes when the harvest is done, and the template too
# unless keep-template is given (a tree whose tests use it).
set -eu

WINE_RUN=$1
WORK=$2
DLL64=$3
DLL32=$4
OUT=$5
KEEP_TEMPLATE=${6:-}

mkdir -p "$WORK" "$OUT"
prefixes=""
cleanup() {
  for p in $prefixes; do RYNAPI_WINEPREFIX=$p "$WINE_RUN" --remove-prefix >/dev/null; done
  [ -n "$KEEP_TEMPLATE" ] || "$WINE_RUN" --remove-template
}
trap cleanup EXIT

fail() {
  echo "harvest_registration.sh: $*" >&2
  exit 1
}
windows_path() { printf 'Z:%s' "$1" | tr / '\\'; }
# win <prefix> <program> [args...]: a Windows program in that prefix, without a display.
win() {
  prefix=$1
  shift
  RYNAPI_WINEPREFIX=$prefix "$WINE_RUN" --no-display "$@"
}
# classes <prefix> <file>: HKLM\Software\Classes as reg export writes it, in UTF-8 without
# CRs.
classes() {
  win "$1" reg export 'HKLM\Software\Classes' 'C:\windows\temp\classes.reg' /y >/dev/null ||
    fail "reg export of HKLM\\Software\\Classes failed"
  iconv -f UTF-16 -t UTF-8 "$1/drive_c/windows/temp/classes.reg" | tr -d '\r' >"$2"
}

# registered <name> <regsvr32> <dll>: what regsvr32 of that bitness adds, as the keys and
# values of reg export, in <WORK>/<name>.reg.
registered() {
  prefix=$WORK/$1
  RYNAPI_WINEPREFIX=$prefix "$WINE_RUN" --make-prefix
  prefixes="$prefixes $prefix"
  classes "$prefix" "$WORK/$1-before.reg"
  win "$prefix" "$2" /s "$(windows_path "$3")" || fail "$2 $3 failed"
  classes "$prefix" "$WORK/$1-after.reg"
  # Keys that were there before must be as they were: the rows create and remove keys of
  # their own, and would take another party's key away on removal.
  awk -v before="$WORK/$1-before.reg" '
    BEGIN {
      while ((getline line < before) > 0) {
        if (line ~ /^\[/) { key = tolower(line); seen[key] = 1 }
        else if (line ~ /^(@|")/) had[key "\t" line] = 1
      }
    }
    /^\[/ { key = $0; lower = tolower(key); new = !(lower in seen); if (new) print key; next }
    /^(@|")/ {
      if (new) print
      else if (!((lower "\t" $0) in had)) { print "changed " key " " $0 > "/dev/stderr"; bad = 1 }
      next
    }
    /^ / { if (new) print; next }
    END { exit bad }' "$WORK/$1-after.reg" >"$WORK/$1.reg" ||
    fail "the registration of $3 changed keys that were there before (above)"
  [ -s "$WORK/$1.reg" ] || fail "the registration of $3 wrote nothing"
}

# rows <harvest> <view: 64 or 32> <file reference> <folder reference> <dll>: the rows of
# the keys of that view.
rows() {
  dll_path=$(windows_path "$5")
  dll_folder=${dll_path%\\*}
  ROWS_VIEW=$2 ROWS_FILE=$3 ROWS_FOLDER=$4 ROWS_DLL=$dll_path ROWS_DLL_FOLDER=$dll_folder awk '
    function xml(text) {
      gsub(/&/, "\\&amp;", text); gsub(/</, "\\&lt;", text); gsub(/>/, "\\&gt;", text)
      gsub(/"/, "\\&quot;", text)
      return text
    }
    # A value of a Registry table row is a formatted text: brackets stand for themselves
    # only escaped; a leading # would make it a number.
    function formatted(text,    out, i, c) {
      out = ""
      for (i = 1; i <= length(text); i++) {
        c = substr(text, i, 1)
        out = out (c == "[" ? "[\\[]" : c == "]" ? "[\\]]" : c)
      }
      return substr(out, 1, 1) == "#" ? "#" out : out
    }
    # The type-library registration of Wine writes the flags that its loader reports,
    # which add LIBFLAG_FHASDISKIMAGE (8) to those of the library; Windows writes the
    # flags of the library itself.
    function libraryFlags(text,    n, i) {
      n = 0
      for (i = 1; i <= length(text); i++) n = n * 16 + index("0123456789abcdef", tolower(substr(text, i, 1))) - 1
      if (int(n / 8) % 2 == 1) n -= 8
      return sprintf("%x", n)
    }
    # The text of a quoted reg export string, its escapes undone.
    function unquoted(text,    out, i, c) {
      out = ""
      for (i = 2; i < length(text); i++) {
        c = substr(text, i, 1)
        if (c == "\\") { i++; c = substr(text, i, 1) }
        out = out c
      }
      return out
    }
    function flush() {
      if (key != "" && !keyHasValues) print "  <RegistryValue Root=\"$(var.RegistryRoot)\" Key=\"" xml(key) "\" Name=\"*\" Type=\"string\" Value=\"\" />"
    }
    BEGIN {
      view = ENVIRON["ROWS_VIEW"]; fileRef = ENVIRON["ROWS_FILE"]; folderRef = ENVIRON["ROWS_FOLDER"]
      dll = tolower(ENVIRON["ROWS_DLL"]); dllFolder = tolower(ENVIRON["ROWS_DLL_FOLDER"])
      root = "hkey_local_machine\\software\\classes\\"
    }
    /^\[/ {
      flush()
      full = substr($0, 2, length($0) - 2)
      if (index(tolower(full), root) != 1) { print "a key outside the classes: " full > "/dev/stderr"; exit 1 }
      rest = substr(full, length(root) + 1)
      wow = tolower(substr(rest, 1, 12)) == "wow6432node\\"
      if (wow) rest = substr(rest, 13)
      # The type library keys are one for both views (the 64-bit component carries them).
      shared = tolower(substr(rest, 1, 8)) == "typelib\\"
      if (view == "64" && wow || view == "32" && (!wow || shared)) { key = ""; skipping = 1; next }
      skipping = 0
      key = "Software\\Classes\\" rest
      keyHasValues = 0
      next
    }
    skipping { next }
    /^(@|")/ {
      keyHasValues = 1
      if (substr($0, 1, 1) == "@") { name = ""; data = substr($0, 3) }
      else {
        # "name"="data": the name ends at the first quote that no backslash escapes.
        for (i = 2; i <= length($0); i++) {
          c = substr($0, i, 1)
          if (c == "\\") { i++; continue }
          if (c == "\"") break
        }
        name = unquoted(substr($0, 1, i)); data = substr($0, i + 2)
      }
      nameAttr = name == "" ? "" : " Name=\"" xml(name) "\""
      if (data ~ /^"/) {
        value = unquoted(data)
        lower = tolower(value)
        if (lower == dll) value = fileRef
        else if (lower == dllFolder || lower == dllFolder "\\") value = folderRef
        else if (name == "" && tolower(key) ~ /^software\\classes\\typelib\\.*\\flags$/) value = libraryFlags(value)
        else if (value ~ /^[A-Za-z]:\\/) { print "a path that is not the registered file: " key " " $0 > "/dev/stderr"; exit 1 }
        else value = formatted(value)
        print "  <RegistryValue Root=\"$(var.RegistryRoot)\" Key=\"" xml(key) "\"" nameAttr " Type=\"string\" Value=\"" xml(value) "\" />"
      } else if (data ~ /^dword:[0-9a-f]{8}$/) {
        value = 0
        for (i = 7; i <= 14; i++) value = value * 16 + index("0123456789abcdef", substr(data, i, 1)) - 1
        print "  <RegistryValue Root=\"$(var.RegistryRoot)\" Key=\"" xml(key) "\"" nameAttr " Type=\"integer\" Value=\"" value "\" />"
      } else { print "a kind of value the rows do not carry: " key " " $0 > "/dev/stderr"; exit 1 }
      next
    }
    END { flush() }' "$1"
}

# write <file> <what> <rows>
write() {
  {
    echo '<?xml version="1.0" encoding="utf-8"?>'
    echo "<!-- Made by cmake/harvest_registration.sh from what regsvr32 writes: $2. -->"
    echo '<Include>'
    cat "$3"
    echo '</Include>'
  } >"$1.new"
  mv "$1.new" "$1"
}

registered x64 'C:\windows\system32\regsvr32.exe' "$DLL64"
registered x86 'C:\windows\syswow64\regsvr32.exe' "$DLL32"

rows "$WORK/x64.reg" 64 '[#Server$(var.Suffix)File]' '[Folder$(var.Suffix)]' "$DLL64" >"$WORK/rows64" ||
  fail "cannot make the 64-bit rows"
rows "$WORK/x86.reg" 32 '[#Server32File]' '[Folder32]' "$DLL32" >"$WORK/rows32" ||
  fail "cannot make the 32-bit rows"
[ -s "$WORK/rows64" ] && [ -s "$WORK/rows32" ] || fail "a view has no rows"
write "$OUT/registry64.wxi" "the 64-bit build, the 64-bit view and the shared type library" "$WORK/rows64"
write "$OUT/registry32.wxi" "the x86 build, the 32-bit view" "$WORK/rows32"
