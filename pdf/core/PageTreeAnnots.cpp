// Notes with pop-ups, stamps, text markup, file attachments and rich media
// (SVG, Flash, U3D) on the current page, and the page's geospatial
// dictionaries and viewports.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "pdf/core/Buffer.h"
#include "pdf/core/Flate.h"
#include "pdf/core/PageTree.h"
#include "pdf/core/StringUtils.h"
#include "pdf/core/Structure.h"
#include "pdf/core/TextStrings.h"
#include "platform/Codepage.h"

namespace folio::pdf {

namespace {

// One icon a text annotation can show: the name that goes into its Name entry, and the size in
// page units from which AddNoteAnnotation works out the Rect.
struct TNoteIcon {
  const char* Name;
  double Width;
  double Height;
};

// The position in this table is the icon number that callers pass, so the order must not change. A
// number outside the table falls back to entry 0, "Note".
constexpr std::array<TNoteIcon, 7> kNoteIcons = {{{"Note", 20, 24},
                                                  {"Comment", 22, 24},
                                                  {"Help", 22, 24},
                                                  {"Insert", 14, 14},
                                                  {"Key", 26, 16},
                                                  {"NewParagraph", 22, 24},
                                                  {"Paragraph", 22, 24}}};

// StampType indexes this table directly: 3 gives AsIs and 13 gives ForPublicRelease. Reordering
// the names would change the stamp that a given number produces.
constexpr std::array<const char*, 14> kStampNames = {
    "Approved", "Experimental", "NotApproved", "AsIs",      "Expired", "NotForPublicRelease", "Confidential", "Final",
    "Sold",     "Departmental", "ForComment",  "TopSecret", "Draft",   "ForPublicRelease"};

// Indexed by MarkupType - 1, so type 1 is Highlight and type 4 is StrikeOut.
constexpr std::array<const char*, 4> kMarkupSubtypes = {"Highlight", "Underline", "Squiggly", "StrikeOut"};

// Index when it lies in 0 .. Size - 1, else 0.
size_t EntryOrFirst(int32_t Index, size_t Size) {
  return Index >= 0 && static_cast<size_t>(Index) < Size ? static_cast<size_t>(Index) : 0;
}

// The 28 x 28 RGB pixels of the diskette icon: a dark blue body with a grey
// shutter at the top and a white label below.
std::string DisketteIconPixels() {
  // The side length must agree with the /W 28 /H 28 that AddLinkToEmbeddedFile writes for its
  // inline image. At three bytes a pixel the result is 28 * 28 * 3 = 2352 bytes, row by row from
  // the top.
  constexpr int kSize = 28;
  std::string pixels;
  pixels.reserve(kSize * kSize * 3);
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      unsigned char r = 0x1F, g = 0x3A, b = 0x93;  // body
      const bool border = x == 0 || y == 0 || x == kSize - 1 || y == kSize - 1;
      if (border) {
        r = g = b = 0x10;
      } else if (y >= 2 && y <= 9 && x >= 7 && x <= 20) {
        r = g = b = (x >= 15 && x <= 17 && y >= 3 && y <= 8) ? 0x30 : 0xB8;  // shutter and its slot
      } else if (y >= 14 && y <= 25 && x >= 4 && x <= 23) {
        r = g = b = 0xFF;  // label
        // Within the label the multiples of 3 are rows 15, 18, 21 and 24, which gives four grey
        // lines of writing.
        if (y % 3 == 0 && x >= 6 && x <= 21) r = g = b = 0x90;
      }
      pixels.push_back(static_cast<char>(r));
      pixels.push_back(static_cast<char>(g));
      pixels.push_back(static_cast<char>(b));
    }
  }
  return pixels;
}

std::string HexDigitsOf(std::string_view Bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  hex.reserve(Bytes.size() * 2);
  for (char ch : Bytes) {
    // Plain char may be signed, so without this cast a byte such as 0xE9 could turn into a
    // negative index. Here it splits into 14 and 9 and yields "E9".
    const auto c = static_cast<unsigned char>(ch);
    hex.push_back(kDigits[c >> 4]);
    hex.push_back(kDigits[c & 15]);
  }
  return hex;
}

