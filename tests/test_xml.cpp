// The XML settings reader and writer on real files in a temporary data
// folder: tag paths, numbers, hostile files, and saves that fail or are cut.

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cmath>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "ofUtils.h"
#include "ofxXmlSettings.h"
#include "SettingsFiles.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// Taking the array by reference lets N count every byte of the literal, NULs inside it included; N
// - 1 drops just the terminating NUL. A const char* would end at the first NUL. For
// bytes("<a>1\0002</a>") N is 11 and the string has 10 bytes: an octal escape takes at most three
// digits, so the 2 after \000 is a character of its own.
template <size_t N>
std::string bytes(const char (&s)[N]) {
  return std::string(s, N - 1);
}

// Reserves the full size first, so the long inputs below are built without regrowing:
// repeat("<a>", 100000) is one block of 300,000 bytes. With n equal to 0 it gives an empty string.
std::string repeat(const std::string& s, size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

// The second rows and the second settings element are what the path tests turn on: a lookup that
// took the last match, or merged elements of one name, would give 99 for settings:columns instead
// of 8. The slider values 0.25 and 0.75 are exact in binary, so they can be compared as doubles
// without a tolerance.
const char* kSettings =
    "<settings>\n"
    "  <movieFolder>movies/</movieFolder>\n"
    "  <columns>8</columns>\n"
    "  <rows>1</rows>\n"
    "  <rows>5</rows>\n"
    "</settings>\n"
    "<settings><columns>99</columns></settings>\n"
    "<controls>\n"
    "  <SliderFloat_brightness><name>brightness</name><value>0.250000</value></SliderFloat_brightness>\n"
    "  <SliderFloat_contrast><name>contrast</name><value>0.750000</value></SliderFloat_contrast>\n"
    "</controls>\n";

// The data path root is one setting for the whole process, and the reader and writer resolve
// relative names against it. Each test therefore points it at a folder of its own and puts the
// former root back afterwards. Tests may move the root again themselves.
class XmlFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The old root has to be read before the next line replaces it; in the other order TearDown
    // would restore the temporary folder.
    savedRoot_ = ofGetDataPathRoot();
    ofSetDataPathRoot(dir.path());
  }
  // GoogleTest calls this after a failed ASSERT or a skip in the test body too, so a test that
  // moved the root and left early does not affect the next one. It also runs before dir is
  // destroyed with the fixture, so the root does not outlive its folder.
  void TearDown() override { ofSetDataPathRoot(savedRoot_); }

  // Goes through a real file rather than loadFromBuffer, so the file reading is tested along with
  // the parsing. Each call overwrites the same case.xml, which lets loops over many cases share
  // one name.
  bool loadText(ofxXmlSettings& xml, const std::string& text) {
    writeFile(dir.file("case.xml"), text);
    return xml.loadFile("case.xml");
  }

  TempDir dir;

 private:
  std::string savedRoot_;
};

// ---- reading ---------------------------------------------------------------

TEST_F(XmlFiles, TagPathsTakeTheFirstElementOfEachNameFromTheTopLevel) {
  ofxXmlSettings xml;
  ASSERT_TRUE(loadText(xml, kSettings));
  // The second argument is the value returned when nothing is found. The word "data" is not a
  // value anywhere in kSettings, so getting it back can only mean that the lookup failed.
  EXPECT_EQ(xml.getValue("settings:movieFolder", "data", 0), "movies/");
  EXPECT_EQ(xml.getValue("settings:columns", "data", 0), "8") << "the first settings element, not the second";
  EXPECT_EQ(xml.getValue("settings:rows", "data", 0), "1");
  EXPECT_EQ(xml.getValue("settings:rows", "data", 1), "5") << "which picks among same-named elements";
  // There are two rows elements, numbered 0 and 1, so 2 is just past the end. Both that and a
  // negative number give the default instead of the nearest element.
  EXPECT_EQ(xml.getValue("settings:rows", "data", 2), "data");
  EXPECT_EQ(xml.getValue("settings:rows", "data", -1), "data");
  EXPECT_EQ(xml.getValue("controls:SliderFloat_contrast:value", "data", 0), "0.750000");
  EXPECT_EQ(xml.getNumTags("settings"), 2);
  EXPECT_EQ(xml.getNumTags("settings:rows"), 2);
  EXPECT_EQ(xml.getNumTags("nothing:rows"), 0);
  EXPECT_TRUE(xml.tagExists("settings:rows", 1));
  EXPECT_FALSE(xml.tagExists("settings:rows", 2));
}

TEST_F(XmlFiles, MissingStepsAndElementsWithoutTextGiveTheDefault) {
  ofxXmlSettings xml;
  ASSERT_TRUE(loadText(xml,
                       "<settings><empty/><open></open><blank>  \n  </blank><nested><x>8</x></nested>"
                       "<commentFirst><!-- note -->7</commentFirst><mixed>4<x/></mixed></settings>"));
  // The number field doubles as the expected default: -5 means that no text was found, while 7 and
  // 4 come from the document. An element holding just blanks or child elements counts as having no
  // text. A comment before the text is skipped, and text before a child element is still read. An
  // empty path, or one with an empty step, finds nothing.
  struct Case {
    const char* tag;
    const char* text;
    int number;
  } cases[] = {
      {"settings:missing", "data", -5}, {"missing:columns", "data", -5},
      {"columns", "data", -5},          {"settings:empty", "data", -5},
      {"settings:open", "data", -5},    {"settings:blank", "data", -5},
      {"settings:nested", "data", -5},  {"settings:commentFirst", "7", 7},
      {"settings:mixed", "4", 4},       {"", "data", -5},
      {"settings:", "data", -5},        {"settings::x", "data", -5},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(xml.getValue(c.tag, "data", 0), c.text) << c.tag;
    // The type of the default selects the overload, so the three calls with "data", -5 and -5.0
    // read the same element as string, int and double.
    EXPECT_EQ(xml.getValue(c.tag, -5, 0), c.number) << c.tag;
    EXPECT_EQ(xml.getValue(c.tag, -5.0, 0), static_cast<double>(c.number)) << c.tag;
  }
}

