#!/usr/bin/env bash
# Runs lintian over every Debian package: no error may remain, and every warning left must be
# one of the tags below, each for its reason. A new warning fails the test so that it is either
# mended or added here with its reason.
# usage: debs_lintian_test.sh DEB_DIR
set -euo pipefail
debs=$1
. "$(dirname "$0")/lib.sh"
command -v lintian > /dev/null || fail "lintian is missing (run scripts/install-deps)"

# tag | why it stays
accepted=(
  "maintscript-calls-ldconfig|CPack writes postinst and postrm that run ldconfig for every library under /usr/lib; the packages also carry the ldconfig trigger, so the call is only redundant, and replacing CPack's scripts would leave empty ones (maintainer-script-empty)"
  "package-name-doesnt-match-sonames|orvel-rapi, orvel-scanner and quorlincpl are named after the deliverable they carry; their unversioned libraries are stand-ins and an applet, not a shared library for others to link (see the next tag)"
  "shared-library-lacks-version|librapi.so and libscnapi32.so stand in for vendor libraries that programs load or link by exactly that name, and libquorlincpl.so is an applet a control panel loads by path: none can carry a version"
)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# --fail-on none: the exit status then says only whether lintian could check the packages.
status=0
lintian --fail-on none --tag-display-limit 0 --display-level '>=warning' "$debs"/*.deb \
  > "$work/report" 2>&1 || status=$?
cat "$work/report"
[[ $status -eq 0 ]] || fail "lintian could not check the packages (exit $status)"
grep -q '^E: ' "$work/report" && fail "lintian reports errors"
declare -A allowed
for entry in "${accepted[@]}"; do allowed[${entry%%|*}]=1; done
while read -r tag; do
  [[ -n ${allowed[$tag]:-} ]] || fail "lintian warning $tag is new: mend it or accept it here with its reason"
done < <(sed -n 's/^W: [^:]*: \([^ ]*\).*/\1/p' "$work/report" | sort -u)
echo "lintian: no errors, $(grep -c '^W: ' "$work/report" || true) accepted warnings in $(ls "$debs"/*.deb | wc -l) packages"
