#pragma once
// XMP packets (RDF in XML) read for metadata queries, in the imaging
// component's query language.
#include <optional>
#include <string>
#include <string_view>

namespace folio::imaging {

// The text value that Path names in the XMP Packet. Path is a list of
// steps, each after a '/': first a property, named "prefix:name" by the
// usual prefix of its namespace (dc, xmp, exif, tiff, photoshop, ...; or
// the prefix the packet declares) or "{wstr=URI}:name"; then, into the
// property's value, an array item "{ulong=N}" (from 0), an alternative by
// its language ("x-default") or a structure's field (a name as above). So
// "/dc:title/x-default", "/dc:creator/{ulong=1}", "/exif:Flash/exif:Fired".
// Nothing where the path names no value, names an array or structure
// itself, or the packet is not well-formed XML.
std::optional<std::string> XmpQueryValue(std::string_view Packet, std::string_view Path);

}  // namespace folio::imaging
