/*
 * Turns the walk of one file into a single HTML page that maps its regions. The On* handlers keep
 * the current chain, directory and entry, so each region that follows can be named and numbered by
 * them; regions then go into map_, and problems and ends go into findings_ up to the page's limit.
 * OnFinish lays out map_ and writes the page: summary, legend, a band drawn to scale, a band drawn
 * at the structure's own scale, the findings and a table. Every item is known by its index i. Both
 * bands draw it as a rectangle that links to the table row "r<i>", and findings link to the same
 * rows.
 */
#include "dump/map_view.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "common/command_line.h"
#include "common/field_types.h"
#include "common/output.h"
#include "common/tiff_tags.h"
#include "common/tiff_types.h"
#include "dump/tag_names.h"

// The page's geometry, in CSS pixels. The test that opens the page in a
// browser reads the numbers that matter from the page itself (the bands'
// data attributes), not from here.
namespace {

// The structure band uses this same width for its rows.
constexpr double kFileWidth = 960;      // the file's bytes on the band to scale
constexpr double kPastGap = 24;         // between the file's end and what lies past it
// PastX maps distances of 0 to 2^64 bytes onto these pixels through log2(1 + d) / 64.
constexpr double kPastWidth = 160;      // distances past the end, 0 to 2^64 bytes on a log scale
constexpr double kLaneY = 20, kLaneHeight = 36;      // regions, groups and unused bytes
constexpr double kOverlapY = 60, kOverlapHeight = 8;  // bytes claimed twice, below them
// When many items would make units narrower than this, the unit stays at 2 pixels and the band
// wraps into more rows.
constexpr double kMinUnit = 2;          // the narrowest unit of the structure band
// Rows are 28 pixels tall at a 36-pixel step, which leaves 8 pixels between rows for the end bar
// to reach into.
constexpr double kRowHeight = 28, kRowStep = 36;

// The kinds of item, as the page's classes and legend name them.
struct KindStyle {
  const char* cssClass;
  const char* legend;
  const char* colour;
};

constexpr KindStyle kPrefixStyle{"k-prefix", "bytes before the header", "#9e9e9e"};
constexpr KindStyle kHeaderStyle{"k-header", "header", "#6a3d9a"};
constexpr KindStyle kDirectoryStyle{"k-directory", "directory table", "#1f78b4"};
constexpr KindStyle kValuesStyle{"k-values", "values of an entry", "#33a02c"};
constexpr KindStyle kImageStyle{"k-image", "strip or tile of image data", "#f0a030"};
constexpr KindStyle kGapStyle{"k-gap", "unused", "#ffffff"};
constexpr KindStyle kOverlapStyle{"k-overlap", "claimed twice", "#e31a1c"};

const KindStyle& StyleOf(RegionKind kind) {
  switch (kind) {
    case RegionKind::kPrefix: return kPrefixStyle;
    case RegionKind::kHeader: return kHeaderStyle;
    case RegionKind::kDirectory: return kDirectoryStyle;
    case RegionKind::kValues: return kValuesStyle;
    case RegionKind::kImage: return kImageStyle;
  }
  // Reached only by a value outside the five kinds, which then draws as unused.
  return kGapStyle;
}

// What a group of regions of a kind is called.
const char* PluralOf(RegionKind kind) {
  switch (kind) {
    case RegionKind::kDirectory: return "directory tables";
    case RegionKind::kValues: return "value arrays";
    case RegionKind::kImage: return "strips or tiles";
    // Prefix and header are never gathered into groups, so they fall here.
    default: return "regions";
  }
}

std::string Number(uint64_t n) { return std::to_string(n); }

// A length in bytes, with its size in KiB, MiB or GiB when it has one.
std::string Bytes(uint64_t n) {
  // The unit loop stops at TiB: 1536 gives "1536 bytes (1.5 KiB)", 1023 gets no unit, and 2^64 - 1
  // shows as about 16777216.0 TiB.
  std::string text = Number(n) + (n == 1 ? " byte" : " bytes");
  const char* units[] = {"KiB", "MiB", "GiB", "TiB"};
  double value = static_cast<double>(n);
  int unit = -1;
  while (value >= 1024 && unit < 3) {
    value /= 1024;
    ++unit;
  }
  if (unit >= 0) {
    // As "%.1f" writes it, without a format to read.
    char scaled[32];
    // Even that largest value needs far fewer than 32 chars in fixed form with one decimal.
    const char* end = std::to_chars(scaled, scaled + sizeof scaled, value, std::chars_format::fixed, 1).ptr;
    text += " (";
    text.append(scaled, static_cast<size_t>(end - scaled));
    text += ' ';
    text += units[unit];
    text += ')';
  }
  return text;
}

// A length in pixels as "%.2f" writes it, without a format to read.
std::string Pixels(double px) {
  char text[32];
  return std::string(text, std::to_chars(text, text + sizeof text, px, std::chars_format::fixed, 2).ptr);
}

// Writes text as HTML text or an attribute's value. UTF-8 sequences of
// printable characters pass as they are; the characters of markup become
// references; every other byte (a control, a byte of no UTF-8 sequence)
// shows as \xHH. So nothing from the file or the command line is ever read
// as markup, and every byte can be told back.
void PutHtml(Output& out, std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  const auto escapeByte = [&out](unsigned char byte) {
    out.Text("\\x");
    out.Char(kHex[byte >> 4]);
    out.Char(kHex[byte & 0xF]);
  };
  // Printable ASCII but the characters of markup and the backslash: most
  // of what a page shows, written a run at a time.
  static constexpr auto kPlain = [] {
    // The table is built at compile time. Only 0x20 to 0x7E minus the six listed characters pass
    // without a look.
    std::array<bool, 256> plain{};
    for (int byte = 0x20; byte < 0x7F; ++byte) plain[static_cast<size_t>(byte)] = true;
    for (const char markup : {'&', '<', '>', '"', '\'', '\\'}) plain[static_cast<unsigned char>(markup)] = false;
    return plain;
  }();
  for (size_t i = 0; i < text.size();) {
    size_t run = i;
    while (run < text.size() && kPlain[static_cast<unsigned char>(text[run])]) ++run;
    if (run > i) {
      out.Text(text.substr(i, run - i));
      i = run;
      continue;
    }
    const auto byte = static_cast<unsigned char>(text[i]);
    switch (byte) {
      case '&': out.Text("&amp;"); ++i; continue;
      case '<': out.Text("&lt;"); ++i; continue;
      case '>': out.Text("&gt;"); ++i; continue;
      case '"': out.Text("&quot;"); ++i; continue;
      case '\'': out.Text("&#39;"); ++i; continue;
      case '\\': out.Text("\\\\"); ++i; continue;  // so that \xHH is never ambiguous
      default: break;
    }
    // A UTF-8 sequence: its length, and the range its second byte may take
    // (no overlong forms, no surrogates, nothing past U+10FFFF).
    size_t length = 0;
    // By default the second byte must be a continuation byte, 0x80 to 0xBF. The cases below narrow
    // this for lead bytes E0, ED, F0 and F4: E0 80 80 would be an overlong U+0000, and ED A0 80
    // would be U+D800.
    unsigned char low = 0x80, high = 0xBF;
    // 0xC0, 0xC1 and 0xF5 to 0xFF keep length 0 and are escaped: 0xC0 shows as \xc0.
    if (byte >= 0xC2 && byte <= 0xDF) {
      length = 2;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
      length = 3;
      if (byte == 0xE0) low = 0xA0;
      if (byte == 0xED) high = 0x9F;
    } else if (byte >= 0xF0 && byte <= 0xF4) {
      length = 4;
      if (byte == 0xF0) low = 0x90;
      if (byte == 0xF4) high = 0x8F;
    }
    // A sequence cut off by the end of the text is not whole. For "\xE2\x82" at the end, 0xE2 is
    // escaped, and 0x82 is then taken alone on the next turn and escaped too.
    bool whole = length > 0 && i + length <= text.size();
    for (size_t k = 1; whole && k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      whole = next >= (k == 1 ? low : 0x80) && next <= (k == 1 ? high : 0xBF);
    }
    // U+0080 to U+009F are controls too.
    if (whole && byte == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) whole = false;
    // Only the lead byte is escaped. The bytes after it are looked at again from the top, so a
    // valid sequence right behind a stray byte still passes.
    if (!whole) {
      escapeByte(byte);
      ++i;
      continue;
    }
    out.Text(text.substr(i, length));
    i += length;
  }
}

// A line of the page's own markup.
void Line(Output& out, std::string_view markup) {
  out.Text(markup);
  out.Char('\n');
}

// Where an item lies on the band to scale: x and width, on a band that
// gives kFileWidth pixels to the file's bytes. What begins past the end is
// drawn to the right of it, where the distance past the end goes on a log
// scale.
struct Place {
  double x, width;
};

double PastX(uint64_t bytesPastEnd) {
  // Zero bytes past the end gives x = 984; one byte gives 986.5; 2^64 - 1 bytes comes close to
  // 1144.
  return kFileWidth + kPastGap + kPastWidth * std::log2(1.0 + static_cast<double>(bytesPastEnd)) / 64.0;
}

bool BeginsPastTheEnd(const MapItem& item, uint64_t fileSize) {
  // An empty item at exactly the file's end stays on the file band, at x = 960.
  return item.start > fileSize || (item.start == fileSize && item.length > 0);
}

// With fileSize 1000, an item at 250 of length 100 gets x = 240 and width 96. Items that run past
// the end are cut at the file's edge. Widths are at least 1 pixel. With fileSize 0, perByte is 0,
// so only an empty item at 0 stays on the file band.
Place ToScale(const MapItem& item, uint64_t fileSize) {
  const uint64_t end = item.length > UINT64_MAX - item.start ? UINT64_MAX : item.start + item.length;
  if (!BeginsPastTheEnd(item, fileSize)) {
    const double perByte = fileSize == 0 ? 0 : kFileWidth / static_cast<double>(fileSize);
    const double x = static_cast<double>(item.start) * perByte;
    const double width = static_cast<double>(std::min(end, fileSize) - item.start) * perByte;
    return {x, std::max(width, 1.0)};
  }
  const double x = PastX(item.start - fileSize);
  // What lies past the end is placed by the log positions of its start and its end, each measured
  // from the file's end.
  return {x, std::max(PastX(end - fileSize) - x, 1.0)};
}

// A vertical bar: the end of the file, or a mark of the scale.
void EndBar(Output& out, double x, double y1, double y2) {
  out.Text("<line class=\"end\" x1=\"");
  out.Text(Pixels(x));
  out.Text("\" y1=\"");
  out.Text(Pixels(y1));
  out.Text("\" x2=\"");
  out.Text(Pixels(x));
  out.Text("\" y2=\"");
  out.Text(Pixels(y2));
  out.Text("\"/>");
}

// The width of an item on the structure band, in units.
double Units(const MapItem& item) { return 1.0 + std::log2(1.0 + static_cast<double>(item.length)); }

}  // namespace

