// Collections made of real files for the words-table tests: the machine's own C headers cut
// into snippets at line ends and filed into topic files through the packet writer.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "catalog/categories.h"
#include "publish/manifest.h"

namespace searchtest {

namespace fs = std::filesystem;

struct CorpusSnippet {
  std::string topic;  // topic file name
  std::string name;   // member name
  std::string subject, author, keywords;
  std::string text;
};

inline std::string ReadWhole(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline bool IsPlainAscii(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b < 0x80 && (b >= 0x20 || c == '\n' || c == '\t' || c == '\r');
  });
}

// Up to `maxFiles` plain-ASCII files below `root` (in name order), cut into snippets of at most
// `maxBytes` at line ends, dealt out over `topics` topic files of the category table.
inline std::vector<CorpusSnippet> CutCorpus(const fs::path& root, size_t maxFiles, size_t topics,
                                            size_t maxBytes = 4000) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_regular_file(ec) && !it->is_symlink(ec)) files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  std::vector<CorpusSnippet> out;
  std::vector<int> numbers(topics, 0);
  size_t used = 0;
  for (const fs::path& file : files) {
    if (used == maxFiles) break;
    const std::string text = ReadWhole(file);
    if (text.empty() || !IsPlainAscii(text)) continue;
    ++used;
    const std::string rel = fs::relative(file, root).string();
    size_t start = 0;
    for (int part = 1; start < text.size(); ++part) {
      size_t end = std::min(text.size(), start + maxBytes);
      if (end < text.size()) {
        const size_t nl = text.rfind('\n', end - 1);
        if (nl != std::string::npos && nl > start) end = nl + 1;
      }
      const size_t t = out.size() % topics;
      CorpusSnippet s;
      s.topic = std::string(catalog::TopicFileNames()[t]);
      char name[16];
      std::snprintf(name, sizeof name, "%04d.PAS", ++numbers[t] % 10000);
      s.name = name;
      s.subject = (rel + " part " + std::to_string(part)).substr(0, 40);
      s.author = fs::path(rel).parent_path().string().substr(0, 35);
      if (s.author.empty()) s.author = "include";
      s.keywords = part == 1 ? "HEADER,FIRST" : "";
      s.text = text.substr(start, end - start);
      out.push_back(std::move(s));
      start = end;
    }
  }
  return out;
}

// Writes the topic file `topic` into the DOS directory `dosDir` ("C:\\QUIB\\") holding the
// snippets in this order, titled as the installer titles it.  Returns 0 or the failure.
inline uint16_t WriteTopic(const std::string& dosDir, const std::string& topic,
                           const std::vector<CorpusSnippet>& snippets) {
  publish::Manifest m;
  m.title = catalog::CategoryTitle(topic);
  for (const CorpusSnippet& s : snippets) {
    publish::ManifestRecord r;
    r.memberName = s.name;
    r.topic = topic;
    r.subject = s.subject;
    r.author = s.author;
    r.keywords = s.keywords;
    r.data.assign(s.text.begin(), s.text.end());
    r.key = publish::SnippetKeyOf(r.data);
    r.dosDate = 0x2F1F;
    r.dosTime = 0x6000;
    m.records.push_back(std::move(r));
  }
  return publish::BuildPacket(m, dosDir + topic);
}

// Writes the topic files of the snippets (each snippet's `topic`), or only those of `only`.
inline uint16_t WriteTopics(const std::vector<CorpusSnippet>& snippets, const std::string& dosDir,
                            const std::vector<std::string>& only = {}) {
  std::vector<std::string> topics;
  for (const CorpusSnippet& s : snippets) {
    if (std::find(topics.begin(), topics.end(), s.topic) == topics.end()) topics.push_back(s.topic);
  }
  for (const std::string& topic : topics) {
    if (!only.empty() && std::find(only.begin(), only.end(), topic) == only.end()) continue;
    std::vector<CorpusSnippet> mine;
    for (const CorpusSnippet& s : snippets) {
      if (s.topic == topic) mine.push_back(s);
    }
    if (uint16_t err = WriteTopic(dosDir, topic, mine)) return err;
  }
  return 0;
}

}  // namespace searchtest
