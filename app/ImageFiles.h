#pragma once
// The image files the list takes: the extensions of the formats the image
// layer reads (what the Add Image dialog offers) and, for a file the list
// does not take, why, in words for the user.
#include <optional>
#include <string>
#include <vector>

namespace folio::app {

// The extensions of the format table's readable rows, lower case, without
// the dot, in table order, each once.
std::vector<std::string> ReadableImageExtensions();

// Nothing when the image list takes the file: its content and its extension
// agree on a format the image layer reads. Otherwise why not: the system's
// reason when the file cannot be examined or opened, a folder, an extension
// that names no format read, an empty file, a BigTIFF, content of no format
// read, or content of another format than the extension names.
std::optional<std::u16string> WhyImageFileIsRefused(const std::u16string& Path);

// Why the file cannot be read at all: the system's reason when it cannot be
// examined, opened or read ("No such file or directory", "Permission
// denied"), or "it is a folder"; nothing when its first bytes read, so that
// what is wrong lies in its content.
std::optional<std::u16string> WhyFileCannotBeRead(const std::u16string& Path);

// A file the list did not take, and why.
struct TRefusedFile {
  std::u16string Path;
  std::u16string Reason;
};

// What the window says of the files it did not take: how many, and which
// and why for the first few ("2 files were not added: "a.png": ...");
// empty when there are none.
std::u16string DescribeRefusedFiles(const std::vector<TRefusedFile>& Files);

}  // namespace folio::app
