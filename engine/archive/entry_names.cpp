#include "engine/archive/entry_names.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "common/path_text.h"
#include "engine/archive/name_code_page.h"

namespace engine {

namespace {

// What a name's bytes need before they can stand as the entry's name.
struct NameBytes {
  bool ascii = true;     // no byte above 0x7F
  bool controls = false; // a byte that may start a control (common::ControlLength)
};

NameBytes Inspect(std::string_view raw) {
  unsigned char all = 0;
  bool controls = false;
  for (unsigned char c : raw) {
    all |= c;
    controls |= c < 0x20 || c == 0x7F || c == 0xC2 || c == 0xE2;
  }
  return {all < 0x80, controls};
}

// Tabs and line feeds would reach the file system and break every line-based
// listing, and overrides would show "rlo<U+202E>txt.exe" as "rloexe.txt":
// each control becomes "_", on disk and in the list alike.
void ReplaceControls(std::string& name) {
  if (Inspect(name).controls) name = common::ControlsReplaced(name);
}

// `value` in 7-bit groups, low first, as EntryName reads it.
char* PutHead(char* at, std::uint64_t value) {
  while (value >= 0x80) {
    *at++ = static_cast<char>(0x80 | (value & 0x7F));
    value >>= 7;
  }
  *at++ = static_cast<char>(value);
  return at;
}

std::size_t HeadSize(std::uint64_t value) {
  std::size_t size = 1;
  while (value >= 0x80) {
    value >>= 7;
    ++size;
  }
  return size;
}

// Names of `waiting` entries, decoded in the code page chosen for all of them.
void AddWaitingNames(CentralDirectory& directory, const std::vector<std::uint32_t>& waiting,
                     const std::vector<std::string_view>& raws) {
  if (waiting.empty()) return;
  ChosenCodePage chosen = ChooseNameCodePage(raws);
  NameDecoder decoder(chosen.page);
  std::unique_ptr<NameDecoder> fallback;
  std::string name;
  for (std::size_t i = 0; i < waiting.size(); ++i) {
    name.clear();
    if (!chosen.ends.empty()) {
      const std::uint32_t start = i ? chosen.ends[i - 1] : 0;
      name.assign(chosen.decoded, start, chosen.ends[i] - start);
    } else if (!decoder.Decode(raws[i], name)) {
      // Only names past those the choice read can fail; the fallback never does.
      if (!fallback) fallback = std::make_unique<NameDecoder>(NameCodePage::kCp437);
      name.clear();
      fallback->Decode(raws[i], name);
    }
    ReplaceControls(name);
    directory.entries[waiting[i]].name = directory.names.Add(name, name == raws[i] ? std::string_view() : raws[i]);
  }
}

}  // namespace

bool IsWindowsOrDos(std::uint8_t system) { return system == 0 || system == 6 || system == 10 || system == 14; }

EntryName NameStore::Add(std::string_view name, std::string_view header) {
  if (name.empty() && header.empty()) return EntryName();
  const std::uint64_t head = std::uint64_t{name.size()} << 1 | !header.empty();
  std::size_t need = HeadSize(head) + name.size();
  if (!header.empty()) need += HeadSize(header.size()) + header.size();
  if (need > kChunk - used_) {
    // A record longer than a chunk (never from a valid header) gets one of its own, which it fills.
    std::unique_ptr<char[]> chunk(new char[std::max(need, kChunk)]);
    chunks_.push_back(std::move(chunk));
    used_ = 0;
  }
  char* const record = chunks_.back().get() + used_;
  char* at = PutHead(record, head);
  at = std::copy(name.begin(), name.end(), at);
  if (!header.empty()) {
    at = PutHead(at, header.size());
    std::copy(header.begin(), header.end(), at);
  }
  used_ = std::min(used_ + need, kChunk);
  return EntryName(record);
}

std::string_view EntryNamer::Name(std::uint32_t index, std::string_view raw, std::uint16_t flags,
                                  const ParsedExtra& extra, std::uint8_t made_by_system) {
  NameBytes bytes = Inspect(raw);
  std::string_view name = raw;
  converted_.clear();
  bool waits = false;
  if (extra.has_unicode_name) {
    name = extra.unicode_name;
    bytes = Inspect(name);
  } else if (!bytes.ascii && (flags & 0x0800) != 0 && !IsValidUtf8(raw)) {
    NameDecoder(NameCodePage::kCp437).Decode(raw, converted_);
    name = converted_;
  } else if (!bytes.ascii && (flags & 0x0800) == 0) {
    waits = true;
    if (waiting_.empty()) {
      waiting_raw_.reserve(name_bytes_);
      waiting_.reserve(entries_);
      waiting_ends_.reserve(entries_);
    }
    waiting_.push_back(index);
    waiting_raw_.append(raw);
    waiting_ends_.push_back(waiting_raw_.size());
  }
  if (!waits) {
    if (bytes.controls) {
      if (converted_.empty()) converted_ = name;
      ReplaceControls(converted_);
      name = converted_;
    }
    directory_.entries[index].name = directory_.names.Add(name, name == raw ? std::string_view() : raw);
  }
  if (!slash_seen_) slash_seen_ = std::memchr(raw.data(), '/', raw.size()) != nullptr;
  windows_made_ = windows_made_ || IsWindowsOrDos(made_by_system);
  return name;
}

void EntryNamer::Finish() {
  if (!waiting_.empty()) {
    std::vector<std::string_view> names(waiting_.size());
    for (std::size_t i = 0, start = 0; i < names.size(); start = waiting_ends_[i++]) {
      names[i] = std::string_view(waiting_raw_).substr(start, waiting_ends_[i] - start);
    }
    AddWaitingNames(directory_, waiting_, names);
  }
  waiting_ends_ = {};
  waiting_raw_ = {};
  waiting_ = {};
  if (!windows_made_ && slash_seen_) {
    for (CentralEntry& entry : directory_.entries) entry.backslash_separates = false;
  }
}

}  // namespace engine