// This relies on every class starting with "k-". A kind outside the five yields "gap".
std::string_view MapKindName(RegionKind kind) { return StyleOf(kind).cssClass + 2; }  // without "k-"

void MapView::OnChain(const ChainRecord& chain) {
  chainKind_ = chain.kind;
  // AddEnd uses target_ as the place of a count that cannot be read. Clearing inDirectory_ keeps
  // an end in the new chain from naming the previous chain's directory.
  target_ = chain.at;
  inDirectory_ = false;
}

void MapView::OnDirectory(const DirectoryRecord& directory) {
  directory_ = directory;
  inDirectory_ = true;
  hasEntry_ = false;
  ++directories_;
  // Forgetting the previous directory's entry and offset types keeps them from naming this
  // directory's regions.
  imageArrays_[0] = imageArrays_[1] = {};
}

void MapView::OnEntry(const EntryRecord& entry) {
  entry_ = entry;
  hasEntry_ = true;
  // Both arrays may be set; OnRegion picks between them by each region's own tag.
  if (entry.tag == tags::kStripOffsets) imageArrays_[0] = {entry.type, entry.count};
  if (entry.tag == tags::kTileOffsets) imageArrays_[1] = {entry.type, entry.count};
}

void MapView::OnRegion(const Region& region) {
  MapRegion kept{region.start, region.length, region.directory, 0, region.tag, 0, region.kind, chainKind_,
                 region.inFile};
  switch (region.kind) {
    case RegionKind::kDirectory:
      // A directory whose count could not be read has no record of its own.
      kept.number = inDirectory_ && directory_.offset == region.directory ? directory_.entryCount : MapRegion::kNoCount;
      break;
    case RegionKind::kValues:
      // Without an entry seen in this directory, the count and type stay 0.
      if (hasEntry_) {
        kept.number = entry_.count;
        kept.type = entry_.type;
      }
      break;
    case RegionKind::kImage: {
      // Numbering restarts at 0 whenever the tag or the directory changes. It therefore relies on
      // the regions of one offsets array arriving together: three strips of a directory get 0, 1
      // and 2, which DescribeRegion shows as strips 1 to 3.
      if (region.tag != imageTag_ || region.directory != imageDirectory_) {
        imageTag_ = region.tag;
        imageDirectory_ = region.directory;
        imageIndex_ = 0;
      }
      kept.number = imageIndex_++;
      kept.type = imageArrays_[region.tag == tags::kTileOffsets ? 1 : 0].type;
      break;
    }
    default:
      // The prefix and the header belong to no directory; they take kChain whatever chain was seen
      // last.
      kept.directoryKind = DirectoryKind::kChain;
      break;
  }
  // These counts by kind feed the summary; map_ counts every region as well.
  ++told_[static_cast<int>(region.kind)];
  if (!region.inFile) ++outside_;
  map_.Add(kept);
}

