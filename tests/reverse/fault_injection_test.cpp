// Every call by which a conversion, or the recovery of an interrupted one,
// changes or syncs what is on disk, made to fail in turn in every way the
// system can fail it (EIO, ENOSPC, EFBIG, EINTR, a short write) and killed
// there (SIGKILL, and a run frozen there, after which nothing more reaches
// the disk); then the program is run again as a user would. The file must
// be exactly the original or exactly converted every time, and no run may
// end with status 0 on anything else.
//
// Each shape of conversion is run in turn: the structure alone; --full with
// samples in the structure's sectors, cut into many small batches; values
// in sub-directories; BigTIFF; and 24-bit samples that cross the edges of
// sectors and of batches; and compressed 16-bit samples re-encoded and
// appended past the file's end, whose clean conversion is the program's own
// (a second conversion re-encodes again: it is not the original's bytes).

#include <gtest/gtest.h>
#include <sys/xattr.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fault_plan.h"
#include "flip_run.h"
#include "reverse/commit/batches.h"
#include "support/bigtiff_builder.h"

namespace {

using namespace testing_tiff;
namespace fs = std::filesystem;

struct Shape {
  const char* name;
  std::vector<uint8_t> original, converted;
  const char* option;      // nullptr: the default mode
  uint64_t batchBytes = 0;  // 0: the program's own batches
  bool reencodes = false;   // converted: what a clean run writes (converted is empty)
};

uint64_t Sample(uint64_t i) { return (i * 7919 + i / 97) & 0xFFFFFF; }

// 16-bit samples in three strips: one in the directory's sector, one at an
// odd offset (its samples cross sectors' edges), one far off.
std::vector<uint8_t> Samples16(Order order) {
  TiffBuilder b(order);
  const std::vector<uint64_t> strips = {150, 2001, 5000};
  b.Header(8).Ifd(8,
                  {E(256, 3, {64}), E(257, 3, {24}), E(258, 3, {16}), E(259, 3, {1}), E(262, 3, {1}),
                   E(273, 4, strips, 124), E(277, 3, {1}), E(278, 3, {8}), E(279, 4, {1024, 1024, 1024}, 136)},
                  0);
  for (uint64_t k = 0; k < strips.size(); ++k) {
    for (uint64_t i = 0; i < 512; ++i) b.Number(static_cast<uint32_t>(strips[k] + 2 * i), Sample(k * 512 + i), 2);
  }
  return b.PadTo(6100).Build();
}

// SubIFDs with DOUBLE and SSHORT values, an Exif directory with RATIONAL
// and SRATIONAL ones.
std::vector<uint8_t> SubDirectories(Order order) {
  return TiffBuilder(order)
      .Header(8)
      .Ifd(8, {E(256, 3, {8}), E(330, 4, {600, 1200}, 100), E(34665, 4, {2000})}, 0)
      .Ifd(600, {E(256, 3, {4}), E(50000, 12, {0x3FF8000000000000ull, 0xC002000000000000ull}, 700)}, 0)
      .Ifd(1200, {E(257, 4, {3}), E(50001, 8, {0xFFFF, 2, 0xFFFD}, 1300)}, 0)
      .Ifd(2000, {E(33434, 5, {1, 125}, 2100), E(37377, 10, {0xFFFFFFFB, 3}, 2110)}, 0)
      .PadTo(2200)
      .Build();
}

// A BigTIFF image of 16-bit samples whose strip is given as LONG8, with an
// Exif directory of 64-bit values.
std::vector<uint8_t> BigTiff(Order order) {
  BigTiffBuilder b(order);
  b.Header(16)
      .Ifd(16,
           {E(256, 3, {32}), E(257, 3, {16}), E(258, 3, {16}), E(259, 3, {1}), E(262, 3, {1}), E(273, 16, {1024}),
            E(278, 3, {16}), E(279, 16, {1024}), E(34665, 18, {600})},
           0)
      .Ifd(600, {E(33434, 5, {1, 125}), E(65000, 17, {~uint64_t{0}, 2, ~uint64_t{2}}, 700)}, 0);
  for (uint64_t i = 0; i < 512; ++i) b.Number(static_cast<uint32_t>(1024 + 2 * i), Sample(i), 2);
  return b.PadTo(2048).Build();
}

// 24-bit samples from an odd offset: a sample across nearly every edge.
std::vector<uint8_t> Samples24(Order order) {
  TiffBuilder b(order);
  b.Header(8).Ifd(8,
                  {E(256, 3, {100}), E(257, 3, {8}), E(258, 3, {24}), E(259, 3, {1}), E(262, 3, {1}),
                   E(273, 4, {301}), E(277, 3, {1}), E(278, 3, {8}), E(279, 4, {2400})},
                  0);
  for (uint64_t i = 0; i < 800; ++i) b.Number(static_cast<uint32_t>(301 + 3 * i), Sample(i), 3);
  return b.PadTo(2800).Build();
}

// Two strips of two rows of two 16-bit samples in PackBits: the first one
// run of eight zeros across its rows, which the encoder here writes row by
// row in more bytes (appended past the end); the second a literal run
// padded with no-operation bytes, whose new stream fits in its place.
// With `second` at 202, right after the first strip's place, the second
// strip's new stream takes the first's place and part of its own.
std::vector<uint8_t> PackBits16(Order order, uint32_t second = 300) {
  TiffBuilder b(order);
  b.Header(8).Ifd(8,
                  {E(256, 3, {2}), E(257, 3, {4}), E(258, 3, {16}), E(259, 3, {32773}), E(262, 3, {1}),
                   E(273, 4, {200, second}, 140), E(277, 3, {1}), E(278, 3, {2}), E(279, 4, {2, 12}, 150),
                   E(65000, 3, {1, 2, 3}, 400)},
                  0);
  b.Number(200, 0xF9, 1).Number(201, 0, 1).Number(second, 7, 1);
  for (uint32_t i = 0; i < 4; ++i) b.Number(second + 1 + 2 * i, Sample(i), 2);
  for (uint32_t i = 0; i < 3; ++i) b.Number(second + 9 + i, 0x80, 1);
  return b.PadTo(420).Build();
}

std::vector<Shape> Shapes() {
  return {
      {"structure only", SpreadDirectories(Order::kLittle), SpreadDirectories(Order::kBig), nullptr},
      {"samples in the structure's sectors, small batches", Samples16(Order::kLittle), Samples16(Order::kBig),
       "--full", 1024},
      {"sub-directories", SubDirectories(Order::kLittle), SubDirectories(Order::kBig), "--full"},
      {"BigTIFF", BigTiff(Order::kLittle), BigTiff(Order::kBig), "--full"},
      {"24-bit samples across sectors and batches", Samples24(Order::kLittle), Samples24(Order::kBig), "--full",
       512},
      {"compressed samples re-encoded in place and appended", PackBits16(Order::kLittle), {}, "--full", 0, true},
      {"compressed samples appended, the next taking the space they left", PackBits16(Order::kLittle, 202), {},
       "--full", 0, true},
  };
}

constexpr Fault kFailures[] = {Fault::kEio, Fault::kEnospc, Fault::kEfbig, Fault::kEintr, Fault::kShortWrite,
                               Fault::kFreeze};

bool Marked(const std::string& path) { return getxattr(path.c_str(), "user.ifdflip.journal", nullptr, 0) >= 0; }

// Runs ifdflip on f.tif of the shape, with faults or none.
class Runs {
 public:
  explicit Runs(const Shape& shape) : shape_(shape), converted_(shape.converted), dir_("/dev/shm") {
    if (shape.batchBytes != 0) {
      const flip::BatchBudget budget{shape.batchBytes, 600};
      flip::SetBatchBudget(&budget);
    }
    if (shape.reencodes) {
      Fresh();
      const FlipRun run = Flip();
      EXPECT_EQ(run.status, 0) << run.output;
      converted_ = Bytes();
      EXPECT_GT(converted_.size(), shape.original.size()) << "nothing appended";
    }
  }
  const std::vector<uint8_t>& Converted() const { return converted_; }
  ~Runs() { flip::SetBatchBudget(nullptr); }

