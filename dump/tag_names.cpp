#include "dump/tag_names.h"

#include "dump/tag_table.h"

void TagName(uint16_t tag, const char** name) {
  // The default dump names only the 43 tags of its own set.
  const TagRow* row = FindTagRow(tag, TagSpace::kImage);
  *name = row != nullptr && row->baseline ? row->name : "(no string avail)";
}