void MapView::OnProblem(const Problem& problem) {
  // The check of a damaged file can raise a failed read for each of
  // thousands of entries: past the findings a page lists, each is only
  // counted, not made into a finding first.
  if (!ListsAnother()) {
    ++findingsDropped_;
    return;
  }
  char line[kProblemLineBytes];
  const size_t length = FormatProblem(problem, line);
  MapFinding finding;
  finding.severity = problem.kind == ProblemKind::kWarning ? "warning" : "error";
  finding.id = checking_ ? "check" : "walk";
  // The text leaves out the last of the length bytes that FormatProblem reports.
  finding.text.assign(line, length - 1);
  finding.directory = problem.place.directory;
  if (problem.place.entry != kNowhere) {
    // The entry's position counts from the TIFF header, so adding tiffStart makes it an offset in
    // the file, as TargetOf needs.
    finding.offset = header_.tiffStart + problem.place.entry;
    // The tag is known only when the current entry is the one at that position.
    if (hasEntry_ && entry_.pos == problem.place.entry) finding.tag = entry_.tag;
  }
  AddFinding(std::move(finding));
}

void MapView::AddEnd(const EndRecord& end) {
  if (end.kind == EndKind::kIfdAtZero) return;  // the plain end of a chain
  char line[kProblemLineBytes];
  const size_t length = FormatEnd(end, line);
  MapFinding finding;
  finding.severity = end.normal ? "info" : "error";
  finding.id = "walk";
  finding.text.assign(line, length - 1);
  const uint64_t tiffStart = header_.tiffStart;
  // Each kind of end keeps its place in numbers[] differently, and the finding takes a directory,
  // an offset or a tag from it accordingly.
  switch (end.kind) {
    case EndKind::kVisitedBefore: finding.directory = end.numbers[0]; break;
    case EndKind::kCannotReadCount: finding.offset = tiffStart + target_; break;
    case EndKind::kCannotReadNext: finding.offset = tiffStart + end.numbers[0]; break;
    case EndKind::kPositionsUnread:
      finding.directory = end.numbers[1];
      finding.tag = static_cast<int32_t>(end.numbers[0]);
      break;
    case EndKind::kNoMark:
    case EndKind::kNoHeader:
    case EndKind::kNotBigTiff: finding.offset = tiffStart; break;
    default:
      // Other ends point at the current directory, when there is one.
      if (inDirectory_) finding.directory = directory_.offset;
      break;
  }
  AddFinding(std::move(finding));
}

