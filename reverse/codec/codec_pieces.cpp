// codec_pieces: runs the codecs over pieces of a file, for the peer tests
// and the benchmark (a developer's tool, not installed).
//
//   codec_pieces built-in
//     prints each compression handled and whether this build has it.
//   codec_pieces MODE FILE LIST OUT COMPRESSION PREDICTOR WIDTH SPP BITS FORMAT PLANAR ORDER
//     LIST has a line "offset length rows" for each strip or tile of FILE,
//     ORDER is II or MM, the file's. Writes what MODE makes of each piece
//     to OUT, one after the other, and prints each one's length:
//       raw          decoded, predictor still applied
//       samples      decoded, predictor undone: the samples in ORDER
//       convert-raw  decoded and converted for the other order
//       convert      decoded, converted and encoded again: the piece of
//                    the file in the other order, on the ladder of levels
//                    as ifdflip --full encodes it (where the ladder ended
//                    and how often each level was kept go to stderr)
//       convert-usual  the same, every piece encoded at the usual level
//       encode       the pieces are uncompressed samples in ORDER: the
//                    predictor applied and encoded
// Exit status 0, or 1 after a line naming the piece and what went wrong.

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/tiff_types.h"
#include "reverse/codec/order_change.h"
#include "reverse/codec/piece_codec.h"
#include "reverse/codec/predictor.h"

namespace {

using flip::codec::CodecStatus;

int Usage() {
  std::fprintf(stderr,
               "usage: codec_pieces built-in\n"
               "       codec_pieces raw|samples|convert-raw|convert|convert-usual|encode FILE LIST OUT COMPRESSION PREDICTOR "
               "WIDTH SPP BITS FORMAT PLANAR II|MM\n");
  return 2;
}

bool Number(const char* text, uint64_t most, uint64_t* value) {
  char* end;
  errno = 0;
  const unsigned long long v = std::strtoull(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || v > most) return false;
  *value = v;
  return true;
}

int BuiltIn() {
  using namespace flip::codec;
  const struct {
    uint16_t compression;
    const char* name;
  } all[] = {{kLzw, "LZW"}, {kAdobeDeflate, "Deflate"}, {kDeflate, "Deflate"}, {kPackBits, "PackBits"},
             {kLzma, "LZMA"}, {kZstd, "ZSTD"}};
  for (const auto& c : all) {
    std::printf("%u %s: %s", c.compression, c.name, CompressionBuiltIn(c.compression) ? "built in" : "not built in");
    if ((c.compression == kAdobeDeflate || c.compression == kDeflate) && DeflateLibrary() != nullptr) {
      std::printf(" (%s)", DeflateLibrary());
    }
    std::printf("\n");
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace flip::codec;
  if (argc == 2 && std::strcmp(argv[1], "built-in") == 0) return BuiltIn();
  if (argc != 13) return Usage();
  const std::string mode = argv[1];
  const bool convert = mode == "convert" || mode == "convert-usual";
  if (mode != "raw" && mode != "samples" && mode != "convert-raw" && !convert && mode != "encode") {
    return Usage();
  }
  uint64_t compression, predictor, width, spp, bits, format, planar;
  if (!Number(argv[5], UINT16_MAX, &compression) || !Number(argv[6], UINT16_MAX, &predictor) ||
      !Number(argv[7], UINT32_MAX, &width) || !Number(argv[8], UINT16_MAX, &spp) ||
      !Number(argv[9], UINT16_MAX, &bits) || !Number(argv[10], UINT16_MAX, &format) ||
      !Number(argv[11], UINT16_MAX, &planar)) {
    return Usage();
  }
  const std::string orderName = argv[12];
  if (orderName != "II" && orderName != "MM") return Usage();
  const uint16_t order = orderName == "II" ? INTELTIFF : MOTOROLATIFF;

  FILE* file = std::fopen(argv[2], "rb");
  FILE* list = std::fopen(argv[3], "r");
  FILE* out = std::fopen(argv[4], "wb");
  if (file == nullptr || list == nullptr || out == nullptr) {
    std::fprintf(stderr, "codec_pieces: cannot open %s, %s or %s\n", argv[2], argv[3], argv[4]);
    return 1;
  }
  PieceGeometry g;
  g.width = static_cast<uint32_t>(width);
  g.samplesPerPixel = static_cast<uint16_t>(spp);
  g.bitsPerSample = static_cast<uint16_t>(bits);
  g.sampleFormat = static_cast<uint16_t>(format);
  g.planarConfiguration = static_cast<uint16_t>(planar);
  g.predictor = static_cast<uint16_t>(predictor);
  const auto c = static_cast<uint16_t>(compression);

  PieceCodec codec;
  std::vector<uint8_t> input, decoded, encoded;
  uint64_t offset, length, rows;
  for (unsigned piece = 0; std::fscanf(list, "%" SCNu64 " %" SCNu64 " %" SCNu64, &offset, &length, &rows) == 3;
       ++piece) {
    g.rows = static_cast<uint32_t>(rows);
    input.resize(length);
    if (std::fseek(file, static_cast<long>(offset), SEEK_SET) != 0 ||
        std::fread(input.data(), 1, length, file) != length) {
      std::fprintf(stderr, "piece %u: cannot read %" PRIu64 " bytes at %" PRIu64 "\n", piece, length, offset);
      return 1;
    }
    CodecStatus status = CodecStatus::kOk;
    const std::vector<uint8_t>* result = &decoded;
    if (mode == "encode") {
      decoded = input;
      status = ApplyPredictor(decoded, g, order);
      if (status == CodecStatus::kOk) status = codec.Encode(c, decoded, g, &encoded);
      result = &encoded;
    } else {
      status = codec.Decode(c, input, g, &decoded);
      if (status == CodecStatus::kOk && mode == "samples") status = UndoPredictor(decoded, g, order);
      if (status == CodecStatus::kOk && (mode == "convert-raw" || convert)) {
        status = ConvertDecodedPiece(decoded, g);
      }
      if (status == CodecStatus::kOk && convert) {
        status = mode == "convert" ? codec.Reencode(c, decoded, g, input.size(), &encoded)
                                   : codec.Encode(c, decoded, g, &encoded);
        result = &encoded;
      }
    }
    if (status != CodecStatus::kOk) {
      std::fprintf(stderr, "piece %u: compression %u: %s\n", piece, c, CodecStatusText(status));
      return 1;
    }
    if (std::fwrite(result->data(), 1, result->size(), out) != result->size()) {
      std::fprintf(stderr, "codec_pieces: cannot write %s\n", argv[4]);
      return 1;
    }
    std::printf("%zu\n", result->size());
  }
  if (mode == "convert") {
    const LadderState ladder = codec.Ladder(c);
    if (ladder.rungs != 0) {
      std::fprintf(stderr, "ladder: ends on level %d; kept", ladder.levels[ladder.rung]);
      for (unsigned rung = 0; rung < ladder.rungs; ++rung) {
        std::fprintf(stderr, " %" PRIu64 " at level %d,", ladder.kept[rung], ladder.levels[rung]);
      }
      std::fprintf(stderr, " %" PRIu64 " encodings\n", ladder.encodings);
    }
  }
  if (std::fclose(out) != 0) {
    std::fprintf(stderr, "codec_pieces: cannot write %s\n", argv[4]);
    return 1;
  }
  std::fclose(file);
  std::fclose(list);
  return 0;
}
