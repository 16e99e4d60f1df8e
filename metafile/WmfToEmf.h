#pragma once
// Windows metafiles (WMF, with or without the 22-byte placeable header)
// turned into enhanced metafiles, so that every consumer reads EMF only.
//
// A WMF that carries the EMF it was made from in its comment escapes (as
// GetWinMetaFileBits writes them) gives that EMF, as SetWinMetaFileBits
// does, when the pieces are whole, the checksum holds and the EMF is sound;
// else its own records are translated.
//
// The picture's frame: a placeable file's box in its units per inch; a
// plain file's first window extent taken as pixels at 96 per inch (a plain
// file without one has no size and is refused). The 16-bit records become
// their EMF twins, object slots become handles (slot n is handle n + 1), the
// 8-bit text is read as Windows-1252 and the bitmap records become
// EMR_STRETCHDIBITS (SETDIBTODEV its twin, EMR_SETDIBITSTODEVICE). Character extra and justification, which EMF text
// records cannot carry, become the text runs' advances, spaced as GDI
// spaces them over the selected font's installed face; of the escapes only
// comments are kept. A record whose framing is wrong ends the translation
// there (what came before stays); a record too short for its fields is left
// out.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace folio::metafile {

// The placeable header's key, little-endian at offset 0.
constexpr uint32_t kPlaceableKey = 0x9AC6CDD7;
constexpr size_t kPlaceableHeaderSize = 22;

// The header of a WMF at the start of Data (after the placeable header
// when there is one) looks right.
bool IsWmf(std::span<const uint8_t> Data);

// The EMF form of a WMF; nothing when Data is no WMF or has no size.
std::optional<std::vector<uint8_t>> WmfToEmf(std::span<const uint8_t> Data);

// The bytes of a BITMAPINFO (header and colour table) at the start of Dib,
// 0 when the header is not one of the known sizes; DIB records of both
// formats split a packed bitmap with it.
uint32_t DibInfoSize(std::span<const uint8_t> Dib);
// The same for a bitmap of colour usage Usage: with DIB_PAL_COLORS (1) its
// colour table holds 16-bit palette indexes.
uint32_t DibInfoSize(std::span<const uint8_t> Dib, uint32_t Usage);

}  // namespace folio::metafile