void MapView::AddFinding(MapFinding finding) {
  // This is the same cap as in OnProblem. Findings past it are only counted, and the page says how
  // many more there were.
  if (!ListsAnother()) {
    ++findingsDropped_;
    return;
  }
  findings_.push_back(std::move(finding));
}

void MapView::OnFinish(int exitStatus) {
  // Items stay empty until Lay runs, so the layout must come before the page is written.
  map_.Lay(header_.fileSize);
  WritePage(exitStatus);
}

std::string MapView::DirectoryName(DirectoryKind kind, uint64_t position) const {
  // For example "ifd at 8" for a chain directory at position 8.
  return std::string(kind == DirectoryKind::kChain ? "ifd" : KindName(kind)) + " at " + Number(position);
}

std::string MapView::DescribeRegion(const MapRegion& r) const {
  std::string text;
  const auto tagText = [&r] {
    return "tag " + Number(r.tag) + " " + EntryName(r.tag, r.directoryKind, true);
  };
  const auto typeText = [](uint16_t type) {
    const char* name = FieldTypeName(type);
    return name != nullptr ? std::string(name) : "type " + Number(type);
  };
  switch (r.kind) {
    case RegionKind::kPrefix: text = "bytes before the header"; break;
    case RegionKind::kHeader:
      text = std::string("header: ") + (header_.bigTiff ? "BigTIFF" : "classic TIFF");
      if (headerRead_) text += header_.byteOrder == INTELTIFF ? ", little-endian (II)" : ", big-endian (MM)";
      break;
    case RegionKind::kDirectory:
      text = "table of the " + DirectoryName(r.directoryKind, r.directory) + ": ";
      // kNoCount marks a table whose count was never read, as OnRegion sets it.
      text += r.number == MapRegion::kNoCount ? "its count of entries cannot be read"
                                              : Number(r.number) + (r.number == 1 ? " entry" : " entries");
      break;
    case RegionKind::kValues:
      text = "values of " + tagText() + " (" + typeText(r.type) + ", count " + Number(r.number) + ") in the " +
             DirectoryName(r.directoryKind, r.directory);
      break;
    case RegionKind::kImage:
      // Strips and tiles are numbered from 0 when kept and from 1 when shown.
      text = std::string(r.tag == tags::kTileOffsets ? "tile " : "strip ") + Number(r.number + 1) + " of the " +
             DirectoryName(r.directoryKind, r.directory) + " (" + tagText() + ", " + typeText(r.type) + ")";
      break;
  }
  text += "; offset " + Number(r.start) + ", length " + Bytes(r.length);
  if (!r.inFile) {
    // A region not in the file either starts at or past the end, or starts inside and runs over
    // it.
    text += r.start >= header_.fileSize ? "; past the end of the file" : "; runs past the end of the file";
  }
  return text;
}

std::string MapView::Describe(const MapItem& item) const {
  switch (item.kind) {
    case ItemKind::kRegion: return DescribeRegion(map_.Region(item.index));
    case ItemKind::kGap: return "unused: offset " + Number(item.start) + ", length " + Bytes(item.length);
    case ItemKind::kOverlap:
      return "claimed twice: offset " + Number(item.start) + ", length " + Bytes(item.length) + ", by the " +
             DescribeRegion(map_.Region(item.other)) + " and by the " + DescribeRegion(map_.Region(item.index));
    case ItemKind::kGroup: {
      const MapGroup& g = map_.Group(item.index);
      // The bytes claimed can exceed the span when members overlap, since overlapping bytes count
      // once per member.
      std::string text = Number(g.members) + " " + PluralOf(g.kind) + ", each shorter than " +
                         Bytes(map_.GroupedBelow()) + ", starting from offset " + Number(g.first) + ": " +
                         Bytes(g.claimed) + " claimed over a span of " + Bytes(g.end - g.first);
      if (g.outside > 0) text += "; " + Number(g.outside) + " of them not wholly in the file";
      return text + "; the first: " + DescribeRegion(g.sample);
    }
  }
  // Reached only by a value outside the four item kinds.
  return {};
}

// Returns the index of the item a finding points at, or -1. It reads reachBefore_, which WritePage
// fills before the findings are written.
int64_t MapView::TargetOf(const MapFinding& finding) const {
  const std::vector<MapItem>& items = map_.Items();
  // The values of the entry it concerns, when they are drawn alone.
  if (finding.directory != kNowhere && finding.tag >= 0) {
    for (size_t i = 0; i < items.size(); ++i) {
      if (items[i].kind != ItemKind::kRegion) continue;
      const MapRegion& r = map_.Region(items[i].index);
      if (r.kind == RegionKind::kValues && r.directory == finding.directory && r.tag == finding.tag) {
        return static_cast<int64_t>(i);
      }
    }
  }
  // Else what holds the byte it concerns, or its directory's first byte:
  // of two regions that hold it, the one that starts last (a strip that
  // starts inside the one before it, values laid over a table).
  uint64_t offset = finding.offset;
  // A finding with only a directory points at the table's first byte. The position counts from the
  // header, so tiffStart is added.
  if (offset == kNowhere && finding.directory != kNowhere) offset = header_.tiffStart + finding.directory;
  if (offset == kNowhere) return -1;
  // Items lie in the order they start: back from the last that starts at
  // or before the byte, until none before reaches it.
  size_t i = static_cast<size_t>(
      std::upper_bound(items.begin(), items.end(), offset,
                       [](uint64_t byte, const MapItem& item) { return byte < item.start; }) -
      items.begin());
  // reachBefore_[i - 1] is the farthest end of items 0 to i - 1. Once it is at most the offset, no
  // earlier item holds the byte. With A at [0,100) and B at [40,60), offset 50 finds B and offset
  // 70 finds A. Overlaps are skipped because their bytes also lie in regions.
  while (i > 0 && reachBefore_[i - 1] > offset) {
    const MapItem& item = items[--i];
    if (item.kind != ItemKind::kOverlap && offset - item.start < item.length) return static_cast<int64_t>(i);
  }
  return -1;
}

