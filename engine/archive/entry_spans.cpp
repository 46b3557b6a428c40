#include "engine/archive/entry_spans.h"

#include <algorithm>

#include "engine/archive/archive_file.h"
#include "engine/archive/zip_format.h"

namespace engine {

void CheckSpans(CentralDirectory& directory, std::uint64_t cd_start) {
  std::vector<std::uint32_t> order(directory.entries.size());
  for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  auto& entries = directory.entries;
  auto by_offset = [&](std::uint32_t a, std::uint32_t b) { return entries[a].local_offset < entries[b].local_offset; };
  // Archives almost always list their entries in file order.
  if (!std::is_sorted(order.begin(), order.end(), by_offset)) std::sort(order.begin(), order.end(), by_offset);
  directory.stub_length = order.empty() ? cd_start : entries[order.front()].local_offset;
  std::uint64_t previous_end = 0;
  for (size_t k = 0; k < order.size(); ++k) {
    CentralEntry& entry = entries[order[k]];
    // A lower bound of the entry's span: the local header repeats the name.
    // Entries sharing data (the "zip bomb" shapes) overlap here.
    if (entry.local_offset < previous_end) {
      throw OverlappingEntries(common::kDamagedArchive,
                               "The archive is damaged: entries overlap (" + std::string(entry.name) + ")");
    }
    std::uint64_t end = entry.local_offset + kLocalHeaderSize + entry.name.size() + entry.packed_size;
    if (!entry.header_name().empty()) {
      end = entry.local_offset + kLocalHeaderSize + entry.header_name().size() + entry.packed_size;
    }
    if (end > cd_start) Damaged("an entry runs into the central directory (" + std::string(entry.name) + ")");
    previous_end = end;
    entry.span_limit = k + 1 < order.size() ? entries[order[k + 1]].local_offset : cd_start;
  }
}

}  // namespace engine
