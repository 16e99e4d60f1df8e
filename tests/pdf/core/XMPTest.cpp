/*
 * Checks the XMP packets that TVeltranePDFLibraryXMP writes and loads by handing them to
 * independent programs, so that an error shared by its own writer and parser still shows.
 * SaveToString's text goes to xmllint for well-formedness and to a Python script whose output
 * ReadPacket turns into a TPacketReading, which the tests query by property or element name. The
 * tests go from a new packet through the setters and date conversion to loading foreign, damaged
 * and oversized sources. Many compare whole saved packets, so they pin the exact bytes of the
 * layout as well as its meaning.
 */
#include "pdf/core/XMP.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "pdf/core/TextStrings.h"
#include "tests/support/TestSupport.h"

namespace folio::pdf::xmp_oracle {

using folio::test::RunCommand;
using folio::test::ShellQuote;
using folio::test::TTempDir;
using folio::test::WriteFileBytes;

// Python's ElementTree reads the packet on its own terms: it resolves every
// prefix itself, so the names below are the namespaces' usual prefixes
// whatever the packet calls them.
constexpr const char* kReaderScript = R"PY(
import sys, xml.etree.ElementTree as ET
NS = {'adobe:ns:meta/': 'x', 'http://www.w3.org/1999/02/22-rdf-syntax-ns#': 'rdf',
      'http://purl.org/dc/elements/1.1/': 'dc', 'http://ns.adobe.com/xap/1.0/': 'xmp',
      'http://ns.adobe.com/pdf/1.3/': 'pdf', 'http://www.aiim.org/pdfa/ns/id/': 'pdfaid',
      'http://www.w3.org/XML/1998/namespace': 'xml'}
RDF = '{http://www.w3.org/1999/02/22-rdf-syntax-ns#}'
def q(tag):
    if tag.startswith('{'):
        ns, local = tag[1:].split('}', 1)
        return NS.get(ns, '{' + ns + '}') + ':' + local
    return tag
def esc(s):
    return (s or '').replace('\\', '\\\\').replace('\n', '\\n')
root = ET.parse(sys.argv[1]).getroot()
print('R', q(root.tag))
for e in root.iter():
    print('E', q(e.tag))
for rdf in root.iter(RDF + 'RDF'):
    for d in rdf.findall(RDF + 'Description'):
        for k, v in d.attrib.items():
            print('P', q(k), esc(v))
        for p in d:
            arrays = [c for c in p if c.tag in (RDF + 'Bag', RDF + 'Seq', RDF + 'Alt')]
            if arrays:
                for li in arrays[0].findall(RDF + 'li'):
                    print('P', q(p.tag), esc(li.text))
            else:
                print('P', q(p.tag), esc(p.text))
)PY";

// The script's output, sorted by record type. A failed read leaves Read false and the rest empty.
// An empty list from Values means the property is absent, while a list with one empty string means
// it is present without text; the tests depend on that difference.
struct TPacketReading {
  bool Read = false;
  std::string Root;
  std::vector<std::string> Elements;  // document order
  // Names and values in the order the script prints them: for one rdf:Description its attributes
  // first, then its child elements. Duplicates are kept, since several tests must see whether a
  // property still stands twice. A newline inside a value arrives as a backslash and an n.
  std::vector<std::pair<std::string, std::string>> Properties;

  // Every value of one property, element or attribute, array items one by one.
  std::vector<std::string> Values(const std::string& name) const {
    std::vector<std::string> values;
    for (const auto& [key, value] : Properties) {
      if (key == name) values.push_back(value);
    }
    return values;
  }
  // The elements with this prefix, in order.
  std::vector<std::string> ElementsOf(const std::string& prefix) const {
    std::vector<std::string> found;
    for (const std::string& element : Elements) {
      // The colon belongs to the match: without it the prefix "pdf" would also take in
      // "pdfaid:part".
      if (element.starts_with(prefix + ":")) found.push_back(element);
    }
    return found;
  }
};

// Script and packet are written to a temporary directory anew on each call and the script's lines
// are parsed back. A packet the script cannot read is recorded with ADD_FAILURE, because the fatal
// ASSERT macros cannot be used in a function that returns a value; the calling test runs on with
// an empty reading.
TPacketReading ReadPacket(const std::string& packet) {
  TPacketReading reading;
  TTempDir dir;
  WriteFileBytes(dir / "reader.py", kReaderScript);
  WriteFileBytes(dir / "packet.xmp", packet);
  const auto run = RunCommand(std::string("/usr/bin/python3 ") + ShellQuote((dir / "reader.py").string()) + " " +
                                  ShellQuote((dir / "packet.xmp").string()),
                              true);
  if (run.ExitCode != 0) {
    ADD_FAILURE() << "ElementTree cannot read the packet: " << run.Output;
    return reading;
  }
  reading.Read = true;
  // The output holds one record per line: a letter, a blank and the rest. The script escapes
  // newlines in values, so a value of several lines cannot be taken for several records.
  size_t start = 0;
  while (start < run.Output.size()) {
    size_t end = run.Output.find('\n', start);
    // A last line without a newline ends at the end of the output; start then lands one past the
    // size and the loop stops.
    if (end == std::string::npos) end = run.Output.size();
    const std::string line = run.Output.substr(start, end - start);
    start = end + 1;
    // A line of one character would make substr(2) throw, and an empty one has no record letter.
    if (line.size() < 2) continue;
    const std::string rest = line.substr(2);
    if (line[0] == 'R') reading.Root = rest;
    if (line[0] == 'E') reading.Elements.push_back(rest);
    if (line[0] == 'P') {
      // Only the first blank separates, since values may hold blanks too: "dc:title Old title"
      // gives "dc:title" and "Old title". An empty value leaves the blank as the last character,
      // and substr at exactly the size gives an empty string.
      const size_t blank = rest.find(' ');
      reading.Properties.emplace_back(rest.substr(0, blank),
                                      blank == std::string::npos ? std::string() : rest.substr(blank + 1));
    }
  }
  return reading;
}

