#include "dump/tag_names.h"

namespace {

struct TagNameRow {
  uint16_t tag;
  const char* name;
};

// Searched in this order; the first matching row wins.
constexpr TagNameRow kTagNames[] = {
    {254, "NewSubfileType"},      {255, "OldSubfileType"},      {256, "ImageWidth"},
    {257, "ImageLength"},         {259, "Compression"},         {262, "PhotometricInterp"},
    {263, "Threshholding"},       {264, "CellWidth"},           {265, "CellLength"},
    {266, "FillOrder"},           {273, "StripOffsets"},        {274, "Orientation"},
    {277, "SamplesPerPixel"},     {258, "BitsPerSample"},       {278, "RowsPerStrip"},
    {279, "StripByteCounts"},     {280, "MinSampleValue"},      {281, "MaxSampleValue"},
    {282, "XResolution"},         {283, "YResolution"},         {284, "PlanarConfiguration"},
    {269, "DocumentName"},        {285, "PageName"},            {286, "XPosition"},
    {287, "YPosition"},           {270, "ImageDescription"},    {271, "Make"},
    {272, "Model"},               {288, "FreeOffsets"},         {289, "FreeByteCounts"},
    {290, "GrayUnit"},            {291, "GrayCurve"},           {296, "ResolutionUnit"},
    {297, "PageNumber"},          {301, "ColorResponseCurves"}, {305, "Software"},
    {306, "DateTime"},            {315, "Artist"},              {316, "HostComputer"},
    {317, "Predictor"},           {318, "WhitePoint"},          {319, "PrimaryChromaticities"},
    {320, "ColorMap"},
};
static_assert(sizeof kTagNames / sizeof kTagNames[0] == 43);

}  // namespace

void TagName(uint16_t tag, const char** name) {
  for (const TagNameRow& row : kTagNames) {
    if (row.tag == tag) {
      *name = row.name;
      return;
    }
  }
  *name = "(no string avail)";
}
