// MemoryStream: a ByteStream over fixed input bytes that records what was
// written. Lets the proxy clients run against scripted replies (tests,
// fuzzing) exactly as they run against a socket.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "ssh/byte_stream.hpp"

namespace tarnvik::ssh {

class MemoryStream final : public ByteStream {
 public:
  explicit MemoryStream(std::vector<std::uint8_t> input) : input_(std::move(input)) {}
  explicit MemoryStream(std::string_view input) : input_(input.begin(), input.end()) {}

  Status write_all(std::span<const std::uint8_t> bytes) override {
    written_.insert(written_.end(), bytes.begin(), bytes.end());
    ++writes_;
    return ok_status();
  }
  Status read_exact(std::span<std::uint8_t> bytes) override {
    if (input_.size() - pos_ < bytes.size()) {
      pos_ = input_.size();
      return fail("early eof");
    }
    std::memcpy(bytes.data(), input_.data() + pos_, bytes.size());
    pos_ += bytes.size();
    return ok_status();
  }
  Result<std::size_t> read_one(std::uint8_t& out) override {
    if (pos_ == input_.size()) return std::size_t{0};
    out = input_[pos_++];
    return std::size_t{1};
  }

  const std::vector<std::uint8_t>& written() const { return written_; }
  std::size_t writes() const { return writes_; }
  // Bytes of the input not consumed.
  std::size_t remaining() const { return input_.size() - pos_; }

 private:
  std::vector<std::uint8_t> input_;
  std::size_t pos_ = 0;
  std::vector<std::uint8_t> written_;
  std::size_t writes_ = 0;
};

}  // namespace tarnvik::ssh
