/*
 * Checks a probe walk against the file it read and against what the views printed of it. As a view
 * told each record of the walk, the oracle checks the fields, regions and failed reads against the
 * file's bytes and the records before them. For each record it also queues the text and report
 * pieces the views must print. After the walk, CheckViews finds those pieces in order in the
 * captured outputs. CheckPage matches the map's table rows against the regions collected. Each
 * region is checked against the last OnSearch, OnFirstIfd, OnDirectory and OnEntry, so records
 * must come in walk order.
 */
#include "fuzz/model_oracle.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <system_error>

#include "common/limits.h"
#include "dump/map_view.h"

namespace {

[[noreturn]] void Broken(const std::string& what) {
  std::fprintf(stderr, "ifdprobe's model or views broke a rule: %s\n", what.c_str());
  // Flushed before abort so the message is not lost with the process.
  std::fflush(stderr);
  std::abort();
}

// A piece of text put together from literals and numbers, as the views
// print them.
class Text {
 public:
  // Room for a piece taken at once: most pieces are a few dozen bytes, and
  // growing each from nothing took several allocations.
  Text() { text_.reserve(64); }
  Text& Add(std::string_view literal) {
    text_ += literal;
    return *this;
  }
  // A number in decimal, right-aligned in `width` columns.
  Text& Number(uint64_t value, int width = 0) {
    // 24 bytes hold any uint64_t, whose longest decimal form is 20 digits. With width 6, 42
    // becomes four spaces and "42"; a wider number is never cut.
    char digits[24];
    const auto length = static_cast<int>(std::to_chars(digits, digits + sizeof digits, value).ptr - digits);
    if (width > length) text_.append(static_cast<size_t>(width - length), ' ');
    text_.append(digits, static_cast<size_t>(length));
    return *this;
  }
  Text& Signed(int64_t value) {
    if (value < 0) text_ += '-';
    // Negating in unsigned arithmetic keeps INT64_MIN representable, e.g. -5 gives "-" then 5.
    return Number(value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value));
  }
  // Lower-case hexadecimal with `digits` digits.
  Text& Hex(uint64_t value, int digits) {
    // Only the low `digits` nibbles are written, high digit first: Hex(0x1a, 4) gives "001a",
    // Hex(0x1234, 2) gives "34".
    for (int i = digits - 1; i >= 0; --i) text_ += "0123456789abcdef"[(value >> (4 * i)) & 0xF];
    return *this;
  }
  // Leaves the piece moved out, so each Text is taken once.
  std::string Take() { return std::move(text_); }

 private:
  std::string text_;
};

std::string EndLine(const EndRecord& end) {
  char line[kProblemLineBytes];
  // FormatEnd fills the buffer and returns the length used; callers drop the line's last byte (its
  // line end) for the report.
  return std::string(line, FormatEnd(end, line));
}

}  // namespace

void ModelOracle::Expect(std::string text, std::string json) {
  // Index i of text_ and json_ is one record's pair; an empty text piece means nothing is expected
  // in the text for it.
  text_.push_back(std::move(text));
  json_.push_back(std::move(json));
}

void ModelOracle::OnSearch(const HeaderRecord& header) {
  // Kept so later positions, given relative to the header, can be made absolute.
  tiffStart_ = header.tiffStart;
  Expect(Text().Add("TiffStart=").Number(tiffStart_).Add("\n").Take(),
         Text().Add("\"tiffStart\":").Number(tiffStart_).Take());
}

void ModelOracle::OnFirstIfd(const HeaderRecord& header) {
  // Decides whether a directory's bare count region is 8 bytes or 2, and whether read positions
  // wrap at 32 bits.
  bigTiff_ = header.bigTiff;
  Expect(Text().Add("IfdOffset = ").Number(header.firstIfd).Add("\n").Take(),
         Text().Add("\"ifdOffset\":").Number(header.firstIfd).Add("}").Take());
}

void ModelOracle::OnDirectory(const DirectoryRecord& directory) {
  directory_ = directory.offset;
  Text text;
  text.Add("\n").Number(directory.offset, 6).Add("  Entries = ");
  // A classic count shows as a signed 16-bit number.
  directory.bigTiff ? text.Number(directory.entryCount) : text.Signed(static_cast<int16_t>(directory.entryCount));
  Expect(text.Add("\n").Take(), Text()
                                    .Add("{\"offset\":")
                                    .Number(directory.offset)
                                    .Add(",\"entryCount\":")
                                    .Number(directory.entryCount)
                                    .Add(",")
                                    .Take());
}