// Windows-1252 bytes as PDFDocEncoding; the five bytes Windows-1252 leaves
// unassigned, having no character, become "?".
std::string AnsiToPDFDocEncoding(std::string_view Bytes) {
  std::string out;
  out.reserve(Bytes.size());
  for (char ch : Bytes) {
    // The byte goes by way of Unicode because the two encodings place some characters differently:
    // the euro sign is 0x80 in Windows-1252 but 0xA0 in PDFDocEncoding. A negative code means
    // there is no equivalent. The output has exactly as many bytes as the input.
    const int code = UnicodeToPDFDocCode(folio::AnsiByteToWide(static_cast<unsigned char>(ch)));
    out.push_back(code >= 0 ? static_cast<char>(code) : '?');
  }
  return out;
}

}  // namespace

// Builds the value for an annotation's AP entry: a normal appearance whose form has the
// annotation's size but no drawing operators, so it paints nothing. The form is made indirect, as
// PDF requires of streams, while the returned dictionary is left for the caller to attach.
TPDFDictionary* TPDFPageTree::NewEmptyAppearance(double W, double H) {
  TPDFStructure* s = FStructure;
  TPDFStream* form = s->NewStream("", false);
  TPDFDictionary* dict = form->Dictionary();
  dict->Add("Type", s->NewName("XObject"));
  dict->Add("Subtype", s->NewName("Form"));
  // With the absolute values the box runs from the origin to a positive corner even for negative
  // sizes: W = -50 and H = 20 give 0 0 50 20.
  dict->Add("BBox", s->NewDoubleArray({0, 0, std::abs(W), std::abs(H)}));
  TPDFDictionary* ap = s->NewDictionary();
  ap->Add("N", NewIndirectObject(form));
  return ap;
}

// The data is read into memory in one piece, so a large attachment costs at least its own size.
// The caller still has to add the dictionary entries and make the stream an indirect object.
TPDFStream* TPDFPageTree::NewCompressedStreamFrom(folio::TStream& Source) {
  return FStructure->NewStream(Source.ReadToEnd(), true);
}

// Creates two annotations that point at each other, the note through Popup and the pop-up through
// Parent. X, Y and PopupX, PopupY are top left corners, and both boxes extend downwards from them.
void TPDFPageTree::AddNoteAnnotation(double X, double Y, int32_t AnnotType, double PopupX, double PopupY,
                                     double PopupWidth, double PopupHeight, std::u16string_view Title,
                                     std::u16string_view Contents, double ColorR, double ColorG, double ColorB,
                                     bool Open) {
  if (!CanAddAnnotation()) return;
  TPDFStructure* s = FStructure;
  TPDFArray* annots = PrepareAnnots();
  // Types from 100 up select the same icons but leave out the modification date. Both 3 and 103
  // give the Insert icon, and only 3 writes M.
  const bool dated = AnnotType < 100;
  const TNoteIcon& icon = kNoteIcons[EntryOrFirst(dated ? AnnotType : AnnotType - 100, kNoteIcons.size())];
  TPDFDictionary* note = s->NewDictionary();
  note->Add("Type", s->NewName("Annot"));
  note->Add("Subtype", s->NewName("Text"));
  if (dated) note->Add("M", s->NewString(CurrentPDFDate()));
  note->Add("Name", s->NewName(icon.Name));
  // The size comes from the icon, not from the caller: Insert (14 x 14) at X = 100, Y = 700 gives
  // 100 686 114 700.
  note->Add("Rect", s->NewDoubleArray({X, Y - icon.Height, X + icon.Width, Y}));
  note->Add("C", s->NewDoubleArray({ColorR, ColorG, ColorB}));
  note->Add("T", s->NewTextString(Title));
  note->Add("Contents", s->NewTextString(Contents));
  // 28 is 4 + 8 + 16, the PDF annotation flags Print, NoZoom and NoRotate: the icon is printed and
  // keeps its size and upright position when the page is zoomed or turned.
  note->Add("F", s->NewNumeric(28));
  TPDFIndRef* noteRef = NewIndirectObject(note);
  // The pop-up needs this reference for its Parent, so without it the method stops before anything
  // has been added to the annotation array.
  if (!noteRef) return;
  TPDFDictionary* popup = s->NewDictionary();
  popup->Add("Type", s->NewName("Annot"));
  popup->Add("Subtype", s->NewName("Popup"));
  popup->Add("Parent", noteRef);
  popup->Add("Rect", s->NewDoubleArray({PopupX, PopupY - PopupHeight, PopupX + PopupWidth, PopupY}));
  popup->Add("F", s->NewNumeric(25));
  popup->Add("Open", s->NewBoolean(Open));
  TPDFIndRef* popupRef = NewIndirectObject(popup);
  note->Add("Popup", popupRef);
  // The array gets references of its own, since noteRef and popupRef already sit in the two
  // dictionaries.
  annots->Add(NewRefTo(note));
  annots->Add(NewRefTo(popup));
}

