#pragma once
// JavaScript as actions store it: the "JS" entry is a text string, or a
// reference to a stream holding the script as a text string.
#include <string>
#include <string_view>

#include "pdf/core/Structure.h"

namespace folio::pdf {

// The JS value for Script: a text string when AsString, otherwise a
// reference to a new text stream (Flate-compressed when Compress)
// registered as a new indirect object of S. Nil when S cannot number new
// objects.
TPDFObject* NewScriptValue(TPDFStructure* S, std::u16string_view Script, bool AsString, bool Compress);
// Sets Type /Action, S /JavaScript and JS in Action, replacing earlier
// values of those keys; false (Action unchanged) when no JS value could be
// made.
bool SetJavaScriptAction(TPDFDictionary* Action, std::u16string_view Script, bool AsString, bool Compress);
// The script of a JS value (a reference followed): a string's text, a
// stream's decoded data read as a text string; empty for anything else or
// a stream that cannot be decoded.
std::u16string ScriptText(TPDFObject* Value);

}  // namespace folio::pdf
