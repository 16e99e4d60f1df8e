#pragma once
// The document's XMP packet: an XML tree that mirrors the standard entries of
// the information dictionary and travels as the catalog's Metadata stream.
//
// Lookups are namespace-aware: an element or attribute is found by the
// namespace its prefix is bound to where it stands, so a packet that uses
// other prefixes for the same schemas is read and edited all the same.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace pugi {
class xml_document;
struct xml_node_struct;
}  // namespace pugi

namespace folio::pdf {

// The namespaces of the packet's schemas.
inline constexpr std::string_view kXMPMetaNamespace = "adobe:ns:meta/";
inline constexpr std::string_view kRDFNamespace = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
inline constexpr std::string_view kDublinCoreNamespace = "http://purl.org/dc/elements/1.1/";
inline constexpr std::string_view kXMPBasicNamespace = "http://ns.adobe.com/xap/1.0/";
inline constexpr std::string_view kAdobePDFNamespace = "http://ns.adobe.com/pdf/1.3/";
inline constexpr std::string_view kPDFAIDNamespace = "http://www.aiim.org/pdfa/ns/id/";

// One property of the packet (element name, schema and form); defined with
// the packet code.
struct TXMPPropertyDef;

// A PDF date as an XMP date: D:YYYYMMDDHHmmSS with the zone Z or +HH'mm'
// becomes YYYY-MM-DDTHH:mm:SS with Z or +HH:mm. Trailing parts may be
// missing (D:2013 gives 2013, a zone without minutes gets ":00"). A value
// that does not start with "D:" and four digits is returned unchanged.
std::u16string PDFDateToXMPDate(std::u16string_view Value);

class TVeltranePDFLibraryXMP {
public:
  // A new packet whose properties are empty.
  TVeltranePDFLibraryXMP();
  ~TVeltranePDFLibraryXMP();
  TVeltranePDFLibraryXMP(const TVeltranePDFLibraryXMP&) = delete;
  TVeltranePDFLibraryXMP& operator=(const TVeltranePDFLibraryXMP&) = delete;

  // Takes Source (UTF-8) as the packet. A bare rdf:RDF is wrapped in
  // x:xmpmeta. Empty text, text that is no well-formed XML, that exceeds the
  // size or depth limits, or whose root is neither x:xmpmeta nor rdf:RDF
  // gives a new packet instead. The eight properties the information
  // dictionary mirrors are read back from the text (the first element of
  // each inside an rdf:Description, the first item of its array), so the
  // packet stays in step when one is set, to empty text too; PDFAID keeps
  // its value.
  void LoadFromString(std::string_view Source);
  // The packet as UTF-8: the tree indented, without XML declaration, with
  // 1024 bytes of padding before the closing xpacket instruction. Empty
  // when there is no XML document.
  std::string SaveToString() const;

  // Each property holds the last value set through it, or read by a load.
  // A setter replaces the property in the packet (moving it to the end of
  // its rdf:Description) unless it already holds exactly that value.
  const std::u16string& Title() const { return FTitle; }
  const std::u16string& Author() const { return FAuthor; }
  const std::u16string& Subject() const { return FSubject; }
  const std::u16string& Keywords() const { return FKeywords; }
  const std::u16string& Creator() const { return FCreator; }
  const std::u16string& Producer() const { return FProducer; }
  // Dates are kept as converted by PDFDateToXMPDate.
  const std::u16string& CreationDate() const { return FCreationDate; }
  const std::u16string& ModDate() const { return FModDate; }
  // Part and conformance level, "1B" for PDF/A-1b.
  const std::u16string& PDFAID() const { return FPDFAID; }

  void SetTitle(std::u16string_view Value);
  void SetAuthor(std::u16string_view Value);
  void SetSubject(std::u16string_view Value);
  void SetKeywords(std::u16string_view Value);
  void SetCreator(std::u16string_view Value);
  void SetProducer(std::u16string_view Value);
  void SetCreationDate(std::u16string_view Value);
  void SetModDate(std::u16string_view Value);
  void SetPDFAID(std::u16string_view Value);

  // True when no XML document could be made; every operation then does
  // nothing and SaveToString answers an empty string.
  bool Error() const { return FError; }

  // Packets beyond these limits are not taken (a new packet replaces them).
  static constexpr size_t kMaxPacketSize = 16 * 1024 * 1024;
  static constexpr int kMaxPacketDepth = 256;
  // The padding before the closing instruction: blanks and one line feed.
  static constexpr size_t kPaddingSize = 1024;

private:
  void ResetDocument();
  void CreatePacket();
  void WriteAllProperties();
  // Parses Source into the document and finds x:xmpmeta and rdf:RDF; false
  // when the text cannot serve as a packet.
  bool AdoptPacket(std::string_view Source);
  void SetProperty(std::u16string& Field, std::u16string_view Value, const TXMPPropertyDef& Property);
  void UpdateProperty(const TXMPPropertyDef& Property, std::u16string_view Value);

  std::unique_ptr<pugi::xml_document> FXMLDoc;
  bool FError = false;
  pugi::xml_node_struct* FXMPNode = nullptr;  // x:xmpmeta, owned by FXMLDoc
  pugi::xml_node_struct* FRDFNode = nullptr;  // rdf:RDF, owned by FXMLDoc
  std::u16string FTitle;
  std::u16string FAuthor;
  std::u16string FSubject;
  std::u16string FKeywords;
  std::u16string FCreator;
  std::u16string FProducer;
  std::u16string FCreationDate;
  std::u16string FModDate;
  std::u16string FPDFAID;
};

}  // namespace folio::pdf