bool TPDFPageTree::AddStampAnnotation(double X, double Y, double Width, double Height, int32_t StampType,
                                      std::u16string_view Title, std::u16string_view Contents, double ColorR,
                                      double ColorG, double ColorB, int32_t) {
  if (!CanAddAnnotation()) return false;
  TPDFStructure* s = FStructure;
  TPDFArray* annots = PrepareAnnots();
  TPDFDictionary* stamp = s->NewDictionary();
  stamp->Add("Type", s->NewName("Annot"));
  stamp->Add("Subtype", s->NewName("Stamp"));
  stamp->Add("Name", s->NewName(kStampNames[EntryOrFirst(StampType, kStampNames.size())]));
  // These are the top left and bottom right corners; a PDF rectangle may be given by either pair
  // of opposite corners. A 100 x 40 stamp at 50, 700 gives 50 700 150 660.
  stamp->Add("Rect", s->NewDoubleArray({X, Y, X + Width, Y - Height}));
  stamp->Add("C", s->NewDoubleArray({ColorR, ColorG, ColorB}));
  stamp->Add("T", s->NewTextString(Title));
  stamp->Add("Contents", s->NewTextString(Contents));
  stamp->Add("F", s->NewNumeric(4));
  return AppendAnnotation(annots, stamp) != nullptr;
}

void TPDFPageTree::AddTextMarkupAnnotation(double X, double Y, double W, double H, int32_t MarkupType) {
  if (!CanAddAnnotation()) return;
  TPDFStructure* s = FStructure;
  TPDFArray* annots = PrepareAnnots();
  TPDFDictionary* markup = s->NewDictionary();
  markup->Add("Type", s->NewName("Annot"));
  if (MarkupType >= 1 && MarkupType <= 4) markup->Add("Subtype", s->NewName(kMarkupSubtypes[MarkupType - 1]));
  markup->Add("Rect", s->NewDoubleArray({X, Y - H, X + W, Y}));
  // The corners go top left, top right, bottom left, bottom right, a zigzag rather than a walk
  // round the box. Viewers commonly rely on this order, so keep it. For X = 10, Y = 100, W = 50, H
  // = 12 it gives 10 100 60 100 10 88 60 88.
  markup->Add("QuadPoints", s->NewDoubleArray({X, Y, X + W, Y, X, Y - H, X + W, Y - H}));
  markup->Add("C", s->NewDoubleArray({1, 1, 0.22}));
  markup->Add("Border", s->NewIntArray({0, 0, 1}));
  markup->Add("CA", s->NewNumeric(0.8));
  AppendAnnotation(annots, markup);
}

