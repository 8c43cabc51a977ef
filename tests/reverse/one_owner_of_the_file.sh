#!/bin/sh
# ifdflip has one owner of what it reads and changes on disk: no part of it
# but reverse/commit/file_access.cpp calls the system to read, write, sync,
# truncate or remove a file, or to mark one (comments aside).
#
#   one_owner_of_the_file.sh SOURCE_DIR
src=${1:?source folder}
found=$(find "$src/reverse" \( -name '*.cpp' -o -name '*.h' \) ! -path "$src/reverse/commit/file_access.cpp" |
  sort | while IFS= read -r file; do
    calls=$(sed 's://.*$::' "$file" |
      grep -nE '(^|[^A-Za-z_])(pread|pwrite|preadv|pwritev|fsync|fdatasync|ftruncate|truncate|unlink|unlinkat|rename|fsetxattr|setxattr|fremovexattr|removexattr|fgetxattr|getxattr)[[:space:]]*\(|::(read|write)[[:space:]]*\(')
    [ -z "$calls" ] || printf '%s calls the system itself:\n%s\n' "$file" "$calls"
  done)
if [ -n "$found" ]; then
  printf '%s\n' "$found"
  exit 1
fi
echo "only reverse/commit/file_access.cpp reads, writes, syncs and removes on disk"
