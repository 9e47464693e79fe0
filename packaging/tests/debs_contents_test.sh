#!/usr/bin/env bash
# Inspects the Debian packages: each one's files, its dependencies, and the rules that hold
# for all of them (no file in two packages, everything under /usr, no build-tree paths).
# usage: debs_contents_test.sh DEB_DIR LIBDIR
set -euo pipefail
debs=$1 libdir=$2
. "$(dirname "$0")/lib.sh"

declare -A deb
for f in "$debs"/*.deb; do deb[$(dpkg-deb -f "$f" Package)]=$f; done

# package | files it must hold | files it must not hold | Depends must mention | Depends must not mention
expectations=(
  "orvel-installer|./usr/bin/orvel-installer ./usr/bin/OrvelInstaller ./usr/libexec/orvel-installer/orvel-installer ./usr/libexec/orvel-installer/OrvelInstaller ./usr/libexec/orvel-installer/Resources ./usr/share/orvel-installer/Resources/MenuRes.xml ./usr/share/applications/orvel-installer.desktop ./usr/share/icons/hicolor/scalable/apps/orvel-installer.svg ./usr/share/man/man1/orvel-installer.1.gz ./usr/share/man/man1/OrvelInstaller.1.gz ./usr/share/doc/orvel-installer/installer.md|./usr/@LIB@/librapi.so ./usr/libexec/orvel-installer/librapi.so|orvel-rapi (= 1.0.0);libqt6widgets6;libpugixml1v5;libc6|"
  "libqdx-ce1|./usr/@LIB@/libqdx_ce.so.1.0.0 ./usr/@LIB@/libqdx_ce.so.1|./usr/@LIB@/libqdx_ce.so ./usr/include/qdx_ce.h|libc6;libstdc++6|libqt6"
  "libqdx-ce-dev|./usr/@LIB@/libqdx_ce.so ./usr/include/qdx_ce.h ./usr/@LIB@/pkgconfig/qdx_ce.pc ./usr/@LIB@/cmake/qdx_ce/qdx_ceConfig.cmake ./usr/@LIB@/cmake/qdx_ce/qdx_ceConfigVersion.cmake ./usr/@LIB@/cmake/qdx_ce/qdx_ceTargets.cmake ./usr/share/doc/libqdx-ce-dev/protocol.md|./usr/@LIB@/libqdx_ce.so.1.0.0|libqdx-ce1 (= 1.0.0)|libqt6"
  "ostrivel|./usr/bin/Ostrivel ./usr/share/applications/ostrivel.desktop ./usr/share/icons/hicolor/scalable/apps/ostrivel.svg ./usr/share/man/man1/Ostrivel.1.gz ./usr/share/doc/ostrivel/ostrivel.md|./usr/@LIB@/libscnapi32.so|orvel-scanner (= 1.0.0);libqt6widgets6;libc6|"
  "quorlincpl|./usr/@LIB@/libquorlincpl.so ./usr/share/doc/quorlincpl/quorlincpl.md||libc6|libqt6"
  "orvel-rapi|./usr/@LIB@/librapi.so ./usr/bin/ce-terminal ./usr/share/man/man1/ce-terminal.1.gz ./usr/bin/rapi-link-manager ./usr/share/man/man1/rapi-link-manager.1.gz ./usr/lib/udev/rules.d/60-orvel-rapi-link.rules ./usr/libexec/orvel/rapi-link-hook ./usr/libexec/orvel/rapi-link-lease ./usr/libexec/orvel/rapi-ppp-link ./etc/ppp/ip-up.d/orvel-rapi ./etc/ppp/ip-down.d/orvel-rapi ./usr/libexec/orvel/rapi-serial-link ./usr/lib/systemd/system/orvel-rapi-link@.service ./usr/lib/systemd/system/orvel-rapi-serial@.service ./usr/lib/systemd/system/rapi-link-manager@.service ./usr/share/doc/orvel-rapi/plug-in.md||libc6|libqt6"
  "orvel-scanner|./usr/@LIB@/libscnapi32.so||libc6|libqt6"
  "orvel-cpanel|./usr/bin/cpanel ./usr/share/man/man1/cpanel.1.gz||libc6|libqt6"
  "qdx-tools|./usr/bin/qdx-peer ./usr/bin/qdx-host ./usr/share/man/man1/qdx-peer.1.gz ./usr/share/man/man1/qdx-host.1.gz ./usr/share/doc/qdx-tools/protocol.md|./usr/@LIB@/libqdx_ce.so.1.0.0|libqdx-ce-dev (= 1.0.0);libc6|libqt6"
)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
[[ ${#deb[@]} -eq ${#expectations[@]} ]] || fail "expected ${#expectations[@]} packages, found: ${!deb[*]}"

for entry in "${expectations[@]}"; do
  IFS='|' read -r package must mustnot needs refuses <<< "${entry//@LIB@/$libdir}"
  file=${deb[$package]:-}
  [[ -n $file ]] || fail "no package $package"
  dpkg-deb -c "$file" | awk '{print $6}' | sed 's:/$::' | sort > "$work/$package.files"
  for path in $must; do
    grep -qxF "$path" "$work/$package.files" || fail "$package lacks $path"
  done
  for path in $mustnot; do
    grep -qxF "$path" "$work/$package.files" && fail "$package must not hold $path"
  done
  depends=$(dpkg-deb -f "$file" Depends)
  IFS=';' read -r -a wanted <<< "$needs"
  for d in "${wanted[@]}"; do
    if [[ $d == *"("* ]]; then
      grep -qF "$d" <<< "$depends" || fail "$package: Depends '$depends' lacks $d"
    else
      sed 's/ *([^)]*)//g; s/, */\n/g' <<< "$depends" | grep -qxF "$d" \
        || fail "$package: Depends '$depends' lacks $d"
    fi
  done
  for d in $refuses; do
    grep -q "$d" <<< "$depends" && fail "$package must not depend on $d: $depends"
  done
  for doc in copyright changelog.gz; do
    grep -qxF "./usr/share/doc/$package/$doc" "$work/$package.files" || fail "$package lacks its $doc"
  done
  [[ $(dpkg-deb -f "$file" Version) == 1.0.0 ]] || fail "$package has version $(dpkg-deb -f "$file" Version)"
  [[ -n $(dpkg-deb -f "$file" Description) ]] || fail "$package has no description"
  note "$package: $(wc -l < "$work/$package.files") entries, Depends: $depends"
