/*
 * Checks the document's descriptive data: the information dictionary, the XMP packet that mirrors
 * its standard entries, text stored in the catalog, the trailer ID and the MarkInfo flag. SetInfo
 * writes the dictionary and, for the mirrored keys, the XMP object; saving then puts that object's
 * text into the catalog's Metadata stream, so the tests save before they read the packet back.
 * SetRawInfo bypasses the packet. Results are checked on the objects in memory and, for saved
 * files, through outside readers, with some input built by hand to look like another writer's
 * work.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "pdf/core/Document.h"
#include "pdf/core/Flate.h"
#include "pdf/core/TextStrings.h"
#include "pdf/core/XMP.h"
#include "platform/Files.h"
#include "tests/support/TestSupport.h"

namespace folio::pdf::xmp_oracle {
// With the packet tests (XMPTest.cpp): the packet read by Python's
// ElementTree, and xmllint's verdict.
std::vector<std::pair<std::string, std::string>> PacketProperties(const std::string& packet);
std::string XmllintErrors(const std::string& packet);
}  // namespace folio::pdf::xmp_oracle

namespace folio::pdf {
namespace {

using folio::test::RunCommand;
using folio::test::ShellQuote;
using folio::test::TTempDir;
using TValues = std::vector<std::string>;

using folio::test::Wide;

// Keeps every match in packet order, so a property written twice gives two values and fails the
// comparison with a one-item list.
TValues PacketValues(const std::string& packet, const std::string& name) {
  TValues values;
  for (const auto& [key, value] : xmp_oracle::PacketProperties(packet)) {
    if (key == name) values.push_back(value);
  }
  return values;
}

// pdfinfo's "Key: value" lines.
std::map<std::string, std::string> PdfinfoFields(const std::string& output) {
  std::map<std::string, std::string> fields;
  // The key may hold only letters and spaces, so the split falls at the first colon and a value
  // such as 2013-05-08T12:00:00+02 keeps its own colons. A line without a space after that colon
  // is skipped.
  static const std::regex line("^([A-Za-z ]+):[ ]+(.*)$");
  size_t start = 0;
  while (start < output.size()) {
    size_t end = output.find('\n', start);
    // The last line may lack its newline; start then ends up one past the size and the loop stops.
    if (end == std::string::npos) end = output.size();
    std::smatch match;
    // The match holds iterators into this string, so it has to be a named variable that outlives
    // the regex call.
    const std::string text = output.substr(start, end - start);
    if (std::regex_match(text, match, line)) fields[match[1]] = match[2];
    start = end + 1;
  }
  return fields;
}

// Gives null when the entry is missing or is not a stream; a reference is followed first.
TPDFStream* MetadataStream(TPDFDocument& doc) {
  return dynamic_cast<TPDFStream*>(doc.GetRootDict()->FindValueByKeyName("Metadata", true));
}

// A stream in the catalog's Metadata entry with these dictionary entries.
TPDFStream* AddMetadataStream(TPDFDocument& doc, const std::string& data, const std::string& dictionary) {
  // The bytes are stored as given, so data compressed beforehand needs its Filter named in the
  // dictionary text. Text that does not decode to a dictionary adds no entries.
  TPDFStream* stream = doc.Structure()->NewStream(data, false);
  auto* parsed = dynamic_cast<TPDFDictionary*>(doc.Structure()->Decode(dictionary));
  if (parsed) stream->Dictionary()->AddDict(parsed);
  doc.GetRootDict()->Add("Metadata", doc.NewObjRef(stream));
  return stream;
}

// Only the Encrypt entry is added and nothing is enciphered, which is enough to change the answer
// of GetEncrypted. The ASSERT returns from this helper alone, so the calling test would go on
// after a failure.
void MarkEncrypted(TPDFDocument& doc) {
  TPDFDictionary* encrypt = doc.Structure()->NewDictionary();
  encrypt->Add("Filter", doc.Structure()->NewName("Standard"));
  doc.Trailer()->Add("Encrypt", encrypt);
  ASSERT_NE(doc.GetEncrypted(), TPDFEncrypted::peDecrypted);
}

// Accented Latin letters, parentheses, which delimit strings in PDF syntax, and an ampersand and
// angle brackets, which XML has to escape.
const std::u16string kTitle = u"Gr\u00FC\u00DFe (\u00E0 la carte) & <more>";
// Cyrillic lies outside PDF's one-byte text encoding, so this text needs a Unicode form in the
// dictionary.
const std::u16string kSubject = u"\u0421\u044A\u0435\u0448\u044C \u0436\u0435 \u0435\u0449\u0451";
const std::u16string kAuthor = u"\u5C71\u7530\u592A\u90CE \u674E\u56DB";
// The three symbols lie above U+FFFF and take two UTF-16 units each, which have to be joined into
// one four-byte UTF-8 sequence.
const std::u16string kKeywords = u"\U0001D11E \U00020B9F \U0001F600 keys";

TEST(DocumentInfo, InformationReachesTheReadersAndThePacket) {
  REQUIRE_TOOL("pdfinfo");
  REQUIRE_TOOL("qpdf");
  REQUIRE_TOOL("xmllint");
  REQUIRE_TOOL("/usr/bin/python3");
  REQUIRE_TOOL("exiftool");
  TTempDir dir;
  TPDFDocument doc;
  doc.CreateBlank();
  doc.SetInfo("Title", kTitle);
  doc.SetInfo("Subject", kSubject);
  doc.SetInfo("Author", kAuthor);
  doc.SetInfo("Keywords", kKeywords);
  doc.SetInfo("Creator", u"Folioforge");
  doc.SetInfo("Producer", u"Folioforge engine");
  // One date has an offset and the other has Z. The offset +02'00' comes back as +02 from pdfinfo
  // and as +02:00 from the packet.
  doc.SetInfo("CreationDate", u"D:20130508120000+02'00'");
  doc.SetInfo("ModDate", u"D:20130509153000Z");
  const auto path = dir / "info.pdf";
  ASSERT_TRUE(doc.SaveToFile(Wide(path)));

  const auto check = RunCommand(std::string("qpdf --check ") + ShellQuote(path.string()), true);
  EXPECT_EQ(check.ExitCode, 0) << check.Output;
  EXPECT_EQ(check.Output.find("WARNING"), std::string::npos) << check.Output;

  const auto info = RunCommand(std::string("pdfinfo -enc UTF-8 -isodates ") + ShellQuote(path.string()));
  ASSERT_EQ(info.ExitCode, 0);
  // Not const, because operator[] inserts: a field pdfinfo did not print reads as empty and fails
  // its comparison.
  auto fields = PdfinfoFields(info.Output);
  EXPECT_EQ(fields["Title"], WideToUTF8(kTitle));
  EXPECT_EQ(fields["Subject"], WideToUTF8(kSubject));
  EXPECT_EQ(fields["Author"], WideToUTF8(kAuthor));
  EXPECT_EQ(fields["Keywords"], WideToUTF8(kKeywords));
  EXPECT_EQ(fields["Creator"], "Folioforge");
  EXPECT_EQ(fields["Producer"], "Folioforge engine");
  EXPECT_EQ(fields["CreationDate"], "2013-05-08T12:00:00+02");
  EXPECT_EQ(fields["ModDate"], "2013-05-09T15:30:00Z");
  EXPECT_EQ(fields["Metadata Stream"], "yes");

  const auto meta = RunCommand(std::string("pdfinfo -meta ") + ShellQuote(path.string()));
  ASSERT_EQ(meta.ExitCode, 0);
  const std::string& packet = meta.Output;
  EXPECT_EQ(xmp_oracle::XmllintErrors(packet), "");
  // The names differ between the two places: Subject goes to dc:description, Author to dc:creator
  // and Creator to xmp:CreatorTool.
  EXPECT_EQ(PacketValues(packet, "dc:title"), TValues{WideToUTF8(kTitle)});
  EXPECT_EQ(PacketValues(packet, "dc:description"), TValues{WideToUTF8(kSubject)});
  EXPECT_EQ(PacketValues(packet, "dc:creator"), TValues{WideToUTF8(kAuthor)});
  EXPECT_EQ(PacketValues(packet, "pdf:Keywords"), TValues{WideToUTF8(kKeywords)});
  EXPECT_EQ(PacketValues(packet, "xmp:CreatorTool"), TValues{"Folioforge"});
  EXPECT_EQ(PacketValues(packet, "pdf:Producer"), TValues{"Folioforge engine"});
  EXPECT_EQ(PacketValues(packet, "xmp:CreateDate"), TValues{"2013-05-08T12:00:00+02:00"});
  EXPECT_EQ(PacketValues(packet, "xmp:ModifyDate"), TValues{"2013-05-09T15:30:00Z"});

  // exiftool reads both places in the file and finds them alike. Its PDF
  // side splits Keywords into words and decodes surrogate pairs one unit
  // at a time, so Keywords are compared on the XMP side only.
  const auto exif =
      RunCommand(std::string("exiftool -s -s -s -PDF:Title -XMP:Title -PDF:Subject -XMP:Description -PDF:Author "
                             "-XMP:Creator -XMP:Keywords ") +
                 ShellQuote(path.string()));
  ASSERT_EQ(exif.ExitCode, 0);
  std::string expected;
  // With three -s options exiftool prints bare values in the order asked for, so each of these
  // texts is expected twice, first from the dictionary and then from the packet. A tag missing on
  // one side would shorten the output and fail the comparison.
  for (const std::u16string* value : {&kTitle, &kSubject, &kAuthor}) {
    expected += WideToUTF8(*value) + "\n" + WideToUTF8(*value) + "\n";
  }
  EXPECT_EQ(exif.Output, expected + WideToUTF8(kKeywords) + "\n");
}

TEST(DocumentInfo, ThePacketIsOneUncompressedMetadataStream) {
  TPDFDocument doc;
  doc.CreateBlank();
  doc.SetInfo("Title", u"First");
  ASSERT_FALSE(doc.SaveToString().empty());
  TPDFStream* stream = MetadataStream(doc);
  ASSERT_NE(stream, nullptr);
  // The entry itself must be a reference, since a PDF stream has to be an indirect object.
  EXPECT_NE(dynamic_cast<TPDFIndRef*>(doc.GetRootDict()->FindValueByKeyName("Metadata")), nullptr);
  EXPECT_EQ(stream->Dictionary()->StringValue("Type"), "Metadata");
  EXPECT_EQ(stream->Dictionary()->StringValue("Subtype"), "XML");
  EXPECT_EQ(stream->Dictionary()->FindIndexByKeyName("Filter"), -1);
  EXPECT_EQ(stream->Dictionary()->IntValue("Length"), static_cast<int32_t>(stream->Stream().size()));
  EXPECT_EQ(doc.GetMetadata(), doc.XMP->SaveToString());
  // 1023 spaces and a newline pad the packet before its closing instruction, which leaves room to
  // edit it in place.
  EXPECT_TRUE(stream->Stream().ends_with(std::string(1023, ' ') + "\n<?xpacket end=\"w\"?>"));

  // Later saves refresh the same stream.
  const int32_t objects = doc.GetObjCount();
  doc.SetInfo("Title", u"Second");
  const std::string file = doc.SaveToString();
  EXPECT_EQ(MetadataStream(doc), stream);
  // An unchanged object count shows that the second save made no extra stream.
  EXPECT_EQ(doc.GetObjCount(), objects);
  EXPECT_NE(file.find("Second"), std::string::npos);
  EXPECT_EQ(file.find("First"), std::string::npos);
}

TEST(DocumentInfo, ANewBlankDocumentForgetsThePreviousPacket) {
  TPDFDocument doc;
  doc.CreateBlank();
  doc.SetInfo("Title", u"Old secret title");
  // Without this the search after the second CreateBlank would prove nothing, as the title might
  // never have appeared in the file as plain text.
  ASSERT_NE(doc.SaveToString().find("Old secret title"), std::string::npos);
  doc.CreateBlank();
  const std::string file = doc.SaveToString();
  ASSERT_FALSE(file.empty());
  EXPECT_EQ(file.find("Old secret title"), std::string::npos);
  EXPECT_EQ(MetadataStream(doc), nullptr);
}

TEST(DocumentInfo, SameInstantForCreationAndModification) {
  REQUIRE_TOOL("/usr/bin/python3");
  TPDFDocument doc;
  doc.CreateBlank();
  doc.SetInfo("CreationDate", u"D:20130508120000+02'00'");
  // Equal dates must still give two properties, one for each entry.
  doc.SetInfo("ModDate", u"D:20130508120000+02'00'");
  doc.SaveToString();
  const std::string packet = doc.GetMetadata();
  EXPECT_EQ(PacketValues(packet, "xmp:CreateDate"), TValues{"2013-05-08T12:00:00+02:00"});
  EXPECT_EQ(PacketValues(packet, "xmp:ModifyDate"), TValues{"2013-05-08T12:00:00+02:00"});
}

TEST(DocumentInfo, OnlyTheEightStandardKeysAreMirrored) {
  TPDFDocument doc;
  doc.CreateBlank();
  doc.SetInfo("Trapped", u"False");
  doc.SetInfo("Custom", u"Value");
  ASSERT_NE(doc.XMP, nullptr);
  // Neither key has a counterpart in the packet, so the packet must equal that of a newly made XMP
  // object. Trapped is left out just like a custom key.
  EXPECT_EQ(doc.XMP->SaveToString(), TVeltranePDFLibraryXMP().SaveToString());
  EXPECT_EQ(doc.GetInfo("Custom"), u"Value");
}

TEST(DocumentInfo, SetInfoStartsFromTheDocumentsPacket) {
  REQUIRE_TOOL("/usr/bin/python3");
  TPDFDocument doc;
  doc.CreateBlank();
  AddMetadataStream(
      doc,
      FlateCompressString(
          "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
          "<rdf:Description rdf:about=\"\" xmlns:photoshop=\"http://ns.adobe.com/photoshop/1.0/\">"
          "<photoshop:City>Lyon</photoshop:City></rdf:Description></rdf:RDF></x:xmpmeta>"),
      "<< /Type /Metadata /Subtype /XML /Filter /FlateDecode >>");
  // The first SetInfo has to inflate and parse the packet already in the document and change the
  // title in it; starting from a blank packet would lose the City property.
  doc.SetInfo("Title", u"New title");
  doc.SaveToString();
  const std::string packet = doc.GetMetadata();
  EXPECT_EQ(PacketValues(packet, "{http://ns.adobe.com/photoshop/1.0/}:City"), TValues{"Lyon"});
  EXPECT_EQ(PacketValues(packet, "dc:title"), TValues{"New title"});
  // The stream was compressed before and is written back plain, so a Filter left behind would make
  // readers inflate plain text.
  EXPECT_EQ(MetadataStream(doc)->Dictionary()->FindIndexByKeyName("Filter"), -1);
}

// How a packet from another writer holds its values: every simple
// property an element or an attribute of its rdf:Description, each
// namespace declared on the Description that uses it or further out.
enum class TPacketShape { Elements, Attributes, OuterNamespaces };

// Name serves as the suffix of the test's name and as the text PrintTo shows.
struct TPacketShapeCase {
  const char* Name;
  TPacketShape Shape;
};

// googletest finds this overload through the namespace of its argument, so it has to stay beside
// the type. Without it a failing case would be shown as raw bytes.
void PrintTo(const TPacketShapeCase& Case, std::ostream* Out) { *Out << Case.Name; }

// A file from another writer whose information dictionary and packet hold
// the same old values, its dc:creator an rdf:Seq as such writers keep it.
std::string FileWithOldInformation(TPacketShape Shape) {
  const std::string dc = "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"";
  const std::string xmp = "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"";
  const std::string pdf = "xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\"";
  const bool outer = Shape == TPacketShape::OuterNamespaces;
  // Gives the declaration with a leading space, or nothing when an outer element already carries
  // it.
  const auto own = [outer](const std::string& Declaration) { return outer ? std::string() : " " + Declaration; };
  // The simple properties of one Description.
  const auto simple = [Shape, &own](const std::string& Declaration,
                                    const std::vector<std::pair<std::string, std::string>>& Values) {
    std::string text = "  <rdf:Description rdf:about=\"\"" + own(Declaration);
    // In this shape the values sit in attributes and the Description closes itself. Title,
    // description and creator are not built here and stay elements in every shape, because they
    // hold rdf containers.
    if (Shape == TPacketShape::Attributes) {
      for (const auto& [name, value] : Values) text += " " + name + "=\"" + value + "\"";
      return text + "/>\n";
    }
    text += ">\n";
    for (const auto& [name, value] : Values) text += "   <" + name + ">" + value + "</" + name + ">\n";
    return text + "  </rdf:Description>\n";
  };
  // With OuterNamespaces, dc and xmp are declared on x:xmpmeta and pdf on rdf:RDF, so code that
  // looks for a declaration on the Description alone would miss them.
  const std::string packet =
      "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" x:xmptk=\"Other Toolkit 2.0\"" +
      (outer ? " " + dc + " " + xmp : std::string()) +
      ">\n"
      " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"" +
      (outer ? " " + pdf : std::string()) + ">\n  <rdf:Description rdf:about=\"\"" + own(dc) +
      ">\n"
      "   <dc:format>application/pdf</dc:format>\n"
      "   <dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Old title</rdf:li></rdf:Alt></dc:title>\n"
      "   <dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">Old subject</rdf:li></rdf:Alt></dc:description>\n"
      "   <dc:creator><rdf:Seq><rdf:li>Old author</rdf:li></rdf:Seq></dc:creator>\n"
      "  </rdf:Description>\n" +
      simple(xmp, {{"xmp:CreatorTool", "Old creator"},
                   {"xmp:CreateDate", "2001-02-03T04:05:06Z"},
                   {"xmp:ModifyDate", "2001-02-03T04:05:06Z"}}) +
      simple(pdf, {{"pdf:Keywords", "Old keywords"}, {"pdf:Producer", "Old producer"}}) +
      " </rdf:RDF>\n"
      "</x:xmpmeta>\n"
      "<?xpacket end=\"w\"?>";
  // The objects are numbered by their place in the list, from 1: the information dictionary is 4
  // and the packet 5, as the catalog and the Info entry refer to them. Inserting an object earlier
  // in the list means changing these references.
  return folio::test::HandMadePDF(
      {"<< /Type /Catalog /Pages 2 0 R /Metadata 5 0 R >>", "<< /Type /Pages /Kids [ 3 0 R ] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [ 0 0 200 200 ] >>",
       "<< /Title (Old title) /Subject (Old subject) /Author (Old author) /Keywords (Old keywords) "
       "/Creator (Old creator) /Producer (Old producer) /CreationDate (D:20010203040506Z) "
       "/ModDate (D:20010203040506Z) >>",
       folio::test::HandMadeStream("/Type /Metadata /Subtype /XML", packet)},
      "/Info 4 0 R");
}

// exiftool's reading of every XMP value of File, duplicates included
// (-a), one "Tag: value" line each.
std::string ExiftoolXMP(const std::filesystem::path& File) {
  const auto run = RunCommand(std::string("exiftool -a -s -XMP:all ") + ShellQuote(File.string()));
  // EXPECT rather than ASSERT, as a fatal check cannot be used in a function that returns a value.
  EXPECT_EQ(run.ExitCode, 0) << run.Output;
  return run.Output;
}

// The values exiftool gives for Tag.
TValues ExiftoolValues(const std::string& Output, const std::string& Tag) {
  TValues values;
  // Only spaces may stand between the tag and the colon, so Creator does not also pick up
  // CreatorTool. Tag goes into the pattern unescaped and should therefore be plain letters.
  const std::regex line("^" + Tag + " *: (.*)$");
  std::istringstream lines(Output);
  for (std::string text; std::getline(lines, text);) {
    std::smatch match;
    if (std::regex_match(text, match, line)) values.push_back(match[1]);
  }
  return values;
}

class DocumentInfoPacketShapes : public testing::TestWithParam<TPacketShapeCase> {};

// Setting the mirrored entries of a loaded file, to empty text too, sets
// them in its packet, whatever the packet's shape, as exiftool reads the
// packet beside the dictionary pdfinfo reads: one value each, the new one;
// what else the packet holds stays.
TEST_P(DocumentInfoPacketShapes, SettingTheInformationSetsTheLoadedPacket) {
  REQUIRE_TOOL("exiftool");
  REQUIRE_TOOL("pdfinfo");
  TTempDir dir;
  const auto before = dir / "before.pdf", emptied = dir / "emptied.pdf", changed = dir / "changed.pdf";
  folio::test::WriteFileBytes(before, FileWithOldInformation(GetParam().Shape));
  const std::string oldPacket = ExiftoolXMP(before);
  // These guard the starting point: if exiftool could not read this shape, finding no old value
  // later would mean nothing.
  ASSERT_EQ(ExiftoolValues(oldPacket, "Producer"), TValues{"Old producer"}) << oldPacket;
  ASSERT_EQ(ExiftoolValues(oldPacket, "Keywords"), TValues{"Old keywords"}) << oldPacket;
  // ModDate is left out, so the test below looks only at how many ModifyDate values there are, not
  // at what they say.
  const char* keys[] = {"Title", "Subject", "Author", "Keywords", "Creator", "Producer", "CreationDate"};

  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromFile(Wide(before), u""), TTWKLoadResult::lrOkay);
  for (const char* key : keys) doc.SetInfo(key, u"");
  ASSERT_TRUE(doc.SaveToFile(Wide(emptied)));
  const std::string packet = ExiftoolXMP(emptied);
  // The old texts share the word Old, so one search covers them all, while the toolkit name does
  // not contain it. The old dates are not covered by this search.
  EXPECT_EQ(packet.find("Old"), std::string::npos) << packet;
  EXPECT_NE(packet.find("Other Toolkit 2.0"), std::string::npos) << packet;
  EXPECT_EQ(ExiftoolValues(packet, "ModifyDate").size(), 1u) << packet;
  const auto info = RunCommand(std::string("pdfinfo ") + ShellQuote(emptied.string()));
  ASSERT_EQ(info.ExitCode, 0);
  EXPECT_EQ(info.Output.find("Old"), std::string::npos) << info.Output;

  // Loading into the same object again starts from the old values, so this round replaces text
  // instead of filling the emptied entries.
  ASSERT_EQ(doc.LoadFromFile(Wide(before), u""), TTWKLoadResult::lrOkay);
  for (const char* key : keys) doc.SetInfo(key, UTF8ToWide(std::string("New ") + key));
  ASSERT_TRUE(doc.SaveToFile(Wide(changed)));
  const std::string newPacket = ExiftoolXMP(changed);
  EXPECT_EQ(newPacket.find("Old"), std::string::npos) << newPacket;
  // Each value names the information key it was set under, so a mix-up would show: Creator must
  // read New Author and CreatorTool must read New Creator. CreationDate was given text that is no
  // date, and its result is not compared here.
  const std::pair<const char*, const char*> tags[] = {{"Title", "New Title"},         {"Description", "New Subject"},
                                                      {"Creator", "New Author"},      {"Keywords", "New Keywords"},
                                                      {"CreatorTool", "New Creator"}, {"Producer", "New Producer"}};
  for (const auto& [tag, value] : tags) EXPECT_EQ(ExiftoolValues(newPacket, tag), TValues{value}) << newPacket;
}

INSTANTIATE_TEST_SUITE_P(Shapes, DocumentInfoPacketShapes,
                         testing::Values(TPacketShapeCase{"elements", TPacketShape::Elements},
                                         TPacketShapeCase{"attributes", TPacketShape::Attributes},
                                         TPacketShapeCase{"outerNamespaces", TPacketShape::OuterNamespaces}),
                         [](const testing::TestParamInfo<TPacketShapeCase>& Info) {
                           // googletest accepts only letters, digits and underscores in these
                           // names, and they must be unique within the suite.
                           return std::string(Info.param.Name);
                         });

TEST(DocumentInfo, APacketWithoutXMPMetaIsReplacedAtTheFirstSetInfo) {
  REQUIRE_TOOL("/usr/bin/python3");
  TPDFDocument doc;
  doc.CreateBlank();
  AddMetadataStream(doc, "<foo><bar/></foo>", "<< /Type /Metadata /Subtype /XML >>");
  // The old packet is well-formed XML but has no xmpmeta element, so nothing of it is kept. The
  // dc:format value checked below was never set here and comes with the new packet.
  doc.SetInfo("Title", u"T");
  doc.SaveToString();
  const std::string packet = doc.GetMetadata();
  EXPECT_EQ(packet.find("<foo"), std::string::npos);
  EXPECT_EQ(PacketValues(packet, "dc:title"), TValues{"T"});
  EXPECT_EQ(PacketValues(packet, "dc:format"), TValues{"application/pdf"});
}

TEST(DocumentInfo, AnUntouchedPacketIsSavedAsItWas) {
  TPDFDocument doc;
  doc.CreateBlank();
  const std::string compressed = FlateCompressString("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>");
  TPDFStream* stream = AddMetadataStream(doc, compressed, "<< /Type /Metadata /Subtype /XML /Filter /FlateDecode >>");
  doc.SetRawInfo("Title", "raw");  // the raw setter leaves the packet alone
  doc.SaveToString();
  // No XMP object was made, so saving has nothing to write into the stream, and the compressed
  // bytes stay as they are together with their Filter.
  EXPECT_EQ(doc.XMP, nullptr);
  EXPECT_EQ(stream->Stream(), compressed);
  EXPECT_EQ(stream->Dictionary()->StringValue("Filter"), "FlateDecode");
}

// Dictionary is the text of the stream's entries, and Read says whether GetMetadata should return
// the stream's data or empty text.
struct TMetadataCase {
  const char* Name;
  const char* Dictionary;
  bool Read;
};

class DocumentMetadataTest : public testing::TestWithParam<TMetadataCase> {};

TEST_P(DocumentMetadataTest, GetMetadataWantsTypeAndSubtype) {
  TPDFDocument doc;
  doc.CreateBlank();
  AddMetadataStream(doc, "<packet/>", GetParam().Dictionary);
  EXPECT_EQ(doc.GetMetadata(), GetParam().Read ? "<packet/>" : "");
}

// The key SubType is accepted beside Subtype, but both values have to be names with exactly these
// letters; strings with the same content do not count.
INSTANTIATE_TEST_SUITE_P(Dictionaries, DocumentMetadataTest,
                         testing::Values(TMetadataCase{"TypeAndSubtype", "<< /Type /Metadata /Subtype /XML >>", true},
                                         TMetadataCase{"MisspeltSubType", "<< /Type /Metadata /SubType /XML >>", true},
                                         TMetadataCase{"NoType", "<< /Subtype /XML >>", false},
                                         TMetadataCase{"OtherSubtype", "<< /Type /Metadata /Subtype /XMP >>", false},
                                         TMetadataCase{"StringsNotNames", "<< /Type (Metadata) /Subtype (XML) >>",
                                                       false}),
                         [](const testing::TestParamInfo<TMetadataCase>& Case) { return Case.param.Name; });

TEST(DocumentInfo, SetMetadataReplacesWhatIsNoStream) {
  TPDFDocument doc;
  doc.CreateBlank();
  // A plain dictionary cannot hold the packet, so SetMetadata has to put a new stream in its
  // place.
  doc.GetRootDict()->Add("Metadata", doc.Structure()->NewDictionary());
  doc.SetMetadata("<a/>");
  ASSERT_NE(MetadataStream(doc), nullptr);
  EXPECT_EQ(doc.GetMetadata(), "<a/>");

  // A filtered stream becomes plain, parameters included.
  TPDFStream* stream =
      AddMetadataStream(doc, FlateCompressString("old"), "<< /Filter /FlateDecode /DecodeParms << /Predictor 12 >> >>");
  // Here the existing stream is reused. DecodeParms has to go along with Filter, since it
  // describes a decoding that no longer takes place.
  doc.SetMetadata("<b/>");
  EXPECT_EQ(MetadataStream(doc), stream);
  EXPECT_EQ(stream->Stream(), "<b/>");
  EXPECT_EQ(stream->Dictionary()->FindIndexByKeyName("Filter"), -1);
  EXPECT_EQ(stream->Dictionary()->FindIndexByKeyName("DecodeParms"), -1);
  EXPECT_EQ(doc.GetMetadata(), "<b/>");
}

TEST(DocumentInfo, AnEncryptedDocumentGetsNoNewPacket) {
  TPDFDocument doc;
  doc.CreateBlank();
  // Lang and Keep are stored before the document is marked, because the setters used for them
  // afterwards are expected to change nothing.
  doc.GetRootDict()->Add("Lang", doc.Structure()->NewString("en"));
  doc.SetRawInfo("Keep", "kept");
  MarkEncrypted(doc);

  // SetInfo still changes the dictionary of an encrypted document, only without making a packet.
  // The four calls after it must have no effect; the empty Lang, for one, would otherwise delete
  // the entry.
  doc.SetInfo("Title", u"Still stored");
  doc.SetRawCatalogInfo("Lang", "", TPDFStorageMode::smString);
  doc.SetRawCatalogInfo("Custom", "value", TPDFStorageMode::smStream);
  doc.RemoveInfo("Keep");
  doc.SetMetadata("<a/>");
  const std::string file = doc.SaveToString();
  ASSERT_FALSE(file.empty());
  EXPECT_EQ(file.find("Metadata"), std::string::npos);
  EXPECT_EQ(doc.GetInfo("Title"), u"Still stored");
  EXPECT_EQ(doc.GetRawInfo("Keep"), "kept");
  EXPECT_EQ(doc.GetRawCatalogInfo("Lang"), "en");
  EXPECT_EQ(doc.GetRootDict()->FindIndexByKeyName("Custom"), -1);
}

TEST(DocumentInfo, InfoDictIsMadeWhenMissingOrWrong) {
  TPDFDocument doc;
  doc.CreateBlank();
  doc.Trailer()->Add("Info", doc.Structure()->NewName("Wrong"));
  // A name stands where the dictionary belongs. InfoDict replaces it with an indirect dictionary,
  // and a second call must return that same one rather than make another.
  TPDFDictionary* info = doc.InfoDict();
  ASSERT_NE(info, nullptr);
  EXPECT_TRUE(info->IsIndirect());
  EXPECT_EQ(doc.Trailer()->FindValueByKeyName("Info", true), info);
  EXPECT_EQ(doc.InfoDict(), info);

  doc.Trailer()->DeleteEntryByKeyName("Info");
  // Even reading a value makes the missing dictionary, so this getter can change the trailer.
  EXPECT_EQ(doc.GetRawInfo("Title"), "");
  EXPECT_NE(doc.Trailer()->FindValueByKeyName("Info", true), nullptr);
}

TEST(DocumentInfo, RawValuesKeepTheirObjects) {
  TPDFDocument doc;
  doc.CreateBlank();
  TPDFStructure& s = *doc.Structure();
  TPDFDictionary* info = doc.InfoDict();
  TPDFString* shared = s.NewString("old", TPDFStringMode::smHex);
  info->Add("Shared", doc.NewObjRef(shared));
  TPDFStream* stream = s.NewStream(std::string_view("streamed"), true);
  info->Add("Streamed", doc.NewObjRef(stream));

  EXPECT_EQ(doc.GetRawInfo("Streamed"), "streamed");
  EXPECT_EQ(doc.GetRawInfo("Shared"), "old");
  // An existing string is changed in place: it keeps its hex form and stays behind its reference,
  // and the stream mode asked for has no effect.
  doc.SetRawInfo("Shared", "new", TPDFStorageMode::smStream);
  EXPECT_EQ(shared->AsString(), "new");
  EXPECT_EQ(shared->StringMode, TPDFStringMode::smHex);
  EXPECT_NE(dynamic_cast<TPDFIndRef*>(info->FindValueByKeyName("Shared")), nullptr);

  // A stream is not reused. It is emptied and loses its Filter, and the entry becomes a direct
  // string, again in spite of the stream mode.
  doc.SetRawInfo("Streamed", "literal", TPDFStorageMode::smStream);
  EXPECT_EQ(stream->Stream(), "");
  EXPECT_EQ(stream->Dictionary()->FindIndexByKeyName("Filter"), -1);
  EXPECT_NE(dynamic_cast<TPDFString*>(info->FindValueByKeyName("Streamed")), nullptr);
  EXPECT_EQ(doc.GetRawInfo("Streamed"), "literal");

  info->Add("Number", s.NewNumeric(5));
  EXPECT_EQ(doc.GetRawInfo("Number"), "");
  doc.SetInfo("Number", u"\u263A text");
  // FEFF marks UTF-16BE; then 263A is the symbol, 0020 the space and 0074 0065 0078 0074 the word
  // itself. The number that stood in the entry is replaced.
  EXPECT_EQ(doc.GetRawInfo("Number"), folio::test::BytesOfHex("FEFF263A0020007400650078 0074"));
  EXPECT_EQ(doc.GetInfo("Number"), u"\u263A text");
}

TEST(DocumentInfo, RemoveInfoEmptiesStreamsAndDeletes) {
  TPDFDocument doc;
  doc.CreateBlank();
  TPDFStream* stream = doc.Structure()->NewStream(std::string_view("data"), false);
  doc.InfoDict()->Add("Streamed", doc.NewObjRef(stream));
  doc.SetRawInfo("Plain", "x");
  // Deleting the entry alone would leave the data in the stream object, so that has to be emptied
  // as well. Removing a key that is not there does nothing.
  doc.RemoveInfo("Streamed");
  doc.RemoveInfo("Plain");
  doc.RemoveInfo("Missing");
  EXPECT_EQ(stream->Stream(), "");
  EXPECT_EQ(doc.InfoDict()->Count(), 0);
}

// InfoKeys is the expected answer: the custom keys in the order they were set, each in quotes,
// with commas between them.
struct TKeysCase {
  const char* Name;
  std::vector<const char*> Keys;
  const char* InfoKeys;
};

class DocumentInfoKeysTest : public testing::TestWithParam<TKeysCase> {};

TEST_P(DocumentInfoKeysTest, ListsTheCustomKeys) {
  TPDFDocument doc;
  doc.CreateBlank();
  for (const char* key : GetParam().Keys) doc.SetRawInfo(key, "v");
  EXPECT_EQ(doc.GetInfoKeys(), GetParam().InfoKeys);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, DocumentInfoKeysTest,
    testing::Values(TKeysCase{"StandardAndCustom", {"Title", "Foo", "Bar"}, "\"Foo\",\"Bar\""},
                    TKeysCase{"OnlyStandard", {"Author", "ModDate", "Producer"}, ""}, TKeysCase{"None", {}, ""},
                    // The beginning of a standard key counts as standard; a key
                    // that only ends one ("Date") does not.
                    TKeysCase{"PartsOfStandardKeys", {"Tit", "Auth", "Date", "Title"}, "\"Date\""},
                    TKeysCase{"LongerThanStandard", {"Titles", "Trapped"}, "\"Titles\",\"Trapped\""}),
    [](const testing::TestParamInfo<TKeysCase>& Case) { return Case.param.Name; });

TEST(DocumentInfo, CatalogKeysKeepTheTrailingComma) {
  TPDFDocument doc;
  doc.CreateBlank();
  EXPECT_EQ(doc.GetCatalogKeys(), "");
  // Lang counts as a standard key, so only Custom is listed. Unlike the answer of GetInfoKeys,
  // this list has a comma after its last key too.
  doc.SetRawCatalogInfo("Pag", "a", TPDFStorageMode::smString);
  doc.SetRawCatalogInfo("Lang", "en", TPDFStorageMode::smString);
  doc.SetRawCatalogInfo("Custom", "b", TPDFStorageMode::smStream);
  EXPECT_EQ(doc.GetCatalogKeys(), "\"Custom\",");  // "Pag" begins a standard key
}

class DocumentCatalogModeTest : public testing::TestWithParam<TPDFStorageMode> {};

TEST_P(DocumentCatalogModeTest, StoresAndDeletes) {
  TPDFDocument doc;
  doc.CreateBlank();
  const TPDFStorageMode mode = GetParam();
  const std::u16string text = u"Caf\u00E9 \u6F22\u5B57";
  doc.SetCatalogInfo("Note", text, mode);
  EXPECT_EQ(doc.GetCatalogInfo("Note"), text);
  // The first lookup gives the entry as stored and the second what a reference leads to, so the
  // two together tell a direct string from a stream behind a reference.
  TPDFObject* direct = doc.GetRootDict()->FindValueByKeyName("Note");
  TPDFObject* value = doc.GetRootDict()->FindValueByKeyName("Note", true);
  if (mode == TPDFStorageMode::smString) {
    EXPECT_NE(dynamic_cast<TPDFString*>(direct), nullptr);
  } else {
    EXPECT_NE(dynamic_cast<TPDFIndRef*>(direct), nullptr);
    auto* stream = dynamic_cast<TPDFStream*>(value);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->Dictionary()->StringValue("Filter"),
              mode == TPDFStorageMode::smCompressedStream ? "FlateDecode" : "");
    // A second value goes into the same stream.
    doc.SetRawCatalogInfo("Note", "second", mode);
    EXPECT_EQ(doc.GetRootDict()->FindValueByKeyName("Note", true), stream);
    EXPECT_EQ(doc.GetRawCatalogInfo("Note"), "second");
  }
  // Storing empty text removes the entry, whichever mode is passed.
  doc.SetRawCatalogInfo("Note", "", mode);
  EXPECT_EQ(doc.GetRootDict()->FindIndexByKeyName("Note"), -1);
}

INSTANTIATE_TEST_SUITE_P(Modes, DocumentCatalogModeTest,
                         testing::Values(TPDFStorageMode::smString, TPDFStorageMode::smStream,
                                         TPDFStorageMode::smCompressedStream));

TEST(DocumentInfo, AStringModeReplacesACatalogStream) {
  TPDFDocument doc;
  doc.CreateBlank();
  doc.SetRawCatalogInfo("Note", "streamed", TPDFStorageMode::smStream);
  auto* stream = dynamic_cast<TPDFStream*>(doc.GetRootDict()->FindValueByKeyName("Note", true));
  ASSERT_NE(stream, nullptr);
  doc.SetRawCatalogInfo("Note", "literal", TPDFStorageMode::smString);
  // The old stream is emptied too, so the replaced text does not stay behind in an object the
  // catalog no longer refers to.
  EXPECT_EQ(stream->Stream(), "");
  EXPECT_NE(dynamic_cast<TPDFString*>(doc.GetRootDict()->FindValueByKeyName("Note")), nullptr);
  EXPECT_EQ(doc.GetRawCatalogInfo("Note"), "literal");
}

TEST(DocumentInfo, DocIDIsTheTrailersIDMadeWhenMissing) {
  TPDFDocument doc;
  doc.CreateBlank();
  // The second argument picks the form: 1 gives 32 upper-case hex digits, 0 the 16 bytes
  // themselves.
  const std::string hex = doc.GetDocID(0, 1);
  EXPECT_TRUE(std::regex_match(hex, std::regex("[0-9A-F]{32}"))) << hex;
  const std::string bytes = doc.GetDocID(0, 0);
  ASSERT_EQ(bytes.size(), 16u);
  std::string upper = folio::test::HexOf(bytes);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(upper, hex);
  // Both strings of a new ID are equal, and the indexes 2 and -1, outside the pair, give empty
  // text.
  EXPECT_EQ(doc.GetDocID(1, 1), hex);
  EXPECT_EQ(doc.GetDocID(2, 1), "");
  EXPECT_EQ(doc.GetDocID(-1, 1), "");

  // Missing, or no array: a new ID of two equal strings.
  TPDFObject* const noArray = doc.Structure()->NewName("X");
  // Null stands for a missing ID. The cast gives both items of the braced list the same type,
  // which the loop needs to deduce it.
  for (TPDFObject* wrong : {static_cast<TPDFObject*>(nullptr), noArray}) {
    doc.Trailer()->DeleteEntryByKeyName("ID");
    if (wrong) doc.Trailer()->Add("ID", wrong);
    const std::string made = doc.GetDocID(0, 1);
    EXPECT_TRUE(std::regex_match(made, std::regex("[0-9A-F]{32}"))) << made;
    EXPECT_NE(made, hex);
    auto* id = dynamic_cast<TPDFArray*>(doc.Trailer()->FindValueByKeyName("ID"));
    ASSERT_NE(id, nullptr);
    ASSERT_EQ(id->Count(), 2);
    EXPECT_EQ(id->Output(), std::string("[ <") + made + "> <" + made + "> ]");
  }

  // An item that is no string gives nothing.
  doc.Trailer()->Add("ID", doc.Structure()->NewIntArray({1, 2}));
  EXPECT_EQ(doc.GetDocID(0, 1), "");
}

TEST(DocumentInfo, MarkInfoIsADirectDictionary) {
  TPDFDocument doc;
  doc.CreateBlank();
  // A number stands in the entry, so the first SetMarkInfo has to replace it with a dictionary.
  // The second call must change Marked in that same dictionary, and the lookups do not follow
  // references, so it has to sit in the catalog directly.
  doc.GetRootDict()->Add("MarkInfo", doc.Structure()->NewNumeric(3));
  doc.SetMarkInfo(true);
  auto* markInfo = dynamic_cast<TPDFDictionary*>(doc.GetRootDict()->FindValueByKeyName("MarkInfo"));
  ASSERT_NE(markInfo, nullptr);
  EXPECT_EQ(markInfo->Output(), "<<\n/Marked true\n>>\n");
  doc.SetMarkInfo(false);
  EXPECT_EQ(doc.GetRootDict()->FindValueByKeyName("MarkInfo"), markInfo);
  EXPECT_EQ(markInfo->Output(), "<<\n/Marked false\n>>\n");
}

}  // namespace
}  // namespace folio::pdf
