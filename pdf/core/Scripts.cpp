/*
 * Builds JS values for actions and reads them back as text, accepting both the string and the
 * stream form.
 */
#include "pdf/core/Scripts.h"

#include "pdf/core/PageTree.h"
#include "pdf/core/TextStrings.h"

namespace folio::pdf {

TPDFObject* NewScriptValue(TPDFStructure* S, std::u16string_view Script, bool AsString, bool Compress) {
  if (!S) return nullptr;
  if (AsString) return S->NewTextString(Script);
  return NewIndirectObject(S->NewTextStream(Script, Compress));
}

bool SetJavaScriptAction(TPDFDictionary* Action, std::u16string_view Script, bool AsString, bool Compress) {
  TPDFStructure* s = Action ? Action->Owner() : nullptr;
  // Made before any key is deleted, so that a failure leaves Action untouched; a null Action gives
  // a null s, which NewScriptValue answers with null.
  TPDFObject* js = NewScriptValue(s, Script, AsString, Compress);
  if (!js) return false;
  for (const char* key : {"Type", "S", "JS"}) Action->DeleteEntryByKeyName(key);
  Action->Add("Type", s->NewName("Action"));
  Action->Add("S", s->NewName("JavaScript"));
  Action->Add("JS", js);
  return true;
}

std::u16string ScriptText(TPDFObject* Value) {
  // If this yields null, both casts below fail and the result is empty text.
  TPDFObject* js = FollowRef(Value);
  if (auto* text = dynamic_cast<TPDFString*>(js)) return text->AsTextString();
  if (auto* stream = dynamic_cast<TPDFStream*>(js)) {
    std::string decoded;
    if (stream->TryGetDecodedStream(decoded)) return PDFTextStringToWide(decoded);
  }
  return {};
}

}  // namespace folio::pdf
