// ifdprobe --json: each file's run made into one JSON object on a line of
// its own. Every report made here is also validated against the schema in
// docs/ and held against the text and exit status of the same file's run
// (tests/support/report_check.py, which draws the walk back as text).

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "common/output.h"
#include "dump/ifdprobe_driver.h"
#include "dump/ifdprobe_driver.h"
#include "dump/json_lines.h"
#include "dump/json_view.h"
#include "dump/json_writer.h"
#include "support/json_run.h"
#include "support/off_chain_file.h"
#include "support/probe_run.h"
#include "support/scratch_dir.h"
#include "support/tiff_builder.h"

namespace {

using namespace testing_tiff;

// The report with each entry's raw value field, which differs between the
// byte orders, replaced by "*".
std::string WithoutFields(std::string json) {
  const std::string key = "\"field\":\"";
  for (size_t at = json.find(key); at != std::string::npos; at = json.find(key, at + 1)) {
    json.replace(at + key.size(), 10, "*");
  }
  return json;
}

// From "walkEnd" to the end of the object: how the run ended.
std::string Summary(const std::string& json) {
  const size_t at = json.find("\"walkEnd\":");
  return at == std::string::npos ? json : json.substr(at, json.rfind('}') - at);
}

// The last chain's end, as "end":{...}; empty when there is no chain.
std::string LastEnd(const std::string& json) {
  const size_t at = json.rfind("\"end\":");
  const size_t close = json.find("}],\"walkEnd\"");
  return at == std::string::npos || close == std::string::npos ? "" : json.substr(at, close - at);
}

const char kNoWarnings[] = "\"warnings\":[],\"failedRequirement\":null,\"status\":1";
const char kReadPast8[] = R"j("VRead: fread error"," err=0 pos=8 BytesToRead=2","GtData: VRead"," err=65535 pos=8 BytesToRead=2")j";
const char kReadPast22[] =
    R"j("VRead: fread error"," err=0 pos=22 BytesToRead=4","GtData: VRead"," err=65535 pos=22 BytesToRead=4")j";
const char kBadType[] = "warning #20: bad TIFF type (not BYTE or ASCII or SHORT or LONG or RATIONAL)";

struct EndCase {
  const char* what;
  std::vector<uint8_t> file;
  const char* option;
  std::string lastEnd;  // the last chain's "end"
  std::string summary;  // from "walkEnd" on
};

std::vector<uint8_t> Cut(std::vector<uint8_t> bytes, size_t size) {
  bytes.resize(size);
  return bytes;
}

TEST(JsonReport, EveryEndOfTheWalk) {
  ReportChecker checker;
  std::vector<EndCase> cases = {
      {"empty file", {}, nullptr, "",
       R"j("walkEnd":{"line":"can't find ByteOrder","normal":false},"failureLines":["can't find ByteOrder"],)j" +
           std::string(kNoWarnings)},
      {"only the mark", {0x49, 0x49}, nullptr, "",
       R"j("walkEnd":{"line":"can't read header","normal":false},"failureLines":["VRead: fread error",)j"
       R"j(" err=0 pos=2 BytesToRead=2","GtData: VRead"," err=65535 pos=2 BytesToRead=2","GtTiffHdr: AA",)j"
       R"j("can't read header"],)j" + std::string(kNoWarnings)},
      {"stacked directories", StackedDirectories(), nullptr,
       R"j("end":{"line":"more entries than the file can hold. quit.","trail":[]})j",
       R"j("walkEnd":{"line":"more entries than the file can hold. quit.","normal":false},)j"
       R"j("failureLines":["more entries than the file can hold. quit."],)j" + std::string(kNoWarnings)},
      {"type 7, little-endian", TiffBuilder(Order::kLittle).Header(8).Ifd(8, {Raw(256, 7, 1, 3)}, 0).Build(), nullptr,
       R"j("end":{"line":"dumpentry error","trail":["GtTiffSizeof: n=7","dumpentry: GtTiffSizeof error"]})j",
       R"j("walkEnd":{"line":"dumpentry error","normal":false},"failureLines":["GtTiffSizeof: n=7",)j"
       R"j("dumpentry: GtTiffSizeof error","dumpentry error"],)j" + std::string(kNoWarnings)},
      // The warning is among the warnings, and in the chain's trail as
      // printed, but not among the failure lines.
      {"type 7, big-endian", TiffBuilder(Order::kBig).Header(8).Ifd(8, {Raw(256, 7, 1, 3)}, 0).Build(), nullptr,
       R"j("end":{"line":"can't read entry","trail":["GtTiffSizeof: n=7","GtTiffEntry: GtTiffSizeof",")j" +
           std::string(kBadType) + "\"]}",
       R"j("walkEnd":{"line":"can't read entry","normal":false},"failureLines":["GtTiffSizeof: n=7",)j"
       R"j("GtTiffEntry: GtTiffSizeof","can't read entry"],"warnings":[{"number":20,"text":"bad TIFF type (not BYTE )j"
       R"j(or ASCII or SHORT or LONG or RATIONAL)"}],"failedRequirement":null,"status":1)j"},
      // --full: the walk ends between chains, while following the positions
      // that an entry gives; the chain before it ended normally.
      {"positions past the end",
       TiffBuilder(Order::kLittle).Header(8).Ifd(8, {Raw(330, 4, 2000, 40)}, 0).PadTo(200).Build(), "--full",
       R"j("end":{"line":"ifd at 0. quit.","trail":[]})j",
       R"j("walkEnd":{"line":"can't read the positions given by tag 330 in the ifd at 8","normal":false},)j"
       R"j("failureLines":["VRead: fread error"," err=0 pos=4136 BytesToRead=3904","GtData: VRead",)j"
       R"j(" err=65535 pos=4136 BytesToRead=3904","can't read the positions given by tag 330 in the ifd at 8"],)j" +
           std::string(kNoWarnings)},
      {"positions beyond what the file can hold",
       [] {
         std::vector<Entry> entries(100, Raw(330, 4, 1000, 1300));
         return TiffBuilder(Order::kLittle).Header(8).Ifd(8, entries, 0).PadTo(5300).Build();
       }(),
       "--full", R"j("end":{"line":"ifd at 0. quit.","trail":[]})j",
       R"j("walkEnd":{"line":"more entries than the file can hold. quit.","normal":false},)j"
       R"j("failureLines":["more entries than the file can hold. quit."],)j" + std::string(kNoWarnings)},
  };
  // The same in either byte order.
  for (const Order order : {Order::kLittle, Order::kBig}) {
    const std::vector<EndCase> both = {
        {"directory of no entries", TiffBuilder(order).Header(8).Ifd(8, {}, 0).Build(), nullptr,
         R"j("end":{"line":"number of entries is 0. quit.","trail":[]})j",
         R"j("walkEnd":{"line":"number of entries is 0. quit.","normal":true},"failureLines":[],)j"
         R"j("warnings":[{"number":32,"text":"no NewSubfileType"}],)j"
         R"j("failedRequirement":{"status":4,"text":"no ImageWidth","line":"CheckTiff: no width"},"status":1)j"},
        // A normal end whose own read failed: the failure lines are then the
        // check's, which fails at the same read.
        {"count past the end", TiffBuilder(order).Header(8).Build(), nullptr,
         "\"end\":{\"line\":\"can't read # of entries\",\"trail\":[" + std::string(kReadPast8) + "]}",
         R"j("walkEnd":{"line":"can't read # of entries","normal":true},"failureLines":[)j" + std::string(kReadPast8) +
             R"j(,"GtTiffInfo: can't read # of dir entries"],"warnings":[],"failedRequirement":{"status":-1,)j"
             R"j("text":null,"line":"GtTiffInfo: can't read # of dir entries"},"status":1)j"},
        {"entry past the end",
         Cut(TiffBuilder(order).Header(8).Ifd(8, {E(256, 3, {5}), E(257, 3, {6})}, 0).Build(), 22), nullptr,
         "\"end\":{\"line\":\"can't read entry\",\"trail\":[" + std::string(kReadPast22) + ",\"GtTiffEntry: A\"]}",
         R"j("walkEnd":{"line":"can't read entry","normal":false},"failureLines":[)j" + std::string(kReadPast22) +
             R"j(,"GtTiffEntry: A","can't read entry"],)j" + kNoWarnings},
        {"next offset past the end", Cut(TiffBuilder(order).Header(8).Ifd(8, {E(256, 3, {5})}, 0).Build(), 22),
         nullptr,
         "\"end\":{\"line\":\"    22  can't read location of the next ifd\",\"trail\":[" + std::string(kReadPast22) +
             "]}",
         R"j("walkEnd":{"line":"    22  can't read location of the next ifd","normal":false},"failureLines":[)j" +
             std::string(kReadPast22) + R"j(,"    22  can't read location of the next ifd"],)j" + kNoWarnings},
        {"a directory leading to itself", TiffBuilder(order).Header(8).Ifd(8, {E(256, 3, {5})}, 8).Build(), nullptr,
         R"j("end":{"line":"ifd at 8 visited before. quit.","trail":[]})j",
         R"j("walkEnd":{"line":"ifd at 8 visited before. quit.","normal":true},"failureLines":[],)j"
         R"j("warnings":[{"number":32,"text":"no NewSubfileType"}],)j"
         R"j("failedRequirement":{"status":5,"text":"no ImageLength","line":"CheckTiff: no length"},"status":1)j"},
    };
    cases.insert(cases.end(), both.begin(), both.end());
  }
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.what);
    const ProbeRun json = ProbeJson(c.file, c.option);
    EXPECT_EQ(Summary(json.text), c.summary);
    EXPECT_EQ(LastEnd(json.text), c.lastEnd);
    EXPECT_EQ(json.status, 1);
    checker.Add(json.text, Probe(c.file, false, c.option), c.option);
  }
  // The whole report where there is hardly anything to report.
  EXPECT_EQ(ProbeJson({}).text,
            R"j({"file":"x.tif","header":{"tiffStart":0,"byteOrderWord":"0","byteOrder":null,"version":null,)j"
            R"j("ifdOffset":null},"chains":[],"walkEnd":{"line":"can't find ByteOrder","normal":false},)j"
            R"j("failureLines":["can't find ByteOrder"],"warnings":[],"failedRequirement":null,"status":1})j"
            "\n");
  EXPECT_REPORTS_CHECK_OUT(checker);
}

// Values as their type gives them: numbers, ASCII as a string, BYTE and
// UNDEFINED as the bytes themselves (their printed form, "12aff", cannot be
// split back into bytes), rationals as pairs, reals as the shortest decimal,
// and the line printed in place of values that have no printed form.
TEST(JsonReport, ValuesAsTheirTypeGivesThem) {
  ReportChecker checker;
  for (const Order order : {Order::kLittle, Order::kBig}) {
    SCOPED_TRACE(order == Order::kLittle ? "little-endian" : "big-endian");
    const auto defaultTypes =
        TiffBuilder(order)
            .Header(8)
            .Ifd(8,
                 {E(270, 2, {'a', 'b', 'c', 0}), E(1, 1, {1, 0x2A, 0xFF}), Raw(300, 6, 1, 0), Raw(301, 0x8000, 1, 0),
                  Raw(305, 2, 0, 0), Raw(306, 2, 4, 0), Raw(2, 1, 0, 0), Raw(3, 3, 0, 0), Raw(4, 4, 0, 0),
                  Raw(5, 5, 0, 0), E(258, 3, {8, 8, 65535}, 300), E(273, 4, {4294967295u}),
                  E(282, 5, {200, 1, 4294967295u, 7}, 320)},
                 0)
            .Build();
    ProbeRun json = ProbeJson(defaultTypes);
    EXPECT_NE(WithoutFields(json.text).find(
                  R"j("entries":[{"pos":10,"tag":270,"name":"ImageDescription","type":2,"count":4,"field":"*",)j"
                  R"j("values":"abc"},{"pos":22,"tag":1,"name":"(no string avail)","type":1,"count":3,"field":"*",)j"
                  R"j("values":[1,42,255]},{"pos":34,"tag":300,"name":"(no string avail)","type":6,"count":1,)j"
                  R"j("field":"*","values":null,"instead":"dumpentry: can't get here"},{"pos":46,"tag":301,)j"
                  R"j("name":"ColorResponseCurves","type":32768,"count":1,"field":"*","values":null,)j"
                  R"j("instead":"dumpentry: can't get here"},{"pos":58,"tag":305,"name":"Software","type":2,)j"
                  R"j("count":0,"field":"*","values":""},{"pos":70,"tag":306,"name":"DateTime","type":2,"count":4,)j"
                  R"j("field":"*","values":""},{"pos":82,"tag":2,"name":"(no string avail)","type":1,"count":0,)j"
                  R"j("field":"*","values":[]},{"pos":94,"tag":3,"name":"(no string avail)","type":3,"count":0,)j"
                  R"j("field":"*","values":[]},{"pos":106,"tag":4,"name":"(no string avail)","type":4,"count":0,)j"
                  R"j("field":"*","values":[]},{"pos":118,"tag":5,"name":"(no string avail)","type":5,"count":0,)j"
                  R"j("field":"*","values":[]},{"pos":130,"tag":258,"name":"BitsPerSample","type":3,"count":3,)j"
                  R"j("field":"*","values":[8,8,65535]},{"pos":142,"tag":273,"name":"StripOffsets","type":4,)j"
                  R"j("count":1,"field":"*","values":[4294967295]},{"pos":154,"tag":282,"name":"XResolution",)j"
                  R"j("type":5,"count":2,"field":"*","values":[[200,1],[4294967295,7]]}],"next":{"pos":166,"offset":0}})j"),
              std::string::npos)
        << json.text;
    checker.Add(json.text, Probe(defaultTypes));

    const auto tiff6Types = TiffBuilder(order)
                                .Header(8)
                                .Ifd(8,
                                     {Raw(65000, 6, 3, 0), E(65001, 7, {1, 0x0A, 0xFF, 0, 0x10}, 200),
                                      E(65002, 8, {0xFFFE, 3}), E(65003, 9, {0x80000000}),
                                      E(65004, 10, {0xFFFFFFFD, 2}, 210),
                                      E(65005, 11, {0x3DCCCCCD, 0x7F800000, 0x7FC00000}, 220),
                                      E(65006, 12, {0x7E37E43C8800759C, 0x8000000000000000, 0x414E848000000000}, 240),
                                      E(65007, 13, {0}), Raw(65008, 14, 1, 0), Raw(65009, 7, 0, 0)},
                                     0)
                                .Bytes(18, {0xFF, 0x01, 0x80})  // the SBYTE values, in the first entry's field
                                .PadTo(300)
                                .Build();
    json = ProbeJson(tiff6Types, "--full");
    EXPECT_NE(WithoutFields(json.text).find(
                  R"j("values":[-1,1,-128]},{"pos":22,"tag":65001,"name":"(no string avail)","type":7,"count":5,)j"
                  R"j("field":"*","values":[1,10,255,0,16]},{"pos":34,"tag":65002,"name":"(no string avail)",)j"
                  R"j("type":8,"count":2,"field":"*","values":[-2,3]},{"pos":46,"tag":65003,)j"
                  R"j("name":"(no string avail)","type":9,"count":1,"field":"*","values":[-2147483648]},)j"
                  R"j({"pos":58,"tag":65004,"name":"(no string avail)","type":10,"count":1,"field":"*",)j"
                  R"j("values":[[-3,2]]},{"pos":70,"tag":65005,"name":"(no string avail)","type":11,"count":3,)j"
                  R"j("field":"*","values":[0.1,"inf","nan"]},{"pos":82,"tag":65006,"name":"(no string avail)",)j"
                  R"j("type":12,"count":3,"field":"*","values":[1e+300,-0,4e+06]},{"pos":94,"tag":65007,)j"
                  R"j("name":"(no string avail)","type":13,"count":1,"field":"*","values":[0]},{"pos":106,)j"
                  R"j("tag":65008,"name":"(no string avail)","type":14,"count":1,"field":"*","values":null,)j"
                  R"j("instead":"values of type 14 cannot be shown"},{"pos":118,"tag":65009,)j"
                  R"j("name":"(no string avail)","type":7,"count":0,"field":"*","values":[]}])j"),
              std::string::npos)
        << json.text;
    checker.Add(json.text, Probe(tiff6Types, false, "--full"), "--full");
  }
  EXPECT_REPORTS_CHECK_OUT(checker);
}

// Each chain behind a pointing entry says what points to it, and ends with
// its own line.
TEST(JsonReport, DirectoriesHangingOffTheChain) {
  ReportChecker checker;
  for (const Order order : {Order::kLittle, Order::kBig}) {
    SCOPED_TRACE(order == Order::kLittle ? "little-endian" : "big-endian");
    const auto file = OffChainFile(order, 900);  // its second SubIFD leads past the end
    const ProbeRun json = ProbeJson(file, "--full");
    // Each chain's start and its directories' positions, and each end.
    const std::regex piece(R"j(\{"kind":"[^"]*","at":\d+,"tag":\d+,"holder":\d+|\{"offset":\d+|"end":\{"line":"[^"]*")j");
    std::string pieces;
    for (auto it = std::sregex_iterator(json.text.begin(), json.text.end(), piece); it != std::sregex_iterator(); ++it) {
      pieces += it->str() + "\n";
    }
    EXPECT_EQ(pieces,
              "{\"offset\":8\n{\"offset\":300\n\"end\":{\"line\":\"ifd at 0. quit.\"\n"
              "{\"kind\":\"SubIFD\",\"at\":100,\"tag\":330,\"holder\":8\n{\"offset\":100\n"
              "\"end\":{\"line\":\"ifd at 8 visited before. quit.\"\n"
              "{\"kind\":\"SubIFD\",\"at\":140,\"tag\":330,\"holder\":8\n{\"offset\":140\n"
              "\"end\":{\"line\":\"can't read # of entries\"\n"
              "{\"kind\":\"Exif ifd\",\"at\":180,\"tag\":34665,\"holder\":8\n{\"offset\":180\n"
              "\"end\":{\"line\":\"ifd at 0. quit.\"\n"
              "{\"kind\":\"GPS ifd\",\"at\":240,\"tag\":34853,\"holder\":8\n{\"offset\":240\n"
              "\"end\":{\"line\":\"ifd at 0. quit.\"\n"
              "{\"kind\":\"Interoperability ifd\",\"at\":220,\"tag\":40965,\"holder\":180\n{\"offset\":220\n"
              "\"end\":{\"line\":\"ifd at 0. quit.\"\n");
    // The read that ended the SubIFD chain at 140 stays with that chain; the
    // walk as a whole ended normally.
    EXPECT_NE(json.text.find(R"j("end":{"line":"can't read # of entries","trail":["VRead: fread error",)j"
                             R"j(" err=0 pos=900 BytesToRead=2","GtData: VRead"," err=65535 pos=900 BytesToRead=2"]})j"),
              std::string::npos);
    EXPECT_EQ(Summary(json.text),
              R"j("walkEnd":{"line":"ifd at 0. quit.","normal":true},"failureLines":[],)j"
              R"j("warnings":[{"number":32,"text":"no NewSubfileType"}],)j"
              R"j("failedRequirement":{"status":5,"text":"no ImageLength","line":"CheckTiff: no length"},"status":1)j");
    checker.Add(json.text, Probe(file, false, "--full"), "--full");
  }
  EXPECT_REPORTS_CHECK_OUT(checker);
}

// Every byte an ASCII value can hold reaches the report, one character a
// byte, whatever it is: a line end and text that looks like the program's
// own lines included.
TEST(JsonReport, EveryByteOfAnAsciiValue) {
  ReportChecker checker;
  std::vector<uint64_t> low, middle, high, lookalike;
  for (uint64_t b = 1; b <= 100; ++b) low.push_back(b);
  for (uint64_t b = 101; b <= 200; ++b) middle.push_back(b);
  for (uint64_t b = 201; b <= 255; ++b) high.push_back(b);
  for (const char c : std::string("X\n    22  tag=  256 [ImageWidth          ] type=3 length=1 val=0x000006c0\n1728 ")) {
    lookalike.push_back(static_cast<unsigned char>(c));
  }
  for (const Order order : {Order::kLittle, Order::kBig}) {
    SCOPED_TRACE(order == Order::kLittle ? "little-endian" : "big-endian");
    const auto file = TiffBuilder(order)
                          .Header(8)
                          .Ifd(8, {E(270, 2, low, 100), E(271, 2, middle, 200), E(272, 2, high, 300),
                                   E(305, 2, lookalike, 400), E(256, 3, {7})},
                               0)
                          .Build();
    const ProbeRun json = ProbeJson(file);
    EXPECT_NE(json.text.find(
                  R"j("values":"\u0001\u0002\u0003\u0004\u0005\u0006\u0007\b\t\n\u000b\f\r\u000e\u000f\u0010\u0011)j"
                  R"j(\u0012\u0013\u0014\u0015\u0016\u0017\u0018\u0019\u001a\u001b\u001c\u001d\u001e\u001f !\"#$%&')j"
                  R"j(()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcd"})j"),
              std::string::npos)
        << json.text;
    EXPECT_NE(json.text.find(R"j("values":"efghijklmnopqrstuvwxyz{|}~\u007f\u0080\u0081)j"), std::string::npos);
    EXPECT_NE(json.text.find(R"j(\u00fd\u00fe\u00ff"})j"), std::string::npos);
    EXPECT_NE(json.text.find(R"j("values":"X\n    22  tag=  256 [ImageWidth          ] type=3 length=1 )j"
                             R"j(val=0x000006c0\n1728 "},{"pos":58,"tag":256,"name":"ImageWidth")j"),
              std::string::npos);
    // The report itself is plain ASCII on one line.
    EXPECT_EQ(json.text.find('\n'), json.text.size() - 1);
    EXPECT_TRUE(std::all_of(json.text.begin(), json.text.end(), [](char c) { return c >= 0x20 || c == '\n'; }));
    EXPECT_TRUE(std::all_of(json.text.begin(), json.text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x7F; }));
    checker.Add(json.text, Probe(file));
  }
  EXPECT_REPORTS_CHECK_OUT(checker);
}

