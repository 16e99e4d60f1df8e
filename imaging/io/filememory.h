#pragma once
// What a reader learnt of a file, kept for the reads of the same file that
// follow: a file of many frames or pages is read once for each (its header,
// then its load), and each read goes straight to its frame through what the
// first one found (a TIFF's directory chain, a GIF's frame starts) instead of
// through the whole file again, which made such a file cost the square of its
// frames. Files are told apart by their FileStateIdentity (name, size and
// modification time); what is kept is shared and never changed.
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace folio::imaging {

template <typename T>
class TFileMemory {
public:
  // Keeps what was learnt of the last MostFiles files, while they hold at
  // most MostBytes (BytesOf tells what one holds); what was learnt last
  // stays whatever its size: the reads of its file follow.
  TFileMemory(size_t MostFiles, size_t MostBytes, size_t (*BytesOf)(const T&))
      : fMostFiles(MostFiles), fMostBytes(MostBytes), fBytesOf(BytesOf) {}

  // What is kept of File, or nullptr.
  std::shared_ptr<const T> Find(const std::string& File) {
    const std::lock_guard<std::mutex> lock(fMutex);
    for (const auto& [name, kept] : fEntries)
      if (name == File) return kept;
    return nullptr;
  }
  void Keep(const std::string& File, std::shared_ptr<const T> Learnt) {
    const std::lock_guard<std::mutex> lock(fMutex);
    fEntries.remove_if([&](const auto& Entry) { return Entry.first == File; });
    fEntries.emplace_front(File, std::move(Learnt));
    const auto bytes = [&] {
      size_t total = 0;
      for (const auto& entry : fEntries) total += fBytesOf(*entry.second);
      return total;
    };
    while (fEntries.size() > 1 && (fEntries.size() > fMostFiles || bytes() > fMostBytes)) fEntries.pop_back();
  }

  // One read of File (empty for a caller's stream, of which nothing is
  // kept): Read is given what is kept of it, or an empty pointer to fill,
  // which is then kept when Worth says it is worth keeping.
  template <typename TRead>
  auto ReadWith(const std::string& File, const TRead& Read, bool (*Worth)(const T&)) {
    if (File.empty()) return Read(nullptr);
    std::shared_ptr<const T> kept = Find(File);
    const bool known = kept != nullptr;
    const auto result = Read(&kept);
    if (!known && kept != nullptr && Worth(*kept)) Keep(File, std::move(kept));
    return result;
  }

private:
  const size_t fMostFiles;
  const size_t fMostBytes;
  size_t (*const fBytesOf)(const T&);
  std::mutex fMutex;
  std::list<std::pair<std::string, std::shared_ptr<const T>>> fEntries;
};

}  // namespace folio::imaging