// Shows the icon in one of two ways. Types 0, 3, 4 and 5 leave the drawing to the viewer, by Name
// or by its default icon; the other types get an appearance stream built here, in which type 1
// draws the diskette and type 6 a white square.
void TPDFPageTree::AddLinkToEmbeddedFile(double X, double Y, double W, double H, TPDFIndRef* EFS,
                                         std::u16string_view Title, std::u16string_view Contents, int32_t IconType,
                                         int32_t Transparency) {
  if (!CanAddAnnotation()) return;
  TPDFStructure* s = FStructure;
  TPDFArray* annots = PrepareAnnots();
  TPDFDictionary* annot = s->NewDictionary();
  annot->Add("Type", s->NewName("Annot"));
  annot->Add("Subtype", s->NewName("FileAttachment"));
  annot->Add("Rect", s->NewDoubleArray({X, Y, X + W, Y - H}));
  if (EFS) annot->Add("FS", EFS);
  annot->Add("Contents", s->NewTextString(Contents));
  annot->Add("T", s->NewTextString(Title));
  // Transparency is a percentage, so 0 is fully opaque, 30 gives an opacity of 0.7 and 100 makes
  // the icon invisible.
  const double opacity = 1 - static_cast<double>(Transparency) / 100;
  if (IconType == 0 || IconType == 3 || IconType == 4 || IconType == 5) {
    annot->Add("CA", s->NewNumeric(opacity));
    if (IconType == 3) annot->Add("Name", s->NewName("Graph"));
    if (IconType == 4) annot->Add("Name", s->NewName("Paperclip"));
    if (IconType == 5) annot->Add("Name", s->NewName("Tag"));
  } else {
    const std::string w = FloatToStrPrecRef(opacity, 3);
    // An appearance stream takes its opacity from a graphics state, so the value is set there for
    // both filling (ca) and stroking (CA).
    TPDFIndRef* gs = NewIndirectObject(s->Decode("<</Type/ExtGState/SMask/None/ca " + w + "/CA " + w + ">>"));
    const std::string gsName = "TarnwickGS" + GenerateUniqueID();
    TPDFDictionary* resources = s->NewDictionary();
    // The content below selects the state as /gsName, so it must be registered under that same
    // name in the resources the form receives.
    UseGS(gsName, gs, resources);
    std::string text;
    if (IconType == 1) {
      // The filters are listed in decoding order, the reverse of how the data was made: compressed
      // first, then written as hex. Hex keeps raw bytes that could look like the closing EI out of
      // the content, and ">" marks the end of the hex data. The 10 0 0 10 matrix stretches the
      // unit-square image over the 10 x 10 BBox.
      text = "q /" + gsName + " gs 10 0 0 10 0 0 cm BI /W 28 /H 28 /CS /RGB /BPC 8 /F [ /AHx /Fl ] ID " +
             HexDigitsOf(FlateCompressString(DisketteIconPixels())) + "> EI Q";
    } else if (IconType == 6) {
      text = "q /" + gsName + " gs 1 1 1 rg 0 0 10 10 re f Q";
    }
    // The empty appearance stays unfiltered (see TPDFStream::SetTo).
    TPDFStream* appearance = s->NewStream(text, true);
    TPDFDictionary* dict = appearance->Dictionary();
    dict->Add("Subtype", s->NewName("Form"));
    dict->Add("Resources", resources);
    dict->Add("BBox", s->NewIntArray({0, 0, 10, 10}));
    TPDFDictionary* ap = s->NewDictionary();
    ap->Add("N", NewIndirectObject(appearance));
    annot->Add("AP", ap);
  }
  AppendAnnotation(annots, annot);
}

