// A log's last source fingerprint, kept with the buffers it was computed from: computing it reads
// every value, and logs are asked again while nothing has changed.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace bw::core {

struct SourceFingerprintCache {
  std::mutex mutex;
  std::string key;  // the length, and every column's counts and buffer addresses; empty until computed
  std::string fingerprint;
  // The buffers and files named in the key, held so that no address in it can be reused.
  std::vector<std::shared_ptr<const void>> held;
};

}  // namespace bw::core
