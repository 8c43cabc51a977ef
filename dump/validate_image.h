#pragma once
// The layout of an image as --validate works it out from a directory's
// fields: how many strips or tiles it has, and what each holds
// uncompressed. The checks of the image itself are ValidateView::CheckImage
// (validate_image.cpp).

#include <cstdint>

#include "dump/validate_directory.h"

// The geometry of the directory's image, as far as its fields allow.
ImageGeometry WorkOutGeometry(const ValidateView::Directory& directory);

// The bytes that strip or tile k holds uncompressed (k counted over every
// plane); UINT64_MAX where that does not fit in 64 bits.
uint64_t SegmentBytes(const ImageGeometry& geometry, uint64_t k);
