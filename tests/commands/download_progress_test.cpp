/*
 * Checks the progress reports of a download as JSON text and as the sequence of messages a
 * DownloadMeter gives while chunks arrive. Each meter case feeds chunk sizes through one helper
 * and then looks at the final state, so the meter's running count carries over from the chunks to
 * done(). No network or file is involved.
 */
#include <gtest/gtest.h>

#include "commands/download_progress.hpp"

namespace torvek {
namespace {

// Takes the meter by reference so that its count survives for later checks. A chunk that yields no
// report adds nothing, so the result can be shorter than chunks.
std::vector<std::string> messages(DownloadMeter& meter, std::vector<std::uint64_t> chunks) {
  std::vector<std::string> sent;
  for (auto chunk : chunks)
    if (auto report = meter.on_chunk(chunk)) sent.push_back(*report->message);
  return sent;
}

TEST(DownloadProgress, JsonForm) {
  EXPECT_EQ(
      to_json(DownloadProgress::preparing()),
      R"({"phase":"preparing","percent":0,"received":0,"total":null,"path":null,"httpStatus":null,"message":"다운로드 준비 중…"})");
  // The j delimiter is needed because the text itself contains )" after HTTP 500, which would end
  // a plain raw string early.
  EXPECT_EQ(
      to_json(DownloadProgress::http_error(500, "서버 오류 (HTTP 500)")),
      R"j({"phase":"error","percent":null,"received":0,"total":null,"path":null,"httpStatus":500,"message":"서버 오류 (HTTP 500)"})j");
}

TEST(DownloadProgress, WithDeclaredLengthOnePerPercentStep) {
  DownloadMeter meter(10000, "/d/x", 200);
  EXPECT_EQ(*meter.started("x").message, "다운로드 중… (x)");
  EXPECT_EQ(meter.started("x").percent, 0);
  auto sent = messages(meter, std::vector<std::uint64_t>(10, 1000));
  std::vector<std::string> expected;
  for (int p = 10; p <= 100; p += 10) expected.push_back("다운로드 중… " + std::to_string(p) + "%");
  EXPECT_EQ(sent, expected);
  auto done = meter.done();
  EXPECT_EQ(done.percent, 100);
  EXPECT_EQ(done.received, 10000u);
  EXPECT_EQ(done.total, 10000u);
  EXPECT_EQ(*done.message, "저장 완료: /d/x");
}

TEST(DownloadProgress, WithoutLengthAboutOnePer512KiB) {
  DownloadMeter one(std::nullopt, "/d/x", 200);
  EXPECT_EQ(messages(one, {10000}), std::vector<std::string>{"다운로드 중… 10000바이트"});
  EXPECT_EQ(one.done().total, 10000u);

  DownloadMeter meter(std::nullopt, "/d/x", 200);
  // A report comes when the count enters a new 524288-byte block: 900000 is still in block 1 with
  // 600000, and 1500000 in block 2 with 1200000, so neither is reported.
  EXPECT_EQ(messages(meter, std::vector<std::uint64_t>(6, 300000)),
            (std::vector<std::string>{"다운로드 중… 300000바이트", "다운로드 중… 600000바이트",
                                      "다운로드 중… 1200000바이트", "다운로드 중… 1800000바이트"}));
}

TEST(DownloadProgress, ZeroLengthAndSaturation) {
  DownloadMeter empty(0, "/d/x", 200);
  EXPECT_TRUE(messages(empty, {}).empty());
  auto done = empty.done();
  // With a total of 0 there is no ratio to compute, yet a finished download still shows 100.
  EXPECT_EQ(done.percent, 100);
  EXPECT_EQ(done.total, 0u);

  DownloadMeter huge(UINT64_MAX, "/d/x", 200);
  huge.on_chunk(UINT64_MAX);
  EXPECT_EQ(huge.received(), UINT64_MAX);
}

}  // namespace
}  // namespace torvek
