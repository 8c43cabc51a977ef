/*
 * Picks the name an entry shows. The default mode looks only in the image numbering and names only
 * the rows flagged for the default dump. Full mode searches the whole table in the numbering of
 * the entry's directory kind.
 */
#include "dump/tag_names.h"

#include "dump/tag_table.h"

// Rows outside the 43, such as 292 T4Options, are found here but still get the fallback name.
void TagName(uint16_t tag, const char** name) {
  // The default dump names only the 43 tags of its own set.
  const TagRow* row = FindTagRow(tag, TagSpace::kImage);
  *name = row != nullptr && row->baseline ? row->name : "(no string avail)";
}

TagSpace SpaceOf(DirectoryKind kind) {
  switch (kind) {
    case DirectoryKind::kGps: return TagSpace::kGps;
    case DirectoryKind::kInteroperability: return TagSpace::kInterop;
    case DirectoryKind::kKodak:
    case DirectoryKind::kPrivate: return TagSpace::kPrivate;
    default: return TagSpace::kImage;
  }
}

const char* EntryName(uint16_t tag, DirectoryKind kind, bool full) {
  const char* name = nullptr;
  if (!full) {
    TagName(tag, &name);
  } else if (name = FullTagName(tag, SpaceOf(kind)); name == nullptr) {
    name = "(no string avail)";
  }
  return name;
}
