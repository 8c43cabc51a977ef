#include "info/type_convert.h"

#include <cmath>
#include <cstring>

#include "common/field_types.h"
#include "common/problems.h"
#include "common/status_text.h"
#include "common/tiff_types.h"
#include "common/type_size.h"

namespace {

// numerator / denominator rounded once to the nearest float, ties to even;
// 0 for a zero denominator.
float RationalToFloat(uint32_t numerator, uint32_t denominator) {
  if (denominator == 0 || numerator == 0) return 0.0f;
  // Scale the quotient by 2^shift into [2^23, 2^24), so that its integer part
  // is the 24-bit significand, and round that one integer division by its
  // remainder. Dividing in double and then narrowing would round twice and
  // can land on the wrong neighbour of a near-tie.
  uint64_t n = numerator;
  uint64_t d = denominator;
  int shift = 0;
  while (n < (d << 23)) {  // n stays below 2^56
    n <<= 1;
    ++shift;
  }
  while (n >= (d << 24)) {  // d stays below 2^9 here
    d <<= 1;
    --shift;
  }
  uint64_t significand = n / d;
  const uint64_t twiceRemainder = 2 * (n % d);
  if (twiceRemainder > d || (twiceRemainder == d && (significand & 1) != 0)) ++significand;
  // At most 2^24, so exact as a float; the scaling by a power of 2 is exact too.
  return std::ldexp(static_cast<float>(significand), -shift);
}

float RationalAt(const unsigned char* at) {
  return RationalToFloat(LoadValue<uint32_t>(at), LoadValue<uint32_t>(at + 4));
}

void ByteToShort(const unsigned char* src, unsigned char* dst) {
  StoreValue<uint16_t>(dst, src[0]);
}
void ByteToLong(const unsigned char* src, unsigned char* dst) {
  StoreValue<uint32_t>(dst, src[0]);
}
void ShortToLong(const unsigned char* src, unsigned char* dst) {
  StoreValue<uint32_t>(dst, LoadValue<uint16_t>(src));
}
void LongToShort(const unsigned char* src, unsigned char* dst) {
  const uint32_t value = LoadValue<uint32_t>(src);
  StoreValue<uint16_t>(dst, value > 65535 ? 65535 : static_cast<uint16_t>(value));
}
void RationalToFloatValue(const unsigned char* src, unsigned char* dst) {
  StoreValue<float>(dst, RationalAt(src));
}
void RationalToShort(const unsigned char* src, unsigned char* dst) {
  // Rounded half up from the float quotient; 4294967295/1 rounds to 2^32,
  // so the sum needs more than 32 bits before its low 16 are kept.
  const auto rounded = static_cast<uint64_t>(static_cast<double>(RationalAt(src)) + 0.5);
  StoreValue<uint16_t>(dst, static_cast<uint16_t>(rounded));
}

// A BigTIFF file's 64-bit offsets and counts, kept in 32 or 16 bits: a value
// too large for the kept type becomes its largest, as a LONG does for SHORT.
void Long8ToLong(const unsigned char* src, unsigned char* dst) {
  const uint64_t value = LoadValue<uint64_t>(src);
  StoreValue<uint32_t>(dst, value > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(value));
}
void Long8ToShort(const unsigned char* src, unsigned char* dst) {
  const uint64_t value = LoadValue<uint64_t>(src);
  StoreValue<uint16_t>(dst, value > 65535 ? 65535 : static_cast<uint16_t>(value));
}

// The sizes of the types converted from and to: those of the default types,
// and LONG8.
int16_t ConvertedTypeSize(uint16_t type, uint16_t* size) {
  if (type == LONG8) {
    *size = 8;
    return 0;
  }
  return GtTiffSizeof(type, size);
}

using ElementRule = void (*)(const unsigned char* src, unsigned char* dst);

ElementRule RuleFor(uint16_t fromType, uint16_t toType) {
  struct Rule {
    uint16_t from;
    uint16_t to;
    ElementRule convert;
  };
  static constexpr Rule kRules[] = {
      {BYTE, SHORT, ByteToShort},       {BYTE, LONG, ByteToLong},
      {SHORT, LONG, ShortToLong},       {LONG, SHORT, LongToShort},
      {RATIONAL, FLOAT, RationalToFloatValue}, {RATIONAL, SHORT, RationalToShort},
      {LONG8, LONG, Long8ToLong},       {LONG8, SHORT, Long8ToShort},
  };
  for (const Rule& rule : kRules) {
    if (rule.from == fromType && rule.to == toType) return rule.convert;
  }
  return nullptr;
}

}  // namespace

