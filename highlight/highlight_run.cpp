// Runs of source-highlight's highlighter over lines, and the split of a big text between
// threads.
//
// A big text is cut at line starts into chunks, and every chunk is highlighted at once on a
// thread of its own as if it began outside any comment or string.  Going through the chunks in
// order, one whose true start is inside such an element (the chunk before ended in it) is
// highlighted again from that state until a line starts outside any element in both runs; from
// there on the first run was right and its spans are kept.
#include <srchilite/formatter.h>
#include <srchilite/formattermanager.h>
#include <srchilite/formatterparams.h>
#include <srchilite/sourcehighlighter.h>
#include <boost/regex.hpp>

#include <algorithm>
#include <array>
#include <boost/make_shared.hpp>
#include <exception>
#include <memory>
#include <thread>

#include "highlight/highlight_run.h"

namespace highlight {
namespace {

constexpr size_t kParallelBytes = 256 * 1024;  // smaller texts stay on the calling thread
constexpr size_t kBytesPerThread = 64 * 1024;
constexpr unsigned kMostThreads = 16;

struct ElementStyle {
  std::string_view element;
  Style style;
};
// source-highlight's element names, as its definitions use them, and what they show as.
constexpr ElementStyle kElementStyles[] = {
    {"keyword", Style::Keyword},    {"comment", Style::Comment}, {"string", Style::String},
    {"specialchar", Style::String}, {"number", Style::Number},   {"preproc", Style::Preprocessor},
    {"type", Style::Type},          {"usertype", Style::Type},   {"classname", Style::Type},
};

Style StyleOfElement(std::string_view element) {
  for (const ElementStyle& entry : kElementStyles)
    if (entry.element == element) return entry.style;
  return Style::Normal;
}

// The spans of one run, with the offset of the line being highlighted.
struct SpanSink {
  std::vector<Span> spans;
  size_t lineBegin = 0;
};

class StyleFormatter : public srchilite::Formatter {
 public:
  StyleFormatter(Style style, SpanSink& sink) : style_(style), sink_(sink) {}
  void format(const std::string& text, const srchilite::FormatterParams* params) override {
    if (text.empty() || params == nullptr || params->start < 0) return;
    AddSpan(sink_.spans, sink_.lineBegin + size_t(params->start), text.size(), style_);
  }

 private:
  Style style_;
  SpanSink& sink_;
};

// One highlighter with its state, highlighting line after line.
class Run {
 public:
  explicit Run(const Definition& definition)
      : definition_(definition),
        formatters_(boost::make_shared<StyleFormatter>(Style::Normal, sink_)),
        highlighter_(definition.mainState) {
    for (const ElementStyle& entry : kElementStyles)
      formatters_.addFormatter(std::string(entry.element),
                               boost::make_shared<StyleFormatter>(entry.style, sink_));
    highlighter_.setFormatterManager(&formatters_);
    highlighter_.setFormatterParams(&params_);
    highlighter_.setOptimize(false);
  }
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  void HighlightLine(std::string_view text, const Line& line) {
    size_t spansBefore = sink_.spans.size();
    sink_.lineBegin = line.begin;
    try {
      highlighter_.highlightParagraph(std::string(text.substr(line.begin, line.end - line.begin)));
    } catch (const std::exception&) {
      // A match too complex for the regular-expression engine: the line stays plain.
      sink_.spans.resize(spansBefore);
      highlighter_.setCurrentState(highlighter_.getMainState());
      highlighter_.clearStateStack();
    }
    FillLine(line);
    AddSpan(sink_.spans, line.end, line.breakEnd - line.end, StyleAtLineEnd());
  }

  // Outside any comment, string or other element of several lines.
  bool AtMain() const {
    return highlighter_.getCurrentState() == highlighter_.getMainState() &&
           highlighter_.getStateStack()->empty();
  }

  void TakeStateOf(const Run& other) {
    highlighter_.setCurrentState(other.highlighter_.getCurrentState());
    highlighter_.setStateStack(
        boost::make_shared<srchilite::HighlightStateStack>(*other.highlighter_.getStateStack()));
  }

  std::vector<Span>& Spans() { return sink_.spans; }
  const std::vector<Span>& Spans() const { return sink_.spans; }
  const Definition& DefinitionOfRun() const { return definition_; }

 private:
  // The highlighter leaves out nothing, but should it, the gaps are Normal.
  void FillLine(const Line& line) {
    size_t covered =
        sink_.spans.empty() ? 0 : sink_.spans.back().offset + sink_.spans.back().length;
    if (covered < line.begin) covered = line.begin;
    if (covered < line.end) AddSpan(sink_.spans, covered, line.end - covered, Style::Normal);
  }

  Style StyleAtLineEnd() const {
    if (AtMain()) return Style::Normal;
    return StyleOfElement(highlighter_.getCurrentState()->getDefaultElement());
  }

  const Definition& definition_;
  SpanSink sink_;
  srchilite::FormatterManager formatters_;
  srchilite::FormatterParams params_;
  mutable srchilite::SourceHighlighter highlighter_;  // whose getters are not const
};

// A part of the lines with a definition of its own, highlighted from the main state, with
// what each of its lines began at; and, when that start was wrong, the run that corrects it.
struct Chunk {
  struct LineStart {
    size_t firstSpan;
    bool atMain;
  };
  size_t firstLine = 0;
  size_t endLine = 0;
  std::unique_ptr<Definition> definition;
  std::unique_ptr<Run> run;
  std::vector<LineStart> starts;
  std::unique_ptr<Run> correction;  // in the definition of the run it goes on from
  bool correctionReachedRun = false;