void TPDFPageTree::AddSVGAnnotation(double X, double Y, double W, double H, folio::TStream& Source,
                                    std::string_view Title, int32_t) {
  if (!CanAddAnnotation()) return;
  TPDFStructure* s = FStructure;
  // A title that starts with the bytes FE FF is already a UTF-16BE PDF text string and is passed
  // through; converting it byte by byte would destroy it. Other titles are taken as Windows-1252.
  const bool unicode =
      Title.size() >= 2 && static_cast<unsigned char>(Title[0]) == 0xFE && static_cast<unsigned char>(Title[1]) == 0xFF;
  const std::string converted = unicode ? std::string(Title) : AnsiToPDFDocEncoding(Title);
  TPDFArray* annots = PrepareAnnots();
  TPDFDictionary* annot = s->NewDictionary();
  annot->Add("Type", s->NewName("Annot"));
  annot->Add("Subtype", s->NewName("SVG"));
  annot->Add("Rect", s->NewDoubleArray({X, Y - H, X + W, Y}));
  annot->Add("T", s->NewString(converted));
  annot->Add("TU", s->NewString(converted));
  // StartResource picks its file by name from the Names list below, so both use the unconverted
  // Title. Changing one without the other would break the lookup.
  annot->Add("StartResource", s->NewString(Title));
  TPDFDictionary* spec = s->NewDictionary();
  // The file specification becomes an indirect object while still empty, so that the Names array
  // can refer to it. Its entries are filled in afterwards through the same pointer.
  TPDFIndRef* specRef = NewIndirectObject(spec);
  TPDFDictionary* resources = s->NewDictionary();
  resources->Add("Names", s->NewArray({s->NewString(Title), specRef}));
  annot->Add("Resources", resources);
  spec->Add("Type", s->NewName("Filespec"));
  spec->Add("F", s->NewString(Title));
  TPDFStream* data = NewCompressedStreamFrom(Source);
  data->Dictionary()->Add("Type", s->NewName("EmbeddedFile"));
  data->Dictionary()->Add("Subtype", s->NewName("image/svg+xml"));
  TPDFDictionary* ef = s->NewDictionary();
  ef->Add("F", NewIndirectObject(data));
  spec->Add("EF", ef);
  annot->Add("F", s->NewNumeric(4));
  annot->Add("H", s->NewName("P"));
  annot->Add("FT", s->NewName("Btn"));
  // 65536 is bit 17 of the PDF field flags, which makes this button field a pushbutton.
  annot->Add("Ff", s->NewNumeric(65536));
  AppendAnnotation(annots, annot);
  annot->Add("AP", NewEmptyAppearance(W, H));
}

