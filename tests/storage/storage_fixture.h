// Helpers shared by the storage tests: a recording reporter, a trace, file writers, a fake pack.
#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/report.h"
#include "base/sjis.h"
#include "storage/pack_source.h"

namespace talven::test {

// Stands in for the reporter, the trace and the pack source that storage code calls, and keeps
// what reaches them in plain vectors a test reads afterwards. The overridden virtuals copy their
// arguments, so the records stay valid after the passed views and spans are gone. A lookup in the
// fake packs takes two steps: Find turns a name into an index into the entries, and Read takes
// that index back as the record offset. Two public switches make either step fail on demand.
struct ReportRecord {
  int code = 0;
  bool stop = false;
  std::vector<std::string> texts;  // the text arguments, in order
  std::vector<int64_t> numbers;    // the number arguments, in order
};

// The using declaration keeps other Report overloads of the base callable, which the override
// would otherwise hide.
class RecordingReporter : public Reporter {
 public:
  using Reporter::Report;
  int Report(int code, bool stop, bool located, std::span<const ReportArg> args) override {
    (void)located;
    ReportRecord r{code, stop, {}, {}};
    // Splitting by kind keeps the order within texts and within numbers but not between them: "a",
    // 5, "b" becomes {a, b} and {5}.
    for (const auto& a : args) {
      if (a.kind == ReportArg::Kind::kText) {
        r.texts.emplace_back(a.text);
      } else {
        r.numbers.push_back(a.number);
      }
    }
    reports.push_back(std::move(r));
    return stop ? -1 : 0;
  }
  void MessageBox(std::string_view caption, std::string_view text) override {
    boxes.emplace_back(std::string(caption) + ": " + std::string(text));
  }
  void Warn(std::string_view text) override { warnings.emplace_back(text); }
  std::vector<int> codes() const {
    std::vector<int> out;
    for (const auto& r : reports) out.push_back(r.code);
    return out;
  }
  std::vector<ReportRecord> reports;
  std::vector<std::string> boxes;
  std::vector<std::string> warnings;
};

class RecordingTrace : public Trace {
 public:
  void Line(std::string_view text) override { lines.emplace_back(text); }
  std::vector<std::string> lines;
};

inline void WriteFile(const std::filesystem::path& path, std::string_view content) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

inline std::string AsText(const std::vector<uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// A pack source held in memory: names compare ignoring ASCII case.
class FakePacks : public PackSource {
 public:
  void Add(std::string name, std::string content, uint8_t file_type = 0) {
    entries.push_back({std::move(name), std::move(content), file_type});
  }
  PackFindResult Find(std::string_view name, PackHit* hit,
                      std::string* failed_pack_path) const override {
    // Counted before the outcome is known, so failed and unsuccessful lookups count too.
    ++finds;
    // Tested before the search, so the switch hides even names that are present.
    if (unopenable) {
      if (failed_pack_path != nullptr) *failed_pack_path = ".\\broken.kpf";
      return PackFindResult::kPackUnopenable;
    }
    for (size_t i = 0; i < entries.size(); ++i) {
      // The first match wins when two entries share a name.
      if (SjisEqualsIgnoreCase(entries[i].name, name)) {
        hit->entry_number = static_cast<int32_t>(i);
        hit->pack_number = 0;
        // The index doubles as the record offset; Read relies on it to find the content again.
        hit->data_record_offset = static_cast<int64_t>(i);
        hit->file_type = entries[i].file_type;
        return PackFindResult::kFound;
      }
    }
    return PackFindResult::kNotFound;
  }
  PackReadResult Read(int32_t pack_number, int64_t data_record_offset, std::string_view name,
                      bool report_errors, std::vector<uint8_t>* out) const override {
    (void)pack_number;
    (void)name;
    (void)report_errors;
    // Cleared before the failure check, so a failing read leaves no bytes from an earlier one.
    out->clear();
    if (read_result != PackReadResult::kOk) return read_result;
    const auto& content = entries.at(static_cast<size_t>(data_record_offset)).content;
    out->assign(content.begin(), content.end());
    return PackReadResult::kOk;
  }

  struct Entry {
    std::string name;
    std::string content;
    uint8_t file_type;
  };
  std::vector<Entry> entries;
  bool unopenable = false;
  PackReadResult read_result = PackReadResult::kOk;
  // Mutable because Find is const.
  mutable int finds = 0;
};

}  // namespace talven::test