  const Run& Result() const { return correction ? *correction : *run; }
  // The run whose state is the one at the chunk's end.
  const Run& End() const { return correction && !correctionReachedRun ? *correction : *run; }
};

void HighlightChunk(std::string_view text, const std::vector<Line>& lines, Chunk& chunk) {
  chunk.run = std::make_unique<Run>(*chunk.definition);
  for (size_t i = chunk.firstLine; i < chunk.endLine; ++i) {
    chunk.starts.push_back({chunk.run->Spans().size(), chunk.run->AtMain()});
    chunk.run->HighlightLine(text, lines[i]);
  }
}

// Highlights the chunk again from where the one before ended, as far as the first run was
// wrong, and takes the first run's spans from there.
void Correct(std::string_view text, const std::vector<Line>& lines, const Run& before,
             Chunk& chunk) {
  if (before.AtMain()) return;
  chunk.correction = std::make_unique<Run>(before.DefinitionOfRun());
  Run& run = *chunk.correction;
  run.TakeStateOf(before);
  for (size_t i = chunk.firstLine; i < chunk.endLine; ++i) {
    run.HighlightLine(text, lines[i]);
    size_t next = i + 1 - chunk.firstLine;
    if (next < chunk.starts.size() && run.AtMain() && chunk.starts[next].atMain) {
      const std::vector<Span>& right = chunk.run->Spans();
      for (size_t s = chunk.starts[next].firstSpan; s < right.size(); ++s)
        AddSpan(run.Spans(), right[s].offset, right[s].length, right[s].style);
      chunk.correctionReachedRun = true;
      return;
    }
  }
}

std::vector<Chunk> CutIntoChunks(std::string_view text, const std::vector<Line>& lines) {
  unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, kMostThreads);
  size_t count = std::clamp<size_t>(text.size() / kBytesPerThread, 1, threads);
  std::vector<Chunk> chunks;
  size_t line = 0;
  for (size_t c = 1; c <= count && line < lines.size(); ++c) {
    Chunk chunk;
    chunk.firstLine = line;
    size_t endOffset = text.size() / count * c;
    while (line < lines.size() && (line == chunk.firstLine || lines[line].begin < endOffset))
      ++line;
    chunk.endLine = line;
    chunks.push_back(std::move(chunk));
  }
  if (!chunks.empty()) chunks.back().endLine = lines.size();
  return chunks;
}

// Every chunk but the first takes a definition of its own; one that cannot be had leaves the
// chunk with the first one's, shared.
void HighlightInParallel(std::string_view text, const std::vector<Line>& lines,
                         std::vector<Chunk>& chunks) {
  std::vector<std::jthread> threads;
  for (Chunk& chunk : chunks) {
    threads.emplace_back([&text, &lines, &chunk, &first = chunks[0]] {
      if (!chunk.definition &&
          TakeDefinition(first.definition->language, chunk.definition) != Status::kOk) {
        chunk.definition = std::make_unique<Definition>(*first.definition);
      }
      HighlightChunk(text, lines, chunk);
    });
  }
  threads.clear();
  for (size_t c = 1; c < chunks.size(); ++c)
    Correct(text, lines, chunks[c - 1].End(), chunks[c]);
}

}  // namespace

void AddSpan(std::vector<Span>& spans, size_t offset, size_t length, Style style) {
  if (length == 0) return;
  if (!spans.empty() && spans.back().style == style &&
      spans.back().offset + spans.back().length == offset) {
    spans.back().length += length;
    return;
  }
  spans.push_back({offset, length, style});
}

void HighlightLines(std::string_view text, const std::vector<Line>& lines,
                    std::unique_ptr<Definition> definition, std::vector<Span>& spans) {
  std::vector<Chunk> chunks;
  if (text.size() < kParallelBytes) {
    chunks.resize(1);
    chunks[0].endLine = lines.size();
    chunks[0].definition = std::move(definition);
    HighlightChunk(text, lines, chunks[0]);
  } else {
    chunks = CutIntoChunks(text, lines);
    chunks[0].definition = std::move(definition);
    HighlightInParallel(text, lines, chunks);
  }
  spans.clear();
  for (const Chunk& chunk : chunks)
    for (const Span& span : chunk.Result().Spans())
      AddSpan(spans, span.offset, span.length, span.style);
  for (Chunk& chunk : chunks) {
    chunk.correction.reset();
    chunk.run.reset();
    GiveBack(std::move(chunk.definition));
  }
}

}  // namespace highlight

// The regular-expression library keeps the 4 KB blocks of its matchers' backtracking stacks in
// one cache for the whole process, and threads matching at once spend most of their time
// contending for its slots (two thirds of the time of a text highlighted on eight threads).
// Defined here, these take the place of that cache for the whole program with a cache per
// thread.  Both allocate with operator new, so a block from either may go back to the other.
namespace {

class RegexBlockCache {
 public:
  RegexBlockCache() = default;
  RegexBlockCache(const RegexBlockCache&) = delete;
  RegexBlockCache& operator=(const RegexBlockCache&) = delete;
  ~RegexBlockCache() {
    for (size_t i = 0; i < count_; ++i)
      ::operator delete(blocks_[i]);
  }
  void* Take() { return count_ > 0 ? blocks_[--count_] : ::operator new(BOOST_REGEX_BLOCKSIZE); }
  void Keep(void* block) {
    if (count_ < blocks_.size()) {
      blocks_[count_++] = block;
    } else {
      ::operator delete(block);
    }
  }

 private:
  std::array<void*, 8> blocks_{};
  size_t count_ = 0;
};

thread_local RegexBlockCache regexBlocks;

}  // namespace

namespace boost::re_detail_107400 {
void* get_mem_block() {
  return regexBlocks.Take();
}
void put_mem_block(void* block) {
  regexBlocks.Keep(block);
}
}  // namespace boost::re_detail_107400
