#pragma once
// Fixtures of the direct-access tests, made once per test binary by outside
// tools: plain files of Ghostscript, img2pdf, pdftocairo and pdfTeX, qpdf's object
// streams and linearisation, and qpdf's encryption of every revision.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pdf/core/Structure.h"
#include "pdf/direct/SmartDocument.h"
#include "pdf/direct/SmartReader.h"
#include "platform/Files.h"
#include "platform/Stream.h"
#include "tests/support/TestSupport.h"

namespace folio::test {

// A path quoted for the shell.
inline std::string Quoted(const std::filesystem::path& Path) { return ShellQuote(Path.string()); }

// The text of an object with every dictionary's entries in key order, as
// qpdf shows them.
inline std::string KeyOrdered(const folio::pdf::TPDFObject* Obj) {
  using folio::pdf::TPDFArray;
  using folio::pdf::TPDFDictionary;
  if (!Obj) return "nil";
  if (Obj->SpyType == 'D') {
    std::vector<std::pair<std::string, std::string>> entries;
    for (const auto& entry : static_cast<const TPDFDictionary*>(Obj)->Entries) {
      entries.emplace_back(entry.Key->Name(), KeyOrdered(entry.Value));
    }
    std::sort(entries.begin(), entries.end());
    std::string text = "<<";
    for (const auto& [key, value] : entries) text += Cat("/", key, " ", value, " ");
    return text + ">>";
  }
  if (Obj->SpyType == 'A') {
    std::string text = "[";
    for (const folio::pdf::TPDFObject* item : static_cast<const TPDFArray*>(Obj)->Items) text += KeyOrdered(item) + " ";
    return text + "]";
  }
  return Obj->Output();
}

// The data of a cross-reference stream of widths 1 4 2: each row's type,
// second and third field, big-endian.
template <class TRows>
std::string XRefStreamRowBytes(const TRows& Rows) {
  std::string data;
  for (const auto& [type, second, third] : Rows) {
    data.push_back(static_cast<char>(type));
    for (int shift = 24; shift >= 0; shift -= 8) data.push_back(static_cast<char>((second >> shift) & 0xFF));
    data.push_back(static_cast<char>((third >> 8) & 0xFF));
    data.push_back(static_cast<char>(third & 0xFF));
  }
  return data;
}

// A direct-access document over bytes in memory.
struct TDocOver {
  explicit TDocOver(std::string Bytes, const std::u16string& Password = u"")
      : Stream(std::move(Bytes)), Link(Stream, Password) {}
  folio::TMemoryStream Stream;
  folio::pdf::TSmartPDFLink Link;
  folio::pdf::TSmartPDFDocument& Doc() { return *Link.Doc(); }
};

// A made file and the passwords qpdf gave it ("" for a plain one).
struct TDirectFixture {
  std::string Name;
  std::filesystem::path Path;
  std::string User;
  std::string Owner;
  int Revision = 0;
};

class TDirectFixtures {
public:
  // The fixtures, made at the first call; empty when a tool failed (the
  // caller's REQUIRE_TOOL checks name the missing one).
  static const TDirectFixtures& Get() {
    static const TDirectFixtures fixtures;
    return fixtures;
  }
  // Ghostscript (two pages of text and a filled box), img2pdf (one JPEG),
  // pdftocairo's rewrite, qpdf's object streams and linearisation, pdfTeX
  // (40 pages in a nested page tree).
  std::vector<TDirectFixture> Plain;
  // qpdf's R2, R3, V4 RC4, AES-128 (also with cleartext metadata), R5 and
  // R6, passwords "user" and "owner"; some with object streams.
  std::vector<TDirectFixture> Encrypted;
  const std::filesystem::path& Folder() const { return FDir.Path(); }
  std::filesystem::path PlainPath(const std::string& Name) const { return FDir / (Name + ".pdf"); }

private:
  TDirectFixtures() {
    // Each tool run makes Outputs from Inputs, file names in the fixture
    // folder (kept in the tool cache, where the test run has one).
    const auto run = [&](const std::string& Command, std::initializer_list<const char*> Inputs,
                         std::initializer_list<const char*> Outputs) {
      std::vector<std::filesystem::path> inputs, outputs;
      for (const char* name : Inputs) inputs.push_back(FDir / name);
      for (const char* name : Outputs) outputs.push_back(FDir / name);
      return RunCachedCommand("cd " + ShellQuote(FDir.Path().string()) + " && " + Command + " >/dev/null 2>&1", inputs,
                              outputs)
                 .ExitCode == 0;
    };
    WriteFileBytes(FDir / "text.ps",
                   "/Helvetica findfont 24 scalefont setfont\n"
                   "72 700 moveto (Hello direct access one) show\n"
                   "0.2 0.5 0.8 setrgbcolor 72 400 200 100 rectfill showpage\n"
                   "/Helvetica findfont 24 scalefont setfont\n"
                   "72 700 moveto (Second page text) show showpage\n");
    // pdfTeX: 40 pages under a page tree of nested nodes, objects in object
    // streams, a cross-reference stream.
    WriteFileBytes(FDir / "latex.tex",
                   "\\documentclass{article}\\begin{document}\n"
                   "\\count1=0 \\loop\\advance\\count1 by 1 Page \\the\\count1\\newpage\\ifnum\\count1<40\\repeat\n"
                   "\\end{document}\n");
    const bool made = run("gs -q -sDEVICE=pdfwrite -o gs.pdf text.ps", {"text.ps"}, {"gs.pdf"}) &&
                      run("convert -size 120x80 gradient:red-blue picture.jpg", {}, {"picture.jpg"}) &&
                      run("img2pdf picture.jpg -o img.pdf", {"picture.jpg"}, {"img.pdf"}) &&
                      run("pdftocairo -pdf gs.pdf cairo.pdf", {"gs.pdf"}, {"cairo.pdf"}) &&
                      run("qpdf --object-streams=generate gs.pdf objstm.pdf", {"gs.pdf"}, {"objstm.pdf"}) &&
                      run("qpdf --linearize img.pdf linearized.pdf", {"img.pdf"}, {"linearized.pdf"}) &&
                      run("pdflatex -interaction=batchmode latex.tex", {"latex.tex"}, {"latex.pdf"});
    if (!made) return;
    for (const char* name : {"gs", "img", "cairo", "objstm", "linearized", "latex"}) {
      Plain.push_back({name, PlainPath(name), "", "", 0});
    }
    struct TEncryption {
      const char* Name;
      const char* Arguments;
      int Revision;
    };
    static constexpr TEncryption kEncryptions[] = {
        {"r2", "--allow-weak-crypto --encrypt user owner 40 --", 2},
        {"r3", "--allow-weak-crypto --encrypt user owner 128 --use-aes=n --", 3},
        {"r4rc4", "--allow-weak-crypto --encrypt user owner 128 --force-V4 --use-aes=n --", 4},
        {"r4aes", "--encrypt user owner 128 --use-aes=y -- --object-streams=generate", 4},
        {"r4aesmeta", "--encrypt user owner 128 --use-aes=y --cleartext-metadata --", 4},
        {"r5", "--encrypt user owner 256 --force-R5 --", 5},
        {"r6", "--encrypt user owner 256 -- --object-streams=generate", 6},
    };
    for (const TEncryption& e : kEncryptions) {
      const std::string file = std::string(e.Name) + ".pdf";
      if (!run(Cat("qpdf ", e.Arguments, " gs.pdf ", file), {"gs.pdf"}, {file.c_str()})) return;
      Encrypted.push_back({e.Name, FDir / file, "user", "owner", e.Revision});
    }
  }

