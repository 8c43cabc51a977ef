#pragma once
// The rules of ifdprobe --validate: each with a stable short name, a
// severity, the class of check it belongs to (which decides what an error
// of it makes of the file) and the clause of the standard it comes from.
// docs/validation.md explains every rule and why it has its severity; a
// test holds that page to this table.

#include <cstdint>
#include <span>
#include <string_view>

enum class Severity : uint8_t { kError, kWarning, kInfo };

// What an error of a rule makes of the file: a structure error leaves it
// not well-formed (a reader cannot find its way through it); a field or
// image error leaves it well-formed but not valid.
enum class RuleClass : uint8_t { kStructure, kField, kImage, kBaseline, kReport };

enum class Rule : uint8_t {
  // The structure.
  kHeader,
  kHeaderPrefix,
  kHeaderVersion,
  kHeaderBigTiff,
  kIfdNone,
  kIfdAlign,
  kIfdOutside,
  kIfdEmpty,
  kIfdLoop,
  kTypeUnknown,
  kValueOutside,
  kValueOverflow,
  kAsciiNul,
  kPointerType,
  kPointerZero,
  kStructOverlap,
  kWalkLimit,
  kWalkStopped,
  kCheckLimit,
  kReadFailed,
  // The fields.
  kTagOrder,
  kTagDuplicate,
  kTypeWrong,
  kTypeWidth,
  kCountWrong,
  kCountZero,
  kAsciiNuls,
  kAscii8Bit,
  kAsciiStrings,
  kDateTime,
  kRationalZero,
  kValueAlign,
  kSharedValues,
  // The images.
  kFieldMissing,
  kResolutionMissing,
  kStripsAndTiles,
  kSampleCount,
  kBitsInvalid,
  kValueUnknown,
  kCompressionUnknown,
  kPhotometricUnknown,
  kPredictorUnknown,
  kPredictorCombination,
  kCompressionCombination,
  kClassSamples,
  kExtraSamplesMissing,
  kYCbCrSubsampling,
  kYCbCrReference,
  kColorMapNotPalette,
  kColorMapCount,
  kGeometryZero,
  kTileSize,
  kSegmentCount,
  kDataZero,
  kDataEmpty,
  kDataOutside,
  kDataOverlap,
  kSharedData,
  kDataShort,
  kDataLong,
  // Baseline, and the report itself.
  kBaseline,
  kFindingsCut,
};

struct RuleRow {
  Rule rule;
  const char* id;  // stable: scripts select findings by it
  Severity severity;
  RuleClass ruleClass;
  const char* source;  // the clause the rule comes from
};

// Every rule, in the order of Rule.
std::span<const RuleRow> Rules();
const RuleRow& RuleOf(Rule rule);

std::string_view SeverityName(Severity severity);