  void Fresh() {
    fs::remove(dir_.Path("f.tif.ifdflip-journal"));
    dir_.Write("f.tif", shape_.original);
    removexattr(dir_.Path("f.tif").c_str(), "user.ifdflip.journal");
  }
  int Run() { return Flip().status; }
  FlipRun Flip() {
    const std::string path = dir_.Path("f.tif");
    OutputCapture capture;
    std::vector<const char*> argv = {"ifdflip"};
    if (shape_.option != nullptr) argv.push_back(shape_.option);
    argv.push_back(path.c_str());
    const int status = RunIfdflip(static_cast<int>(argv.size()), argv.data());
    return {capture.Text(), status, {}};
  }
  // The calls a run that meets no fault makes, from the file's state now.
  uint64_t CallsOfARun() {
    FaultPlan count(0, Fault::kEio);
    Run();
    return FaultPlan::Calls();
  }
  bool JournalLeft() const { return fs::exists(dir_.Path("f.tif.ifdflip-journal")); }
  std::vector<uint8_t> Bytes() const { return dir_.Read("f.tif"); }
  bool Mark() const { return Marked(dir_.Path("f.tif")); }

  // What a run that ended by itself leaves: status 0 and the file converted
  // with nothing else left, or status 1 and either the file as it was or
  // the journal for the next run.
  void ExpectEndedWell(int status) {
    const auto bytes = Bytes();
    if (status == 0) {
      EXPECT_TRUE(bytes == converted_) << "status 0 on a file not converted exactly";
      EXPECT_FALSE(JournalLeft());
      EXPECT_FALSE(Mark());
    } else {
      EXPECT_EQ(status, 1);
      if (!JournalLeft()) {
        EXPECT_TRUE(bytes == shape_.original) << "status 1, no journal, and the file changed";
        EXPECT_FALSE(Mark());
      }
    }
  }