// Plays the movie through a chain of objects: the screen annotation's action holds a rendition,
// that holds a media clip, and the clip's D entry leads to the file specification with the
// embedded data.
void TPDFPageTree::AddSWFAnnotation(double X, double Y, double W, double H, folio::TStream& Source,
                                    std::u16string_view Title, std::string_view FileNameString, int32_t Options) {
  if (!CanAddAnnotation()) return;
  TPDFStructure* s = FStructure;
  TPDFArray* annots = PrepareAnnots();
  TPDFDictionary* screen = s->NewDictionary();
  screen->Add("Type", s->NewName("Annot"));
  screen->Add("Subtype", s->NewName("Screen"));
  screen->Add("Rect", s->NewDoubleArray({X, Y - H, X + W, Y}));
  screen->Add("T", s->NewTextString(Title));
  screen->Add("F", s->NewNumeric(4));
  // The screen has to be an indirect object first because the action names it in AN, while the
  // screen in turn refers to the action. Its remaining entries are added after it has joined the
  // page.
  TPDFIndRef* screenRef = AppendAnnotation(annots, screen);
  if (!screenRef) return;
  TPDFDictionary* action = s->NewDictionary();
  action->Add("S", s->NewName("Rendition"));
  action->Add("OP", s->NewNumeric(0));
  action->Add("AN", screenRef);
  TPDFIndRef* actionRef = NewIndirectObject(action);
  screen->Add("A", actionRef);
  if (TPDFIndRef* page = PageRef()) screen->Add("P", page);
  TPDFDictionary* clip = s->NewDictionary();
  clip->Add("Type", s->NewName("MediaClip"));
  clip->Add("S", s->NewName("MCD"));
  clip->Add("N", s->NewString("Media clip for Flash Insert"));
  clip->Add("CT", s->NewString("application/x-shockwave-flash"));
  TPDFDictionary* permissions = s->NewDictionary();
  // Gives the viewer permission to write the media to a temporary file in order to play it.
  permissions->Add("TF", s->NewString("TEMPACCESS"));
  clip->Add("P", permissions);
  TPDFDictionary* rendition = s->NewDictionary();
  rendition->Add("S", s->NewName("MR"));
  rendition->Add("N", s->NewString("Rendition for Flash Insert"));
  rendition->Add("C", clip);
  action->Add("R", rendition);
  TPDFDictionary* triggers = s->NewDictionary();
  // The key decides what starts playback: E when the pointer enters the area, D when the mouse
  // button is pressed there, and PV, for other option values, when the page becomes visible.
  triggers->Add(Options == 1 ? "E" : Options == 2 ? "D" : "PV", NewRefTo(action));
  screen->Add("AA", triggers);
  TPDFDictionary* spec = s->NewDictionary();
  TPDFIndRef* specRef = NewIndirectObject(spec);
  spec->Add("Type", s->NewName("Filespec"));
  spec->Add("F", s->NewString(FileNameString));
  // The size is taken before the stream is read, and it records the uncompressed length, not that
  // of the stored data.
  const int64_t size = Source.GetSize();
  TPDFStream* data = NewCompressedStreamFrom(Source);
  data->Dictionary()->Add("Type", s->NewName("EmbeddedFile"));
  TPDFDictionary* params = s->NewDictionary();
  params->Add("Size", s->NewNumeric(static_cast<double>(size)));
  data->Dictionary()->Add("Params", params);
  data->Dictionary()->Add("Subtype", s->NewName("application/x-shockwave-flash"));
  TPDFDictionary* ef = s->NewDictionary();
  ef->Add("F", NewIndirectObject(data));
  spec->Add("EF", ef);
  clip->Add("D", specRef);
  screen->Add("AP", NewEmptyAppearance(W, H));
}

void TPDFPageTree::AddU3DAnnotation(double X, double Y, double W, double H, folio::TStream& Source, std::string_view,
                                    int32_t Options) {
  if (!CanAddAnnotation()) return;
  TPDFStructure* s = FStructure;
  TPDFArray* annots = PrepareAnnots();
  TPDFDictionary* annot = s->NewDictionary();
  annot->Add("Type", s->NewName("Annot"));
  annot->Add("Subtype", s->NewName("3D"));
  annot->Add("Rect", s->NewDoubleArray({X, Y - H, X + W, Y}));
  annot->Add("Border", s->NewIntArray({0, 0, 0}));
  annot->Add("F", s->NewNumeric(4));
  // Activates the model when its page is opened, and keeps it instantiated after it is
  // deactivated.
  annot->Add("3DA", s->Decode("<</A/PO/DIS/I>>"));
  // Only the lowest bit of Options counts: 1 and 3 make the model interactive, 0 and 2 do not.
  annot->Add("3DI", s->NewBoolean((Options & 1) != 0));
  TPDFStream* model = NewCompressedStreamFrom(Source);
  model->Dictionary()->Add("Type", s->NewName("3D"));
  model->Dictionary()->Add("Subtype", s->NewName("U3D"));
  annot->Add("3DD", NewIndirectObject(model));
  AppendAnnotation(annots, annot);
  annot->Add("AP", NewEmptyAppearance(W, H));
}

// -------------------------------------------------- geospatial dictionaries