  TTempDir FDir;
};

// A reader over a file's bytes held in memory.
struct TReaderOver {
  explicit TReaderOver(std::string Bytes) : Stream(std::move(Bytes)), Reader(Stream) {}
  folio::TMemoryStream Stream;
  folio::pdf::TSmartPDFReader Reader;
};

// Text as our serialiser writes it once parsed.
inline std::string Written(std::string_view Text) {
  folio::pdf::TPDFStructure structure;
  return structure.Decode(Text)->Output();
}

// qpdf's permission lines, by the words it prints.
inline std::map<std::string, bool> QpdfPermissions(const std::filesystem::path& File) {
  const std::string shown =
      RunCommand(Cat("qpdf --password=owner --show-encryption ", ShellQuote(File.string()))).Output;
  std::map<std::string, bool> permissions;
  for (const char* key :
       {"extract for accessibility", "extract for any purpose", "print low resolution", "print high resolution",
        "modify document assembly", "modify forms", "modify annotations", "modify other"}) {
    const size_t at = shown.find(Cat(key, ": "));
    if (at != std::string::npos) permissions[key] = shown.compare(at + std::strlen(key) + 2, 7, "allowed") == 0;
  }
  return permissions;
}

// The bytes of Base64 text (as qpdf's JSON gives a stream's data).
inline std::string FromBase64(std::string_view Text) {
  static constexpr std::string_view kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string bytes;
  uint32_t bits = 0;
  int count = 0;
  for (const char c : Text) {
    const size_t digit = kDigits.find(c);
    if (digit == std::string_view::npos) continue;
    bits = (bits << 6) | static_cast<uint32_t>(digit);
    if ((count += 6) >= 8) {
      count -= 8;
      bytes.push_back(static_cast<char>((bits >> count) & 0xFF));
    }
  }
  return bytes;
}

// What qpdf reads of a file (deciphered with Password), by "N G": the raw
// data of every stream, those of them that are cross-reference streams
// (which qpdf never deciphers), and the objects that are no stream.
struct TQpdfObjects {
  std::map<std::string, std::string> Streams;
  std::set<std::string> CrossReferenceStreams;
  std::set<std::string> Others;
  // qpdf read the file, and (Clean) without a warning.
  bool Read = false;
  bool Clean = false;
};
inline TQpdfObjects QpdfObjects(const std::filesystem::path& File, const std::string& Password = "") {
  TQpdfObjects objects;
  const TRunResult run = RunCommand(Cat("qpdf --password=", ShellQuote(Password),
                                        " --json=2 --json-key=qpdf --json-stream-data=inline --decode-level=none ",
                                        ShellQuote(File.string()), " 2>/dev/null"));
  // qpdf ends with 3 when it warned of the damage it read past.
  objects.Read = run.ExitCode == 0 || run.ExitCode == 3;
  objects.Clean = run.ExitCode == 0;
  const std::string& json = run.Output;
  for (size_t at = json.find("\"obj:"); at != std::string::npos; at = json.find("\"obj:", at + 1)) {
    const size_t numbers = at + 5;
    const size_t end = json.find(" R\"", numbers);
    const size_t kind = json.find('"', json.find('{', end) + 1);
    if (end == std::string::npos || kind == std::string::npos) break;
    const std::string name = json.substr(numbers, end - numbers);
    if (json.compare(kind, 8, "\"stream\"") != 0) {
      objects.Others.insert(name);
      continue;
    }
    const size_t data = json.find("\"data\": \"", kind);
    if (data == std::string::npos) break;
    const size_t from = data + 9;
    const size_t to = json.find('"', from);
    objects.Streams[name] = FromBase64(std::string_view(json).substr(from, to - from));
    const size_t dict = json.find("\"dict\": {", to);
    if (dict != std::string::npos && json.find("\"/Type\": \"/XRef\"", dict) < json.find("\"obj:", dict)) {
      objects.CrossReferenceStreams.insert(name);
    }
  }
  return objects;
}

inline std::unique_ptr<TReaderOver> ReaderOfFile(const std::filesystem::path& Path) {
  return std::make_unique<TReaderOver>(ReadFileBytes(Path));
}

}  // namespace folio::test