  // The run a user makes next, with no fault: it ends converted, or, when
  // the run before converted the file cleanly, back as it was.
  void ExpectNextRunSettles() {
    const bool journal = JournalLeft();
    const auto before = Bytes();
    if (!journal) {
      ASSERT_TRUE(before == shape_.original || before == converted_) << "a changed file without its journal";
    }
    const FlipRun run = Flip();
    EXPECT_EQ(run.status, 0) << run.output;
    const bool wasConverted = !journal && before == converted_;
    // Re-encoded again, a converted file is not the original's bytes.
    if (!(wasConverted && shape_.reencodes)) {
      EXPECT_TRUE(Bytes() == (wasConverted ? shape_.original : converted_)) << "not settled";
    }
    EXPECT_FALSE(JournalLeft());
    EXPECT_FALSE(Mark());
  }

 private:
  const Shape& shape_;
  std::vector<uint8_t> converted_;
  ScratchDir dir_;
};

TEST(FaultInjection, EveryCallOfAConversion) {
  for (const Shape& shape : Shapes()) {
    SCOPED_TRACE(shape.name);
    Runs runs(shape);
    runs.Fresh();
    const uint64_t calls = runs.CallsOfARun();
    ASSERT_TRUE(runs.Bytes() == runs.Converted());
    ASSERT_GT(calls, 8u);
    for (uint64_t at = 1; at <= calls; ++at) {
      for (const Fault fault : kFailures) {
        SCOPED_TRACE(std::to_string(at) + " of " + std::to_string(calls) + ", " + FaultName(fault));
        runs.Fresh();
        int status;
        {
          FaultPlan plan(at, fault);
          status = runs.Run();
        }
        if (fault != Fault::kFreeze) runs.ExpectEndedWell(status);
        runs.ExpectNextRunSettles();
      }
      SCOPED_TRACE(std::to_string(at) + " of " + std::to_string(calls) + ", SIGKILL");
      runs.Fresh();
      EXPECT_TRUE(RunKilled(at, [&] { runs.Run(); }));
      runs.ExpectNextRunSettles();
    }
  }
}

// A conversion killed at each of its calls, then the run that puts the file
// back failed or killed at each of its own. With IFD_LEAN_FAULTS set (CI's
// sanitizer build, some eight times slower), the conversion is killed at
// every third of its calls and at its last only; every call of each
// recovery still meets every kind of failure.
TEST(FaultInjection, EveryCallOfARecovery) {
  const char* lean = std::getenv("IFD_LEAN_FAULTS");
  const uint64_t stride = lean != nullptr && *lean != '\0' ? 3 : 1;
  for (const Shape& shape : Shapes()) {
    SCOPED_TRACE(shape.name);
    Runs runs(shape);
    runs.Fresh();
    const uint64_t conversionCalls = runs.CallsOfARun();
    uint64_t recoveries = 0;
    for (uint64_t killedAt = 1; killedAt <= conversionCalls; ++killedAt) {
      if ((killedAt - 1) % stride != 0 && killedAt != conversionCalls) continue;
      auto interrupt = [&] {
        runs.Fresh();
        FaultPlan plan(killedAt, Fault::kFreeze);
        runs.Run();
      };
      interrupt();
      if (!runs.JournalLeft()) continue;
      // The recovery's calls: what the next run makes beyond a conversion.
      const uint64_t recoveryCalls = runs.CallsOfARun() - conversionCalls;
      ++recoveries;
      for (uint64_t at = 1; at <= recoveryCalls; ++at) {
        for (const Fault fault : kFailures) {
          SCOPED_TRACE("killed at " + std::to_string(killedAt) + ", recovery's " + std::to_string(at) + " of " +
                       std::to_string(recoveryCalls) + ": " + FaultName(fault));
          interrupt();
          int status;
          {
            FaultPlan plan(at, fault);
            status = runs.Run();
          }
          if (fault != Fault::kFreeze) runs.ExpectEndedWell(status);
          runs.ExpectNextRunSettles();
        }
        SCOPED_TRACE("killed at " + std::to_string(killedAt) + ", recovery's " + std::to_string(at) + ": SIGKILL");
        interrupt();
        EXPECT_TRUE(RunKilled(at, [&] { runs.Run(); }));
        runs.ExpectNextRunSettles();
      }
    }
    EXPECT_GT(recoveries, 2u);
  }
}

}  // namespace