int16_t TypeConvert(TField* field, uint16_t toType) {
  return TypeConvertFirst(field, field->Tlength, toType);
}

int16_t TypeConvertFirst(TField* field, uint32_t count, uint16_t toType) {
  if (toType == field->Ttype) return 0;

  uint16_t srcSize;
  if (int16_t status = ConvertedTypeSize(field->Ttype, &srcSize); status != 0) {
    Raise(ProblemKind::kConvertBadSource);
    return status;
  }
  const uint64_t srcBytes = static_cast<uint64_t>(srcSize) * field->Tlength;
  const bool srcInline = srcBytes <= sizeof field->Tval;
  unsigned char srcCopy[4];
  const unsigned char* src;
  if (srcInline) {
    if (field->Talloc != 0) {
      Raise(ProblemKind::kConvertSizeInline);
      return kStatusImpossible;
    }
    std::memcpy(srcCopy, field->Tval, sizeof srcCopy);
    src = srcCopy;
  } else {
    if (field->Talloc != 1) {
      Raise(ProblemKind::kConvertSizeBlock);
      return kStatusImpossible;
    }
    if (field->Thandle == nullptr) {
      Raise(ProblemKind::kConvertNoHandle);
      return kStatusImpossible;
    }
    src = MMLock(field->Thandle);
  }

  uint16_t dstSize;
  if (int16_t status = ConvertedTypeSize(toType, &dstSize); status != 0) {
    Raise(ProblemKind::kConvertBadTarget);
    return status;
  }
  const uint64_t dstBytes = static_cast<uint64_t>(dstSize) * field->Tlength;
  const uint64_t wholeBytes = static_cast<uint64_t>(dstSize) * count;
  const bool dstInline = dstBytes <= sizeof field->Tval;
  unsigned char scratch[4] = {0, 0, 0, 0};  // bytes beyond the values stay 0
  unsigned char* dst = scratch;
  MMHandle newBlock = nullptr;
  uint64_t requestBytes = dstInline ? 0 : dstBytes;
  // A head asks for the block of the whole result only when it is sure to
  // be refused, so that it fails as the whole field would; otherwise it
  // asks for no more than its own values need.
  if (wholeBytes > sizeof field->Tval && MMRefuses(wholeBytes)) requestBytes = wholeBytes;
  if (requestBytes != 0) {
    // A count beyond 32 bits is passed on as the largest 32-bit count, which
    // is refused like any other oversized request.
    const auto request = static_cast<uint32_t>(requestBytes > UINT32_MAX ? UINT32_MAX : requestBytes);
    if (int16_t status = GetItLockIt(request, &newBlock, &dst); status != 0) {
      Raise(ProblemKind::kConvertNoBlock);
      return status;
    }
  }

  const ElementRule convert = RuleFor(field->Ttype, toType);
  if (convert == nullptr) {
    Raise(ProblemKind::kConvertNoRule, field->Ttype, toType);
    MMFree(newBlock);
    return kStatusImpossible;
  }

  for (uint32_t i = 0; i < field->Tlength; ++i) {
    convert(src + static_cast<size_t>(i) * srcSize, dst + static_cast<size_t>(i) * dstSize);
  }

  if (!srcInline) MMFree(field->Thandle);  // the values now live elsewhere
  if (dstInline) {
    std::memcpy(field->Tval, scratch, sizeof scratch);
    field->Talloc = 0;
    field->Thandle = nullptr;
  } else {
    std::memcpy(field->Tval, dst, sizeof field->Tval);
    field->Thandle = newBlock;
    field->Talloc = 1;
  }
  field->Ttype = toType;
  return 0;
}
