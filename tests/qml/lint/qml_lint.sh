#!/bin/sh
# Lints the built copies of the app's QML modules: usage qml_lint.sh QMLLINT
# QML_DIR BIN_DIR. Only the files each module's qmldir lists count (a file
# removed from the sources stays behind in the build folder). qmllint reads
# .qmllint.ini from the build folder, a copy of the one atop the source tree.
set -u
qmllint=$1 qml_dir=$2 bin_dir=$3
status=0
for module in "$qml_dir/Selu" "$bin_dir/Selu/Scanner"; do
  files=$(awk '$NF ~ /\.qml$/ { print $NF }' "$module/qmldir" 2>/dev/null | sort -u)
  if [ -z "$files" ]; then
    echo "qml_lint: no QML files listed in $module/qmldir (build the app first)" >&2
    exit 1
  fi
  # shellcheck disable=SC2086 # one word a file name, none with spaces
  (cd "$module" && "$qmllint" -I "$qml_dir" -I "$bin_dir" $files) || status=1
done
[ "$status" = 0 ] && echo "qml_lint: clean"
exit "$status"