done

# The window's pictures, drawn at build time, travel with the installer.
grep -qE '^\./usr/share/orvel-installer/Resources/Picture/.+\.bmp$' "$work/orvel-installer.files" \
  || fail "orvel-installer has no pictures under Resources/Picture"

# Programs linked against libqdx_ce get their dependency from the library's shlibs file.
dpkg-deb -e "${deb[libqdx-ce1]}" "$work/control"
[[ $(cat "$work/control/shlibs") == "libqdx_ce 1 libqdx-ce1 (= 1.0.0)" ]] \
  || fail "libqdx-ce1 shlibs: $(cat "$work/control/shlibs" 2>/dev/null)"

if [[ $(dpkg-deb -f "${deb[quorlincpl]}" Recommends) != *orvel-cpanel* ]]; then
  fail "quorlincpl does not recommend orvel-cpanel"
fi

# No file in two packages (directories are shared, so only non-directories count).
for package in "${!deb[@]}"; do
  dpkg-deb -c "${deb[$package]}" | awk '$1 !~ /^d/ {print $6}'
done | sort | uniq -d > "$work/dupes"
[[ ! -s $work/dupes ]] || fail "files in more than one package: $(tr '\n' ' ' < "$work/dupes")"

# Everything under /usr but conffiles (and their folders) where a system program looks for them;
# nothing refers to the build tree; desktop entries are valid.
root=$work/root
for package in "${!deb[@]}"; do
  (dpkg-deb -I "${deb[$package]}" conffiles 2>/dev/null || true) | sed 's:^/:./:' > "$work/$package.conffiles"
  while read -r kept; do
    while [[ $kept == ./*/* ]]; do kept=${kept%/*}; echo "$kept"; done
  done < "$work/$package.conffiles" >> "$work/$package.conffiles"
  dpkg-deb -c "${deb[$package]}" | awk '{print $6}' | sed 's:/$::' | grep -vE '^\./(usr(/|$))?$' | grep -v '^\./usr/' \
    | grep -vxF -f "$work/$package.conffiles" -e '.' && fail "$package installs outside /usr"
  dpkg-deb -x "${deb[$package]}" "$root"
done
# One readelf over every file: non-ELF files are skipped with a message on stderr.
find "$root" -type f -print0 | xargs -0 readelf -d 2>/dev/null \
  | sed -n 's/.*R\(UN\)\{0,1\}PATH.*\[\(.*\)\]/\2/p' > "$work/runpaths" || true
[[ -s $work/runpaths ]] || fail "no program carries a RUNPATH; the unpacked tree cannot find its libraries"
grep -v '^\$ORIGIN' "$work/runpaths" && fail "a program carries a RUNPATH outside its package"
for d in "$root"/usr/share/applications/*.desktop; do
  desktop-file-validate "$d" || fail "$(basename "$d") is not a valid desktop entry"
  exec=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$d")
  [[ -e $root/usr/bin/$exec ]] || fail "$(basename "$d") starts $exec, which no package installs"
  icon=$(sed -n 's/^Icon=//p' "$d")
  [[ -f $root/usr/share/icons/hicolor/scalable/apps/$icon.svg ]] || fail "$(basename "$d"): no icon $icon"
done
# Each changelog names its package and version, as dpkg-parsechangelog reads it.
for package in "${!deb[@]}"; do
  head=$(zcat "$root/usr/share/doc/$package/changelog.gz" | head -n1)
  [[ $head == "$package (1.0.0) "* ]] || fail "$package's changelog starts '$head'"
done

# Man pages: the sections a reader looks for, no groff warnings, a NAME that whatis can index,
# and the usage forms in SYNOPSIS rather than as text under DESCRIPTION.
for page in "$root"/usr/share/man/man1/*.1.gz; do
  name=$(basename "$page" .1.gz)
  gzip -t "$page" || fail "$name.1.gz is not gzip"
  zcat "$page" > "$work/page"
  # OPTIONS only where --help names options: the smoke test holds each page to its --help.
  for section in NAME SYNOPSIS DESCRIPTION '"EXIT STATUS"' ENVIRONMENT EXAMPLES; do
    grep -qxF ".SH $section" "$work/page" || fail "$name.1 has no $section section"
  done
  [[ $(grep -c '^\.SH ' "$work/page") == $(grep '^\.SH ' "$work/page" | sort -u | wc -l) ]] \
    || fail "$name.1 repeats a section: $(grep '^\.SH ' "$work/page" | tr '\n' ' ')"
  grep -qi 'usage:' "$work/page" && fail "$name.1 still carries the usage text of --help"
  iconv -f UTF-8 -t UTF-8 "$work/page" > /dev/null || fail "$name.1 is not UTF-8"
  grep -q '??' "$work/page" && fail "$name.1 lost its non-ASCII letters to '?'"
  sed -n '/^\.SH SYNOPSIS/,/^\.SH /{s/\\-/-/g;p}' "$work/page" | sed -n 2p | grep -qE "^\.B $name( |$)" \
    || fail "$name.1's SYNOPSIS does not start with the program"
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 > /dev/null)
  [[ -z $warnings ]] || fail "$name.1: groff warns: $warnings"
  [[ $(lexgrog "$page") == *"\"$name - "* ]] || fail "$name.1: lexgrog reads '$(lexgrog "$page")'"
done
echo "the ${#deb[@]} packages hold what they should"