TEST_F(XmlFiles, NumbersAreTheLeadingDecimalNumberOfTheText) {
  // The two readings of one text can differ. The int reading stops at the first character that is
  // not a digit, so "1e3" is 1 as an int and 1000 as a double, and it is held to the range of int:
  // "99999999999" gives INT_MAX. The double reading takes the exponent, with overflow giving an
  // infinity and underflow 0. Hexadecimal is not recognised: "0x10" ends after its leading 0.
  // Words such as nan and inf are not numbers here.
  struct Case {
    const char* text;
    int asInt;
    double asDouble;
  } cases[] = {
      {"8", 8, 8},
      {"-3", -3, -3},
      {"+5", 5, 5},
      {"  12  ", 12, 12},
      {"1.7", 1, 1.7},
      {"0.25xyz", 0, 0.25},
      {".5", 0, 0.5},
      {"5.", 5, 5},
      {"1e3", 1, 1000},
      {"2e", 2, 2},
      {"1e999", 1, HUGE_VAL},
      {"-1e999", -1, -HUGE_VAL},
      {"1e-999", 1, 0},
      {"0x1p3", 0, 0},
      {"0x10", 0, 0},
      {"nan", 0, 0},
      {"NaN", 0, 0},
      {"inf", 0, 0},
      {"-infinity", 0, 0},
      {"abc", 0, 0},
      {"-", 0, 0},
      {".", 0, 0},
      {"99999999999", INT_MAX, 99999999999.0},
      {"-99999999999", INT_MIN, -99999999999.0},
      {"2147483647", INT_MAX, 2147483647.0},
      {"-2147483648", INT_MIN, -2147483648.0},
  };
  for (const Case& c : cases) {
    ofxXmlSettings xml;
    ASSERT_TRUE(loadText(xml, std::string("<v>") + c.text + "</v>")) << c.text;
    // The default 77 is not among the expected results, so these rows also show that an element
    // whose text is no number reads as 0. The default is kept for elements that are missing or
    // have no text.
    EXPECT_EQ(xml.getValue("v", 77, 0), c.asInt) << c.text;
    double d = xml.getValue("v", 77.0, 0);
    EXPECT_FALSE(std::isnan(d)) << c.text;
    // An exact comparison: the text has to convert to the same double as the literal in the table,
    // with no tolerance.
    EXPECT_EQ(d, c.asDouble) << c.text;
  }
}

TEST_F(XmlFiles, PushTagMovesTheCurrentLevelAndReportsAMissingTag) {
  ofxXmlSettings xml;
  ASSERT_TRUE(loadText(xml, kSettings));
  // Opened before the first push and read at the end, so the single line expected there also
  // proves that the successful pushes and the pops print nothing.
  CaptureOutput capture;
  EXPECT_TRUE(xml.pushTag("controls"));
  EXPECT_EQ(xml.getPushLevel(), 1);
  EXPECT_EQ(xml.getValue("SliderFloat_brightness:value", 0.0, 0), 0.25);
  EXPECT_EQ(xml.getValue("controls:SliderFloat_brightness:value", -1.0, 0), -1.0) << "paths start at the pushed tag";
  EXPECT_TRUE(xml.pushTag("SliderFloat_contrast"));
  EXPECT_EQ(xml.getValue("name", "", 0), "contrast");
  // popTag returns the level after the pop: two tags were pushed, so the first pop gives 1. The
  // failed push that follows must not add a level, or the next pop would give 1 instead of 0.
  EXPECT_EQ(xml.popTag(), 1);
  EXPECT_FALSE(xml.pushTag("nowhere"));
  EXPECT_EQ(xml.getPushLevel(), 1) << "a failed push stays where it was";
  EXPECT_EQ(xml.popTag(), 0);
  EXPECT_EQ(xml.popTag(), 0) << "the top level is the floor";
  EXPECT_EQ(xml.getValue("settings:columns", 0, 0), 8);
  EXPECT_EQ(splitLines(capture.out()), std::vector<std::string>{"pushTag - <nowhere> tag not found"});
  EXPECT_EQ(capture.err(), "");
}

TEST_F(XmlFiles, LoadResolvesInTheDataFolderAndAFailedLoadLeavesAnEmptyDocument) {
  ofxXmlSettings xml;
  writeFile(dir.file("_settings.xml"), kSettings);
  ASSERT_TRUE(xml.loadFile("_settings.xml"));
  // Leaves a pushed level behind, so that the failed load below has both a level and a document to
  // reset.
  EXPECT_TRUE(xml.pushTag("settings"));

  CaptureOutput capture;
  EXPECT_FALSE(xml.loadFile("absent.xml"));
  EXPECT_EQ(xml.getPushLevel(), 0);
  EXPECT_EQ(xml.getValue("settings:columns", "data", 0), "data") << "nothing of the earlier document is left";
  EXPECT_EQ(xml.toString(), "");

  // This load fills the document again; without it, the empty text after folder.xml would prove
  // nothing about that failed load.
  EXPECT_TRUE(xml.loadFile(dir.file("_settings.xml"))) << "absolute names stay as given";
  // On Linux a directory can be opened for reading, and it is the read that fails, so this case
  // differs from the absent file above.
  fs::create_directory(dir.file("folder.xml"));
  EXPECT_FALSE(xml.loadFile("folder.xml"));
  EXPECT_EQ(xml.toString(), "");
  // A plain open of a FIFO for reading blocks until some process opens it for writing, and no
  // process does here. The load has to come back false without such a wait.
  ASSERT_EQ(mkfifo(dir.file("fifo.xml").c_str(), 0600), 0);
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(xml.loadFile("fifo.xml")) << "a FIFO with no writer is refused, not waited on";
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(capture.out(), "") << "the reader reports nothing itself; its callers do";
  EXPECT_EQ(capture.err(), "");
}

// ---- hostile files ---------------------------------------------------------

struct Hostile {
  const char* name;
  // A std::string because several cases hold NUL bytes, which a const char* would cut short.
  std::string text;
  bool loads;
};

// The names are numbered because a repeated attribute name is refused for a reason of its own,
// which would hide the count being tested. attributes(2) gives ` a0="" a1=""`, with a leading
// blank so that it can follow an element name directly.
std::string attributes(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += " a" + std::to_string(i) + "=\"\"";
  return out;
}

