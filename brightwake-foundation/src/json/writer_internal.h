// What the writer's files share: integer digits at a pointer and the texts of byte lists.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "brightwake/foundation/executor.h"
#include "brightwake/json/writer.h"

namespace bw::json::writer_detail {

// The decimal digits of v at dst; returns their end (up to 16 bytes past dst may be written).
char* put_unsigned(std::uint64_t v, char* dst);
char* put_signed(std::int64_t v, char* dst);

// Compact byte list elements appended to `out`, each as a copy of its text, without the last comma.
void append_byte_texts(std::span<const std::uint8_t> bytes, std::string& out);
// A long byte list's elements to a sink, a chunk of TextWriter::kByteSlice elements at a time.
void hand_byte_list_to_sink(std::span<const std::uint8_t> values, TextSink& sink, Executor& executor);

}  // namespace bw::json::writer_detail
