// Packing on several cores gives the bytes one compressor gives, packing member after member,
// whatever the number of workers, the order the results are asked for in and the budget: texts
// larger than a block made and packed through scratch files, packed data beyond what may be
// kept in memory waiting in them.
#include "archive/pack_pool.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "codec/codec.h"

namespace {

std::vector<std::vector<uint8_t>> Texts() {
  std::mt19937 rng(11);
  std::vector<std::vector<uint8_t>> texts;
  // Short inputs whose packing depends on the window bytes no input has reached, long and
  // repetitive ones, incompressible ones (stored), and an empty one.
  for (size_t n : {size_t{0}, size_t{1}, size_t{59}, size_t{60}, size_t{119}, size_t{4096},
                   size_t{4097}, size_t{20000}, size_t{3000000}}) {
    std::vector<uint8_t> repetitive(n), random(n);
    for (size_t i = 0; i < n; ++i) {
      repetitive[i] = static_cast<uint8_t>("begin writeln('x'); end;\r\n"[i % 27]);
      random[i] = static_cast<uint8_t>(rng());
    }
    texts.push_back(repetitive);
    texts.push_back(random);
  }
  return texts;
}

// The packed bytes of a job, wherever they are kept.
std::vector<uint8_t> BytesOf(const archive::PackedMember& packed) {
  if (packed.file == nullptr) return packed.data.bytes;
  std::vector<uint8_t> bytes(packed.length);
  uint32_t got = 0;
  EXPECT_EQ(packed.file->ReadAt(bytes.data(), packed.length, packed.at, got), 0);
  EXPECT_EQ(got, packed.length);
  return bytes;
}

// Hands a text to the job in pieces, as an unpacking does.
archive::PackPool::TextSource PiecesOf(const std::vector<uint8_t>& text) {
  return [&text](archive::TextOut& out) {
    for (size_t at = 0; at < text.size(); at += 4155)
      out.Append(text.data() + at, std::min<size_t>(4155, text.size() - at));
    return support::Status::kOk;
  };
}

TEST(PackPool, AnyNumberOfWorkersAndAnyBudgetGiveTheBytesOfOneCompressorInTurn) {
  const auto texts = Texts();
  std::vector<archive::PackedData> reference(texts.size());
  auto packer = std::make_unique<codec::Compressor>();
  for (size_t i = 0; i < texts.size(); ++i)
    ASSERT_EQ(archive::PackData(*packer, texts[i], reference[i]), 0);

  const struct {
    const char* what;
    archive::PackBudget budget;
  } budgets[] = {
      {"the default budget", {}},
      {"texts over 5,000 bytes through files, 30,000 bytes kept", {5000, 30000, 100000}},
      {"every text through a file, nothing kept", {0, 0, 0}},
  };
  for (const auto& b : budgets) {
    SCOPED_TRACE(b.what);
    for (unsigned workers : {0u, 1u, 4u}) {
      SCOPED_TRACE(workers);
      archive::PackPool pool(workers, b.budget);
      std::vector<size_t> jobs;
      for (size_t i = 0; i < texts.size(); ++i) {
        jobs.push_back(i % 2 == 0 ? pool.Add(texts[i])
                                  : pool.Add(texts[i].size(), PiecesOf(texts[i])));
      }
      // Asked for last to first, so that waiting and background packing meet.
      for (size_t i = texts.size(); i-- > 0;) {
        support::Status status{1};
        const archive::PackedMember& got = pool.Wait(jobs[i], status);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(BytesOf(got), reference[i].bytes) << i;
        EXPECT_EQ(got.PackedSize(), reference[i].bytes.size()) << i;
        EXPECT_EQ(got.data.crc, reference[i].crc) << i;
        EXPECT_EQ(got.data.stored, reference[i].stored) << i;
        EXPECT_EQ(got.data.originalSize, texts[i].size()) << i;
      }
    }
  }
  EXPECT_TRUE(reference[0].stored);    // nothing to pack
  EXPECT_TRUE(reference[13].stored);   // 4,097 random bytes do not pack
  EXPECT_FALSE(reference[14].stored);  // 20,000 repetitive bytes do
}

// A job whose text cannot be made fails with the source's status; the others are unaffected.
TEST(PackPool, AFailingTextSourceFailsItsJobOnly) {
  const std::vector<uint8_t> text(10000, 'a');
  for (unsigned workers : {0u, 2u}) {
    archive::PackPool pool(workers, {100, 0, 1000});
    const size_t good = pool.Add(text.size(), PiecesOf(text));
    const size_t bad = pool.Add(50, [](archive::TextOut&) { return support::Status::kBadCrc; });
    support::Status status;
    EXPECT_EQ(pool.FirstFailure(status), bad);
    EXPECT_EQ(status, 19962);
    pool.Wait(good, status);
    EXPECT_EQ(status, 0);
  }
}

}  // namespace
