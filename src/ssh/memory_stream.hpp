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

  // The write with this 1-based number, and every one after it, fails with
  // `cause` (a connection that broke).
  void fail_writes_from(std::size_t number, std::string cause) {
    failing_write_ = number;
    write_cause_ = std::move(cause);
  }
  // Reads fail with `cause` once the input is used up, instead of ending.
  void fail_reads_at_end(std::string cause) { read_cause_ = std::move(cause); }

  Status write_all(std::span<const std::uint8_t> bytes) override {
    if (failing_write_ != 0 && writes_ + 1 >= failing_write_) return fail(write_cause_);
    written_.insert(written_.end(), bytes.begin(), bytes.end());
    ++writes_;
    return ok_status();
  }
  Status read_exact(std::span<std::uint8_t> bytes) override {
    if (input_.size() - pos_ < bytes.size()) {
      pos_ = input_.size();
      return fail(read_cause_.empty() ? std::string("early eof") : read_cause_);
    }
    std::memcpy(bytes.data(), input_.data() + pos_, bytes.size());
    pos_ += bytes.size();
    return ok_status();
  }
  Result<std::size_t> read_one(std::uint8_t& out) override {
    if (pos_ == input_.size()) {
      if (!read_cause_.empty()) return fail(read_cause_);
      return std::size_t{0};
    }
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
  std::size_t failing_write_ = 0;  // none
  std::string write_cause_;
  std::string read_cause_;
};

}  // namespace tarnvik::ssh