void ModelOracle::OnEntry(const EntryRecord& entry) {
  uint64_t field = 0;
  // The field's bytes are read as a little-endian number in the order stored: bytes 01 02 give
  // 0x0201.
  for (int i = 0; i < entry.fieldBytes; ++i) field |= uint64_t{entry.field[i]} << (8 * i);
  // The field as it lies in the file.
  const uint64_t absolute = tiffStart_ + entry.pos + (entry.fieldBytes == 8 ? 12 : 8);
  // Bytes past the file's end are not compared, so a field cut short by the end still passes.
  for (int i = 0; i < entry.fieldBytes && absolute + i < file_.size(); ++i) {
    if (entry.field[i] != file_[absolute + i]) {
      Broken(Text().Add("the field of the entry at ").Number(entry.pos).Add(" is not the file's").Take());
    }
  }
  // The pair is split where the views print the tag's name, which is not expected.
  Expect(Text().Number(entry.pos, 6).Add("  tag=").Number(entry.tag, 5).Add(" [").Take(),
         Text().Add("{\"pos\":").Number(entry.pos).Add(",\"tag\":").Number(entry.tag).Add(",\"name\":").Take());
  // Two hex digits per field byte: a 4-byte field prints as eight digits.
  const int digits = 2 * entry.fieldBytes;
  Expect(Text()
             .Add("] type=")
             .Number(entry.type)
             .Add(" length=")
             .Number(entry.count)
             .Add(" val=0x")
             .Hex(field, digits)
             .Add("\n")
             .Take(),
         Text()
             .Add("\"type\":")
             .Number(entry.type)
             .Add(",\"count\":")
             .Number(entry.count)
             .Add(",\"field\":\"0x")
             .Hex(field, digits)
             .Add("\"")
             .Take());
  // A value size of 0 is taken as 1, keeping the division defined.
  if (entry.shownCount > limits::kValueBytesShown / (entry.valueSize == 0 ? 1 : entry.valueSize)) {
    Broken("more values decoded than are shown");
  }
  // Remembered so that a values region that follows can be tied to this entry.
  lastTag_ = entry.tag;
  lastValuesAt_ = entry.valuesAt;
  lastInField_ = entry.valuesInField;
}

void ModelOracle::OnNext(const NextRecord& next) {
  Expect(Text().Number(next.pos, 6).Add("  next ifd at ").Number(next.offset).Add("\n").Take(),
         Text().Add("\"next\":{\"pos\":").Number(next.pos).Add(",\"offset\":").Number(next.offset).Add("}").Take());
}

void ModelOracle::OnChainEnd(const EndRecord& end) {
  const std::string line = EndLine(end);
  Expect(line, "\"end\":{\"line\":\"" + line.substr(0, line.size() - 1) + "\"");
}

void ModelOracle::OnWalkEnd(const EndRecord& end) {
  const std::string line = EndLine(end);
  // When the walk ended at the chain's end, that line was already expected from OnChainEnd, so no
  // text is expected again; the report still gets its walkEnd object.
  Expect(end.chainEnd ? std::string() : line, Text()
                                                  .Add("\"walkEnd\":{\"line\":\"")
                                                  .Add(std::string_view(line).substr(0, line.size() - 1))
                                                  .Add("\",\"normal\":")
                                                  .Add(end.normal ? "true}" : "false}")
                                                  .Take());
}

void ModelOracle::OnFinish(int exitStatus) {
  Expect("", Text().Add("\"status\":").Signed(exitStatus).Add("}\n").Take());
}

void ModelOracle::OnRegion(const Region& region) {
  if (rows_.size() < limits::kMapItemsDrawn) {
    // Only the first kMapItemsDrawn regions are kept; past that CheckPage compares nothing.
    rows_.push_back(PageRow{MapKindName(region.kind), region.start, region.length});
  } else {
    tooManyRows_ = true;
  }
  const uint64_t size = file_.size();
  // Written as length <= size - start so start + length cannot wrap: start 10, length UINT64_MAX
  // in a 100-byte file gives false.
  const bool inFile = region.start <= size && region.length <= size - region.start;
  const auto what = [&region] {
    Text text;
    text.Add("the ").Add(RegionKindName(region.kind)).Add(" region at ").Number(region.start);
    return text.Add(" of ").Number(region.length).Add(" bytes").Take();
  };
  if (inFile != region.inFile) {
    Broken(what() + (region.inFile ? " says it lies" : " says it does not lie") + " in a file of " +
           std::to_string(size) + " bytes");
  }
  uint64_t expected = region.start;
  // Image regions keep their own start, so for them the position check always holds.
  switch (region.kind) {
    case RegionKind::kPrefix: expected = 0; break;
    case RegionKind::kHeader: expected = tiffStart_; break;
    case RegionKind::kDirectory:
      // A directory's table follows its record; only the count of a
      // directory whose count could not be read comes without one.
      if (region.directory != directory_ && region.length != (bigTiff_ ? 8u : 2u)) {
        Broken(what() + " is not of the directory before it");
      }
      expected = tiffStart_ + region.directory;
      break;
    case RegionKind::kValues:
      // A values region must come right after an entry of the same tag whose values lie outside
      // the field.
      if (lastInField_ || region.tag != lastTag_) Broken(what() + " is not of the entry before it");
      expected = tiffStart_ + lastValuesAt_;
      break;
    case RegionKind::kImage: break;
  }
  if (region.start != expected) Broken(what() + " lies elsewhere than its record says: " + std::to_string(expected));
}