bool TPDFPageTree::AddLGIDict(std::string_view DictContent) {
  if (!CanAddAnnotation()) return false;
  TPDFDictionary* dict = nullptr;
  try {
    dict = dynamic_cast<TPDFDictionary*>(FStructure->Decode(DictContent));
  } catch (...) {
    return false;  // text that does not parse
  }
  // Text that parses to something else, such as an array or a number, is refused before the page
  // is touched.
  if (!dict) return false;
  TPDFIndRef* ref = NewIndirectObject(dict);
  if (!ref) return false;
  TPDFObject* current = FPageDict->FindValueByKeyName("LGIDict", true);
  if (auto* list = dynamic_cast<TPDFArray*>(current)) {
    for (int32_t i = 0; i < list->Count(); ++i) {
      auto* entry = dynamic_cast<TPDFDictionary*>(list->GetItem(i));
      // Dictionaries stored directly in the array are turned into indirect objects, so that the
      // list holds them the same way as the new entry. Items that are references already are left
      // alone.
      if (!entry || entry->IsIndirect()) continue;
      if (TPDFIndRef* entryRef = NewIndirectObject(entry)) list->Replace(i, entryRef);
    }
    list->Add(ref);
  } else if (auto* single = dynamic_cast<TPDFDictionary*>(current)) {
    // The lone dictionary gets its reference before the old entry is deleted, because that entry
    // is how the page reaches it. It stays at index 0 and the new one becomes index 1.
    TPDFObject* first = single->IsIndirect() ? NewRefTo(single) : NewIndirectObject(single);
    FPageDict->DeleteEntryByKeyName("LGIDict");
    FPageDict->Add("LGIDict", FStructure->NewArray({first, ref}));
  } else {
    FPageDict->DeleteEntryByKeyName("LGIDict");
    FPageDict->Add("LGIDict", FStructure->NewArray({ref}));
  }
  return true;
}

bool TPDFPageTree::DeleteLGIDict(int32_t Index) {
  if (!FPageDict) return false;
  TPDFObject* current = FPageDict->FindValueByKeyName("LGIDict", true);
  if (auto* list = dynamic_cast<TPDFArray*>(current)) {
    // Removing the last remaining entry drops the whole key, so no empty array is left on the
    // page.
    if (Index == 0 && list->Count() == 1) {
      FPageDict->DeleteEntryByKeyName("LGIDict");
      return true;
    }
    if (Index < 0 || Index >= list->Count()) return false;
    list->Delete(Index);
    return true;
  }
  // A lone dictionary counts as a list of one, so index 0 is the only one that can be deleted.
  if (dynamic_cast<TPDFDictionary*>(current) && Index == 0) {
    FPageDict->DeleteEntryByKeyName("LGIDict");
    return true;
  }
  return false;
}

// Returns the dictionary written out as PDF text, or an empty string when the page has no such
// entry or the item is not a dictionary.
std::string TPDFPageTree::GetLGIDictContent(int32_t Index) {
  if (!FPageDict) return {};
  TPDFObject* current = FPageDict->FindValueByKeyName("LGIDict", true);
  if (auto* list = dynamic_cast<TPDFArray*>(current)) {
    auto* entry = dynamic_cast<TPDFDictionary*>(FollowRef(list->GetItem(Index)));
    return entry ? entry->Output() : std::string();
  }
  if (auto* single = dynamic_cast<TPDFDictionary*>(current)) return single->Output();
  return {};
}

// Treats a lone dictionary as one entry, in line with how DeleteLGIDict numbers them.
int32_t TPDFPageTree::GetLGIDictCount() {
  if (!FPageDict) return 0;
  TPDFObject* current = FPageDict->FindValueByKeyName("LGIDict", true);
  if (auto* list = dynamic_cast<TPDFArray*>(current)) return list->Count();
  return dynamic_cast<TPDFDictionary*>(current) ? 1 : 0;
}

int32_t TPDFPageTree::GetViewPortCount() {
  auto* list = FollowedValue<TPDFArray>(FPageDict, "VP");
  return list ? list->Count() : 0;
}

// Follows a reference in the VP array to the dictionary itself. The result is null if the page has
// no such array or the item is of another type.
TPDFDictionary* TPDFPageTree::GetViewPort(int32_t Index) {
  auto* list = FollowedValue<TPDFArray>(FPageDict, "VP");
  return list ? dynamic_cast<TPDFDictionary*>(FollowRef(list->GetItem(Index))) : nullptr;
}

}  // namespace folio::pdf
