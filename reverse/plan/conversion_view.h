#pragma once
// ifdflip's plan as a view of the one walk (common/structure_walk.h over
// FlipReader): the chain of directories from the header, each read in the
// old byte order and its reversals recorded as the walk hands over its
// count, entries and next position, two lines a directory; with --full
// also the directories that hang off the chain (Exif, GPS,
// Interoperability, SubIFDs, each with the chain that follows it) and the
// image data of every image.

#include <cstdint>

#include "common/entry_layout.h"
#include "reverse/plan/conversion_limits.h"
#include "reverse/plan/findings.h"
#include "reverse/plan/image_data.h"
#include "reverse/plan/read_layer.h"
#include "reverse/plan/reversal.h"

namespace flip {

// What the walk found that may stand in the way of the conversion once it
// has ended: ConversionLimits's findings without --full, the findings of
// --full and its image data with it (old-style JPEG is noted among the
// findings in both modes).
struct WalkFindings {
  ConversionLimits limits;
  Findings full;
  ImageData images;
};

// Walks from firstIfd through directories of the layout (classic or
// BigTIFF) and records every reversal in *file. Returns true for the ends
// after which the file may be converted: offset 0, a count that cannot be
// read because the file ends, a count of 0, a directory visited before.
bool WalkForConversion(const DataLoc* dl, const EntryLayout& layout, FlipFile* file, uint64_t firstIfd,
                       WalkFindings* findings);

}  // namespace flip