void MapView::WritePage(int exitStatus) {
  Output& out = Out();
  // Each item is named three times (on both bands and in the table): the
  // words are made once.
  described_.clear();
  described_.reserve(map_.Items().size());
  // described_ is indexed like Items(). WriteItem, WriteTable and the tooltips all read it.
  for (const MapItem& item : map_.Items()) described_.push_back(Describe(item));
  // How far the items up to each reach, for the findings' links.
  reachBefore_.clear();
  reachBefore_.reserve(map_.Items().size());
  uint64_t reach = 0;
  for (const MapItem& item : map_.Items()) {
    if (item.kind != ItemKind::kOverlap) {
      // End offsets saturate at UINT64_MAX. Overlaps are left out because their bytes lie inside
      // regions already counted.
      reach = std::max(reach, item.length > UINT64_MAX - item.start ? UINT64_MAX : item.start + item.length);
    }
    reachBefore_.push_back(reach);
  }
  Line(out, "<!DOCTYPE html>");
  Line(out, "<html lang=\"en\">");
  Line(out, "<head>");
  Line(out, "<meta charset=\"utf-8\">");
  out.Text("<meta name=\"generator\" content=\"ifdprobe ");
  // The version goes through PutHtml like any text that is not the page's own markup.
  PutHtml(out, ProgramVersion());
  Line(out, "\">");
  out.Text("<title>Map of ");
  PutHtml(out, name_);
  Line(out, "</title>");
  Line(out, "<style>");
  Line(out, "body{font:14px/1.4 sans-serif;margin:16px 24px;color:#222;background:#fff}");
  Line(out, "h1{font-size:20px;margin:0 0 8px}h2{font-size:16px;margin:24px 0 6px}p{max-width:70em;margin:4px 0}");
  Line(out, "svg{display:block;overflow:visible}svg text{font:11px sans-serif;fill:#444}");
  // The colour rules come from the same styles as the legend below, so swatches and bands match.
  for (const KindStyle* style : {&kPrefixStyle, &kHeaderStyle, &kDirectoryStyle, &kValuesStyle, &kImageStyle,
                                 &kGapStyle, &kOverlapStyle}) {
    out.Text(".");
    out.Text(style->cssClass);
    out.Text("{fill:");
    out.Text(style->colour);
    Line(out, "}");
  }
  Line(out, "#structure .item{stroke:#fff;stroke-width:1}.k-gap,#structure .k-gap{stroke:#999;stroke-width:.5}");
  Line(out, ".group{stroke:#222;stroke-width:.6;stroke-dasharray:2 1}");
  Line(out, ".outside{stroke:#e31a1c;stroke-width:1.5;stroke-dasharray:3 2}");
  Line(out, "a:hover .item,.item:hover{stroke:#000;stroke-width:1.5}");
  Line(out, ".end{stroke:#000;stroke-width:1.5}");
  Line(out, ".legend{display:flex;flex-wrap:wrap;gap:4px 16px;list-style:none;padding:0;margin:8px 0}");
  Line(out, ".legend svg{display:inline-block;vertical-align:middle;margin-right:4px}");
  Line(out, "table{border-collapse:collapse;font-size:13px}td,th{padding:2px 8px;text-align:left;"
            "border-bottom:1px solid #ddd;vertical-align:top}td.n{text-align:right;font-variant-numeric:tabular-nums}");
  Line(out, "tr:target{background:#ffe680}.error{color:#b00}.warning{color:#a60}");
  Line(out, "</style>");
  Line(out, "</head>");
  Line(out, "<body>");
  out.Text("<h1>Map of ");
  PutHtml(out, name_);
  Line(out, "</h1>");
  WriteSummary();
  out.Text("<p>ifdprobe's exit status for this file: ");
  out.Unsigned(static_cast<uint64_t>(exitStatus));
  Line(out, ".</p>");

  // The legend: a swatch of each kind, and how groups and what lies past
  // the end of the file are drawn.
  Line(out, "<ul class=\"legend\">");
  for (const KindStyle* style : {&kPrefixStyle, &kHeaderStyle, &kDirectoryStyle, &kValuesStyle, &kImageStyle,
                                 &kGapStyle, &kOverlapStyle}) {
    out.Text("<li><svg width=\"14\" height=\"14\"><rect class=\"item ");
    out.Text(style->cssClass);
    out.Text("\" x=\"1\" y=\"1\" width=\"12\" height=\"12\"/></svg>");
    out.Text(style->legend);
    Line(out, "</li>");
  }
  Line(out, "<li><svg width=\"14\" height=\"14\"><rect class=\"item k-values group\" x=\"1\" y=\"1\" width=\"12\" "
            "height=\"12\"/></svg>a group of small regions (dashed outline)</li>");
  Line(out, "<li><svg width=\"14\" height=\"14\"><rect class=\"item k-image outside\" x=\"1\" y=\"1\" width=\"12\" "
            "height=\"12\"/></svg>not wholly in the file (red dashed outline)</li>");
  Line(out, "</ul>");

  WriteScaleBand();
  WriteStructureBand();
  WriteFindings();
  WriteTable();
  Line(out, "</body>");
  Line(out, "</html>");
}