// xmllint's verdict on well-formedness, namespaces included: empty when fine.
std::string XmllintErrors(const std::string& packet) {
  // With --noout xmllint does not print the document back, so whatever it prints is a message
  // about the packet.
  TTempDir dir;
  WriteFileBytes(dir / "packet.xmp", packet);
  const auto run = RunCommand(std::string("xmllint --noout ") + ShellQuote((dir / "packet.xmp").string()), true);
  // Both conditions are needed: a message counts as an error even when the exit code is 0.
  if (run.ExitCode == 0 && run.Output.empty()) return {};
  // A failure without a message gets a text of its own, because callers take an empty string for
  // success.
  return run.Output.empty() ? std::string("xmllint failed") : run.Output;
}

// The properties alone, for the document tests.
std::vector<std::pair<std::string, std::string>> PacketProperties(const std::string& packet) {
  // A packet that cannot be read gives an empty list here, with the test failure already recorded
  // by ReadPacket.
  return ReadPacket(packet).Properties;
}

}  // namespace folio::pdf::xmp_oracle

namespace folio::pdf {
namespace {

using xmp_oracle::ReadPacket;
using xmp_oracle::XmllintErrors;

// The three escaped bytes are U+FEFF in UTF-8. kBegin and kEnd have to stay above kForeignPacket,
// which is put together from them at start-up: objects at namespace scope in one file are
// initialized in the order of their definitions.
const std::string kBegin = "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>";
const std::string kEnd = "<?xpacket end=\"w\"?>";
// One line of 1023 blanks and a newline, 1024 bytes in all. The tests expect it directly before
// the closing instruction, where it leaves room for changing a packet in place.
std::string Padding() { return std::string(1023, ' ') + "\n"; }

size_t Occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  // The search resumes one character after the last hit, so overlapping hits count: "aa" occurs
  // twice in "aaa".
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

using TValues = std::vector<std::string>;

// A packet as other writers make them: rdf:about, attributes, a foreign
// schema, a comment and the XML declaration.
const std::string kForeignPacket =
    std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n") + kBegin +
    "\n<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" x:xmptk=\"Other Toolkit 1.0\">\n"
    " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
    "  <!-- written elsewhere -->\n"
    "  <rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n"
    "   <dc:creator>no array</dc:creator>\n"
    "   <dc:creator><rdf:Bag><rdf:li>Ann Author</rdf:li><rdf:li>Second</rdf:li></rdf:Bag></dc:creator>\n"
    "   <dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Old title</rdf:li>"
    "<rdf:li xml:lang=\"fr\">Vieux titre</rdf:li></rdf:Alt></dc:title>\n"
    "  </rdf:Description>\n"
    "  <rdf:Description rdf:about=\"\" xmlns:photoshop=\"http://ns.adobe.com/photoshop/1.0/\""
    " photoshop:City=\"Lyon\"/>\n"
    "  <rdf:Description rdf:about=\"\" xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\">\n"
    "   <pdf:Keywords>old keywords</pdf:Keywords>\n"
    "  </rdf:Description>\n"
    " </rdf:RDF>\n"
    "</x:xmpmeta>\n" +
    kEnd;

// Pins the bytes around the tree and the order of the elements within it. Other tests use a
// freshly saved packet as their reference, so this is where its content is spelled out.
TEST(XMPPacketTest, NewPacketHasTheFixedLayout) {
  REQUIRE_TOOL("/usr/bin/python3");
  REQUIRE_TOOL("xmllint");
  const std::string packet = TVeltranePDFLibraryXMP().SaveToString();

  EXPECT_TRUE(packet.starts_with(kBegin + "\n<x:xmpmeta")) << packet;
  EXPECT_TRUE(packet.ends_with(std::string("</x:xmpmeta>\n") + Padding() + kEnd)) << packet;
  // The opening and the closing instruction, and no third.
  EXPECT_EQ(Occurrences(packet, "<?xpacket"), 2u);
  EXPECT_EQ(packet.find("<?xml"), std::string::npos);
  // A new packet's rdf:Description elements carry no rdf:about, while those of a loaded packet
  // keep theirs.
  EXPECT_EQ(packet.find("about"), std::string::npos);
  // Each rdf:Description declares its own schema.
  EXPECT_NE(packet.find("<rdf:Description xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"), std::string::npos);
  EXPECT_NE(packet.find("<rdf:Description xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\">"), std::string::npos);
  EXPECT_NE(packet.find("<rdf:Description xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\">"), std::string::npos);
  EXPECT_EQ(XmllintErrors(packet), "");

  const auto reading = ReadPacket(packet);
  // Document order, with the root first: each rdf:Description is followed by its own properties,
  // and each array by its item. The three Descriptions hold the dc, xmp and pdf schemas in that
  // order.
  const TValues order = {"x:xmpmeta",      "rdf:RDF",        "rdf:Description", "dc:format",       "dc:creator",
                         "rdf:Bag",        "rdf:li",         "dc:description",  "rdf:Alt",         "rdf:li",
                         "dc:title",       "rdf:Alt",        "rdf:li",          "rdf:Description", "xmp:CreatorTool",
                         "xmp:CreateDate", "xmp:ModifyDate", "rdf:Description", "pdf:Keywords",    "pdf:Producer"};
  EXPECT_EQ(reading.Elements, order);
  EXPECT_EQ(reading.Values("dc:format"), TValues{"application/pdf"});
  // These properties are present from the start but empty: one empty string is expected, not an
  // empty list.
  for (const char* name : {"dc:creator", "dc:description", "dc:title", "xmp:CreatorTool", "xmp:CreateDate",
                           "xmp:ModifyDate", "pdf:Keywords", "pdf:Producer"}) {
    EXPECT_EQ(reading.Values(name), TValues{""}) << name;
  }
  // The language of the Alt items.
  EXPECT_EQ(Occurrences(packet, "<rdf:li xml:lang=\"x-default\""), 2u);
}

// Sends text through UTF-16, the packet's UTF-8 and two foreign parsers. Escaping that only the
// class itself could undo would fail here.
TEST(XMPPacketTest, PropertiesReadBackInEveryScript) {
  REQUIRE_TOOL("/usr/bin/python3");
  REQUIRE_TOOL("xmllint");
  REQUIRE_TOOL("exiftool");
  // Markup characters and both kinds of quotes, which have to come back as text and not as tags or
  // entity names.
  const std::u16string title = u"Gr\u00FC\u00DFe & <Tags> \"quoted\" 'single'";
  const std::u16string subject = u"\u0421\u044A\u0435\u0448\u044C \u0436\u0435 \u0435\u0449\u0451";
  const std::u16string author = u"\u5C71\u7530\u592A\u90CE \u674E\u56DB";
  // Code points above U+FFFF take two UTF-16 units each. A conversion unit by unit would write two
  // three-byte sequences, which is not valid UTF-8, in place of one of four bytes.
  const std::u16string keywords = u"\U0001D11E \U00020B9F \U0001F600";
  TVeltranePDFLibraryXMP xmp;
  xmp.SetTitle(title);
  xmp.SetSubject(subject);
  xmp.SetAuthor(author);
  xmp.SetKeywords(keywords);
  xmp.SetCreator(u"Folioforge");
  xmp.SetProducer(u"Folioforge engine");
  xmp.SetCreationDate(u"D:20130508120000+02'00'");
  xmp.SetModDate(u"D:20130508120000Z");
  // Title returns the text as it was set, but CreationDate returns the XMP form and not the PDF
  // date that was passed in.
  EXPECT_EQ(xmp.Title(), title);
  EXPECT_EQ(xmp.CreationDate(), u"2013-05-08T12:00:00+02:00");
  const std::string packet = xmp.SaveToString();
  ASSERT_EQ(XmllintErrors(packet), "");

  const auto reading = ReadPacket(packet);
  EXPECT_EQ(reading.Values("dc:title"), TValues{WideToUTF8(title)});
  EXPECT_EQ(reading.Values("dc:description"), TValues{WideToUTF8(subject)});
  EXPECT_EQ(reading.Values("dc:creator"), TValues{WideToUTF8(author)});
  EXPECT_EQ(reading.Values("pdf:Keywords"), TValues{WideToUTF8(keywords)});
  EXPECT_EQ(reading.Values("xmp:CreatorTool"), TValues{"Folioforge"});
  EXPECT_EQ(reading.Values("pdf:Producer"), TValues{"Folioforge engine"});
  EXPECT_EQ(reading.Values("xmp:CreateDate"), TValues{"2013-05-08T12:00:00+02:00"});
  EXPECT_EQ(reading.Values("xmp:ModifyDate"), TValues{"2013-05-08T12:00:00Z"});

  // exiftool, a second reader with its own XMP parser.
  folio::test::TTempDir dir;
  folio::test::WriteFileBytes(dir / "packet.xmp", packet);
  const auto run = folio::test::RunCommand(
      std::string("exiftool -s -s -s -XMP-dc:Title -XMP-dc:Description -XMP-dc:Creator -XMP-pdf:Keywords "
                  "-XMP-xmp:CreateDate ") +
      folio::test::ShellQuote((dir / "packet.xmp").string()));
  ASSERT_EQ(run.ExitCode, 0);
  // With -s given three times exiftool prints bare values, one per line, so the expected text
  // follows the order of the tags on the command line. It writes dates with colons between year,
  // month and day, hence 2013:05:08 for 2013-05-08.
  EXPECT_EQ(run.Output, WideToUTF8(title) + "\n" + WideToUTF8(subject) + "\n" + WideToUTF8(author) + "\n" +
                            WideToUTF8(keywords) + "\n2013:05:08 12:00:00+02:00\n");
}

TEST(XMPPacketTest, CharactersXMLCannotCarryAreLeftOut) {
  REQUIRE_TOOL("/usr/bin/python3");
  REQUIRE_TOOL("xmllint");
  TVeltranePDFLibraryXMP xmp;
  // The length is given because the text holds a U+0000, at which the constructor without one
  // would stop. Of the 11 characters U+0001, U+0000 and U+FFFE are dropped and the tab stays,
  // which leaves the eight of "abcd\tend".
  xmp.SetTitle(std::u16string(u"a\u0001b\u0000c\uFFFEd\tend", 11));
  const std::string packet = xmp.SaveToString();
  ASSERT_EQ(XmllintErrors(packet), "");
  EXPECT_EQ(ReadPacket(packet).Values("dc:title"), TValues{"abcd\tend"});
}

// A PDF date and the text expected for it, both from the conversion function and from ModDate
// after SetModDate.
struct TXMPDateCase {
  const char16_t* PDFDate;
  const char16_t* XMPDate;
};

class XMPDateTest : public testing::TestWithParam<TXMPDateCase> {};

TEST_P(XMPDateTest, ConvertsPDFDates) {
  EXPECT_EQ(PDFDateToXMPDate(GetParam().PDFDate), GetParam().XMPDate);
  TVeltranePDFLibraryXMP xmp;
  // The setter has to agree with the free function in each case, for dates it leaves unchanged and
  // for empty text too.
  xmp.SetModDate(GetParam().PDFDate);
  EXPECT_EQ(xmp.ModDate(), GetParam().XMPDate);
}

// Each case stops at or varies one part of the date. D:2013050812 has an hour but no minutes and
// gets ":00" added, while D:20130508 ends at the day and gets no time. An offset after Z is
// dropped. D:13 is too short for a year and D:abcd0508 has no digits there, so both come back as
// they are.
INSTANTIATE_TEST_SUITE_P(Dates, XMPDateTest,
                         testing::Values(TXMPDateCase{u"D:20130508120000+02'00'", u"2013-05-08T12:00:00+02:00"},
                                         TXMPDateCase{u"D:20130508120000Z", u"2013-05-08T12:00:00Z"},
                                         TXMPDateCase{u"D:20131231235959-05'30'", u"2013-12-31T23:59:59-05:30"},
                                         TXMPDateCase{u"D:20130508120000-05'30", u"2013-05-08T12:00:00-05:30"},
                                         TXMPDateCase{u"D:20130508120000Z00'00'", u"2013-05-08T12:00:00Z"},
                                         // Offset minutes follow only when the date has them.
                                         TXMPDateCase{u"D:20130508120000+02", u"2013-05-08T12:00:00+02"},
                                         TXMPDateCase{u"D:20130508120000-05'", u"2013-05-08T12:00:00-05"},
                                         TXMPDateCase{u"D:20130508120000", u"2013-05-08T12:00:00"},
                                         // Shorter dates keep what they have; XMP knows no hour alone.
                                         TXMPDateCase{u"D:201305081230", u"2013-05-08T12:30"},
                                         TXMPDateCase{u"D:2013050812", u"2013-05-08T12:00"},
                                         TXMPDateCase{u"D:20130508", u"2013-05-08"},
                                         TXMPDateCase{u"D:201305", u"2013-05"}, TXMPDateCase{u"D:2013", u"2013"},
                                         // Not a PDF date: unchanged.
                                         TXMPDateCase{u"2013-05-08T12:00:00Z", u"2013-05-08T12:00:00Z"},
                                         TXMPDateCase{u"D:13", u"D:13"}, TXMPDateCase{u"D:abcd0508", u"D:abcd0508"},
                                         TXMPDateCase{u"", u""}));

// An unchanged value must not even move its element, so the whole packets are compared and not
// only the values.
TEST(XMPPacketTest, SettingTheHeldValueChangesNothing) {
  REQUIRE_TOOL("/usr/bin/python3");
  TVeltranePDFLibraryXMP xmp;
  xmp.SetTitle(u"A");
  xmp.SetSubject(u"B");
  xmp.SetCreationDate(u"D:20130508120000Z");
  const std::string before = xmp.SaveToString();
  xmp.SetTitle(u"A");
  xmp.SetSubject(u"B");
  // The property already holds 2013-05-08T12:00:00Z, while the argument is the PDF form of the
  // same moment. It still has to count as the held value.
  xmp.SetCreationDate(u"D:20130508120000Z");
  // The modification date was never set, so empty text is what it holds.
  xmp.SetModDate(u"");
  EXPECT_EQ(xmp.SaveToString(), before);
  // A new packet has creator, description, title. Setting the title puts it last, where it already
  // was, then setting the subject moves dc:description behind it, which gives this order. The
  // outer parentheses keep the macro from splitting the list at its commas.
  EXPECT_EQ(ReadPacket(before).ElementsOf("dc"), (TValues{"dc:format", "dc:creator", "dc:title", "dc:description"}));

  // A changed value moves to the end of its rdf:Description.
  xmp.SetTitle(u"C");
  const auto reading = ReadPacket(xmp.SaveToString());
  EXPECT_EQ(reading.ElementsOf("dc"), (TValues{"dc:format", "dc:creator", "dc:description", "dc:title"}));
  EXPECT_EQ(reading.Values("dc:title"), TValues{"C"});
}

// Equal texts in two properties: finding the element to replace by its text and not by its name
// would mix them up.
TEST(XMPPacketTest, TitleAndSubjectMayHoldTheSameText) {
  REQUIRE_TOOL("/usr/bin/python3");
  TVeltranePDFLibraryXMP xmp;
  xmp.SetTitle(u"Same");
  xmp.SetSubject(u"Same");
  const auto reading = ReadPacket(xmp.SaveToString());
  EXPECT_EQ(reading.Values("dc:title"), TValues{"Same"});
  EXPECT_EQ(reading.Values("dc:description"), TValues{"Same"});
}

// The identifier is split in two: "1B" becomes part 1 and conformance B, each a property of its
// own.
TEST(XMPPacketTest, PDFAIDGoesIntoAFourthDescription) {
  REQUIRE_TOOL("/usr/bin/python3");
  TVeltranePDFLibraryXMP xmp;
  xmp.SetPDFAID(u"1B");
  const std::string packet = xmp.SaveToString();
  const auto reading = ReadPacket(packet);
  EXPECT_EQ(reading.Values("pdfaid:part"), TValues{"1"});
  EXPECT_EQ(reading.Values("pdfaid:conformance"), TValues{"B"});
  // A new packet has three Descriptions, so the pdfaid schema adds one of its own. End tags start
  // with "</" and are not counted.
  EXPECT_EQ(Occurrences(packet, "<rdf:Description"), 4u);
  EXPECT_NE(packet.find("<rdf:Description xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\">"), std::string::npos);
  xmp.SetPDFAID(u"1B");
  EXPECT_EQ(xmp.SaveToString(), packet);

  // The property keeps its value across a reload, so setting it again
  // changes nothing, as for every property; a new value is written.
  xmp.LoadFromString(TVeltranePDFLibraryXMP().SaveToString());
  EXPECT_EQ(xmp.PDFAID(), u"1B");
  xmp.SetPDFAID(u"1B");
  // An empty list: the loaded packet has no pdfaid:part, and the repeated "1B" equals the value
  // still held, so nothing is written. The title behaves differently, as loading replaces its held
  // value with the packet's.
  EXPECT_EQ(ReadPacket(xmp.SaveToString()).Values("pdfaid:part"), TValues{});
  xmp.SetPDFAID(u"2U");
  EXPECT_EQ(ReadPacket(xmp.SaveToString()).Values("pdfaid:conformance"), TValues{"U"});
}

// Loads a packet with content the class has no property for and checks that it is still there
// after saving, then that setting a value touches only the property concerned.
TEST(XMPLoadTest, ForeignContentSurvivesAndPropertiesAreRead) {
  REQUIRE_TOOL("/usr/bin/python3");
  REQUIRE_TOOL("xmllint");
  TVeltranePDFLibraryXMP xmp;
  xmp.LoadFromString(kForeignPacket);
  // The first array of dc:creator, the first item of dc:title's rdf:Alt.
  EXPECT_EQ(xmp.Author(), u"Ann Author");
  EXPECT_EQ(xmp.Title(), u"Old title");
  EXPECT_EQ(xmp.Keywords(), u"old keywords");
  // The source has no dc:description, and a missing property reads as empty text.
  EXPECT_EQ(xmp.Subject(), u"");
  const std::string packet = xmp.SaveToString();
  ASSERT_EQ(XmllintErrors(packet), "");
  // The source starts with an XML declaration, which must not come before the opening instruction
  // again.
  EXPECT_TRUE(packet.starts_with(kBegin)) << packet;
  // The source had no padding; saving adds it before the closing instruction.
  EXPECT_TRUE(packet.ends_with(Padding() + kEnd));
  EXPECT_NE(packet.find("<!-- written elsewhere -->"), std::string::npos);
  const auto reading = ReadPacket(packet);
  // The reader script does not know this namespace, so its name stands in braces in place of a
  // prefix.
  EXPECT_EQ(reading.Values("{http://ns.adobe.com/photoshop/1.0/}:City"), TValues{"Lyon"});
  EXPECT_EQ(reading.Values("rdf:about").size(), 3u);
  EXPECT_EQ(reading.Values("x:xmptk"), TValues{});  // on x:xmpmeta, not a property
  EXPECT_NE(packet.find("x:xmptk=\"Other Toolkit 1.0\""), std::string::npos);
  EXPECT_EQ(reading.Values("dc:title"), (TValues{"Old title", "Vieux titre"}));

  // The loaded values are the properties' values: setting them again changes nothing.
  xmp.SetAuthor(u"Ann Author");
  xmp.SetTitle(u"Old title");
  xmp.SetKeywords(u"old keywords");
  EXPECT_EQ(xmp.SaveToString(), packet);
  // A new value takes the place of every value of its property, at the end
  // of the rdf:Description that held the first.
  xmp.SetTitle(u"New title");
  xmp.SetAuthor(u"Bea");
  const auto changed = ReadPacket(xmp.SaveToString());
  // Both language variants give way to the one new value, so "Vieux titre" is gone as well.
  EXPECT_EQ(changed.Values("dc:title"), TValues{"New title"});
  // This covers the dc:creator without an array too: Author skipped it when reading, but it has to
  // go when a new author is written.
  EXPECT_EQ(changed.Values("dc:creator"), TValues{"Bea"});
  // Title was set before author and each new value goes to the end of the same Description, hence
  // title first.
  EXPECT_EQ(changed.ElementsOf("dc"), (TValues{"dc:title", "dc:creator"}));
}

// Properties are identified by namespace and local name, never by the letters of the prefix: known
// schemas under unusual prefixes are found, and the usual prefix on another namespace is not taken
// for them.
TEST(XMPLoadTest, PrefixesAreResolvedThroughTheirNamespaces) {
  REQUIRE_TOOL("/usr/bin/python3");
  REQUIRE_TOOL("xmllint");
  // The schemas under other prefixes; the PDF schema declared on the RDF
  // element only, with Producer as an attribute.
  const std::string source =
      "<meta:xmpmeta xmlns:meta=\"adobe:ns:meta/\">"
      "<r:RDF xmlns:r=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" xmlns:adobepdf=\"http://ns.adobe.com/pdf/1.3/\">"
      "<r:Description r:about=\"\" xmlns:purl=\"http://purl.org/dc/elements/1.1/\">"
      "<purl:creator><r:Bag><r:li>Prefixed Author</r:li></r:Bag></purl:creator>"
      "<purl:title><r:Alt><r:li xml:lang=\"x-default\">Prefixed title</r:li></r:Alt></purl:title>"
      "</r:Description>"
      "<r:Description r:about=\"\" adobepdf:Producer=\"Old producer\"/>"
      // A dc prefix bound to something else is not Dublin Core.
      "<r:Description r:about=\"\" xmlns:dc=\"urn:not-dublin-core\"><dc:title>Unrelated</dc:title></r:Description>"
      "</r:RDF></meta:xmpmeta>";
  TVeltranePDFLibraryXMP xmp;
  xmp.LoadFromString(source);
  EXPECT_EQ(xmp.Author(), u"Prefixed Author");
  const std::string loaded = xmp.SaveToString();
  xmp.SetAuthor(u"Prefixed Author");
  // If purl:creator were not recognized as the held author, this call would add a second one and
  // change the packet.
  EXPECT_EQ(xmp.SaveToString(), loaded);

  xmp.SetTitle(u"New title");
  xmp.SetProducer(u"New producer");
  const std::string packet = xmp.SaveToString();
  ASSERT_EQ(XmllintErrors(packet), "");
  // The new element uses the prefix the document itself declares, not the usual dc.
  EXPECT_NE(packet.find("<purl:title>"), std::string::npos) << packet;
  const auto reading = ReadPacket(packet);
  // The packet still calls its root meta:xmpmeta or any other prefix it likes; the reader script
  // names it by its namespace.
  EXPECT_EQ(reading.Root, "x:xmpmeta");
  EXPECT_EQ(reading.Values("dc:title"), TValues{"New title"});
  // Setting the title must leave this dc:title alone, as its namespace is a different one.
  EXPECT_EQ(reading.Values("{urn:not-dublin-core}:title"), TValues{"Unrelated"});
  // The attribute gives way to an element of the Description that held it,
  // named through the prefix rdf:RDF declares.
  EXPECT_EQ(reading.Values("pdf:Producer"), TValues{"New producer"});
  EXPECT_NE(packet.find("<adobepdf:Producer>New producer</adobepdf:Producer>"), std::string::npos) << packet;
}

// A source may have rdf:RDF as its root. The saved packet then has an x:xmpmeta around it, with
// the loaded properties intact.
TEST(XMPLoadTest, BareRDFIsWrappedInXMPMeta) {
  REQUIRE_TOOL("/usr/bin/python3");
  REQUIRE_TOOL("xmllint");
  TVeltranePDFLibraryXMP xmp;
  xmp.LoadFromString(
      "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
      "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
      "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
      "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Kept</rdf:li></rdf:Alt></dc:title>"
      "</rdf:Description></rdf:RDF><?xpacket end=\"w\"?>");
  // The Description has no dc:description yet, so this one has to be created beside the title that
  // was loaded.
  xmp.SetSubject(u"Added");
  const std::string packet = xmp.SaveToString();
  ASSERT_EQ(XmllintErrors(packet), "");
  EXPECT_TRUE(packet.ends_with(Padding() + kEnd));
  const auto reading = ReadPacket(packet);
  EXPECT_EQ(reading.Root, "x:xmpmeta");
  EXPECT_EQ(reading.Values("dc:title"), TValues{"Kept"});
  EXPECT_EQ(reading.Values("dc:description"), TValues{"Added"});
}

// Empty text has two outcomes: for a property the packet lacks it adds nothing, and for one it
// holds it leaves a single element without text.
TEST(XMPLoadTest, EmptyTextEmptiesALoadedValue) {
  REQUIRE_TOOL("/usr/bin/python3");
  TVeltranePDFLibraryXMP xmp;
  xmp.LoadFromString(kForeignPacket);
  const std::string loaded = xmp.SaveToString();
  // The packet holds no description and no modification date: empty text
  // is what it has.
  xmp.SetSubject(u"");
  xmp.SetModDate(u"");
  EXPECT_EQ(xmp.SaveToString(), loaded);
  // What it holds is emptied, as the information dictionary is.
  xmp.SetTitle(u"");
  xmp.SetKeywords(u"");
  xmp.SetAuthor(u"");
  const auto reading = ReadPacket(xmp.SaveToString());
  EXPECT_EQ(reading.Values("dc:title"), TValues{""});
  EXPECT_EQ(reading.Values("pdf:Keywords"), TValues{""});
  // Two dc:creator elements, one of them with two names in its array, come down to one empty
  // value.
  EXPECT_EQ(reading.Values("dc:creator"), TValues{""});
}

// A property may stand in several places: as an attribute and as an element
// of one rdf:Description, in several Descriptions, its namespace declared
// on x:xmpmeta, on the Description or on the element alone. Reading takes
// the first; a new value, empty text too, replaces them all, so that the
// packet never holds two.
TEST(XMPLoadTest, EveryValueOfAPropertyIsReplacedWhereverItStands) {
  REQUIRE_TOOL("/usr/bin/python3");
  REQUIRE_TOOL("xmllint");
  // The opening of a title array, shared by the two dc:title elements in the source.
  const std::string alt = "<rdf:Alt><rdf:li xml:lang=\"x-default\">";
  const std::string source =
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
      "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
      "<rdf:Description rdf:about=\"\" xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\" pdf:Producer=\"First producer\">"
      "<pdf:Producer>Second producer</pdf:Producer></rdf:Description>"
      "<rdf:Description rdf:about=\"\"><dc:title>" +
      alt +
      "First title</rdf:li></rdf:Alt></dc:title></rdf:Description>"
      "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>" +
      alt +
      "Second title</rdf:li></rdf:Alt></dc:title></rdf:Description>"
      "<rdf:Description rdf:about=\"\"><k:Keywords xmlns:k=\"http://ns.adobe.com/pdf/1.3/\">Old keys</k:Keywords>"
      "</rdf:Description>"
      "</rdf:RDF></x:xmpmeta>";
  TVeltranePDFLibraryXMP xmp;
  xmp.LoadFromString(source);
  // The attribute comes before the element of the same rdf:Description.
  EXPECT_EQ(xmp.Producer(), u"First producer");
  EXPECT_EQ(xmp.Title(), u"First title");
  EXPECT_EQ(xmp.Keywords(), u"Old keys");

  xmp.SetProducer(u"New producer");
  xmp.SetTitle(u"New title");
  // The element declares its namespace itself under the prefix k. Emptying it has to find it there
  // and leave one empty value, not add a second element beside it.
  xmp.SetKeywords(u"");
  const std::string packet = xmp.SaveToString();
  ASSERT_EQ(XmllintErrors(packet), "");
  const auto reading = ReadPacket(packet);
  EXPECT_EQ(reading.Values("pdf:Producer"), TValues{"New producer"});
  EXPECT_EQ(reading.Values("dc:title"), TValues{"New title"});
  EXPECT_EQ(reading.Values("pdf:Keywords"), TValues{""});
  // Of the two dc:title elements in two Descriptions only one may be left.
  EXPECT_EQ(reading.ElementsOf("dc"), TValues{"dc:title"});
  // The title stays in the Description that held its first value.
  EXPECT_NE(packet.find("<rdf:Description rdf:about=\"\">\n   <dc:title>"), std::string::npos) << packet;

  // Loaded again, the packet reads as it was set.
  TVeltranePDFLibraryXMP again;
  // The class must also read its own output: with the duplicates gone, the first value found is
  // the one that was set.
  again.LoadFromString(packet);
  EXPECT_EQ(again.Producer(), u"New producer");
  EXPECT_EQ(again.Title(), u"New title");
  EXPECT_EQ(again.Keywords(), u"");
}

TEST(XMPLoadTest, OnlyTheXMLDeclarationIsDropped) {
  REQUIRE_TOOL("xmllint");
  const std::string body =
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
      "<rdf:Description rdf:about=\"\" xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\">"
      "<pdf:Producer>Kept</pdf:Producer></rdf:Description></rdf:RDF></x:xmpmeta>";
  TVeltranePDFLibraryXMP xmp;
  // The line break after the declaration, here a carriage return and a newline, has to go with it,
  // or the packet would not start with the tree.
  xmp.LoadFromString(std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n") + body);
  const std::string packet = xmp.SaveToString();
  EXPECT_TRUE(packet.starts_with("<x:xmpmeta")) << packet;
  EXPECT_NE(packet.find("<pdf:Producer>Kept</pdf:Producer>"), std::string::npos);
  // Without a closing instruction there is no place for padding.
  EXPECT_EQ(packet.find("  \n"), std::string::npos);
  EXPECT_EQ(XmllintErrors(packet), "");

  // Nor is there when the closing instruction comes first.
  xmp.LoadFromString(kEnd + body);
  // The instruction keeps its place before the tree, and the packet starts with it directly, so no
  // padding was put in front.
  EXPECT_TRUE(xmp.SaveToString().starts_with(kEnd + "\n<x:xmpmeta"));
}

TEST(XMPLoadTest, EmptySourceGivesANewPacket) {
  TVeltranePDFLibraryXMP xmp;
  // Gives the object a value first, so that the load has something to discard.
  xmp.SetTitle(u"Gone");
  xmp.LoadFromString("");
  EXPECT_EQ(xmp.Title(), u"");
  EXPECT_EQ(xmp.SaveToString(), TVeltranePDFLibraryXMP().SaveToString());
}

TEST(XMPLoadTest, MalformedUTF8IsReplacedNotPassedOn) {
  REQUIRE_TOOL("/usr/bin/python3");
  REQUIRE_TOOL("xmllint");
  TVeltranePDFLibraryXMP xmp;
  // Byte 0xFF never occurs in UTF-8, and 0x80 only continues a sequence that nothing has begun
  // here. The z also ends the hex escape before it, which a letter from a to f would prolong.
  xmp.LoadFromString(
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
      "<rdf:Description xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\"><pdf:Producer>a\xFFz\x80</pdf:Producer>"
      "</rdf:Description></rdf:RDF></x:xmpmeta>");
  const std::string packet = xmp.SaveToString();
  ASSERT_EQ(XmllintErrors(packet), "");
  // Each bad byte becomes one U+FFFD, the bytes EF BF BD, and the letters around them stay.
  EXPECT_EQ(ReadPacket(packet).Values("pdf:Producer"), TValues{"a\xEF\xBF\xBDz\xEF\xBF\xBD"});
}

// A foreign property nested Levels deep inside an rdf:Description.
std::string NestedPacket(int levels) {
  std::string source =
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
      "<rdf:Description xmlns:e=\"urn:example\"><e:deep>";
  // The end tags follow in a second loop, so the elements lie inside one another and not side by
  // side. The enclosing e:deep is not part of levels.
  for (int i = 0; i < levels; ++i) source += "<e:n>";
  for (int i = 0; i < levels; ++i) source += "</e:n>";
  source += "</e:deep></rdf:Description></rdf:RDF></x:xmpmeta>";
  return source;
}

TEST(XMPLoadTest, NestingUpToTheLimitIsKept) {
  REQUIRE_TOOL("/usr/bin/python3");
  // x:xmpmeta, rdf:RDF, rdf:Description and e:deep take four levels.
  const int levels = TVeltranePDFLibraryXMP::kMaxPacketDepth - 4;
  TVeltranePDFLibraryXMP xmp;
  xmp.LoadFromString(NestedPacket(levels));
  // The e:n elements plus e:deep, which shares their namespace.
  EXPECT_EQ(ReadPacket(xmp.SaveToString()).ElementsOf("{urn:example}").size(), static_cast<size_t>(levels) + 1);
  // One level more and the whole source is refused: the result is a new packet, not the tree cut
  // off at the limit.
  xmp.LoadFromString(NestedPacket(levels + 1));
  EXPECT_EQ(xmp.SaveToString(), TVeltranePDFLibraryXMP().SaveToString());
}

// Each entity holds ten references to the one before, so &a9; stands for ten to the ninth copies
// of the first. Expanding it would exhaust memory long before a size check on the result could
// help.
TEST(XMPLoadTest, EntitiesOfADocumentTypeAreNotExpanded) {
  std::string source = "<!DOCTYPE x:xmpmeta [<!ENTITY a \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\">";
  for (int i = 1; i < 10; ++i) {
    source += "<!ENTITY a";
    source += std::to_string(i);
    source += " \"";
    // The first entity is called a, without a number, so the reference to it cannot be built from
    // i - 1 like the others.
    const std::string reference = i == 1 ? std::string("&a;") : std::string("&a") + std::to_string(i - 1) + ";";
    for (int j = 0; j < 10; ++j) source += reference;
    source += "\">";
  }
  source +=
      "]><x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
      "<rdf:Description xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\"><pdf:Producer>&a9;</pdf:Producer>"
      "</rdf:Description></rdf:RDF></x:xmpmeta>";
  TVeltranePDFLibraryXMP xmp;
  xmp.LoadFromString(source);
  const std::string packet = xmp.SaveToString();
  // The test leaves open what becomes of the rest of the packet: it asks only that the result
  // stays small and holds none of the entity's text.
  EXPECT_LT(packet.size(), 4096u);
  EXPECT_EQ(packet.find("aaaa"), std::string::npos);
}

// Puts the content between the tags as it is, without escaping or checking, so that callers can
// build malformed packets too. There are no xpacket instructions around it.
std::string PacketAround(const std::string& rdfContent) {
  std::string packet =
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">";
  packet += rdfContent;
  packet += "</rdf:RDF></x:xmpmeta>";
  return packet;
}

TEST(XMPLoadTest, PaddingGoesOnlyBeforeTheTrailer) {
  // An end instruction inside the tree is content, not the packet's end.
  TVeltranePDFLibraryXMP xmp;
  // The source has two end instructions, one in the middle of an rdf:Description and one after the
  // tree. Taking the first for the trailer would put the padding inside the content.
  xmp.LoadFromString(kBegin + PacketAround("<rdf:Description>a<?xpacket end=\"w\"?>b</rdf:Description>") + kEnd);
  const std::string packet = xmp.SaveToString();
  EXPECT_EQ(Occurrences(packet, Padding()), 1u);
  EXPECT_TRUE(packet.ends_with(Padding() + kEnd)) << packet;
  TVeltranePDFLibraryXMP again;
  again.LoadFromString(packet);
  // A second round trip must give the same bytes: the padding already there is not added to.
  EXPECT_EQ(again.SaveToString(), packet);
}

// Each source is made when its test runs: the large ones would otherwise
// be built whenever the test binary starts.
struct THostileCase {
  // Becomes the last part of the test's name, so it must be unique in the table and made of
  // letters, digits and underscores, as GoogleTest demands.
  const char* Name;
  // A plain function pointer, which the lambdas in the table convert to because they capture
  // nothing.
  std::string (*Source)();
};

// Each source must be refused as a whole. The cases break XML syntax, its namespace rules, the set
// of characters it permits or a limit of the class, or are XML that is not XMP. Sources with a
// zero byte need care when written: "Binary" passes its length of 6 and "NulByte" appends the
// character separately, since a literal alone would be cut at the zero.
const THostileCase kHostileCases[] = {
    {"Truncated", [] { return std::string("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF"); }},
    {"MismatchedEndTag", [] { return PacketAround("<rdf:Description></rdf:Bag>"); }},
    {"Binary", [] { return std::string("\x00\x01\xFF<\x00>", 6); }},
    {"TextOnly", [] { return std::string("just text"); }},
    {"WrongMetaNamespace",
     [] {
       // The usual prefix on a foreign namespace: the name x:xmpmeta alone does not make a packet.
       return std::string(
           "<x:xmpmeta xmlns:x=\"urn:other\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"/>"
           "</x:xmpmeta>");
     }},
    {"RDFInWrongNamespace",
     [] { return std::string("<rdf:RDF xmlns:rdf=\"urn:not-rdf\"><rdf:Description/></rdf:RDF>"); }},
    {"OtherRoot", [] { return std::string("<html><body>x:xmpmeta</body></html>"); }},
    {"MetaInsideOtherRoot", [] { return std::string("<wrap>") + PacketAround("") + "</wrap>"; }},
    {"UnboundPrefix", [] { return std::string("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF/></x:xmpmeta>"); }},
    {"UndeclaredPrefix", [] { return PacketAround("<rdf:Description xmlns:dc=\"\"/>"); }},
    {"DuplicateAttribute", [] { return PacketAround("<rdf:Description rdf:about=\"\" rdf:about=\"b\"/>"); }},
    {"ForbiddenCharacterReference", [] { return PacketAround("<rdf:Description>&#1;</rdf:Description>"); }},
    {"NulCharacterReference",
     [] {
       // The reference stands in an attribute here, whereas the other character references are in
       // element text.
       return PacketAround("<rdf:Description xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\" pdf:Producer=\"&#0;a\"/>");
     }},
    {"HexCharacterReference", [] { return PacketAround("<rdf:Description>&#x1F;</rdf:Description>"); }},
    {"SurrogateReference", [] { return PacketAround("<rdf:Description>&#xD800;</rdf:Description>"); }},
    {"ForbiddenCharacter", [] { return PacketAround("<rdf:Description>\x02</rdf:Description>"); }},
    {"NulByte", [] { return PacketAround(std::string("<rdf:Description>a") + '\0' + "b</rdf:Description>"); }},
    {"TwoRoots", [] { return PacketAround("") + PacketAround(""); }},
    {"TextAfterRoot", [] { return PacketAround("") + "trailing"; }},
    {"DeeplyNested",
     [] {
       // The tags are balanced, so only the depth is at fault. Code that recursed once per level
       // would need a hundred thousand stack frames.
       std::string inner = "<rdf:Description>";
       for (int i = 0; i < 100000; ++i) inner += "<a>";
       for (int i = 0; i < 100000; ++i) inner += "</a>";
       return PacketAround(inner + "</rdf:Description>");
     }},
    {"Huge",
     [] {
       std::string comment = "<!--";
       // The filling alone reaches kMaxPacketSize, so with the comment marks and the surrounding
       // tags the source is certainly above it.
       comment.append(TVeltranePDFLibraryXMP::kMaxPacketSize, 'x');
       comment += "-->";
       return PacketAround(comment);
     }},
};

class XMPHostileTest : public testing::TestWithParam<THostileCase> {};

// A refused source must leave no trace: the object has to save the same bytes as one just made,
// and it must still work afterwards.
TEST_P(XMPHostileTest, GivesANewPacket) {
  REQUIRE_TOOL("/usr/bin/python3");
  TVeltranePDFLibraryXMP xmp;
  // This value must not survive, even though nothing usable is loaded in its place.
  xmp.SetProducer(u"before");
  xmp.LoadFromString(GetParam().Source());
  EXPECT_EQ(xmp.SaveToString(), TVeltranePDFLibraryXMP().SaveToString());
  // Setting a property on the replaced tree shows that the new packet is complete inside the
  // object and not merely in what it saves.
  xmp.SetTitle(u"After");
  EXPECT_EQ(ReadPacket(xmp.SaveToString()).Values("dc:title"), TValues{"After"});
}

// The generator names each test after its case, so a failure shows which source caused it and not
// just an index.
INSTANTIATE_TEST_SUITE_P(Packets, XMPHostileTest, testing::ValuesIn(kHostileCases),
                         [](const testing::TestParamInfo<THostileCase>& Case) { return Case.param.Name; });

}  // namespace
}  // namespace folio::pdf