void ModelOracle::OnProblem(const Problem& problem) {
  // The detail line after "VRead: fread error": where the read was made,
  // relative to the header; classic positions are summed in 32 bits.
  if (problem.kind == ProblemKind::kReadDetail && lastProblem_ == ProblemKind::kVReadRead) {
    uint64_t absolute = tiffStart_ + problem.numbers[1];
    // For example, tiffStart_ 6 and a position of 0xFFFFFFFC sum to 0x100000002, kept as 2 in
    // classic.
    if (!bigTiff_) absolute = static_cast<uint32_t>(absolute);
    // A failed read that started inside the file should have delivered at least a byte.
    if (absolute < file_.size()) {
      Broken(Text()
                 .Add("a read at ")
                 .Number(problem.numbers[1])
                 .Add(" (byte ")
                 .Number(absolute)
                 .Add(") delivered nothing from a file of ")
                 .Number(file_.size())
                 .Add(" bytes")
                 .Take());
    }
  }
  // Updated for every problem, so the detail line is checked only directly after a failed VRead.
  lastProblem_ = problem.kind;
}

void ModelOracle::CheckViews(std::string_view text, std::string_view json) const {
  const std::string mode = full_ ? "with --full, " : "";
  size_t inText = 0, inJson = 0;
  // Each piece is searched from the end of the previous match, so pieces must appear in record
  // order; other bytes may lie between them.
  for (size_t i = 0; i < text_.size(); ++i) {
    if (!text_[i].empty()) {
      const size_t at = text.find(text_[i], inText);
      if (at == std::string_view::npos) Broken(mode + "the text lacks " + text_[i]);
      inText = at + text_[i].size();
    }
    const size_t at = json.find(json_[i], inJson);
    if (at == std::string_view::npos) Broken(mode + "the JSON report lacks " + json_[i]);
    inJson = at + json_[i].size();
  }
}

namespace {

// True when text begins with prefix; compared byte by byte, as the
// fuzzers' hook on memcmp would otherwise record every comparison.
bool Begins(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (text[i] != prefix[i]) return false;
  }
  return true;
}

// Takes prefix off the front of *text; false when it is not there.
bool Skip(std::string_view* text, std::string_view prefix) {
  if (!Begins(*text, prefix)) return false;
  text->remove_prefix(prefix.size());
  return true;
}

// Takes a decimal number off the front of *text.
bool SkipNumber(std::string_view* text, uint64_t* number) {
  // from_chars rejects a sign and a number too large for uint64_t, both giving false.
  const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), *number);
  if (error != std::errc() || end == text->data()) return false;
  text->remove_prefix(static_cast<size_t>(end - text->data()));
  return true;
}

}  // namespace

// Returns how many rows the table draws, which the caller holds to the page's limit.
size_t ModelOracle::CheckPage(std::string_view page) const {
  // Each row of the table is a line of its own: its number, then what it
  // says of its item, from its kind to its length.
  std::vector<PageRow> rows;
  bool groups = false;
  for (std::string_view rest = page; !rest.empty();) {
    const size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    // The last line, with no line end, is taken whole and ends the loop.
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    if (!Skip(&line, "<tr id=\"r")) continue;
    PageRow row;
    uint64_t number;
    size_t kindEnd;
    if (!SkipNumber(&line, &number) || !Skip(&line, "\" data-kind=\"") ||
        (kindEnd = line.find('"')) == std::string_view::npos) {
      Broken("the map's table has a row without its kind, start and length");
    }
    row.kind = line.substr(0, kindEnd);
    line.remove_prefix(kindEnd);
    if (!Skip(&line, "\" data-start=\"") || !SkipNumber(&line, &row.start) || !Skip(&line, "\" data-length=\"") ||
        !SkipNumber(&line, &row.length) || !Skip(&line, "\"")) {
      Broken("the map's table has a row without its kind, start and length");
    }
    groups = groups || Begins(line, " data-members=\"");
    rows.push_back(row);
  }
  // When regions were dropped or rows group several members, rows need not match regions one for
  // one, so only the count is returned.
  if (tooManyRows_ || groups) return rows.size();
  const size_t drawn = rows.size();
  // Sorted for binary_search; a region recorded twice is matched by the same row.
  std::sort(rows.begin(), rows.end());
  for (const PageRow& row : rows_) {
    if (!std::binary_search(rows.begin(), rows.end(), row)) {
      Broken(Text()
                 .Add("the map's table has no row of the region data-kind=\"")
                 .Add(row.kind)
                 .Add("\" data-start=\"")
                 .Number(row.start)
                 .Add("\" data-length=\"")
                 .Number(row.length)
                 .Add("\"")
                 .Take());
    }
  }
  return drawn;
}