void MapView::WriteSummary() {
  Output& out = Out();
  out.Text("<p>");
  PutHtml(out, Bytes(header_.fileSize));
  if (!headerRead_) {
    Line(out, ". No TIFF header was found: the file is drawn as unused bytes.</p>");
  } else {
    out.Text(header_.bigTiff ? "; BigTIFF" : "; classic TIFF");
    out.Text(header_.byteOrder == INTELTIFF ? ", little-endian (II)" : ", big-endian (MM)");
    out.Text("; the header at offset ");
    out.Unsigned(header_.tiffStart);
    out.Text(". ");
    out.Unsigned(directories_);
    out.Text(directories_ == 1 ? " directory, " : " directories, ");
    out.Unsigned(map_.RegionsTold());
    out.Text(" regions: ");
    // The prefix and the header are counted in RegionsTold but in none of these three, so the
    // three counts need not add up to it.
    const auto count = [&out, this](RegionKind kind, const char* one, const char* many) {
      const uint64_t n = told_[static_cast<int>(kind)];
      out.Unsigned(n);
      out.Text(n == 1 ? one : many);
    };
    count(RegionKind::kDirectory, " directory table, ", " directory tables, ");
    count(RegionKind::kValues, " value array, ", " value arrays, ");
    count(RegionKind::kImage, " strip or tile", " strips or tiles");
    if (outside_ > 0) {
      out.Text("; ");
      out.Unsigned(outside_);
      out.Text(outside_ == 1 ? " of them does" : " of them do");
      out.Text(" not lie wholly in the file");
    }
    Line(out, ".</p>");
  }
  uint64_t unused = 0, gaps = 0, twice = 0, overlaps = 0;
  for (const MapItem& item : map_.Items()) {
    if (item.kind == ItemKind::kGap) {
      // Gaps lie inside the file, so their sum is at most its size. Group spans count as used.
      unused += item.length;
      ++gaps;
    } else if (item.kind == ItemKind::kOverlap) {
      twice += item.length;
      ++overlaps;
    }
  }
  out.Text("<p>Unused: ");
  PutHtml(out, Bytes(unused));
  out.Text(" in ");
  out.Unsigned(gaps);
  out.Text(gaps == 1 ? " stretch" : " stretches");
  out.Text(". Claimed twice: ");
  PutHtml(out, Bytes(twice));
  out.Text(" in ");
  out.Unsigned(overlaps);
  out.Text(overlaps == 1 ? " overlap" : " overlaps");
  Line(out, ".</p>");
  // At the level that gathers every region, GroupedBelow is UINT64_MAX, and the page shows that
  // many bytes.
  if (const uint64_t below = map_.GroupedBelow(); below > 0) {
    out.Text("<p>The walk found ");
    out.Unsigned(map_.RegionsTold());
    out.Text(" regions, more than a page draws one by one (");
    out.Unsigned(limits::kMapItemsDrawn);
    out.Text(" items). Regions shorter than ");
    PutHtml(out, Bytes(below));
    out.Text(" are drawn in groups: the regions of one kind that start in the same stretch of ");
    PutHtml(out, Bytes(below));
    out.Text(" of the file make one group, drawn with a dashed outline, unless a region is alone there. "
             "A group's span counts as used, and bytes claimed twice are sought only between regions drawn "
             "one by one.");
    Line(out, "</p>");
  }
}

// The rectangle links to table row "r<i>". Its id is the band letter plus i ('a' for scale, 'b'
// for structure), so ids differ between the bands. The title gives the item's description as a
// tooltip.
void MapView::WriteItem(size_t i, char band, const Box& box) const {
  const MapItem& item = map_.Items()[i];
  std::string classes = "item ";
  switch (item.kind) {
    case ItemKind::kRegion: {
      const MapRegion& r = map_.Region(item.index);
      classes += StyleOf(r.kind).cssClass;
      // "outside" adds the red dashed outline the legend describes.
      if (!r.inFile) classes += " outside";
      break;
    }
    case ItemKind::kGroup: {
      const MapGroup& g = map_.Group(item.index);
      classes += std::string(StyleOf(g.kind).cssClass) + " group";
      if (g.outside > 0) classes += " outside";
      break;
    }
    case ItemKind::kGap: classes += kGapStyle.cssClass; break;
    case ItemKind::kOverlap: classes += kOverlapStyle.cssClass; break;
  }
  Output& out = Out();
  out.Text("<a href=\"#r");
  out.Unsigned(i);
  out.Text("\"><rect id=\"");
  out.Char(band);
  out.Unsigned(i);
  out.Text("\" class=\"");
  out.Text(classes);
  out.Text("\" x=\"");
  out.Text(Pixels(box.x));
  out.Text("\" y=\"");
  out.Text(Pixels(box.y));
  out.Text("\" width=\"");
  out.Text(Pixels(box.width));
  out.Text("\" height=\"");
  out.Text(Pixels(box.height));
  out.Text("\"><title>#");
  out.Unsigned(i);
  out.Text(" ");
  PutHtml(out, described_[i]);
  Line(out, "</title></rect></a>");
}

