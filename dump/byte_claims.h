#pragma once
// The bytes of a file that its structure and its image data claim, and the
// check that no two claims share bytes: claims are collected as the walk
// hands its regions over, sorted once at the end and swept in order, so the
// work grows with the number of claims times its logarithm, never with the
// product of two counts. Each claim that starts inside an earlier one is
// reported once, against the earlier claim that reaches furthest.
//
// A claim takes 32 bytes, kept in a deque: it grows without copying what it
// holds, so memory never holds two copies of the claims. Runs of strips or tiles of one image that follow
// one another without a gap are kept as one claim, as writers lay them
// out, and so are directory tables that follow one another; at most a bound
// of claims is kept (see validate_view.cpp), so that memory stays within its
// bound however densely a file claims its bytes.

#include <algorithm>
#include <cstdint>
#include <deque>
#include <new>

enum class ClaimKind : uint8_t { kHeader, kDirectory, kValues, kImage };

struct Claim {
  uint64_t start;      // file offset of the first byte
  uint64_t end;        // one past the last byte, at most the file's size
  uint32_t directory;  // the validator's number for the directory it belongs to
  uint16_t tag;        // the entry it belongs to: values, or strip or tile offsets
  ClaimKind kind;
  uint32_t first;      // image data: the first strip or tile of the run
  uint32_t count;      // image data: strips or tiles in the run; directories: tables in the run
};

class ByteClaims {
 public:
  explicit ByteClaims(uint64_t maxClaims) : max_(maxClaims) {}

  enum class Added { kKept, kSameAsLast, kFull };

  // Merges the claim into the run kept last, if it continues it: a
  // directory table right after the last, or the next strip or tile of the
  // same image right after the last. The claim's directory matters only for
  // image data.
  bool Extends(const Claim& claim) {
    if (claims_.empty()) return false;
    Claim& back = claims_.back();
    if (back.kind != claim.kind || back.end != claim.start || back.count == UINT32_MAX) return false;
    if (claim.kind == ClaimKind::kImage &&
        (back.directory != claim.directory || back.tag != claim.tag || back.first + back.count != claim.first)) {
      return false;
    }
    if (claim.kind != ClaimKind::kImage && claim.kind != ClaimKind::kDirectory) return false;
    back.end = claim.end;
    ++back.count;
    return true;
  }

  // Keeps the claim, or finds it the same bytes as the claim kept last
  // (which it then returns in *last, and does not keep: it would only be
  // reported against that one). kFull once the bound is reached.
  Added Add(const Claim& claim, Claim* last) {
    if (!claims_.empty()) {
      const Claim& back = claims_.back();
      if (back.start == claim.start && back.end == claim.end) {
        *last = back;
        return Added::kSameAsLast;
      }
    }
    if (claims_.size() >= max_) return Added::kFull;
    try {
      claims_.push_back(claim);
    } catch (const std::bad_alloc&) {
      return Added::kFull;  // no memory for more: the rest are not checked, and the file is not found valid
    }
    return Added::kKept;
  }

  // Calls report(later, earlier) for each claim that starts before the end
  // of an earlier one, once each, then forgets every claim.
  template <class Report>
  void Sweep(Report report) {
    std::sort(claims_.begin(), claims_.end(), [](const Claim& a, const Claim& b) {
      return a.start != b.start ? a.start < b.start : a.end > b.end;
    });
    size_t reach = 0;  // the claim so far that ends last
    for (size_t i = 1; i < claims_.size(); ++i) {
      if (claims_[i].start < claims_[reach].end) report(claims_[i], claims_[reach]);
      if (claims_[i].end > claims_[reach].end) reach = i;
    }
    std::deque<Claim>().swap(claims_);
  }

 private:
  uint64_t max_;
  std::deque<Claim> claims_;
};
