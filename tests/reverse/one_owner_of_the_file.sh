#!/bin/sh
# ifdflip has one owner of what it reads and changes on disk: no part of it
# but reverse/commit/file_access.cpp calls the system to read, write, sync,
# truncate or remove a file, or to mark one (comments aside).
#
#   one_owner_of_the_file.sh SOURCE_DIR
src=${1:?source folder}
status=0
for file in $(find "$src/reverse" -name '*.cpp' -o -name '*.h' | sort); do
  [ "$file" = "$src/reverse/commit/file_access.cpp" ] && continue
  calls=$(sed 's://.*$::' "$file" |
    grep -nE '(^|[^A-Za-z_])(pread|pwrite|preadv|pwritev|fsync|fdatasync|ftruncate|truncate|unlink|unlinkat|rename|fsetxattr|setxattr|fremovexattr|removexattr|fgetxattr|getxattr)[[:space:]]*\(|::(read|write)[[:space:]]*\(')
  if [ -n "$calls" ]; then
    echo "$file calls the system itself:"
    echo "$calls"
    status=1
  fi
done
[ $status -eq 0 ] && echo "only reverse/commit/file_access.cpp reads, writes, syncs and removes on disk"
exit $status