// Pairs each text with whether it must load. Rows at a limit stand beside rows one past it, so a
// limit that moves by one shows up as a failure. Both outcomes are checked further by the test
// that walks the list.
std::vector<Hostile> hostileCorpus() {
  // Far past kMaxDepth, so these rows must be refused. In the rows with hidden ends, each level
  // carries a </a> that is not an end tag, inside a comment, an attribute, CDATA or an
  // instruction. A depth count that took it for one would return to its start after every level
  // and miss the real nesting.
  const size_t deep = 100000;
  // The outer <r> is a level too. With limit - 1 nested <a> elements inside it the depth is
  // exactly limit and the document loads; with limit of them it is one more and is refused. An
  // empty element inside the deepest allowed one still loads.
  const int limit = ofxXmlSettings::kMaxDepth;
  // The standard fixes the sequence mt19937 gives for a seed, so the binary case has the same
  // bytes on every run and its expected result stays valid.
  std::mt19937 rng(7);
  std::string binary(4096, '\0');
  for (char& c : binary) c = static_cast<char>(rng());
  // One attribute value of 1,048,576 bytes, which must load. The attribute limit concerns the
  // number of attributes in one element: 2000 elements that each hold the full number load as
  // well.
  std::string hugeAttribute = "<settings note=\"" + std::string(1 << 20, 'x') + "\"><columns>8</columns></settings>";
  return {
      {"empty", "", false},
      {"only blanks", " \n\t\r\n ", false},
      {"truncated", "<settings><columns>8</col", false},
      {"truncated in a tag", "<settings><columns", false},
      {"unclosed", "<settings><columns>8</columns>", false},
      {"mismatched end tag", "<settings><columns>8</rows></settings>", false},
      {"end tag with a longer name", "<a><b>1</bb></a>", false},
      {"end tag alone", "</settings>", false},
      {"binary", binary, false},
      {"NUL after the document", bytes("<settings><columns>8</columns></settings>\0<x/>"), true},
      {"NUL in text", bytes("<a>1\0002</a>"), false},
      {"BOM then document", "\xEF\xBB\xBF<settings><columns>8</columns></settings>", true},
      {"BOM alone", "\xEF\xBB\xBF", false},
      {"BOM after blanks", "  \xEF\xBB\xBF<a/>", true},
      {"UTF-16 BOM", bytes("\xFF\xFE<\0a\0/\0>\0"), false},
      {"100,000 levels", repeat("<a>", deep) + repeat("</a>", deep), false},
      {"100,000 levels never closed", repeat("<a>", deep), false},
      {"100,000 levels with ends hidden in comments", repeat("<a><!-- </a> -->", deep) + repeat("</a>", deep), false},
      {"100,000 levels with ends hidden in attributes", repeat("<a b=\"</a>\">", deep) + repeat("</a>", deep), false},
      {"100,000 levels with ends hidden in CDATA", repeat("<a><![CDATA[</a>]]>", deep) + repeat("</a>", deep), false},
      {"100,000 levels with ends hidden in instructions", repeat("<a><?p </a>?>", deep) + repeat("</a>", deep), false},
      {"100,000 levels behind a declaration", "<?xml version=\"1.0\"?>" + repeat("<a>", deep) + repeat("</a>", deep),
       false},
      // A character reference runs to the next ';' and takes what lies
      // before its last 'x' unread: end tags and quotes too.
      {"100,000 levels with ends hidden in character references", "<r>" + repeat("<a>&#x</a>x;", 90000) + "</r>",
       false},
      {"100,000 levels with quotes hidden in character references",
       "<r>" + repeat("<a b=\"&#x\"></a>x;\">", 90000) + "</r>", false},
      {"levels with hidden ends at the limit",
       "<r>" + repeat("<a>&#x</a>x;", static_cast<size_t>(limit) - 1) + repeat("</a>", static_cast<size_t>(limit) - 1) +
           "</r>",
       true},
      {"levels with hidden ends past the limit",
       "<r>" + repeat("<a>&#x</a>x;", static_cast<size_t>(limit)) + repeat("</a>", static_cast<size_t>(limit)) + "</r>",
       false},
      {"NUL padding", "<settings/>\n" + std::string(4096, '\0'), true},
      {"NUL cutting a UTF-8 sequence", bytes("<a>\xC3\0\xA9</a>"), false},
      {"invalid UTF-8 after the document", "<a/>\n\xE9t\xE9\n", true},
      {"a stray line", "<settings/>\n~\n", true},
      {"unterminated comment after the document", "<a/><!-- no end", true},
      {"unterminated comment inside", "<a><!-- no end", false},
      {"element names in UTF-8", "<\xC3\xA9t\xC3\xA9>1</\xC3\xA9t\xC3\xA9>", true},
      {"levels at the limit",
       repeat("<a>", static_cast<size_t>(limit)) + "8" + repeat("</a>", static_cast<size_t>(limit)), true},
      {"one level past the limit",
       repeat("<a>", static_cast<size_t>(limit) + 1) + repeat("</a>", static_cast<size_t>(limit) + 1), false},
      {"empty element at the limit",
       repeat("<a>", static_cast<size_t>(limit)) + "<b/>" + repeat("</a>", static_cast<size_t>(limit)), true},
      {"huge attribute", hugeAttribute, true},
      {"too many elements", "<r>" + repeat("<a/>", static_cast<size_t>(ofxXmlSettings::kMaxElements)) + "</r>", false},
      {"many elements", "<r>" + repeat("<a/>", 1000) + "</r>", true},
      {"too many attributes", "<a" + attributes(ofxXmlSettings::kMaxAttributes + 1) + "/>", false},
      {"attributes at the limit", "<a" + attributes(ofxXmlSettings::kMaxAttributes) + "/>", true},
      {"huge file of attributes",
       "<r>" + repeat("<a" + attributes(ofxXmlSettings::kMaxAttributes) + "/>", 2000) + "</r>", true},
      {"trailing junk", "<settings><columns>8</columns></settings>junk", true},
      {"junk between elements", "<settings/>junk<controls/>", true},
      {"leading junk", "junk<settings/>", false},
      {"trailing blanks", "<settings/>\n\n  \t", true},
      {"two top-level elements", "<settings/><controls/>", true},
      {"CRLF line ends", "<settings>\r\n<columns>8</columns>\r\n</settings>\r\n", true},
      {"duplicate attributes", "<settings a=\"1\" a=\"2\"/>", false},
      {"unquoted attribute", "<settings a=1/>", true},
      {"unquoted attribute with a quote inside", "<settings a=1\"/>", false},
      {"attribute without value", "<settings a/>", false},
      {"unterminated attribute", "<settings a=\"1/>", false},
      {"invalid UTF-8 lead byte", "<a>\xC3</a>", false},
      {"lone continuation byte", "<a>\x80</a>", false},
      {"overlong encoding", "<a>\xC0\x80</a>", false},
      {"lead byte before a quote", "<a b=\"\xF0\"></a></a>\">", false},
      {"levels behind a zero-width no-break space",
       "<?xml \xEF\xBB\xBFversion=\"x><!--\"?>" + repeat("<a>", deep) + "--><r/>", false},
      {"noncharacters TinyXML skips as blanks", "<a>\xEF\xBF\xBE \xEF\xBF\xBF</a>", true},
      {"valid UTF-8", "<a>\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80</a>", true},
      {"bad character reference", "<a>&#xZZ;</a>", false},
      {"reference to a trailing blank", "<s>&amp;&#x41;&#32;</s>", true},
      {"character references beyond ASCII", "<?xm?><a>&#x82;&#233;&#x1F600;</a>", true},
      {"only a comment", "<!-- nothing -->", false},
      {"only a declaration", "<?xml version=\"1.0\"?>", false},
      {"declaration then document", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<settings/>", true},
      {"doctype", "<!DOCTYPE settings>\n<settings/>", true},
      {"doctype with internal subset", "<!DOCTYPE s [<!ENTITY e \"x\">]><s/>", false},
      {"CDATA at the top level", "<![CDATA[x]]><a/>", true},
      {"unterminated comment", "<a><!-- </a>", false},
      {"unterminated CDATA", "<a><![CDATA[ </a>", false},
      {"element name starting with a digit", "<1a/>", false},
      {"blank after the opening bracket", "< a/>", false},
      {"wrong element types", "<settings><columns><x>8</x></columns><rows>1<x/></rows></settings>", true},
      {"duplicate controls",
       "<controls><SliderFloat_brightness><value>0.1</value></SliderFloat_brightness>"
       "<SliderFloat_brightness><value>0.9</value></SliderFloat_brightness></controls>",
       true},
      {"NaN and infinities", "<controls><a>nan</a><b>inf</b><c>-inf</c><d>1e999</d></controls>", true},
  };
}

TEST_F(XmlFiles, HostileFilesGiveFalseAndAnEmptyDocumentOrLoadIntact) {
  CaptureOutput capture;
  for (const Hostile& h : hostileCorpus()) {
    ofxXmlSettings xml;
    // Gives every case a document to lose. Without it, a failed load that left the old content in
    // place would look the same as one that cleared it.
    ASSERT_TRUE(xml.loadFromBuffer("<previous>1</previous>"));
    // EXPECT rather than ASSERT, so that one wrong case does not keep the rest of the list from
    // being checked.
    EXPECT_EQ(loadText(xml, h.text), h.loads) << h.name;
    if (!h.loads) {
      EXPECT_EQ(xml.toString(), "") << h.name;
      EXPECT_EQ(xml.getValue("previous", "none", 0), "none") << h.name;
      continue;
    }
    // Whatever loads saves to text that loads again to the same document.
    std::string first = xml.toString();
    // The second text is compared with the first saved text, not with the input, because saving
    // may write the same content differently, as with the references and line ends in some cases.
    // What has to hold is that saving, loading and saving again changes nothing.
    ofxXmlSettings again;
    EXPECT_TRUE(again.loadFromBuffer(first)) << h.name;
    EXPECT_EQ(again.toString(), first) << h.name;
  }
  EXPECT_EQ(capture.out(), "");
  EXPECT_EQ(capture.err(), "");
}

TEST_F(XmlFiles, HostileValuesReadBackAsDocumented) {
  ofxXmlSettings xml;
  ASSERT_TRUE(loadText(xml, "\xEF\xBB\xBF<settings>\r\n<columns><x>8</x></columns><rows>1<x/></rows>\r\n</settings>"));
  // columns has a child element but no text of its own, so it gives the default, while the path
  // one step deeper finds the 8.
  EXPECT_EQ(xml.getValue("settings:columns", "data", 0), "data");
  EXPECT_EQ(xml.getValue("settings:columns:x", 0, 0), 8);
  EXPECT_EQ(xml.getValue("settings:rows", 0, 0), 1);

  ASSERT_TRUE(loadText(xml, "<controls><a>nan</a><b>inf</b><d>1e999</d><e>&amp;&lt;&#x41;&#66;</e></controls>"));
  // The element has text, so the default 5.0 is not used: text that is no number reads as 0. The
  // text 1e999 is a number that is too large, and becomes HUGE_VAL.
  EXPECT_EQ(xml.getValue("controls:a", 5.0, 0), 0);
  EXPECT_EQ(xml.getValue("controls:b", 5.0, 0), 0);
  EXPECT_EQ(xml.getValue("controls:d", 5.0, 0), HUGE_VAL);
  EXPECT_EQ(xml.getValue("controls:e", "", 0), "&<AB");

  // The declared encoding does not change what references mean: each one names a code point and is
  // stored as UTF-8. So &#x82; becomes the two bytes C2 82, &#233; becomes C3 A9, and &#x1F600;
  // becomes four bytes.
  ASSERT_TRUE(loadText(xml, "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>&#x82;&#233;&#x1F600;</a>"));
  EXPECT_EQ(xml.getValue("a", "", 0), "\xC2\x82\xC3\xA9\xF0\x9F\x98\x80") << "references decode to UTF-8";
}

TEST_F(XmlFiles, WhatFollowsTheLastElementIsIgnoredAsTinyXmlIgnoresIt) {
  const std::string doc = "<settings><columns>8</columns></settings>\n";
  // The two counts show where reading stopped. A controls element right after the first one is
  // read and gives 1. After junk, a NUL or an unclosed comment it is not reached and gives 0, yet
  // the load still succeeds and keeps the settings before it.
  struct Case {
    const char* name;
    std::string text;
    int settings, controls;
  } cases[] = {
      {"a stray line", doc + "~\n", 1, 0},
      {"an editor's leftovers", doc + "\n:wq\n\xE9\n", 1, 0},
      {"NUL padding", doc + std::string(65536, '\0'), 1, 0},
      {"an element after a NUL", doc + bytes("\0<controls/>"), 1, 0},
      {"a second top-level element", doc + "<controls/>\n", 1, 1},
      {"an element after junk", doc + "junk<controls/>", 1, 0},
      {"an unterminated comment", doc + "<!-- <controls/>", 1, 0},
  };
  CaptureOutput capture;
  for (const Case& c : cases) {
    ofxXmlSettings xml;
    ASSERT_TRUE(loadText(xml, c.text)) << c.name;
    EXPECT_EQ(xml.getValue("settings:columns", 0, 0), 8) << c.name;
    EXPECT_EQ(xml.getNumTags("settings"), c.settings) << c.name;
    EXPECT_EQ(xml.getNumTags("controls"), c.controls) << c.name;
  }
  EXPECT_EQ(capture.out(), "");
  EXPECT_EQ(capture.err(), "");
}

// The reader against TinyXML itself, on many small documents made of the
// pieces its reading turns on: within the limits (small documents always
// are) and in UTF-8 (the pieces always are), a document loads exactly when
// TinyXML loads it, into the same tree.
TEST_F(XmlFiles, SmallDocumentsLoadExactlyWhenTinyXmlLoadsThem) {
  // Many pieces are broken fragments, such as an open tag without its bracket or half a character
  // reference, so that random joins reach the error paths as well as the well-formed ones. A piece
  // with a non-ASCII character holds the whole sequence, which keeps every joined text valid
  // UTF-8.
  const std::vector<std::string> pieces = {"<a>",
                                           "</a>",
                                           "<b>",
                                           "</b>",
                                           "<a/>",
                                           "<a",
                                           "</a",
                                           ">",
                                           "/>",
                                           "/",
                                           " ",
                                           "\n",
                                           "\r",
                                           "\t",
                                           "x",
                                           "~",
                                           "1",
                                           ";",
                                           "x;",
                                           "&#x",
                                           "&#",
                                           "#",
                                           "&amp;",
                                           "&",
                                           "\"",
                                           "'",
                                           "=",
                                           "b=",
                                           "c=",
                                           "<!--",
                                           "-->",
                                           "<![CDATA[",
                                           "]]>",
                                           "<?xml",
                                           "<?XML",
                                           "?>",
                                           "<!",
                                           "<?",
                                           "version=",
                                           "encoding=",
                                           "\xEF\xBB\xBF",
                                           "\xEF\xBF\xBE",
                                           "\xC3\xA9",
                                           "<\xC3\xA9>",
                                           "</\xC3\xA9>",
                                           std::string(1, '\0'),
                                           "<",
                                           "</",
                                           "_",
                                           "-",
                                           ":",
                                           "<_x>",
                                           "</_x>"};
  // Both trees go through the same printer, so the comparison is about content and not about how
  // either side lays out its text.
  auto print = [](const TiXmlNode& node) {
    TiXmlPrinter printer;
    node.Accept(&printer);
    return std::string(printer.CStr());
  };
  // The fixed seed makes a mismatch repeatable: the same documents come up in the same order on
  // the next run.
  std::mt19937 rng(17);
  int loaded = 0;
  for (int i = 0; i < 200000; ++i) {
    std::string text;
    // Between 0 and 23 pieces, so the empty document is among the cases.
    for (unsigned n = rng() % 24; n > 0; --n) text += pieces[rng() % pieces.size()];
    std::string asRead;  // what TinyXML's own file loader hands its parser
    // Stops at the first NUL, because Parse takes a C string and would end there too. Line ends
    // become a single \n: a \r before \n is dropped and a lone \r is replaced, so "x\r\n1\r~"
    // turns into "x\n1\n~".
    for (size_t k = 0; k < text.size() && text[k] != '\0'; ++k) {
      if (text[k] != '\r')
        asRead += text[k];
      else if (k + 1 >= text.size() || text[k + 1] != '\n')
        asRead += '\n';
    }
    TiXmlDocument tiny;
    tiny.Parse(asRead.c_str(), nullptr, TIXML_ENCODING_UTF8);
    // A text with just a comment or a declaration can parse without an error and yet have no
    // element. The reader counts that as a failed load, so the root element is required here as
    // well.
    bool tinyLoads = !tiny.Error() && tiny.RootElement();
    ofxXmlSettings xml;
    // Stops at the first difference instead of reporting thousands. PrintToString escapes NULs and
    // control characters, so the failing text can be read and copied from the message.
    ASSERT_EQ(xml.loadFromBuffer(text), tinyLoads) << testing::PrintToString(text);
    if (!tinyLoads) continue;
    ++loaded;
    TiXmlDocument back;
    // The reader's tree is compared through its saved text, so this covers toString along with the
    // load.
    back.Parse(xml.toString().c_str(), nullptr, TIXML_ENCODING_UTF8);
    ASSERT_EQ(print(back), print(tiny)) << testing::PrintToString(text);
  }
  EXPECT_GT(loaded, 1000) << "the pieces make loadable documents often enough to compare";
}

TEST_F(XmlFiles, AFileOverTheSizeLimitIsRefusedUnread) {
  // The tags add 10 and 11 bytes to the blanks, so this file is 21 bytes over the limit. The
  // second file has 30 blanks fewer than the limit and ends up 9 bytes under it, so it must load.
  std::string text = "<settings>" + std::string(ofxXmlSettings::kMaxFileBytes, ' ') + "</settings>";
  ofxXmlSettings xml;
  EXPECT_FALSE(loadText(xml, text));
  EXPECT_TRUE(loadText(xml, "<settings>" + std::string(ofxXmlSettings::kMaxFileBytes - 30, ' ') + "</settings>"));
}

// ---- writing ---------------------------------------------------------------

TEST_F(XmlFiles, WrittenDocumentsSaveAndLoadBackInOrder) {
  ofxXmlSettings xml;
  // addTag returns the position of the new element among its siblings of the same name, not among
  // all children. That is why contrast gets 0 after brightness, and the second brightness gets 1.
  EXPECT_EQ(xml.addTag("controls"), 0);
  EXPECT_TRUE(xml.pushTag("controls"));
  EXPECT_EQ(xml.addTag("SliderFloat_brightness"), 0);
  EXPECT_EQ(xml.addTag("SliderFloat_contrast"), 0);
  EXPECT_EQ(xml.addTag("SliderFloat_brightness"), 1);
  EXPECT_TRUE(xml.pushTag("SliderFloat_brightness", 1));
  EXPECT_EQ(xml.addValue("name", "second"), 0);
  EXPECT_EQ(xml.popTag(), 1);
  // The first call makes both the slider element's value and its text, and the second overwrites
  // them. Asking for number 3 when one exists appends the next one, number 1, without filling the
  // gap.
  EXPECT_EQ(xml.setValue("SliderFloat_contrast:value", "0.5", 0), 0);
  EXPECT_EQ(xml.setValue("SliderFloat_contrast:value", "0.75", 0), 0) << "an existing element is set again";
  EXPECT_EQ(xml.setValue("SliderFloat_contrast:value", "0.9", 3), 1) << "a missing one is appended";
  EXPECT_EQ(xml.popTag(), 0);
  EXPECT_EQ(xml.setValue("settings:columns", 8.0, 0), 0) << "missing steps before the last are made";
  ASSERT_TRUE(xml.saveFile("out.xml"));

  ofxXmlSettings back;
  ASSERT_TRUE(back.loadFile("out.xml"));
  ASSERT_TRUE(back.pushTag("controls"));
  ASSERT_TRUE(back.pushTag("SliderFloat_brightness", 1));
  EXPECT_EQ(back.getValue("name", "", 0), "second");
  back.popTag();
  back.popTag();
  EXPECT_EQ(back.getValue("controls:SliderFloat_contrast:value", "", 0), "0.75");
  EXPECT_EQ(back.getValue("controls:SliderFloat_contrast:value", "", 1), "0.9");
  EXPECT_EQ(back.getValue("settings:columns", 0, 0), 8);
  std::string text = readFile(dir.file("out.xml"));
  // The second brightness was added after contrast, but find gives the first occurrence, so this
  // checks that elements are written in the order they were added.
  EXPECT_LT(text.find("SliderFloat_brightness"), text.find("SliderFloat_contrast"));
  EXPECT_LT(text.find("<controls>"), text.find("<settings>"));
  EXPECT_EQ(text, xml.toString());
  EXPECT_FALSE(fileExists(dir.file("out.xml.tmp"))) << "no temporary file is left behind";
}

TEST_F(XmlFiles, AnyTextValueSurvivesTheRoundTrip) {
  // Each value holds something that a plain write and read would change. If the & of "&#x41; stays
  // literal" were not escaped, it would load as an A. Blanks at the ends, double blanks and line
  // breaks matter because TinyXML condenses white space in text by default.
  const std::vector<std::string> values = {
      "a & b",
      "<tag>",
      "x > y",
      "\"quoted\" and 'single'",
      "&#x41; stays literal",
      "&#xZZ; too",
      "]]>",
      "ctrl\x01\x1f",
      "\xEF\xBB\xBFno-break\xEF\xBF\xBE\xEF\xBF\xBF",
      "tab\there",
      " leading",
      "trailing ",
      "two  spaces",
      "line\nbreak\r\n",
      " \t mixed \n ",
      "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC",
      "-->",
      "<!-- no comment -->",
      "&amp;",
  };
  ofxXmlSettings xml;
  // All the elements share one name, so the returned index must count up with i, and the same
  // index finds the value again after loading.
  for (size_t i = 0; i < values.size(); ++i) ASSERT_EQ(xml.addValue("v", values[i]), static_cast<int>(i));
  ASSERT_TRUE(xml.saveFile("values.xml"));
  ofxXmlSettings back;
  ASSERT_TRUE(back.loadFile("values.xml"));
  for (size_t i = 0; i < values.size(); ++i) EXPECT_EQ(back.getValue("v", "", static_cast<int>(i)), values[i]) << i;
}

TEST_F(XmlFiles, InvalidUtf8InAValueIsReplacedSoTheFileStillLoads) {
  ofxXmlSettings xml;
  // The length 9 is the number of bytes: caf, E9, a blank, ok, C3 and A9. E9 opens a three-byte
  // sequence, but a blank follows, so it is replaced by U+FFFD, written as EF BF BD. The complete
  // pair C3 A9 stays as it is.
  xml.setValue("v", std::string("caf\xE9 ok\xC3\xA9", 9), 0);
  ASSERT_TRUE(xml.saveFile("bytes.xml"));
  ofxXmlSettings back;
  ASSERT_TRUE(back.loadFile("bytes.xml"));
  EXPECT_EQ(back.getValue("v", "", 0), "caf\xEF\xBF\xBD ok\xC3\xA9");
}

TEST_F(XmlFiles, DoublesAreWrittenSoTheyReadBackExactly) {
  const double values[] = {0.1, 1.0 / 3.0, -2.5, 1e-300, 123456789.125, 0};
  ofxXmlSettings xml;
  // Makes the six elements first, so that the setValue calls below replace the content of existing
  // elements.
  for (int i = 0; i < 6; ++i) xml.addValue("d", "");
  for (int i = 0; i < 6; ++i) xml.setValue("d", values[i], i);
  // 0.1 must come out in its short form and not as 0.10000000000000001, while 1.0 / 3.0 still
  // needs enough digits to read back as the same double.
  EXPECT_EQ(xml.getValue("d", "", 0), "0.1");
  for (int i = 0; i < 6; ++i) EXPECT_EQ(xml.getValue("d", 9.0, i), values[i]) << i;
}

TEST_F(XmlFiles, PathsThatWouldMakeABrokenOrTooDeepDocumentAreRefused) {
  ofxXmlSettings xml;
  // Refused by all three writing calls: empty paths or steps, names with a blank or with markup
  // characters, and a name that starts with a digit. Written out as tags, such names would give a
  // file that does not load again.
  const char* bad[] = {"", "a b", "a::b", "1abc", "a:", ":a", "a<b", "a/b", "a\"b"};
  for (const char* tag : bad) {
    EXPECT_EQ(xml.setValue(tag, "x", 0), -1) << tag;
    EXPECT_EQ(xml.addTag(tag), -1) << tag;
    EXPECT_EQ(xml.addValue(tag, "x"), -1) << tag;
  }
  EXPECT_EQ(xml.setValue("a", "x", -1), -1);
  // A refused path must leave no trace. For "a::b" or "a:" this means that the first step is not
  // created before the bad one is noticed.
  EXPECT_EQ(xml.toString(), "") << "nothing was made by a refused call";

  // Builds a path of the given number of steps: path(3) is "a:a:a".
  auto path = [](int levels) {
    std::string p = "a";
    for (int i = 1; i < levels; ++i) p += ":a";
    return p;
  };
  EXPECT_EQ(xml.setValue(path(ofxXmlSettings::kMaxDepth + 1), "x", 0), -1);
  EXPECT_EQ(xml.toString(), "");
  ASSERT_EQ(xml.setValue(path(ofxXmlSettings::kMaxDepth - 1), "deep", 0), 0);
  ASSERT_TRUE(xml.pushTag("a"));
  // One pushed level plus kMaxDepth steps makes kMaxDepth + 1 levels. Counting just the steps of
  // the path would let this through and give a document that the reader refuses.
  EXPECT_EQ(xml.setValue(path(ofxXmlSettings::kMaxDepth), "x", 0), -1) << "the pushed level counts too";
  xml.popTag();
  ASSERT_TRUE(xml.saveFile("deep.xml"));
  ofxXmlSettings back;
  ASSERT_TRUE(back.loadFile("deep.xml"));
  EXPECT_EQ(back.getValue(path(ofxXmlSettings::kMaxDepth - 1), "", 0), "deep");
}

TEST_F(XmlFiles, ClearEmptiesTheDocumentAndAnEmptyDocumentSavesAnEmptyFile) {
  ofxXmlSettings xml;
  ASSERT_TRUE(loadText(xml, kSettings));
  // Moves down one level so that the check after clear has something to reset.
  xml.pushTag("settings");
  xml.clear();
  EXPECT_EQ(xml.getPushLevel(), 0);
  EXPECT_EQ(xml.getNumTags("settings"), 0);
  // Saving an empty document succeeds and writes a file of zero bytes. Such a file does not load
  // again: an empty text is among the cases above that give false.
  ASSERT_TRUE(xml.saveFile("empty.xml"));
  EXPECT_TRUE(fileExists(dir.file("empty.xml")));
  EXPECT_EQ(readFile(dir.file("empty.xml")), "");
}

TEST_F(XmlFiles, SavingOverAFileKeepsItsPermissions) {
  writeFile(dir.file("mode.xml"), "<old/>");
  // chmod is not subject to the umask, so the mode is exactly 0640. With the common umask 022 a
  // newly made file would get 0644, so finding 0640 afterwards shows that the mode was carried
  // over.
  ASSERT_EQ(chmod(dir.file("mode.xml").c_str(), 0640), 0);
  ofxXmlSettings xml;
  xml.setValue("new", "1", 0);
  ASSERT_TRUE(xml.saveFile("mode.xml"));
  struct stat st;
  ASSERT_EQ(stat(dir.file("mode.xml").c_str(), &st), 0);
  // The mask removes the file type bits that st_mode also holds, and leaves the permission bits.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// A save renames a new file over the old one, which needs only the folder's
// permission; a file its owner made read-only stays as it is all the same.
// Root writes anything, so this runs as another user, in a child.
TEST_F(XmlFiles, AFileTheProcessMayNotWriteIsLeftAsItIsAndTheSaveFails) {
  const std::string oldText = "<settings><columns>8</columns></settings>\n";
  writeFile(dir.file("_settings.xml"), oldText);
  ASSERT_EQ(chmod(dir.file("_settings.xml").c_str(), 0444), 0);
  ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0) << "the other user may make files here";
  // Has to be open before the child starts, since the lines checked below are the ones the child
  // writes.
  CaptureOutput capture;
  int result = settings_test::runInChild(
      [] {
        ofxXmlSettings xml;
        xml.setValue("settings:columns", "9", 0);
        // Saved twice, so that anything the first failure leaves behind, such as a temporary file
        // or a changed mode, cannot make the second one succeed. The save to other.xml shows that
        // the folder itself is writable and that the refusal comes from the file.
        bool first = xml.saveFile("_settings.xml");
        bool second = xml.saveFile("_settings.xml");
        bool elsewhere = xml.saveFile("other.xml");
        return !first && !second && elsewhere ? 0 : 1;
      },
      true);
  // Checked before the result is compared, since a child that could not change its user has not
  // tested anything.
  if (result == settings_test::kCannotDropRoot) GTEST_SKIP() << "cannot run the save as a user who is not root";
  EXPECT_EQ(result, 0) << "both saves over the file fail, one elsewhere works";
  // Two identical lines, one for each refused save; the save to other.xml adds none.
  EXPECT_EQ(
      splitLines(capture.err()),
      std::vector<std::string>(2, "OF: OF_LOG_ERROR: Error saving xmlFilename: _settings.xml: Permission denied"));
  EXPECT_EQ(readFile(dir.file("_settings.xml")), oldText);
  struct stat st;
  ASSERT_EQ(stat(dir.file("_settings.xml").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0444u);
  EXPECT_FALSE(fileExists(dir.file("_settings.xml.tmp")));
}

TEST_F(XmlFiles, RootStillReplacesAReadOnlyFileAndKeepsItsMode) {
  // The counterpart of the test before: root may write the file despite its mode 0444, so the save
  // goes through, and the new file has to be given that mode again.
  if (geteuid() != 0) GTEST_SKIP() << "not root";
  writeFile(dir.file("_settings.xml"), "<old/>");
  ASSERT_EQ(chmod(dir.file("_settings.xml").c_str(), 0444), 0);
  ofxXmlSettings xml;
  xml.setValue("new", "1", 0);
  CaptureOutput capture;
  ASSERT_TRUE(xml.saveFile("_settings.xml"));
  EXPECT_EQ(capture.err(), "");
  EXPECT_EQ(readFile(dir.file("_settings.xml")), xml.toString());
  struct stat st;
  ASSERT_EQ(stat(dir.file("_settings.xml").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0444u);
}

TEST_F(XmlFiles, CopyFileCopiesARegularFileByteForByteAndOpensNothingElse) {
  std::mt19937 rng(3);
  // Larger than the reader accepts, and random bytes rather than XML, so the copy can neither
  // apply the reader's size limit nor parse what it copies.
  std::string big(ofxXmlSettings::kMaxFileBytes + 70000, '\0');
  for (char& c : big) c = static_cast<char>(rng());
  writeFile(dir.file("big.xml"), big);
  writeFile(dir.file("kept.xml"), "kept");
  CaptureOutput capture;
  ASSERT_TRUE(ofxXmlSettings::copyFile("big.xml", "kept.xml"));
  // Compared inside EXPECT_TRUE so that a failure does not print both contents.
  EXPECT_TRUE(readFile(dir.file("kept.xml")) == big) << "any bytes, whatever the size";
  EXPECT_EQ(capture.takeErr(), "");

  writeFile(dir.file("kept.xml"), "kept");
  ASSERT_EQ(mkfifo(dir.file("fifo.xml").c_str(), 0600), 0);
  // Held open for writing with something in it: a read would take it.
  int writer = open(dir.file("fifo.xml").c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(write(writer, "<x/>", 4), 4);
  fs::create_directory(dir.file("folder.xml"));
  // /dev/zero can be read without end, so a copy that looked for the end of the data would not
  // finish. The FIFO and the directory are refused with the same reason, while the absent file
  // keeps its own error.
  struct Case {
    const char* from;
    const char* reason;
  } cases[] = {
      {"fifo.xml", "Invalid argument"},
      {"folder.xml", "Invalid argument"},
      {"/dev/zero", "Invalid argument"},
      {"absent.xml", "No such file or directory"},
  };
  for (const Case& c : cases) {
    // A successful copy becomes 1, so the expected 0 means that it was refused.
    int result = settings_test::runInChild([&c] { return ofxXmlSettings::copyFile(c.from, "kept.xml") ? 1 : 0; });
    EXPECT_EQ(result, 0) << c.from << ": refused, and soon";
    // Each round expects exactly one line, which works because takeErr also removes what it
    // returns. The message names the target of the copy, not the source.
    EXPECT_EQ(
        splitLines(capture.takeErr()),
        std::vector<std::string>{std::string("OF: OF_LOG_ERROR: Error saving xmlFilename: kept.xml: ") + c.reason})
        << c.from;
    EXPECT_EQ(readFile(dir.file("kept.xml")), "kept") << c.from;
  }
  char back[8] = {};
  // The four bytes written before the loop must still be there. A copy that had opened the FIFO
  // and read from it would have used them up.
  EXPECT_EQ(read(writer, back, sizeof(back)), 4) << "nothing was read from the FIFO";
  close(writer);
  EXPECT_FALSE(fileExists(dir.file("kept.xml.tmp")));
}

// Root ignores permissions, so an unwritable folder is made the sure way: the
// data folder's path runs through a regular file.
TEST_F(XmlFiles, ASaveThatCannotBeWrittenIsReportedAndKeepsTheDocument) {
  // A path that runs through a regular file fails with "Not a directory" for every user, root
  // included.
  writeFile(dir.file("notafolder"), "");
  ofSetDataPathRoot(dir.file("notafolder"));
  ofxXmlSettings xml;
  xml.setValue("settings:columns", "8", 0);
  CaptureOutput capture;
  EXPECT_FALSE(xml.saveFile("_settings.xml"));
  EXPECT_EQ(splitLines(capture.err()),
            std::vector<std::string>{"OF: OF_LOG_ERROR: Error saving xmlFilename: _settings.xml: Not a directory"});
  EXPECT_EQ(capture.out(), "");
  EXPECT_EQ(xml.getValue("settings:columns", 0, 0), 8);

  // The same object is saved again once the root is valid, so a failed save must not have emptied
  // or changed the document in memory.
  ofSetDataPathRoot(dir.path());
  EXPECT_TRUE(xml.saveFile("_settings.xml"));
  ofxXmlSettings back;
  ASSERT_TRUE(back.loadFile("_settings.xml"));
  EXPECT_EQ(back.getValue("settings:columns", 0, 0), 8);
}

TEST_F(XmlFiles, AReadOnlyOrFullFolderFailsTheSaveAndTheOldFileSurvivesWhole) {
  fs::create_directory(dir.file("mnt"));
  // 64k is room for the small settings file but not for the 200 KiB value below. Declared in the
  // test body, scratch is destroyed before the fixture's dir, which holds its mount point.
  settings_test::ScratchMount scratch(dir.file("mnt"), "64k");
  if (!scratch.mounted()) GTEST_SKIP() << "no private tmpfs here (needs CAP_SYS_ADMIN)";
  ofSetDataPathRoot(dir.file("mnt"));

  ofxXmlSettings old;
  old.setValue("settings:columns", "8", 0);
  ASSERT_TRUE(old.saveFile("_settings.xml"));
  std::string oldText = readFile(dir.file("mnt/_settings.xml"));

  ASSERT_TRUE(scratch.setReadOnly(true));
  ofxXmlSettings xml;
  xml.setValue("settings:columns", "9", 0);
  {
    // The inner block ends this capture before the next one starts, so each failed save is checked
    // against its own output.
    CaptureOutput capture;
    EXPECT_FALSE(xml.saveFile("_settings.xml"));
    EXPECT_EQ(
        splitLines(capture.err()),
        std::vector<std::string>{"OF: OF_LOG_ERROR: Error saving xmlFilename: _settings.xml: Read-only file system"});
  }
  EXPECT_EQ(readFile(dir.file("mnt/_settings.xml")), oldText);

  ASSERT_TRUE(scratch.setReadOnly(false));
  ofxXmlSettings big;
  // 204,800 digits against a file system of 65,536 bytes: the write runs out of room partway. The
  // old file survives because the new text goes to a file of its own first.
  big.setValue("settings:columns", std::string(200 * 1024, '9'), 0);
  {
    CaptureOutput capture;
    EXPECT_FALSE(big.saveFile("_settings.xml"));
    EXPECT_EQ(
        splitLines(capture.err()),
        std::vector<std::string>{"OF: OF_LOG_ERROR: Error saving xmlFilename: _settings.xml: No space left on device"});
  }
  EXPECT_EQ(readFile(dir.file("mnt/_settings.xml")), oldText) << "a full folder does not tear the old file";
  // The leftover would also take up the little space there is, so removing it is what lets the
  // next save succeed.
  EXPECT_FALSE(fileExists(dir.file("mnt/_settings.xml.tmp")));

  EXPECT_TRUE(xml.saveFile("_settings.xml")) << "writable again: the kept document is written";
  ofxXmlSettings back;
  ASSERT_TRUE(back.loadFile("_settings.xml"));
  EXPECT_EQ(back.getValue("settings:columns", 0, 0), 9);
}

}  // namespace
