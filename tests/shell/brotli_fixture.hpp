// Test data for the asset provider: Brotli streams made of stored
// (uncompressed) meta-blocks, which every conforming decoder reads.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

namespace torvek::shell::testing {

class BitWriter {
 public:
  void bits(std::uint32_t value, int count) {
    for (int i = 0; i < count; ++i) {
      if (used_ == 0) out_.push_back(0);
      out_.back() |= static_cast<std::uint8_t>(((value >> i) & 1u) << used_);
      used_ = (used_ + 1) % 8;
    }
  }
  void align() { used_ = 0; }
  void bytes(std::string_view data) {
    align();
    out_.insert(out_.end(), data.begin(), data.end());
  }
  std::vector<std::uint8_t> take() { return std::move(out_); }

 private:
  std::vector<std::uint8_t> out_;
  int used_ = 0;
};

// `data` as a valid Brotli stream of stored meta-blocks.
inline std::vector<std::uint8_t> brotli_stored(std::string_view data) {
  BitWriter w;
  w.bits(0, 1);  // WBITS: a 64 KiB window
  while (!data.empty()) {
    const auto chunk = data.substr(0, std::min<std::size_t>(data.size(), 65536));
    w.bits(0, 1);  // ISLAST
    w.bits(0, 2);  // MNIBBLES: 4
    w.bits(static_cast<std::uint32_t>(chunk.size() - 1), 16);
    w.bits(1, 1);  // ISUNCOMPRESSED
    w.bytes(chunk);
    data.remove_prefix(chunk.size());
  }
  w.bits(1, 1);  // ISLAST
  w.bits(1, 1);  // ISLASTEMPTY
  return w.take();
}

}  // namespace torvek::shell::testing
