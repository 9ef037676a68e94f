// The compressed entry wrapper and the metadata record of one entry file.
#include "app/kf2/cache/entry_wrapper.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "app/kf2/cache/cache_dir.h"
#include "brightwake/core/kf2/legacy_header.h"
#include "brightwake/core/kf2_v4/byte_access.h"
#include "brightwake/core/kf2_v4/file.h"
#include "brightwake/core/kf2_v4/metadata_summary.h"
#include "brightwake/foundation/deflate.h"

namespace bw::app {

namespace {
// Loads entry files and extracts their metadata record in whatever form they are stored. A path
// passes a regular-file check and a full read; the stored bytes then pass the wrapper test and, if
// wrapped, gzip inflation; the plain log goes to the version 4 or the legacy reader. Callers that
// already hold bytes enter this chain at a later step.
constexpr std::uint8_t kWrapperMagic[6] = {'B', 'W', 'C', 'Z', '1', '\n'};

Result<Bytes> inflate_wrapped_entry(ByteSpan wrapped) {
  // Skips the six magic bytes without a length check, so callers must have seen
  // is_compressed_cache_entry return true.
  auto inflated = gzip_decompress(wrapped.subspan(sizeof kWrapperMagic), kKf2WrappedEntryCeiling);
  if (!inflated) return fail("Failed to gunzip cached KF2 metadata: " + inflated.error());
  return std::move(*inflated);
}
}  // namespace

bool is_compressed_cache_entry(ByteSpan bytes) {
  // The size test comes first so that the comparison stays inside the input; anything shorter than
  // six bytes counts as not wrapped.
  return bytes.size() >= 6 && std::equal(bytes.begin(), bytes.begin() + 6, kWrapperMagic);
}

Result<Bytes> unwrap_compressed_cache_entry(Bytes bytes) {
  if (!is_compressed_cache_entry(bytes)) return bytes;
  return inflate_wrapped_entry(bytes);
}

Result<ByteSpan> view_unwrapped_cache_entry(ByteSpan bytes, Bytes& inflated) {
  if (!is_compressed_cache_entry(bytes)) return bytes;
  auto plain = inflate_wrapped_entry(bytes);
  if (!plain) return plain.failure();
  // The returned view points into the caller's buffer from here on, so that buffer must outlive it
  // and stay unchanged. For input that is not wrapped, inflated is left alone and the view depends
  // on bytes.
  inflated = std::move(*plain);
  return ByteSpan(inflated);
}

Result<Bytes> read_whole_file(const std::filesystem::path& path, std::string_view failure_message) {
  return read_whole_file(path, failure_message, failure_message);
}

Result<Bytes> read_whole_file(const std::filesystem::path& path, std::string_view open_failure_message,
                              std::string_view read_failure_message) {
  // O_NOFOLLOW makes the open fail if the last part of the path is a symbolic link.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return fail(std::string(open_failure_message));
  struct stat info{};
  Bytes out;
  // The size only spares reallocations. The loop reads up to end of file, so a file that grew
  // meanwhile is still read to its end.
  if (::fstat(fd, &info) == 0 && info.st_size > 0) out.reserve(static_cast<std::size_t>(info.st_size));
  std::uint8_t chunk[65536];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0) {
      // A signal interrupted the read before any data arrived, so the same read is tried again.
      if (errno == EINTR) continue;
      const int error_number = errno;  // callers name the read's error, not the close's
      ::close(fd);
      errno = error_number;
      return fail(std::string(read_failure_message));
    }
    if (n == 0) break;
    out.insert(out.end(), chunk, chunk + n);
  }
  ::close(fd);
  return out;
}

Result<core::Kf2MetaOnly> read_kf2_meta_from_bytes(ByteSpan plain) {
  auto version = core::read_kf2_file_version(plain);
  if (!version) return version.failure();
  if (*version != 4) return core::read_kf2_header_and_metadata(plain);
  auto file = core::probe_kf2_v4(plain, 0);
  if (!file) return file.failure();
  return core::kf2_v4_metadata_summary(*file);
}

Result<core::Kf2MetaOnly> read_kf2_cache_entry_meta(const std::filesystem::path& path) {
  auto facts = ensure_regular_cache_file(path);
  if (!facts) return facts.failure();
  auto bytes = read_whole_file(path, "Failed to read KF2 metadata.");
  if (!bytes) return bytes.failure();
  return read_kf2_stored_entry_meta(*bytes);
}

Result<core::Kf2MetaOnly> read_kf2_stored_entry_meta(ByteSpan stored) {
  // Declared here because plain may be a view into it; it has to live until the record has been
  // read.
  Bytes inflated;
  auto plain = view_unwrapped_cache_entry(stored, inflated);
  if (!plain) return plain.failure();
  return read_kf2_meta_from_bytes(*plain);
}

}  // namespace bw::app
