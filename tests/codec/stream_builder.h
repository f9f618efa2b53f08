// Writes an LZHUF stream symbol by symbol, for streams the compressor would never produce
// (a chosen position, a model driven into long codes).  Uses the model of the codec's inside.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "codec/model.h"

namespace codec_test {

class StreamBuilder {
 public:
  StreamBuilder() { codec::InitModel(model_); }

  void Literal(uint8_t b) { Symbol(b); }

  // A match of `length` (3..60) bytes at `position` (0..4095, 0 = the byte just written).
  void Match(int length, int position) {
    Symbol(codec::MatchSymbol(length));
    const int c = position >> 6;
    const int len = codec::kPositionCode.length[c];
    Put(len, static_cast<uint64_t>(codec::kPositionCode.code[c] >> (8 - len)));
    Put(6, static_cast<uint64_t>(position & 63));
  }

  // The longest code length sent so far.
  int longestCode() const { return longest_; }
  const codec::Model& model() const { return model_; }

  std::vector<uint8_t> Finish() const {
    std::vector<uint8_t> out((bits_.size() + 7) / 8, 0);
    for (size_t i = 0; i < bits_.size(); ++i) {
      if (bits_[i]) out[i / 8] = static_cast<uint8_t>(out[i / 8] | 0x80 >> (i % 8));
    }
    return out;
  }

 private:
  void Symbol(int s) {
    uint64_t code;
    const int length = codec::SymbolCode(model_, s, code);
    for (int i = 0; i < length; ++i)
      bits_.push_back(codec::SymbolCodeBit(model_, s, length, i));
    if (length > longest_) longest_ = length;
    codec::UpdateModel(model_, s);
  }

  void Put(int length, uint64_t value) {
    for (int i = length - 1; i >= 0; --i)
      bits_.push_back(static_cast<int>(value >> i & 1));
  }

  codec::Model model_;
  std::vector<int> bits_;
  int longest_ = 0;
};

}  // namespace codec_test