// Runs ifdprobe with the arguments given (after its name) and returns the
// status and output, paths inside dir shown relative to it.
ProbeRun RunInDir(const ScratchDir& dir, std::vector<std::string> args) {
  OutputCapture capture;
  std::vector<const char*> argv = {"ifdprobe"};
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  const int status = RunIfdprobe(static_cast<int>(argv.size()), argv.data());
  return {status, WithoutScratchPath(dir, capture.Text())};
}

// A file's name may hold any byte but '/' and zero, a line end too, even
// text like the program's first line: it is given whole, one character a
// byte, for files that open and files that do not.
TEST(JsonReport, FileNamesOfEveryByte) {
  ScratchDir dir;
  std::string allBytes;
  for (int b = 1; b < 256; ++b) {
    if (b != '/') allBytes += static_cast<char>(b);
  }
  const std::vector<std::string> names = {"two\nlines.tif", "x.tif\nFILE: y.tif", "caf\xC3\xA9.tif", allBytes};
  std::vector<std::string> args = {"--json"};
  for (const std::string& name : names) {
    dir.Write(name, ExampleFile(Order::kLittle));
    args.push_back(dir.Path(name));
  }
  args.push_back(dir.Path("missing\n.tif"));
  const ProbeRun json = RunInDir(dir, args);
  EXPECT_EQ(json.status, 2);
  // Each line's "file", as written.
  std::string files;
  const std::string key = "{\"file\":\"";
  for (size_t at = json.text.find(key); at != std::string::npos; at = json.text.find("\n" + key, at)) {
    at += json.text[at] == '\n' ? 1 + key.size() : key.size();
    size_t end = at;
    while (end < json.text.size() && json.text[end] != '"') end += json.text[end] == '\\' ? 2 : 1;
    files += json.text.substr(at, end - at) + "\n";
  }
  EXPECT_EQ(files,
            "two\\nlines.tif\nx.tif\\nFILE: y.tif\ncaf\\u00c3\\u00a9.tif\n"
            R"j(\u0001\u0002\u0003\u0004\u0005\u0006\u0007\b\t\n\u000b\f\r\u000e\u000f\u0010\u0011\u0012\u0013)j"
            R"j(\u0014\u0015\u0016\u0017\u0018\u0019\u001a\u001b\u001c\u001d\u001e\u001f !\"#$%&'()*+,-.0123456789)j"
            R"j(:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~\u007f\u0080)j"
            R"j(\u0081\u0082\u0083\u0084\u0085\u0086\u0087\u0088\u0089\u008a\u008b\u008c\u008d\u008e\u008f)j"
            R"j(\u0090\u0091\u0092\u0093\u0094\u0095\u0096\u0097\u0098\u0099\u009a\u009b\u009c\u009d\u009e)j"
            R"j(\u009f\u00a0\u00a1\u00a2\u00a3\u00a4\u00a5\u00a6\u00a7\u00a8\u00a9\u00aa\u00ab\u00ac\u00ad)j"
            R"j(\u00ae\u00af\u00b0\u00b1\u00b2\u00b3\u00b4\u00b5\u00b6\u00b7\u00b8\u00b9\u00ba\u00bb\u00bc)j"
            R"j(\u00bd\u00be\u00bf\u00c0\u00c1\u00c2\u00c3\u00c4\u00c5\u00c6\u00c7\u00c8\u00c9\u00ca\u00cb)j"
            R"j(\u00cc\u00cd\u00ce\u00cf\u00d0\u00d1\u00d2\u00d3\u00d4\u00d5\u00d6\u00d7\u00d8\u00d9\u00da)j"
            R"j(\u00db\u00dc\u00dd\u00de\u00df\u00e0\u00e1\u00e2\u00e3\u00e4\u00e5\u00e6\u00e7\u00e8\u00e9)j"
            R"j(\u00ea\u00eb\u00ec\u00ed\u00ee\u00ef\u00f0\u00f1\u00f2\u00f3\u00f4\u00f5\u00f6\u00f7\u00f8)j"
            R"j(\u00f9\u00fa\u00fb\u00fc\u00fd\u00fe\u00ff)j"
            "\nmissing\\n.tif\n");
  EXPECT_NE(json.text.find(R"j("failureLines":["can't open missing\n.tif"])j"), std::string::npos);
  // Each report tells what the text of the same file tells.
  ReportChecker checker;
  size_t start = 0;
  for (size_t i = 0; i < names.size(); ++i) {
    const size_t end = json.text.find('\n', start) + 1;
    checker.Add(json.text.substr(start, end - start), RunInDir(dir, {dir.Path(names[i])}));
    start = end;
  }
  checker.Add(json.text.substr(start), RunInDir(dir, {dir.Path("missing\n.tif")}));
  EXPECT_REPORTS_CHECK_OUT(checker);
}

// Many files in one process: one line each, in the order given, each the
// line the file gets alone; the exit status is the highest of the files'.
TEST(JsonReport, ManyFilesOneLineEachInOrder) {
  ScratchDir dir;
  const auto passing = TiffBuilder(Order::kBig)
                           .Header(8)
                           .Ifd(8, {E(254, 4, {0}), E(256, 3, {8}), E(257, 3, {2}), E(258, 3, {8}), E(259, 3, {5}),
                                    E(262, 3, {1}), E(273, 4, {200}), E(277, 3, {1}), E(278, 3, {2}), E(279, 4, {16})},
                                0)
                           .PadTo(216)
                           .Build();
  dir.Write("pass.tif", passing);
  dir.Write("x.tif", ExampleFile(Order::kLittle));
  dir.Write("empty.tif", {});
  mkdir(dir.Path("folder").c_str(), 0700);
  const std::vector<std::string> files = {"pass.tif", "x.tif", "missing.tif", "folder", "empty.tif", "pass.tif"};
  const std::vector<int> statuses = {0, 1, 2, 2, 1, 0};
  for (const char* option : {"", "--full"}) {
    SCOPED_TRACE(option);
    std::vector<std::string> args = {"--json"};
    if (*option != '\0') args.push_back(option);
    for (const std::string& file : files) args.push_back(dir.Path(file));
    const ProbeRun all = RunInDir(dir, args);
    EXPECT_EQ(all.status, 2);
    ReportChecker checker;
    size_t start = 0;
    for (size_t i = 0; i < files.size(); ++i) {
      SCOPED_TRACE(files[i]);
      const size_t end = all.text.find('\n', start);
      ASSERT_NE(end, std::string::npos);
      const std::string line = all.text.substr(start, end + 1 - start);
      EXPECT_EQ(line.substr(0, 10 + files[i].size()), "{\"file\":\"" + files[i] + "\"");
      EXPECT_NE(line.find("\"status\":" + std::to_string(statuses[i]) + "}"), std::string::npos);
      std::vector<std::string> alone = {"--json"};
      if (*option != '\0') alone.push_back(option);
      alone.push_back(dir.Path(files[i]));
      EXPECT_EQ(line, RunInDir(dir, alone).text);
      std::vector<std::string> text = {dir.Path(files[i])};
      if (*option != '\0') text.insert(text.begin(), option);
      checker.Add(line, RunInDir(dir, text), option);
      start = end + 1;
    }
    EXPECT_EQ(start, all.text.size());
    EXPECT_REPORTS_CHECK_OUT(checker);
  }
  // The highest status of the files given, 0 when all pass.
  EXPECT_EQ(RunInDir(dir, {"--json", dir.Path("pass.tif"), dir.Path("x.tif")}).status, 1);
  EXPECT_EQ(RunInDir(dir, {"--json", dir.Path("pass.tif"), dir.Path("pass.tif")}).status, 0);
  // Without a file, --json is a wrong command line like any other.
  EXPECT_EQ(RunInDir(dir, {"--json"}).text, "usage: ifdprobe  filename\n");
  EXPECT_EQ(RunInDir(dir, {"--json"}).status, 2);
}

struct Spilled {
  std::string all;
  size_t largest = 0;
  size_t times = 0;
};

void Collect(std::string* json, void* context) {
  auto* spilled = static_cast<Spilled*>(context);
  spilled->largest = std::max(spilled->largest, json->size());
  ++spilled->times;
  spilled->all += *json;
  json->clear();
}

// A file's report, passed on whenever it holds more than spillBytes.
Spilled Report(const std::string& path, size_t spillBytes) {
  Spilled spilled;
  std::string json;
  JsonView report(path, &json, spillBytes, Collect, &spilled);
  report.OnFinish(ProbeFile(path.c_str(), false, report));
  spilled.all += json;
  return spilled;
}

// The report is written as the walk goes: however many directories or
// failure lines a file has, what waits to be written stays near the bound,
// and the pieces make the same line as the whole.
TEST(JsonReport, WrittenAsTheRunGoes) {
  ScratchDir dir;
  // 3,000 directories of one entry each, and a check that prints a failed
  // read for each of the 18,761 entries it takes the header's mark for.
  TiffBuilder chain(Order::kLittle);
  chain.Header(8);
  for (uint32_t k = 0; k < 3000; ++k) chain.Ifd(8 + 18 * k, {E(256, 3, {k})}, k + 1 < 3000 ? 8 + 18 * (k + 1) : 0);
  dir.Write("chain.tif", chain.Build());
  dir.Write("check.tif", TiffBuilder(Order::kLittle).Header(0).Build());
  for (const std::string name : {"chain.tif", "check.tif"}) {
    SCOPED_TRACE(name);
    const std::string path = dir.Path(name);
    const Spilled whole = Report(path, SIZE_MAX);
    EXPECT_EQ(whole.times, 0u);
    ASSERT_GT(whole.all.size(), 400000u);

    constexpr size_t kBound = 4096;
    const Spilled pieces = Report(path, kBound);
    EXPECT_EQ(pieces.all, whole.all);
    EXPECT_GT(pieces.times, whole.all.size() / (2 * kBound));
    EXPECT_LE(pieces.largest, kBound + 200);  // the bound and at most one line's worth
    // And it is the line the program writes.
    const char* argv[] = {"ifdprobe", "--json", path.c_str()};
    OutputCapture capture;
    RunIfdprobe(3, argv);
    EXPECT_EQ(capture.Text(), whole.all);
  }
}

TEST(JsonWriter, BytesAreOneCharacterEach) {
  std::string json;
  JsonWriter(&json).Bytes(std::string("\0\x01\x08\x09\x0A\x0C\x0D\x1F \"\\/~\x7F\x80\xC3\xA9\xFF", 18));
  EXPECT_EQ(json, R"j("\u0000\u0001\b\t\n\f\r\u001f \"\\/~\u007f\u0080\u00c3\u00a9\u00ff")j");
}

TEST(JsonWriter, CommasAndNesting) {
  std::string json;
  JsonWriter w(&json);
  w.BeginObject().Key("a").BeginArray().EndArray().Key("b").BeginArray().Unsigned(1).Signed(-2).Null();
  w.BeginArray().Bool(true).Bool(false).EndArray().EndArray().Key("c").BeginObject().EndObject().EndObject();
  EXPECT_EQ(json, R"j({"a":[],"b":[1,-2,null,[true,false]],"c":{}})j");
  EXPECT_TRUE(w.Closed());
}

TEST(JsonWriter, DecimalsThatAreNoJsonNumberBecomeStrings) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"0", "0"},         {"-0", "-0"},         {"0.1", "0.1"},     {"1e+300", "1e+300"}, {"4e+06", "4e+06"},
      {"1e-05", "1e-05"}, {"-1.5E3", "-1.5E3"}, {"nan", "\"nan\""}, {"-nan", "\"-nan\""}, {"inf", "\"inf\""},
      {"-inf", "\"-inf\""}, {"01", "\"01\""},   {"1.", "\"1.\""},   {".5", "\".5\""},     {"+1", "\"+1\""},
      {"1e", "\"1e\""},   {"-", "\"-\""},       {"", "\"\""},
  };
  for (const auto& [decimal, written] : cases) {
    std::string json;
    JsonWriter(&json).Decimal(decimal);
    EXPECT_EQ(json, written) << decimal;
  }
}

}  // namespace