void MapView::WriteScaleBand() {
  Output& out = Out();
  const uint64_t size = header_.fileSize;
  const std::vector<MapItem>& items = map_.Items();
  bool past = false;
  // The area past the end is drawn, and the svg widened by 184 pixels, only if some item begins
  // past the end.
  for (const MapItem& item : items) past = past || BeginsPastTheEnd(item, size);
  Line(out, "<h2>The file to scale</h2>");
  out.Text("<p>The file's bytes from left to right: ");
  out.Unsigned(static_cast<uint64_t>(kFileWidth));
  out.Text(" pixels for ");
  PutHtml(out, Bytes(size));
  out.Text(". What is narrower than a pixel is drawn a pixel wide. Bytes that two regions claim are marked in "
           "red below the band.");
  if (past) {
    out.Text(" What begins past the end of the file is drawn to the right of it, further right the further past "
             "the end it begins (on a logarithmic scale, up to 2<sup>64</sup> bytes).");
  }
  Line(out, "</p>");
  const double width = kFileWidth + (past ? kPastGap + kPastWidth : 0);
  out.Text("<svg id=\"scale\" role=\"img\" aria-label=\"the file to scale\" width=\"");
  out.Text(Pixels(width + 40));
  out.Text("\" height=\"96\" data-bytes=\"");
  out.Unsigned(size);
  out.Text("\" data-file-width=\"");
  out.Text(Pixels(kFileWidth));
  out.Text("\" data-past-x=\"");
  out.Text(Pixels(kFileWidth + kPastGap));
  out.Text("\" data-past-width=\"");
  out.Text(Pixels(kPastWidth));
  Line(out, "\">");
  for (size_t i = 0; i < items.size(); ++i) {
    const MapItem& item = items[i];
    const Place place = ToScale(item, size);
    const bool overlap = item.kind == ItemKind::kOverlap;
    // Overlaps go on their own lane below the regions.
    WriteItem(i, 'a', {place.x, overlap ? kOverlapY : kLaneY, place.width, overlap ? kOverlapHeight : kLaneHeight});
  }
  // The scale: the start, the quarters and the end of the file.
  for (int q = 0; q <= 4; ++q) {
    const double x = kFileWidth * q / 4;
    // Quarters are rounded down: size 1001 gives 250, 500 and 750. The end uses size itself, so a
    // large size is not rounded through a double.
    const uint64_t at = q == 4 ? size : static_cast<uint64_t>(static_cast<double>(size) * q / 4);
    // The bars at the start and the end reach down past the overlap lane; the quarter marks are
    // short ticks.
    EndBar(out, x, kLaneY + kLaneHeight, q == 0 || q == 4 ? kOverlapY + kOverlapHeight + 4 : kLaneY + kLaneHeight + 4);
    out.Text("<text x=\"");
    out.Text(Pixels(x));
    out.Text(q == 0 ? "\" y=\"84\">" : q == 4 ? "\" y=\"84\" text-anchor=\"end\">" : "\" y=\"84\" text-anchor=\"middle\">");
    out.Unsigned(at);
    if (q == 4) out.Text(" (end of file)");
    Line(out, "</text>");
  }
  if (past) {
    out.Text("<text x=\"");
    out.Text(Pixels(kFileWidth + kPastGap));
    Line(out, "\" y=\"12\">past the end</text>");
  }
  Line(out, "</svg>");
}

void MapView::WriteStructureBand() {
  Output& out = Out();
  const uint64_t size = header_.fileSize;
  const std::vector<MapItem>& items = map_.Items();
  double units = 0;
  for (const MapItem& item : items) units += Units(item);
  // One row when the items fit at the narrowest unit; else rows of the
  // band's width, as text wraps.
  const double unit = units == 0 ? kMinUnit : std::max(kMinUnit, kFileWidth / units);
  struct Placed {
    double x, width;
    int row;
  };
  std::vector<Placed> placed;
  placed.reserve(items.size());
  double x = 0;
  int row = 0;
  for (const MapItem& item : items) {
    const double width = Units(item) * unit;
    // The 0.001 keeps an item that ends on the edge by rounding on its row. x > 0 keeps any item
    // that starts a row on it, however wide.
    if (x > 0 && x + width > kFileWidth + 0.001) {
      ++row;
      x = 0;
    }
    placed.push_back({x, width, row});
    x += width;
  }
  Line(out, "<h2>The structure at its own scale</h2>");
  out.Text("<p>Every item in file order, left to right and row by row, each ");
  out.Text(Pixels(unit));
  out.Text(" pixels wide for each unit of 1 + log<sub>2</sub>(1 + its length in bytes): a 1-byte item takes 2 "
           "units, a directory of ten entries 8, a strip of 1 MiB 21 and one of 1 GiB 31, so that the smallest "
           "stay visible beside the largest.");
  Line(out, " A black bar marks the end of the file.</p>");
  out.Text("<svg id=\"structure\" role=\"img\" aria-label=\"the structure at its own scale\" width=\"");
  out.Text(Pixels(kFileWidth + 2));
  out.Text("\" height=\"");
  // row is the last row used, so the svg is tall enough for all of them.
  out.Text(Pixels((row + 1) * kRowStep));
  out.Text("\" data-unit=\"");
  out.Text(Pixels(unit));
  out.Text("\" data-row-step=\"");
  out.Text(Pixels(kRowStep));
  Line(out, "\">");
  bool endShown = false;
  for (size_t i = 0; i < items.size(); ++i) {
    const MapItem& item = items[i];
    const Placed& p = placed[i];
    // The end bar goes just before the first item past the end, at that item's place, even when
    // that item has wrapped to a new row.
    if (!endShown && BeginsPastTheEnd(item, size)) {
      // The end of the file: between the last item in it and the first past it.
      endShown = true;
      EndBar(out, p.x, p.row * kRowStep - 3, p.row * kRowStep + kRowHeight + 3);
      out.Char('\n');
    }
    WriteItem(i, 'b', {p.x, p.row * kRowStep, p.width, kRowHeight});
  }
  if (!endShown) {
    // When nothing lies past the end, the bar goes where the next item would have started, which
    // can be the band's right edge.
    EndBar(out, x, row * kRowStep - 3, row * kRowStep + kRowHeight + 3);
    out.Char('\n');
  }
  Line(out, "</svg>");
}

