#!/bin/sh
# Lints the built copies of the app's QML modules: usage qml_lint.sh QMLLINT
# QML_DIR BIN_DIR. qmllint reads .qmllint.ini from the build directory, which
# holds a copy of the one at the top of the source tree.
set -u
qmllint=$1 qml_dir=$2 bin_dir=$3
status=0
for module in "$qml_dir/Selu" "$bin_dir/Selu/Scanner"; do
  if ! ls "$module"/*.qml >/dev/null 2>&1; then
    echo "qml_lint: no QML files in $module (build the app first)" >&2
    exit 1
  fi
  (cd "$module" && "$qmllint" -I "$qml_dir" -I "$bin_dir" ./*.qml) || status=1
done
[ "$status" = 0 ] && echo "qml_lint: clean"
exit "$status"
