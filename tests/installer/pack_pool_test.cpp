// Packing on several cores gives the bytes one compressor gives, packing member after member,
// whatever the number of workers and the order the results are asked for in.
#include "installer/pack_pool.h"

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
                   size_t{4097}, size_t{20000}}) {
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

TEST(PackPool, AnyNumberOfWorkersGivesTheBytesOfOneCompressorInTurn) {
  const auto texts = Texts();
  std::vector<archive::PackedData> reference(texts.size());
  auto packer = std::make_unique<codec::Compressor>();
  for (size_t i = 0; i < texts.size(); ++i)
    ASSERT_EQ(archive::PackData(*packer, texts[i], reference[i]), 0);

  for (unsigned workers : {0u, 1u, 4u}) {
    SCOPED_TRACE(workers);
    installer::PackPool pool(workers);
    std::vector<size_t> jobs;
    for (const auto& t : texts)
      jobs.push_back(pool.Add(t));
    // Asked for last to first, so that waiting and background packing meet.
    for (size_t i = texts.size(); i-- > 0;) {
      uint16_t status = 1;
      const archive::PackedData& got = pool.Wait(jobs[i], status);
      EXPECT_EQ(status, 0);
      EXPECT_EQ(got.bytes, reference[i].bytes) << i;
      EXPECT_EQ(got.crc, reference[i].crc) << i;
      EXPECT_EQ(got.stored, reference[i].stored) << i;
      EXPECT_EQ(got.originalSize, texts[i].size()) << i;
    }
  }
  EXPECT_TRUE(reference[0].stored);    // nothing to pack
  EXPECT_TRUE(reference[13].stored);   // 4,097 random bytes do not pack
  EXPECT_FALSE(reference[14].stored);  // 20,000 repetitive bytes do
}

}  // namespace