void MapView::WriteFindings() {
  Output& out = Out();
  Line(out, "<h2>Findings</h2>");
  if (findings_.empty()) {
    Line(out, "<p>None: the walk, the check and the validator said nothing about this file.</p>");
    return;
  }
  Line(out, "<p>What the walk, the check and the validator said, each with the region it concerns.</p>");
  Line(out, "<ol class=\"findings\">");
  for (const MapFinding& finding : findings_) {
    out.Text("<li class=\"");
    // The severity is both the class and the label. The style colours "error" and "warning";
    // "info" has no rule.
    PutHtml(out, finding.severity);
    out.Text("\"><b>");
    PutHtml(out, finding.severity);
    out.Text("</b> ");
    if (!finding.id.empty()) {
      out.Text("<code>");
      PutHtml(out, finding.id);
      out.Text("</code> ");
    }
    PutHtml(out, finding.text);
    // Only findings that TargetOf can place get a link to a table row.
    if (const int64_t target = TargetOf(finding); target >= 0) {
      out.Text(" <a class=\"at\" href=\"#r");
      out.Unsigned(static_cast<uint64_t>(target));
      out.Text("\">#");
      out.Unsigned(static_cast<uint64_t>(target));
      out.Text("</a>");
    }
    Line(out, "</li>");
  }
  Line(out, "</ol>");
  if (findingsDropped_ > 0) {
    out.Text("<p>And ");
    out.Unsigned(findingsDropped_);
    Line(out, " more, not listed.</p>");
  }
}

void MapView::WriteTable() {
  Output& out = Out();
  Line(out, "<h2>Regions in file order</h2>");
  Line(out, "<p>Offsets count from the file's first byte; directories are named by their position from the "
            "header, as the text of ifdprobe names them.</p>");
  Line(out, "<table id=\"regions\">");
  Line(out, "<thead><tr><th>#</th><th>kind</th><th>offset</th><th>length</th><th>what</th></tr></thead>");
  Line(out, "<tbody>");
  const std::vector<MapItem>& items = map_.Items();
  for (size_t i = 0; i < items.size(); ++i) {
    const MapItem& item = items[i];
    // The row's data attributes say what the item stands for, for tools.
    const char* kind = "";
    uint64_t length = item.length;
    uint64_t directory = kNowhere;
    int32_t tag = -1;  // values and image data: their entry's tag, 0 included
    switch (item.kind) {
      case ItemKind::kRegion: {
        const MapRegion& r = map_.Region(item.index);
        kind = StyleOf(r.kind).cssClass;
        // The table gives a region's own length. Its item length is cut where the end would pass
        // UINT64_MAX: a region at 10 of length UINT64_MAX shows UINT64_MAX here.
        length = r.length;
        directory = r.directory;
        if (r.kind == RegionKind::kValues || r.kind == RegionKind::kImage) tag = r.tag;
        break;
      }
      case ItemKind::kGroup: kind = StyleOf(map_.Group(item.index).kind).cssClass; break;
      case ItemKind::kGap: kind = kGapStyle.cssClass; break;
      case ItemKind::kOverlap: kind = kOverlapStyle.cssClass; break;
    }
    out.Text("<tr id=\"r");
    out.Unsigned(i);
    out.Text("\" data-kind=\"");
    out.Text(kind + 2);  // without "k-"
    out.Text("\" data-start=\"");
    out.Unsigned(item.start);
    out.Text("\" data-length=\"");
    out.Unsigned(length);
    if (item.kind == ItemKind::kGroup) {
      out.Text("\" data-members=\"");
      out.Unsigned(map_.Group(item.index).members);
    }
    // Prefix, header, groups, gaps and overlaps get no directory attribute.
    if (directory != kNowhere) {
      out.Text("\" data-directory=\"");
      out.Unsigned(directory);
    }
    if (tag >= 0) {
      out.Text("\" data-tag=\"");
      out.Unsigned(static_cast<uint64_t>(tag));
    }
    out.Text("\"><td class=\"n\">");
    out.Unsigned(i);
    out.Text("</td><td>");
    switch (item.kind) {
      case ItemKind::kRegion: out.Text(StyleOf(map_.Region(item.index).kind).legend); break;
      case ItemKind::kGroup: out.Text("group"); break;
      case ItemKind::kGap: out.Text(kGapStyle.legend); break;
      case ItemKind::kOverlap: out.Text(kOverlapStyle.legend); break;
    }
    out.Text("</td><td class=\"n\">");
    out.Unsigned(item.start);
    out.Text("</td><td class=\"n\">");
    out.Unsigned(length);
    out.Text("</td><td>");
    PutHtml(out, described_[i]);
    Line(out, "</td></tr>");
  }
  Line(out, "</tbody>");
  Line(out, "</table>");
}
